#ifndef W6_TESTS_ARM_REFERENCE_H
#define W6_TESTS_ARM_REFERENCE_H

// An independent description of the six-joint arm for the model's tests: the
// link table written out again, forward kinematics through Eigen's AngleAxis,
// finite-difference velocities and the potential and kinetic energy of the
// links and a load carried as a body of its own.

#include <array>
#include <cmath>
#include <random>

#include <Eigen/Geometry>

#include "mathTypes.h"

namespace armref {

const double kPi = 3.141592653589793;
const double kG = 9.81;

struct Body {
    double mass;
    Vec3 com;      // in the frame it rides on
    Mat3 inertia;  // about its centre of mass
};

inline Mat3 sym(double xx, double xy, double xz, double yy, double yz, double zz) {
    Mat3 I;
    I << xx, xy, xz, xy, yy, yz, xz, yz, zz;
    return I;
}

struct Arm {
    std::array<Vec3, 6> pos;  // zero-pose joint positions, base frame
    std::array<Vec3, 6> axis;
    std::array<Body, 6> link;
    Vec3 flange;  // zero-pose flange position
    std::array<double, 6> qMin, qMax;

    Arm() {
        pos = {Vec3(0, 0, 0.0585),      Vec3(0, 0, 0.1035),      Vec3(-0.35, 0, 0.1035),
               Vec3(-0.132, 0, 0.1605), Vec3(-0.062, 0, 0.1605), Vec3(-0.0128, 0, 0.1605)};
        axis = {Vec3::UnitZ(), Vec3::UnitY(), Vec3::UnitY(),
                Vec3::UnitY(), Vec3::UnitZ(), Vec3::UnitX()};
        link = {Body{0.67332551, Vec3(2.47e-06, -0.00025198, 0.02317169),
                     sym(0.00128328, 6e-08, 4e-07, 0.00071931, -5e-07, 0.00083936)},
                Body{1.19132258, Vec3(-0.11012601, 0.00240029, 0.00158266),
                     sym(0.00102138, -0.00062358, -5.13e-06, 0.02429457, 2.1e-06, 0.02466114)},
                Body{0.83940874, Vec3(0.10609208, -0.00541815, 0.03476383),
                     sym(0.00108061, 8.669e-05, 0.00208102, 0.00954238, 1.332e-05, 0.00886621)},
                Body{0.56404563, Vec3(0.04366681, 0.00364738, -0.00170192),
                     sym(0.00031576, -8.13e-05, -4.091e-05, 0.00092996, 5.96e-06, 0.00097912)},
                Body{0.38938492, Vec3(0.03121533, 0, 0.00646316),
                     sym(0.00017605, -4e-07, -5.689e-05, 0.00055896, 1.3e-07, 0.0005386)},
                Body{0.28875807, Vec3(0.0241569, -0.00017355, 0.00143876),
                     sym(0.00018328, -1.22e-06, -5.4e-07, 0.0001475, -8e-08, 0.0001468)}};
        flange = Vec3(0.0872, 0, 0.1605);
        qMin = {-2.6179938779914944, 0,
                -2.885592653589793,  -1.7453292519943295,
                -1.5533430342749535, -2.792526803190927};
        qMax = {2.6179938779914944, 3.141592653589793,  0,
                1.5707963267948966, 1.5533430342749535, 2.792526803190927};
    }

    // Pose of link frame k (0 ... 5) at q: every link frame sits at its joint.
    Eigen::Isometry3d link_pose(const Vec6 &q, int k) const {
        Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
        Vec3 prev = Vec3::Zero();
        for (int i = 0; i <= k; ++i) {
            T = T * Eigen::Translation3d(pos[i] - prev) * Eigen::AngleAxisd(q(i), axis[i]);
            prev = pos[i];
        }
        return T;
    }

    Eigen::Isometry3d flange_pose(const Vec6 &q) const {
        return link_pose(q, 5) * Eigen::Translation3d(flange - pos[5]);
    }
};

// Rotation vector of a rotation matrix, through Eigen's AngleAxis.
inline Vec3 log_rot(const Mat3 &R) {
    const Eigen::AngleAxisd aa(R);
    return aa.angle() * aa.axis();
}

// Angular velocity (base axes) and velocity of a point fixed in link k, for the
// motion q + t qd, by central differences.
struct PointMotion {
    Vec3 omega;
    Vec3 v;
};

inline PointMotion point_motion(const Arm &arm, const Vec6 &q, const Vec6 &qd, int k,
                                const Vec3 &local, double h = 1e-6) {
    const Eigen::Isometry3d Tp = arm.link_pose(q + h * qd, k);
    const Eigen::Isometry3d Tm = arm.link_pose(q - h * qd, k);
    PointMotion m;
    m.omega = log_rot(Tp.linear() * Tm.linear().transpose()) / (2.0 * h);
    m.v = (Tp * local - Tm * local) / (2.0 * h);
    return m;
}

// 6 x 6 point Jacobian [angular; linear] of a point on the last link, by columns of finite
// differences.
inline Mat6 fd_jacobian(const Arm &arm, const Vec6 &q, const Vec3 &local, double h = 1e-6) {
    Mat6 J;
    for (int i = 0; i < 6; ++i) {
        const PointMotion m = point_motion(arm, q, Vec6::Unit(i), 5, local, h);
        J.block<3, 1>(0, i) = m.omega;
        J.block<3, 1>(3, i) = m.v;
    }
    return J;
}

// The load rides on the last link at flange offset + com.
struct Load {
    double mass = 0.0;
    Vec3 com = Vec3::Zero();  // relative to the flange, last link's axes
    Mat3 inertia = Mat3::Zero();
};

inline double potential(const Arm &arm, const Load &load, const Vec6 &q) {
    double V = 0.0;
    for (int k = 0; k < 6; ++k) {
        V += arm.link[k].mass * kG * (arm.link_pose(q, k) * arm.link[k].com)(2);
    }
    const Vec3 loadLocal = arm.flange - arm.pos[5] + load.com;
    V += load.mass * kG * (arm.link_pose(q, 5) * loadLocal)(2);
    return V;
}

inline double kinetic(const Arm &arm, const Load &load, const Vec6 &q, const Vec6 &qd) {
    double K = 0.0;
    auto add = [&](const Body &b, int k) {
        const PointMotion m = point_motion(arm, q, qd, k, b.com, 1e-5);
        const Mat3 R = arm.link_pose(q, k).linear();
        const Mat3 Iw = R * b.inertia * R.transpose();
        K += 0.5 * b.mass * m.v.squaredNorm() + 0.5 * m.omega.dot(Iw * m.omega);
    };
    for (int k = 0; k < 6; ++k) add(arm.link[k], k);
    add(Body{load.mass, Vec3(arm.flange - arm.pos[5] + load.com), load.inertia}, 5);
    return K;
}

// A joint vector uniformly inside the limits, margin rad away from each of them.
inline Vec6 random_q(std::mt19937 &rng, const Arm &arm, double margin) {
    Vec6 q;
    for (int i = 0; i < 6; ++i) {
        std::uniform_real_distribution<double> u(arm.qMin[i] + margin, arm.qMax[i] - margin);
        q(i) = u(rng);
    }
    return q;
}

inline Vec6 random_vec(std::mt19937 &rng, double scale) {
    std::uniform_real_distribution<double> u(-scale, scale);
    Vec6 v;
    for (int i = 0; i < 6; ++i) v(i) = u(rng);
    return v;
}

}  // namespace armref

#endif  // W6_TESTS_ARM_REFERENCE_H
