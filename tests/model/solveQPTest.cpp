#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "ArmDynKineModel.h"
#include "QuadProg.h"
#include "armReference.h"

namespace {

using armref::kPi;

const double kDt = 0.002;

Vec6 joints(double a, double b, double c, double d, double e, double f) {
    return (Vec6() << a, b, c, d, e, f).finished();
}

Mat6 jacobianAt(W6DynKineModel &model, const Vec6 &q) {
    model.forDerivativeKinematice(q, Vec6::Zero());
    return model._jacobian;
}

// Box-bounded least squares solved by enumerating which bound, if any, each joint
// sits on (3^6 cases) and keeping the cheapest feasible stationary point.
struct Oracle {
    bool feasible = false;
    Vec6 x = Vec6::Zero();
};

// A tiny damping makes the oracle's subproblems solvable at a singular pose; its
// optimal cost is then still that of the undamped problem to the tests' tolerance.
Oracle boxOracle(const Mat6 &J, const Vec6 &twist, const Vec6 &lower, const Vec6 &upper,
                 double damping = 0.0) {
    const Mat6 G = 2.0 * J.transpose() * J + damping * Mat6::Identity();
    const Vec6 g0 = -2.0 * J.transpose() * twist;
    Oracle best;
    double bestCost = std::numeric_limits<double>::infinity();
    for (int code = 0; code < 729; ++code) {
        int c = code;
        int state[6];
        for (int i = 0; i < 6; ++i) {
            state[i] = c % 3;  // 0 free, 1 at lower, 2 at upper
            c /= 3;
        }
        Vec6 x = Vec6::Zero();
        int freeIdx[6], nFree = 0;
        for (int i = 0; i < 6; ++i) {
            if (state[i] == 1)
                x(i) = lower(i);
            else if (state[i] == 2)
                x(i) = upper(i);
            else
                freeIdx[nFree++] = i;
        }
        if (nFree > 0) {
            Eigen::MatrixXd Gff(nFree, nFree);
            Eigen::VectorXd rhs(nFree);
            for (int a = 0; a < nFree; ++a) {
                rhs(a) = -g0(freeIdx[a]);
                for (int i = 0; i < 6; ++i)
                    if (state[i] != 0) rhs(a) -= G(freeIdx[a], i) * x(i);
                for (int b = 0; b < nFree; ++b) Gff(a, b) = G(freeIdx[a], freeIdx[b]);
            }
            const Eigen::VectorXd xf = Gff.ldlt().solve(rhs);
            for (int a = 0; a < nFree; ++a) x(freeIdx[a]) = xf(a);
        }
        bool ok = true;
        for (int i = 0; i < 6; ++i) ok = ok && x(i) >= lower(i) - 1e-12 && x(i) <= upper(i) + 1e-12;
        if (!ok) continue;
        const double cost = 0.5 * x.dot(G * x) + g0.dot(x);
        if (cost < bestCost) {
            bestCost = cost;
            best.feasible = true;
            best.x = x;
        }
    }
    return best;
}

class VelocityQP : public ::testing::Test {
protected:
    VelocityQP() : model(Vec3(0.1, 0, 0), 0.2, Vec3::Zero(), Mat3::Zero()) {}

    // The combined bounds of one call: position limits after dt and speed bounds.
    void bounds(const Vec6 &qPast, double dt, bool slowFirst, bool slowAll, Vec6 &lower,
                Vec6 &upper) const {
        for (int i = 0; i < 6; ++i) {
            const double v = (slowAll || (slowFirst && i == 0)) ? 0.1 * kPi : kPi;
            lower(i) = std::max(-v, (arm.qMin[static_cast<std::size_t>(i)] - qPast(i)) / dt);
            upper(i) = std::min(v, (arm.qMax[static_cast<std::size_t>(i)] - qPast(i)) / dt);
        }
    }

