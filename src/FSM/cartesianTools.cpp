#include "cartesianTools.h"

#include <cmath>

#include "ArmDynKineModel.h"

namespace {
// Below this 1 + Rkk the near-half-turn form loses its divisor.
constexpr double kHalfTurnDivisorMin = 1e-6;
}  // namespace

Vec3 rotMatToSo3(const Mat3 &R) {
    const double c = (R(0, 0) + R(1, 1) + R(2, 2)) * 0.5 - 0.5;
    double theta = kPi;
    if (c > 1.0) return Vec3::Zero();
    if (c >= -1.0) {
        theta = std::acos(c);
        if (theta < 1e-5) return Vec3::Zero();
        if (std::fabs(theta - kPi) >= 1e-5) {
            return theta / (2.0 * std::sin(theta)) *
                   Vec3(R(2, 1) - R(1, 2), R(0, 2) - R(2, 0), R(1, 0) - R(0, 1));
        }
    }
    // Near a half turn.
    if (1.0 + R(0, 0) >= kHalfTurnDivisorMin) {
        return theta / std::sqrt(2.0 * (1.0 + R(0, 0))) * Vec3(1.0 + R(0, 0), R(0, 1), R(0, 2));
    }
    // A half turn about an axis across x: the same form on the column of the
    // largest diagonal entry, whose 1 + Rkk is at least 2/3.
    Eigen::Index k = 0;
    R.diagonal().maxCoeff(&k);
    Vec3 axis = R.col(k);
    axis[k] += 1.0;
    return theta / std::sqrt(2.0 * (1.0 + R(k, k))) * axis;
}

Vec6 jacobianPointTwist(const ArmDynKineModel &model, const HomoMat &flange,
                        const Vec6 &flangeTwist) {
    // The Jacobian point sits on the last link, offset from the flange in the
    // flange's own axes.
    const Vec3 lever = flange.block<3, 3>(0, 0) * (model._endPosLocal - model._flangeOffset);
    const Vec3 omega = flangeTwist.head<3>();
    Vec6 twist;
    twist.head<3>() = omega;
    twist.tail<3>() = flangeTwist.tail<3>() + omega.cross(lever);
    return twist;
}
