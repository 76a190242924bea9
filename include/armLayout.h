#ifndef W6_ARM_LAYOUT_H
#define W6_ARM_LAYOUT_H

#include <cstddef>

// The arm's layout, named once: six joints, then the gripper. Per-cycle
// records hold one entry per joint and one for the gripper, in that order.
inline constexpr size_t ARM_JOINT_NUM = 6;
inline constexpr size_t ARM_RECORD_NUM = ARM_JOINT_NUM + 1;
inline constexpr size_t ARM_GRIPPER_INDEX = ARM_JOINT_NUM;
// A posture of the flange: roll, pitch, yaw, x, y, z.
inline constexpr size_t POSTURE_LENGTH = 6;

#endif  // W6_ARM_LAYOUT_H