    W6DynKineModel model;
    armref::Arm arm;
};

TEST_F(VelocityQP, ZeroTwistGivesZeroSpeeds) {
    std::mt19937 rng(41);
    for (int trial = 0; trial < 50; ++trial) {
        const Vec6 q = armref::random_q(rng, arm, 0.01);
        Vec6 qd = Vec6::Constant(7.0);
        model.solveQP(Vec6::Zero(), q, qd, kDt, trial % 2 == 0, trial % 3 == 0);
        EXPECT_LT(qd.norm(), 1e-12) << q.transpose();
    }
}

TEST_F(VelocityQP, ReachableTwistGivesItsJointSpeedsBack) {
    std::mt19937 rng(42);
    int checked = 0;
    for (int trial = 0; trial < 100; ++trial) {
        const Vec6 q = armref::random_q(rng, arm, kDt * kPi + 1e-3);
        const Mat6 J = jacobianAt(model, q);
        if (Eigen::JacobiSVD<Mat6>(J).singularValues()(5) < 1e-2) continue;
        const Vec6 qd0 = armref::random_vec(rng, 3.0);
        Vec6 qd;
        model.solveQP(J * qd0, q, qd, kDt, false, false);
        EXPECT_LT((qd - qd0).norm(), 1e-7) << q.transpose();
        ++checked;
    }
    EXPECT_GT(checked, 50);
}

// Random poses, twists and flags against the enumerated oracle.
TEST_F(VelocityQP, MatchesEnumeratedActiveSets) {
    std::mt19937 rng(43);
    std::uniform_int_distribution<int> flag(0, 1);
    int checked = 0;
    for (int trial = 0; trial < 150; ++trial) {
        Vec6 q = armref::random_q(rng, arm, 0.0);
        // Put some joints on or near a limit.
        for (int i = 0; i < 6; ++i) {
            const int pick = std::uniform_int_distribution<int>(0, 5)(rng);
            if (pick == 0) q(i) = arm.qMax[static_cast<std::size_t>(i)];
            if (pick == 1) q(i) = arm.qMin[static_cast<std::size_t>(i)];
            if (pick == 2) q(i) = arm.qMax[static_cast<std::size_t>(i)] - 0.5 * kDt;
        }
        const Mat6 J = jacobianAt(model, q);
        if (Eigen::JacobiSVD<Mat6>(J).singularValues()(5) < 1e-3) continue;
        const Vec6 twist = armref::random_vec(rng, trial % 2 ? 0.5 : 5.0);
        const bool slowFirst = flag(rng) != 0, slowAll = flag(rng) != 0;
        Vec6 lower, upper;
        bounds(q, kDt, slowFirst, slowAll, lower, upper);
        const Oracle o = boxOracle(J, twist, lower, upper);
        ASSERT_TRUE(o.feasible);
        Vec6 qd;
        model.solveQP(twist, q, qd, kDt, slowFirst, slowAll);
        EXPECT_LT((qd - o.x).norm(), 1e-7)
            << "q " << q.transpose() << "\nqd " << qd.transpose() << "\noracle " << o.x.transpose();
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

TEST_F(VelocityQP, JointsOnTheirLimitsDoNotMoveOutward) {
    const Vec6 base = joints(0.2, 1.2, -1.4, 0.3, 0.4, -0.6);
    for (int i = 0; i < 6; ++i) {
        for (bool upper : {true, false}) {
            Vec6 q = base;
            q(i) = upper ? arm.qMax[static_cast<std::size_t>(i)]
                         : arm.qMin[static_cast<std::size_t>(i)];
            const Mat6 J = jacobianAt(model, q);
            // Ask for the outward motion of joint i alone.
            const Vec6 twist = J * (Vec6::Unit(i) * (upper ? 1.0 : -1.0));
            Vec6 qd;
            model.solveQP(twist, q, qd, kDt, false, false);
            if (upper) {
                EXPECT_LE(qd(i), 1e-9) << "joint " << i;
            } else {
                EXPECT_GE(qd(i), -1e-9) << "joint " << i;
            }
        }
    }
}

TEST_F(VelocityQP, LargeTwistsStayWithinTheSpeedBounds) {
    std::mt19937 rng(44);
    struct Flags {
        bool slowFirst, slowAll;
        double joint1, others;
    };
    const Flags cases[] = {{false, false, kPi, kPi},
                           {true, false, 0.1 * kPi, kPi},
                           {false, true, 0.1 * kPi, 0.1 * kPi},
                           {true, true, 0.1 * kPi, 0.1 * kPi}};
    for (const Flags &f : cases) {
        for (int trial = 0; trial < 40; ++trial) {
            const Vec6 q = armref::random_q(rng, arm, 0.05);
            const Vec6 twist = armref::random_vec(rng, 50.0);
            Vec6 qd;
            model.solveQP(twist, q, qd, kDt, f.slowFirst, f.slowAll);
            EXPECT_LE(std::fabs(qd(0)), f.joint1 + 1e-9);
            for (int i = 1; i < 6; ++i) EXPECT_LE(std::fabs(qd(i)), f.others + 1e-9) << i;
            // The bounds are reached, not just kept.
            EXPECT_GT(qd.cwiseAbs().maxCoeff(), 0.5 * f.others);
        }
    }
}

// Twists far beyond anything the arm can follow, up to just short of overflow:
// the speeds stay within their bounds and still go the twist's way.
TEST_F(VelocityQP, HugeTwistsStayWithinTheSpeedBounds) {
    const double scales[] = {1e6, 1e8, 1e10, 1e30, 1e50, 1e100, 1e150, 1e200, 1e250, 1e300};
    std::mt19937 rng(47);
    for (double scale : scales) {
        for (int trial = 0; trial < 20; ++trial) {
            const Vec6 q = armref::random_q(rng, arm, 0.05);
            const Vec6 direction = armref::random_vec(rng, 1.0).normalized();
            const Vec6 twist = direction * scale;
            const bool slowFirst = trial % 2 == 1, slowAll = trial % 5 == 4;
            Vec6 qd = Vec6::Constant(9.0);
            testing::internal::CaptureStdout();
            model.solveQP(twist, q, qd, kDt, slowFirst, slowAll);
            const std::string out = testing::internal::GetCapturedStdout();
            ASSERT_TRUE(qd.allFinite()) << scale << ": " << out;
            Vec6 lower, upper;
            bounds(q, kDt, slowFirst, slowAll, lower, upper);
            for (int i = 0; i < 6; ++i) {
                EXPECT_GE(qd(i), lower(i) - 1e-9) << scale << " joint " << i << ": " << qd(i);
                EXPECT_LE(qd(i), upper(i) + 1e-9) << scale << " joint " << i << ": " << qd(i);
            }
            const Mat6 J = jacobianAt(model, q);
            EXPECT_GT((J * qd).dot(direction), 0.0) << scale << ": " << qd.transpose() << out;
        }
    }
}

TEST_F(VelocityQP, InfeasibleStartStillReturnsAndLeavesTheNextCallSound) {
    Vec6 q = joints(0.2, 1.2, -1.4, 0.3, 0.4, -0.6);
    q(3) = arm.qMax[3] + 2.0 * kDt * kPi;  // beyond what one period at full speed can undo
    Vec6 qd = Vec6::Zero();
    model.solveQP(Vec6::Zero(), q, qd, kDt, false, false);
    EXPECT_TRUE(qd.allFinite());

    const Vec6 good = joints(0.2, 1.2, -1.4, 0.3, 0.4, -0.6);
    const Mat6 J = jacobianAt(model, good);
    const Vec6 qd0 = joints(0.1, -0.2, 0.3, -0.4, 0.5, -0.6);
    model.solveQP(J * qd0, good, qd, kDt, false, false);
    EXPECT_LT((qd - qd0).norm(), 1e-8);
}

// Bad numbers never become joint speeds: every non-finite input gives zero speeds
// and one warning per stretch; the next sound call solves as before.
TEST_F(VelocityQP, NonFiniteInputStandsStill) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Vec6 good = joints(0.2, 1.2, -1.4, 0.3, 0.4, -0.6);
    const Vec6 twist = joints(0.1, -0.2, 0.05, 0.02, 0.03, -0.01);
    struct Case {
        const char *name;
        Vec6 twist, q;
        double dt;
    };
    const Case cases[] = {
        {"NaN twist", joints(0.1, nan, 0, 0, 0, 0), good, kDt},
        {"infinite twist", joints(0, 0, 0, -inf, 0, 0), good, kDt},
        {"twist that overflows", Vec6::Constant(1e308), good, kDt},
        {"NaN joint (NaN Jacobian)", twist, joints(0.2, 1.2, nan, 0.3, 0.4, -0.6), kDt},
        {"infinite joint", twist, joints(0.2, 1.2, -1.4, 0.3, inf, -0.6), kDt},
        {"NaN period", twist, good, nan},
        {"infinite period", twist, good, inf},
    };
    const Vec6 expected = [&] {
        Vec6 qd;
        model.solveQP(twist, good, qd, kDt, false, false);
        return qd;
    }();
    ASSERT_GT(expected.norm(), 0.01);
    for (const Case &c : cases) {
        Vec6 qd = Vec6::Constant(7.0);
        testing::internal::CaptureStdout();
        model.solveQP(c.twist, c.q, qd, c.dt, false, false);
        const std::string first = testing::internal::GetCapturedStdout();
        EXPECT_EQ(qd, Vec6::Zero()) << c.name;
        EXPECT_EQ(first.rfind("[WARNING] solveQP", 0), 0u) << c.name << ": " << first;

        // Repeated in the same stretch: counted, not printed.
        testing::internal::CaptureStdout();
        model.solveQP(c.twist, c.q, qd, c.dt, true, true);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
        EXPECT_EQ(qd, Vec6::Zero()) << c.name;

        // A sound call ends the stretch (reporting the count) and solves as before.
        testing::internal::CaptureStdout();
        model.solveQP(twist, good, qd, kDt, false, false);
        const std::string summary = testing::internal::GetCapturedStdout();
        EXPECT_NE(summary.find("(1 more since the last report)"), std::string::npos)
            << c.name << ": " << summary;
        EXPECT_EQ(qd, expected) << c.name;
    }
}

// Joint 5 on joint 1's axis: the two turn the last link alike and J loses a rank.
// (The other singular poses lie just outside the limits; see SingularPoses below.)
class SingularPose : public VelocityQP {
protected:
    void SetUp() override {
        const Vec3 wrist(0, 0, 0.3);
        const double heading = 0.5;
        const HomoMat T =
            homoMatrix(Vec3(wrist + rotZ(heading) * Vec3(0.1492, 0, 0)), rotZ(heading));
        ASSERT_TRUE(model.invKinematics(T, Vec6::Zero(), q, true));
        ASSERT_NEAR(model.forwardKinematics(q, 4).col(3).head<2>().norm(), 0.0, 1e-12);
        J = jacobianAt(model, q);
    }
    Vec6 q;
    Mat6 J;
};

TEST_F(SingularPose, SlowsInsteadOfFailing) {
    const Eigen::JacobiSVD<Mat6> svd(J, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Vec6 lost = svd.matrixV().col(5);  // joint speeds that move nothing
    std::mt19937 rng(45);
    for (int trial = 0; trial < 30; ++trial) {
        // Reachable twists come back without the lost direction; others as least squares.
        const Vec6 twist =
            trial % 2 ? Vec6(J * armref::random_vec(rng, 0.5)) : armref::random_vec(rng, 0.1);
        Vec6 qd = Vec6::Constant(9.0);
        EXPECT_NO_THROW(model.solveQP(twist, q, qd, kDt, false, false));
        ASSERT_TRUE(qd.allFinite());
        EXPECT_LT(std::fabs(qd.dot(lost)), 1e-5) << qd.transpose();
        const Vec6 minimumNorm = svd.solve(twist);
        EXPECT_LT((qd - minimumNorm).norm(), 1e-4) << qd.transpose() << "\n"
                                                   << minimumNorm.transpose();
    }
    // A large twist stays inside the bounds there too.
    Vec6 qd;
    model.solveQP(Vec6::Constant(20.0), q, qd, kDt, true, false);
    EXPECT_TRUE(qd.allFinite());
    EXPECT_LE(std::fabs(qd(0)), 0.1 * kPi + 1e-9);
    EXPECT_LE(qd.cwiseAbs().maxCoeff(), kPi + 1e-9);
}

// Every singular pose of the arm: the solver alone refuses 2 J^T J there, solveQP
// returns speeds within every bound that fit the twist as well as any can.
TEST_F(VelocityQP, SingularPosesGiveBoundedBestFits) {
    struct Case {
        const char *name;
        Vec6 q;
        double dt;
    };
    Vec6 coaxial;
    {
        const HomoMat T =
            homoMatrix(Vec3(Vec3(0, 0, 0.3) + rotZ(0.5) * Vec3(0.1492, 0, 0)), rotZ(0.5));
        ASSERT_TRUE(model.invKinematics(T, Vec6::Zero(), coaxial, true));
    }
    const Case cases[] = {
        {"joint 5 on joint 1's axis", coaxial, kDt},
        // Joints 4 and 6 aligned: joint 5 at pi/2, 0.0175 rad past its limit.
        {"wrist", joints(0.3, 1.0, -1.2, 0.4, kPi / 2, 0.5), 0.01},
        // Joints 2, 3 and 4 in one line: joint 3 2.6e-4 rad below its lower limit.
        {"stretched elbow", joints(0.3, 1.0, model._elbowOffsetAngle - kPi, 0.4, 0.3, 0.5), kDt},
    };
    std::mt19937 rng(46);
    for (const Case &c : cases) {
        const Mat6 J = jacobianAt(model, c.q);
        ASSERT_LT(Eigen::JacobiSVD<Mat6>(J).singularValues()(5), 1e-12) << c.name;
        Eigen::MatrixXd G = 2.0 * J.transpose() * J;
        Eigen::VectorXd g0 = Eigen::VectorXd::Zero(6), ce0(0), ci0(0), x(6);
        const Eigen::MatrixXd CE(6, 0), CI(6, 0);
        EXPECT_THROW(w6qp::solve_quadprog(G, g0, CE, ce0, CI, ci0, x), std::logic_error) << c.name;

        for (int trial = 0; trial < 20; ++trial) {
            const Vec6 twist = armref::random_vec(rng, trial % 2 ? 0.3 : 10.0);
            const bool slowFirst = trial % 3 == 0;
            Vec6 qd = Vec6::Constant(9.0);
            EXPECT_NO_THROW(model.solveQP(twist, c.q, qd, c.dt, slowFirst, false)) << c.name;
            ASSERT_TRUE(qd.allFinite()) << c.name;
            Vec6 lower, upper;
            bounds(c.q, c.dt, slowFirst, false, lower, upper);
            for (int i = 0; i < 6; ++i) {
                EXPECT_GE(qd(i), lower(i) - 1e-9) << c.name << " joint " << i;
                EXPECT_LE(qd(i), upper(i) + 1e-9) << c.name << " joint " << i;
            }
            const Oracle o = boxOracle(J, twist, lower, upper, 1e-12);
            ASSERT_TRUE(o.feasible) << c.name;
            EXPECT_LE((J * qd - twist).squaredNorm(), (J * o.x - twist).squaredNorm() + 1e-6)
                << c.name;
        }
    }
}

}  // namespace
