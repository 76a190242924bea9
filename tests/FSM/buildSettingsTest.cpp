// The constants that differ between the simulated and the real arm, as the
// states apply them. Built once per setting; each executable checks its own.
#include <gtest/gtest.h>

#include "State_JointSpace.h"
#include "State_Passive.h"
#include "stateRig.h"

namespace {

// Compares the gains and friction coefficients that the states write with one table, kBuild,
// chosen by the preprocessor. Each test makes its own StateRig, lets a state or a ProbeState work
// on it, and reads the result from rig.cmd, from the probe's members or from the last command
// sent. The table holds plain literals instead of reading the build's own settings, so a changed
// constant fails a test rather than moving the expectation with it.
struct Expected {
    Vec6 kp, kd, coulomb, viscous;
    double gripperKp, gripperKd, gripperCoulomb, gripperViscous;
};

// One suite name per build, so the executables list apart.
#if defined(W6_BUILD_SIMULATION)
#define SETTINGS_SUITE BuildSettingsSimTest
const Expected kBuild = {vec6(80, 200, 200, 15, 15, 15),
                         vec6(5, 10, 10, 2, 2, 2),
                         vec6(1, 2, 1, 1, 1, 1),
                         vec6(1, 2, 1, 1, 1, 1),
                         15,
                         5,
                         1,
                         1};
#else
#if defined(W6_FAMILY_KEYBOARD)
#define SETTINGS_SUITE BuildSettingsRealKeyboardTest
#else
#define SETTINGS_SUITE BuildSettingsRealTest
#endif
// Both real-arm suites compare with this one table; the keyboard setting changes only the suite
// name.
const Expected kBuild = {vec6(20, 40, 20, 160, 160, 160),
                         vec6(6000, 6000, 6000, 6000, 6000, 6000),
                         vec6(2, 4, 2, 2, 2, 2),
                         vec6(3, 6, 3, 3, 3, 3),
                         20,
                         3000,
                         4,
                         3};
#endif

TEST(SETTINGS_SUITE, EnteringJointSpaceWritesTheBuildGainsAndLeavesTheGripper) {
    StateRig rig;
    // Marker gains that match no value in either table, so an enter() that wrote to index 6 would
    // show.
    rig.cmd.kp[6] = 11;
    rig.cmd.kd[6] = 12;
    State_JointSpace jointSpace(&rig.comp);
    testing::internal::CaptureStdout();
    jointSpace.enter();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(firstSix(rig.cmd.kp), kBuild.kp);
    EXPECT_EQ(firstSix(rig.cmd.kd), kBuild.kd);
    EXPECT_EQ(rig.cmd.kp[6], 11);
    EXPECT_EQ(rig.cmd.kd[6], 12);
    // The gripper law then holds the gripper by torque alone.
    jointSpace.run();
    EXPECT_EQ(rig.io.lastSent().kp[6], 0);
    EXPECT_EQ(rig.io.lastSent().kd[6], 0);
    EXPECT_EQ(firstSix(rig.io.lastSent().kp), kBuild.kp);
}

TEST(SETTINGS_SUITE, PassiveDampingAndGripperGains) {
    StateRig rig;
    State_Passive passive(&rig.comp);
    passive.enter();
    EXPECT_EQ(firstSix(rig.cmd.kd), vec6(3, 3, 3, 3, 3, 3));  // every build
    rig.cmd.setGripperGain();
    EXPECT_EQ(rig.cmd.kp[6], kBuild.gripperKp);
    EXPECT_EQ(rig.cmd.kd[6], kBuild.gripperKd);
}

TEST(SETTINGS_SUITE, StatesCarryTheBuildFriction) {
    StateRig rig;
    ProbeState probe(&rig.comp);
    EXPECT_EQ(probe._coulombCoef, kBuild.coulomb);
    EXPECT_EQ(probe._viscousCoef, kBuild.viscous);
    EXPECT_EQ(probe._gripperCoulomb, kBuild.gripperCoulomb);
    EXPECT_EQ(probe._gripperViscous, kBuild.gripperViscous);
}

TEST(SETTINGS_SUITE, FrictionTermsOfJointTwoAndTheGripper) {
    StateRig rig;
    ProbeState probe(&rig.comp);
    const Vec6 q = vec6(0.1, 1.0, -1.0, 0.2, 0.3, 0.4);
    for (double v : {0.5, -0.25, 1.5}) {
        SCOPED_TRACE(v);
        probe._qCmd = q;
        probe._qdCmd = Vec6::Zero();
        probe._qdCmd[1] = v;
        probe._armCtrl();
        // Taking away the model's gravity and velocity torque leaves the friction term. In the
        // simulation build v = -0.25 gives -1 * 2 - 0.25 * 2 = -2.5.
        const double friction = rig.cmd.tau[1] - rig.gravityAndVelocityTorque(q, probe._qdCmd)[1];
        const double sign = v > 0 ? 1 : -1;
        EXPECT_NEAR(friction, sign * kBuild.coulomb[1] + v * kBuild.viscous[1], 1e-12);
    }
    // Gripper opening at 0.4 rad/s exactly as measured: only friction remains.
    rig.state.userValue.gripperValue = 1;
    probe._gripperQCmd = -0.5;
    probe._gripperCmd();
    rig.state.q[6] = probe._gripperQCmd;
    rig.state.dq[6] = probe._gripperQdCmd;
    probe._gripperCtrl();
    // Measured position and velocity equal the command, so neither error adds torque. What is left
    // is 1 + 0.4 * 1 = 1.4 in simulation and 4 + 0.4 * 3 = 5.2 on the real arm.
    EXPECT_NEAR(rig.cmd.tau[6], kBuild.gripperCoulomb + 0.4 * kBuild.gripperViscous, 1e-12);
}

}  // namespace
