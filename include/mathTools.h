#ifndef W6_MATH_TOOLS_H
#define W6_MATH_TOOLS_H

#include <cmath>
#include <vector>

#include "mathTypes.h"

// Pose and rotation helpers shared by the model, the trajectories and the states.
// Conventions:
//   - a rotation matrix maps coordinates of the rotated frame to the reference frame;
//   - a posture is (roll, pitch, yaw, x, y, z) with R = Rz(yaw) * Ry(pitch) * Rx(roll);
//   - a rotation vector is axis * angle (rad).
// None of them keeps state, prints or fails.

// Rz(yaw) * Ry(pitch) * Rx(roll).
inline Mat3 rpyToRotMat(const double &roll, const double &pitch, const double &yaw) {
    const double cr = std::cos(roll), sr = std::sin(roll);
    const double cp = std::cos(pitch), sp = std::sin(pitch);
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    Mat3 R;
    R << cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr, sy * cp, sy * sp * sr + cy * cr,
        sy * sp * cr - cy * sr, -sp, cp * sr, cp * cr;
    return R;
}

inline Mat3 rotZ(const double &theta) {
    const double c = std::cos(theta), s = std::sin(theta);
    Mat3 R;
    R << c, -s, 0, s, c, 0, 0, 0, 1;
    return R;
}

// skew(a) * b == a.cross(b)
inline Mat3 skew(const Vec3 &v) {
    Mat3 m;
    m << 0, -v(2), v(1), v(2), 0, -v(0), -v(1), v(0), 0;
    return m;
}

// Rodrigues' formula; rotations shorter than 1e-6 rad are taken as none at all.
inline Mat3 so3ToRotMat(const Vec3 &w) {
    const double theta = w.norm();
    if (std::fabs(theta) < 1e-6) {
        return Mat3::Identity();
    }
    const Vec3 a = w / theta;
    const double c = std::cos(theta);
    return c * Mat3::Identity() + std::sin(theta) * skew(a) + (1.0 - c) * a * a.transpose();
}

// [R p; 0 0 0 1]
inline HomoMat homoMatrix(Vec3 p, Mat3 R) {
    HomoMat T = HomoMat::Zero();
    T.block<3, 3>(0, 0) = R;
    T.block<3, 1>(0, 3) = p;
    T(3, 3) = 1.0;
    return T;
}

// [so3ToRotMat(w) p; 0 0 0 1]
inline HomoMat homoMatrix(Vec3 p, Vec3 w) { return homoMatrix(p, so3ToRotMat(w)); }

// Inverse of a rigid transform: [R^T, -R^T p; 0 0 0 1].
inline HomoMat homoMatrixInverse(HomoMat T) {
    const Mat3 Rt = T.block<3, 3>(0, 0).transpose();
    const Vec3 p = T.block<3, 1>(0, 3);
    return homoMatrix(Vec3(-Rt * p), Rt);
}

inline HomoMat homoMatrixPosture(Vec6 posture) {
    return homoMatrix(Vec3(posture.tail<3>()), rpyToRotMat(posture(0), posture(1), posture(2)));
}

// Inverse of homoMatrixPosture for pitch inside (-pi/2, pi/2); no special case at the poles.
inline Vec6 homoToPosture(HomoMat T) {
    Vec6 posture;
    posture(0) = std::atan2(T(2, 1), T(2, 2));
    posture(1) = std::asin(-T(2, 0));
    posture(2) = std::atan2(T(1, 0), T(0, 0));
    posture.tail<3>() = T.block<3, 1>(0, 3);
    return posture;
}

inline VecX stdVecToEigenVec(std::vector<double> v) {
    VecX out(static_cast<Eigen::Index>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) {
        out(static_cast<Eigen::Index>(i)) = v[i];
    }
    return out;
}

#endif  // W6_MATH_TOOLS_H
