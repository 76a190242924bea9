#include <cmath>

#include "ArmDynKineModel.h"

namespace {

const double kPi = 3.141592653589793;
const double kFkTolerance = 1e-5;     // Frobenius norm of the pose error of an accepted candidate
const double kTrackingReach = 1.0;    // largest seed distance taken while tracking, rad
const double kNoCandidate = 999.0;

Vec3 normalizeOrZero(const Vec3 &v) {
    const double len = v.norm();
    return len > 0.0 ? Vec3(v / len) : v;
}

double clampUnit(double v) { return v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v); }

}  // namespace

// Closed form for this arm: joint 1 about z, joints 2 to 4 about parallel y axes,
// joint 5 about z, joint 6 about x. Two base yaws times four shoulder and elbow
// branches; a candidate counts when it is inside the limits and reproduces T.
bool ArmDynKineModel::invKinematics(HomoMat T, Vec6 qPast, Vec6 &q, bool checkInWorkSpace) {
    _dofCheck();
    _ikCandidates.clear();

    const double l1 = _linkLength[1];
    const double l2 = _linkLength[2];
    const double l3 = _linkLength[3];
    const double l4 = _linkLength[4];
    const double l5 = _linkLength[5];
    const Vec3 J2 = _jointPos[1];
    const double e0 = _elbowOffsetAngle;

    const Vec3 xT = T.block<3, 1>(0, 0);
    const Vec3 p = T.block<3, 1>(0, 3);

    // Wrist points: joint 6, then joint 5, back along the flange x axis.
    const Vec3 P6 = p - l5 * xT;
    const Vec3 P5 = P6 - l4 * xT;

    const Vec3 D = P5 - J2;
    const double yawA = std::atan2(D(1), D(0));
    const double yawB = (yawA >= 0.0) ? std::fmod(yawA - kPi, 2.0 * kPi) : std::fmod(yawA + kPi, 2.0 * kPi);
    const double yaws[2] = {yawA, yawB};

    for (const double yaw : yaws) {
        const Mat3 Rz = rotZ(yaw);
        const Vec3 w = Rz * Vec3(0.0, 1.0, 0.0);   // common axis of joints 2, 3 and 4
        const Vec3 u = -(Rz * Vec3(1.0, 0.0, 0.0));
        const Vec3 n = normalizeOrZero(xT.cross(w));
        const Vec3 d = l3 * w.cross(n);
        const Vec3 P4 = P5 - d;
        const Vec3 E = P4 - J2;
        const double L = E.norm();

        // Not clamped: an unreachable pose gives NaN and the limit test refuses it.
        const double alpha = std::acos((l1 * l1 + L * L - l2 * l2) / (2.0 * l1 * L));
        const double beta = std::acos((l2 * l2 + l1 * l1 - L * L) / (2.0 * l1 * l2));
        const double delta = std::acos(u.dot(E) / L);

        const double q2s[4] = {delta - alpha, delta + alpha, (2.0 * kPi - delta) - alpha, alpha - delta};
        const double q3s[4] = {e0 - beta, e0 - (2.0 * kPi - beta), e0 - beta, e0 - (2.0 * kPi - beta)};

        for (int k = 0; k < 4; ++k) {
            Vec6 c;
            c << yaw, q2s[k], q3s[k], 0.0, 0.0, 0.0;

            const Vec3 x3 = forwardKinematics(c, 2).block<3, 1>(0, 0);
            const Vec3 m = normalizeOrZero(x3.cross(w));
            c(3) = -std::atan2(m.dot(d), x3.dot(d));

            // The target seen from joint 4's frame: Rz(q5) * Rx(q6) in its rotation.
            const HomoMat M = homoMatrixInverse(forwardKinematics(c, 3)) * T;
            const double s5 = (M(1, 0) < 0.0) ? -1.0 : 1.0;
            const double s6 = (M(2, 1) < 0.0) ? -1.0 : 1.0;
            c(4) = s5 * std::acos(clampUnit(M(0, 0)));
            c(5) = s6 * std::acos(clampUnit(M(2, 2)));

            if (_checkAngle(c) && (T - forwardKinematics(c, 6)).norm() < kFkTolerance) {
                _ikCandidates.push_back(c);
            }
        }
    }

    if (_ikCandidates.empty()) {
        return false;
    }

    double best = kNoCandidate;
    bool taken = false;
    for (const Vec6 &c : _ikCandidates) {
        const double dist = (qPast - c).norm();
        if (dist < best && (checkInWorkSpace || dist < kTrackingReach)) {
            q = c;
            best = dist;
            taken = true;
        }
    }
    return taken;
}
