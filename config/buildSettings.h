#ifndef W6_BUILD_SETTINGS_H
#define W6_BUILD_SETTINGS_H

#include "armLayout.h"
#include "buildConfig.h"
#include "mathTypes.h"

// The constants that differ between the simulated arm and the real arm. Both
// run the same code; the build picks one set. Joint arrays are joints 1 to 6.
namespace buildSettings {

#if defined(W6_BUILD_SIMULATION)

inline constexpr double jointCoulomb[ARM_JOINT_NUM] = {1, 2, 1, 1, 1, 1};  // N·m
inline constexpr double jointViscous[ARM_JOINT_NUM] = {1, 2, 1, 1, 1, 1};  // N·m per rad/s
inline constexpr double gripperCoulomb = 1;                                // N·m
inline constexpr double gripperViscous = 1;                                // N·m per rad/s
inline constexpr double jointKp[ARM_JOINT_NUM] = {80, 200, 200, 15, 15, 15};
inline constexpr double jointKd[ARM_JOINT_NUM] = {5, 10, 10, 2, 2, 2};
inline constexpr double gripperKp = 15;
inline constexpr double gripperKd = 5;

#else  // W6_BUILD_REAL_ARM

inline constexpr double jointCoulomb[ARM_JOINT_NUM] = {2, 4, 2, 2, 2, 2};
inline constexpr double jointViscous[ARM_JOINT_NUM] = {3, 6, 3, 3, 3, 3};
inline constexpr double gripperCoulomb = 4;
inline constexpr double gripperViscous = 3;
inline constexpr double jointKp[ARM_JOINT_NUM] = {20, 40, 20, 160, 160, 160};
inline constexpr double jointKd[ARM_JOINT_NUM] = {6000, 6000, 6000, 6000, 6000, 6000};
inline constexpr double gripperKp = 20;
inline constexpr double gripperKd = 3000;

#endif

// The same in every build.
inline constexpr double passiveKd = 3;           // joint damping while passive
inline constexpr double jointJogRate = 0.3;      // rad/s for a joint-space user value of 1
inline constexpr double gripperStepRate = 0.4;   // rad/s for a gripper value of 1
inline constexpr double gripperQMin = -kPi / 3;  // rad
inline constexpr double gripperQMax = 0;
inline constexpr double gripperKpLaw = 25;    // the gripper's own position gain
inline constexpr double gripperKdLaw = 1.5;   // and velocity gain
inline constexpr double gripperTauLimit = 8;  // N·m
inline constexpr double feedbackKp[ARM_JOINT_NUM] = {30, 50, 50, 20, 20, 20};

}  // namespace buildSettings

#endif  // W6_BUILD_SETTINGS_H
