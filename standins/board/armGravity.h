#ifndef W6_STANDIN_ARM_GRAVITY_H
#define W6_STANDIN_ARM_GRAVITY_H

// The stand-in arm's own gravity, from the arm's link table (masses, centres
// of mass, joint axes and zero-pose joint positions) and a point load at the
// flange. Written here, apart from the controller's model, so that the
// stand-in checks the controller instead of repeating it.

#include <array>

namespace w6standin {

constexpr int kArmJoints = 6;
using ArmVector = std::array<double, kArmJoints>;

// Potential energy of the links and the load at joint angles q (J, zero at
// height 0).
double armPotentialEnergy(const ArmVector &q, double loadMass);

// The torques that hold the arm still against gravity at q (N·m): the
// gradient of the potential energy.
ArmVector armGravityTorques(const ArmVector &q, double loadMass);

}  // namespace w6standin

#endif  // W6_STANDIN_ARM_GRAVITY_H
