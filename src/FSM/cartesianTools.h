#ifndef W6_CARTESIAN_TOOLS_H
#define W6_CARTESIAN_TOOLS_H

#include <vector>

#include "armLayout.h"
#include "mathTypes.h"

class ArmDynKineModel;

// Helpers of the states that move the flange in Cartesian space (the
// Cartesian jog, the line and circle moves).

// Rotation vector (axis times angle) of a rotation matrix. Near a half turn
// the axis comes from the column of the largest diagonal entry whenever
// 1 + R00 is too small to divide by, so every rotation gives a finite vector.
Vec3 rotMatToSo3(const Mat3 &R);

// The model's twist for a flange at `flange` moving with flangeTwist
// [angular; linear velocity of the flange origin], both base coordinates:
// [angular; linear velocity of the model's Jacobian point].
Vec6 jacobianPointTwist(const ArmDynKineModel &model, const HomoMat &flange,
                        const Vec6 &flangeTwist);

// The first six entries of a measured or commanded record.
inline Vec6 firstJoints(const std::vector<double> &v) {
    Vec6 q;
    for (size_t i = 0; i < ARM_JOINT_NUM; ++i) q[static_cast<Eigen::Index>(i)] = v.at(i);
    return q;
}

// The wrist is near the base axis when the squared distance of joint 5's
// origin from it is below the threshold (equal counts as not near). The jog
// compares with 0.1 taken in single precision, the moves with 0.1 in double.
inline constexpr double CARTESIAN_JOG_NEAR_AXIS_SQ =
    static_cast<double>(0.1f) * static_cast<double>(0.1f);
inline constexpr double CARTESIAN_MOVE_NEAR_AXIS_SQ = 0.1 * 0.1;
inline bool nearBaseAxis(double radialSquared, double threshold) {
    return radialSquared < threshold;
}

#endif  // W6_CARTESIAN_TOOLS_H
