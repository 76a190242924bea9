#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ArmDynKineModel.h"
#include "armReference.h"

namespace {

using armref::kPi;

// Shows the candidates of the latest call.
class ProbeModel : public W6DynKineModel {
public:
    ProbeModel() : W6DynKineModel(Vec3(0.1, 0, 0), 0.2, Vec3::Zero(), Mat3::Zero()) {}
    const std::vector<Vec6> &candidates() const { return _ikCandidates; }
};

Vec6 joints(double a, double b, double c, double d, double e, double f) {
    return (Vec6() << a, b, c, d, e, f).finished();
}

const Vec6 kUntouched = joints(9, 8, 7, 6, 5, 4);

class InverseKinematics : public ::testing::Test {
protected:
    ProbeModel model;
    armref::Arm arm;
};

TEST_F(InverseKinematics, RoundTripOverRandomJointVectors) {
    std::mt19937 rng(31);
    std::normal_distribution<double> nearby(0.0, 0.02);
    for (int trial = 0; trial < 3000; ++trial) {
        const Vec6 qa = armref::random_q(rng, arm, 1e-3);
        const HomoMat T = model.forwardKinematics(qa, 6);

        Vec6 q = kUntouched;
        ASSERT_TRUE(model.invKinematics(T, qa, q, true)) << qa.transpose();
        EXPECT_LT((q - qa).cwiseAbs().maxCoeff(), 1e-6) << qa.transpose() << "\n" << q.transpose();
        EXPECT_LE(model.candidates().size(), 8u);

        // Tracking from a seed close by.
        Vec6 seed = qa;
        for (int i = 0; i < 6; ++i) seed(i) += nearby(rng);
        Vec6 qt = kUntouched;
        ASSERT_TRUE(model.invKinematics(T, seed, qt, false)) << qa.transpose();
        EXPECT_LT((qt - qa).cwiseAbs().maxCoeff(), 1e-6) << qa.transpose();
    }
}

TEST_F(InverseKinematics, EveryCandidateIsInsideTheLimitsAndReproducesThePose) {
    std::mt19937 rng(32);
    for (int trial = 0; trial < 300; ++trial) {
        const Vec6 qa = armref::random_q(rng, arm, 1e-3);
        const HomoMat T = model.forwardKinematics(qa, 6);
        Vec6 q;
        ASSERT_TRUE(model.invKinematics(T, qa, q, true));
        for (const Vec6 &c : model.candidates()) {
            EXPECT_TRUE(model._checkAngle(c));
            EXPECT_LT((arm.flange_pose(c).matrix() - T).norm(), 1e-5);
        }
    }
}

TEST_F(InverseKinematics, RefusesUnreachablePoses) {
    const HomoMat reachable = model.forwardKinematics(joints(0.3, 1.2, -1.5, 0.2, 0.3, 0.4), 6);
    struct Case {
        const char *name;
        HomoMat T;
    };
    HomoMat far = reachable;
    far.col(3).head<3>() = Vec3(1.0, 0.0, 0.5);
    HomoMat close = reachable;  // inside the shoulder: the elbow cannot fold that far
    close.col(3).head<3>() = Vec3(0.0, 0.0, 0.1035) + reachable.col(0).head<3>() * 0.1492;
    HomoMat belowLimits = model.forwardKinematics(Vec6::Zero(), 6);  // zero pose: joint 2 at 0 ...
    belowLimits(2, 3) -= 0.05;  // ... and then lower: joint 2 would have to go negative
    // Flange x axis along the common axis of joints 2 to 4 (both yaws): the wrist offset
    // vanishes, and only joint 5 at +-pi/2, past its limit, would give that pose.
    const Vec3 wrist(0.2, 0.1, 0.25);
    const Mat3 Ryaw = rotZ(std::atan2(wrist(1), wrist(0)));
    Mat3 alongAxis;
    alongAxis.col(0) = Ryaw * Vec3::UnitY();
    alongAxis.col(1) = -(Ryaw * Vec3::UnitX());
    alongAxis.col(2) = Vec3::UnitZ();
    const HomoMat axisAligned = homoMatrix(Vec3(wrist + 0.1492 * alongAxis.col(0)), alongAxis);
    const Case cases[] = {{"beyond reach", far},
                          {"inside the shoulder", close},
                          {"below joint 2's range", belowLimits},
                          {"flange x along joint 2's axis", axisAligned}};
    for (const Case &c : cases) {
        for (bool check : {true, false}) {
            Vec6 q = kUntouched;
            EXPECT_FALSE(model.invKinematics(c.T, Vec6::Zero(), q, check)) << c.name;
            EXPECT_EQ(q, kUntouched) << c.name;
            EXPECT_TRUE(model.candidates().empty()) << c.name;
        }
    }
}

TEST_F(InverseKinematics, TrackingRefusesSeedsOneOrMoreAway) {
    const Vec6 qa = joints(0.4, 1.0, -1.2, 0.3, -0.5, 0.8);
    const HomoMat T = model.forwardKinematics(qa, 6);
    const Vec6 seeds[] = {qa + Vec6::Unit(5) * 1.2, qa - Vec6::Unit(0) * 1.0,
                          qa + Vec6::Constant(0.45)};
    for (const Vec6 &seed : seeds) {
        Vec6 q = kUntouched;
        const bool tracked = model.invKinematics(T, seed, q, false);
        double nearest = 1e9;
        for (const Vec6 &c : model.candidates()) nearest = std::min(nearest, (seed - c).norm());
        ASSERT_GE(nearest, 1.0) << seed.transpose();  // the case's premise
        EXPECT_FALSE(tracked);
        EXPECT_EQ(q, kUntouched);
        // A set-up takes the nearest at any distance.
        EXPECT_TRUE(model.invKinematics(T, seed, q, true));
        EXPECT_NEAR((seed - q).norm(), nearest, 1e-12);
    }
}

// Even a set-up takes no candidate 999 or more away from its seed.
TEST_F(InverseKinematics, SetUpRefusesSeedsFromBeyondTheStartDistance) {
    const Vec6 qa = joints(0.4, 1.0, -1.2, 0.3, -0.5, 0.8);
    const HomoMat T = model.forwardKinematics(qa, 6);
    struct Case {
        Vec6 seed;
        bool taken;
    };
    const Case cases[] = {{qa + Vec6::Unit(1) * 998.0, true},
                          {qa + Vec6::Unit(1) * 1000.0, false},
                          {Vec6::Constant(500.0), false}};
    for (const Case &c : cases) {
        Vec6 q = kUntouched;
        EXPECT_EQ(model.invKinematics(T, c.seed, q, true), c.taken) << c.seed.transpose();
        ASSERT_FALSE(model.candidates().empty());
        if (c.taken) {
            EXPECT_LT((q - qa).cwiseAbs().maxCoeff(), 1e-6);
        } else {
            EXPECT_EQ(q, kUntouched);
        }
    }
}

// Candidates are appended first yaw first: the yaw pointing at the wrist, then the
// one half a turn away.
TEST_F(InverseKinematics, CandidatesComeFirstYawFirst) {
    std::mt19937 rng(34);
    int both = 0;
    for (int trial = 0; trial < 500; ++trial) {
        const Vec6 qa = armref::random_q(rng, arm, 1e-3);
        Vec6 q;
        ASSERT_TRUE(model.invKinematics(model.forwardKinematics(qa, 6), qa, q, true));
        // Joint 5 sits on the flange x axis, so its position gives the first yaw.
        const Eigen::Vector3d wrist = arm.link_pose(qa, 4).translation();
        const double yawA = std::atan2(wrist(1), wrist(0));
        int previous = 0;
        for (const Vec6 &c : model.candidates()) {
            const double offA = std::remainder(c(0) - yawA, 2.0 * kPi);
            const double offB = std::remainder(c(0) - yawA - kPi, 2.0 * kPi);
            const int yaw = std::fabs(offA) < 1e-9 ? 0 : (std::fabs(offB) < 1e-9 ? 1 : -1);
            ASSERT_NE(yaw, -1) << qa.transpose() << "\n" << c.transpose();
            EXPECT_GE(yaw, previous) << qa.transpose();
            previous = yaw;
        }
        both += previous == 1 && model.candidates().size() > 1;
    }
    EXPECT_GT(both, 50);
}

TEST_F(InverseKinematics, SecondBaseYawFailsTheJointOneLimit) {
    // Joint 1 at 0 with the wrist in front of joint 2: yaw 0, and -pi for the second.
    const Vec6 qa = joints(0.0, 2.0, -1.0, 0.3, 0.2, 0.1);
    const HomoMat T = model.forwardKinematics(qa, 6);
    const Vec3 wrist = model.forwardKinematics(qa, 4).col(3).head<3>();
    ASSERT_GT(wrist(0), 0.1);  // in front of joint 2, on the base x axis: yaws 0 and -pi
    ASSERT_NEAR(wrist(1), 0.0, 1e-15);
    Vec6 q;
    ASSERT_TRUE(model.invKinematics(T, qa, q, true));
    ASSERT_FALSE(model.candidates().empty());
    for (const Vec6 &c : model.candidates()) EXPECT_NEAR(c(0), 0.0, 1e-12);
}

// Two candidates at one distance from the seed: the first appended wins.
TEST_F(InverseKinematics, TieGoesToTheFirstCandidate) {
    std::mt19937 rng(33);
    int ties = 0;
    for (int trial = 0; trial < 200 && ties < 20; ++trial) {
        const Vec6 qa = armref::random_q(rng, arm, 0.05);
        const HomoMat T = model.forwardKinematics(qa, 6);
        Vec6 q;
        ASSERT_TRUE(model.invKinematics(T, qa, q, true));
        const std::vector<Vec6> cands = model.candidates();
        if (cands.size() < 2) continue;
        const Vec6 a = cands[0], b = cands[1];
        // Far out on the bisecting plane (but nearer than the selection's start value of
        // 999) the two distances round to the same number.
        Vec6 across = armref::random_vec(rng, 1.0);
        const Vec6 diff = b - a;
        across -= diff * (across.dot(diff) / diff.squaredNorm());
        const Vec6 seed = 0.5 * (a + b) + 500.0 * across.normalized();
        if ((seed - a).norm() != (seed - b).norm()) continue;
        bool nearerToOthers = false;
        for (std::size_t k = 2; k < cands.size(); ++k)
            nearerToOthers |= (seed - cands[k]).norm() < (seed - a).norm();
        if (nearerToOthers) continue;
        ++ties;
        Vec6 chosen;
        ASSERT_TRUE(model.invKinematics(T, seed, chosen, true));
        EXPECT_EQ(chosen, a);
        // Just nearer to the second one: it wins.
        const Vec6 nudged = seed + 1e-8 * diff;
        ASSERT_TRUE(model.invKinematics(T, nudged, chosen, true));
        EXPECT_EQ(chosen, b);
    }
    EXPECT_GE(ties, 5);
}

}  // namespace
