#include <cmath>

#include "ArmDynKineModel.h"

namespace {

const double kFkTolerance = 1e-5;   // Frobenius norm of the pose error of an accepted candidate
const double kTrackingReach = 1.0;  // largest seed distance taken while tracking, rad
const double kNoCandidate = 999.0;
const double kNoTurn = 1e-6;  // forwardKinematics turns no joint by less than this, rad

Vec3 normalizeOrZero(const Vec3 &v) {
    const double len = v.norm();
    return len > 0.0 ? Vec3(v / len) : v;
}

double clampUnit(double v) { return v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v); }

// Cosine and sine of one joint's turn, with forwardKinematics' rule for tiny angles.
struct Turn {
    double c, s;
    explicit Turn(double angle)
        : c(std::fabs(angle) < kNoTurn ? 1.0 : std::cos(angle)),
          s(std::fabs(angle) < kNoTurn ? 0.0 : std::sin(angle)) {}
};

Mat3 aboutX(const Turn &t) { return (Mat3() << 1, 0, 0, 0, t.c, -t.s, 0, t.s, t.c).finished(); }
Mat3 aboutY(const Turn &t) { return (Mat3() << t.c, 0, t.s, 0, 1, 0, -t.s, 0, t.c).finished(); }
Mat3 aboutZ(const Turn &t) { return (Mat3() << t.c, -t.s, 0, t.s, t.c, 0, 0, 0, 1).finished(); }

}  // namespace

// Closed form for this arm: joint 1 about z, joints 2 to 4 about parallel y axes,
// joint 5 about z, joint 6 about x. Two base yaws times four shoulder and elbow
// branches; a candidate counts when it is inside the limits and reproduces T.
// The frames are built here with the arm's single-axis turns (the same products
// as forwardKinematics), each joint's once per branch; a candidate leaves as soon
// as one of its angles fails its limit or its flange position misses.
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
    auto within = [this](int joint, double angle) {
        const std::size_t k = static_cast<std::size_t>(joint);
        // Written so that a NaN angle is refused too, as _checkAngle does.
        return _jointQMin[k] <= angle && angle <= _jointQMax[k];
    };

    const Vec3 xT = T.block<3, 1>(0, 0);
    const Vec3 yT = T.block<3, 1>(0, 1);
    const Vec3 zT = T.block<3, 1>(0, 2);
    const Vec3 p = T.block<3, 1>(0, 3);
    // Squared Frobenius norm of T's bottom row against [0 0 0 1]: part of every candidate's error.
    const double bottomError = T.row(3).head<3>().squaredNorm() + (T(3, 3) - 1.0) * (T(3, 3) - 1.0);
    const double tolerance2 = kFkTolerance * kFkTolerance;

    // Wrist points: joint 6, then joint 5, back along the flange x axis.
    const Vec3 P6 = p - l5 * xT;
    const Vec3 P5 = P6 - l4 * xT;

    const Vec3 D = P5 - J2;
    const double yawA = std::atan2(D(1), D(0));
    const double yawB =
        (yawA >= 0.0) ? std::fmod(yawA - kPi, 2.0 * kPi) : std::fmod(yawA + kPi, 2.0 * kPi);
    const double yaws[2] = {yawA, yawB};

    for (const double yaw : yaws) {
        if (!within(0, yaw)) {
            continue;
        }
        const Mat3 Rz = rotZ(yaw);
        const Vec3 w = Rz.col(1);  // common axis of joints 2, 3 and 4
        const Vec3 u = -Rz.col(0);
        const Vec3 n = normalizeOrZero(xT.cross(w));
        const Vec3 d = l3 * w.cross(n);
        const Vec3 P4 = P5 - d;
        const Vec3 E = P4 - J2;
        const double L = E.norm();

        // Not clamped: an unreachable pose gives NaN and the limit test refuses it.
        const double alpha = std::acos((l1 * l1 + L * L - l2 * l2) / (2.0 * l1 * L));
        const double beta = std::acos((l2 * l2 + l1 * l1 - L * L) / (2.0 * l1 * l2));
        const double delta = std::acos(u.dot(E) / L);

        const double q2s[4] = {delta - alpha, delta + alpha, (2.0 * kPi - delta) - alpha,
                               alpha - delta};
        const double q3s[4] = {e0 - beta, e0 - (2.0 * kPi - beta), e0 - beta,
                               e0 - (2.0 * kPi - beta)};

        const Mat3 R1 = aboutZ(Turn(yaw));
        const Vec3 p2 = _linkVec[0] + R1 * _linkVec[1];
        // Joint 3 takes two values per yaw: its turn is made once for each.
        const bool elbowUpOk = within(2, q3s[0]);
        const bool elbowDownOk = within(2, q3s[1]);
        const Mat3 elbowUp = elbowUpOk ? aboutY(Turn(q3s[0])) : Mat3::Identity();
        const Mat3 elbowDown = elbowDownOk ? aboutY(Turn(q3s[1])) : Mat3::Identity();

        for (int k = 0; k < 4; ++k) {
            if (!within(1, q2s[k]) || !(k % 2 == 0 ? elbowUpOk : elbowDownOk)) {
                continue;
            }
            Vec6 c;
            c << yaw, q2s[k], q3s[k], 0.0, 0.0, 0.0;

            const Mat3 R2 = R1 * aboutY(Turn(c(1)));
            const Mat3 R3 = R2 * (k % 2 == 0 ? elbowUp : elbowDown);
            const Vec3 x3 = R3.col(0);
            const Vec3 m = normalizeOrZero(x3.cross(w));
            c(3) = -std::atan2(m.dot(d), x3.dot(d));
            if (!within(3, c(3))) {
                continue;
            }

            // The target seen from joint 4's frame, R4^T R_T = Rz(q5) * Rx(q6): four entries
            // suffice.
            const Mat3 R4 = R3 * aboutY(Turn(c(3)));
            const double m00 = R4.col(0).dot(xT);
            const double m10 = R4.col(1).dot(xT);
            const double m21 = R4.col(2).dot(yT);
            const double m22 = R4.col(2).dot(zT);
            const double s5 = (m10 < 0.0) ? -1.0 : 1.0;
            const double s6 = (m21 < 0.0) ? -1.0 : 1.0;
            c(4) = s5 * std::acos(clampUnit(m00));
            c(5) = s6 * std::acos(clampUnit(m22));
            if (!within(4, c(4)) || !within(5, c(5))) {
                continue;
            }

            // Flange position first: its miss alone can exceed the tolerance.
            const Mat3 R5 = R4 * aboutZ(Turn(c(4)));
            const Mat3 R6 = R5 * aboutX(Turn(c(5)));
            const Vec3 p3 = p2 + R2 * _linkVec[2];
            const Vec3 p5 = p3 + R3 * _linkVec[3] + R4 * _linkVec[4];
            const Vec3 flange = p5 + R5 * _linkVec[5] + R6 * _linkVec[6];
            const double positionError = (p - flange).squaredNorm() + bottomError;
            if (!(positionError < tolerance2)) {
                continue;
            }
            const double poseError = positionError + (T.block<3, 3>(0, 0) - R6).squaredNorm();
            if (std::sqrt(poseError) < kFkTolerance) {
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
