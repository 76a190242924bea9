/*
 * Checks forward kinematics, the Jacobian in both directions, the joint limit test and the joint
 * count check. Poses are compared with hand-worked values, with KDL run on the model's own chain
 * and with the separate chain in armref, so an error shared by two of them still meets a third.
 * Several tests read the model's members after a call, above all _jacobian, which holds the result
 * of the latest forDerivativeKinematice call; the order of calls therefore matters. The joint
 * count tests end a child process on purpose.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include <kdl/chainfksolverpos_recursive.hpp>

#include "ArmDynKineModel.h"
#include "armReference.h"

namespace {

using armref::kPi;

Vec6 joints(double a, double b, double c, double d, double e, double f) {
    return (Vec6() << a, b, c, d, e, f).finished();
}

class ArmKinematics : public ::testing::Test {
protected:
    // No load mass is needed, as poses and limits do not depend on it; the end point lies 0.1
    // along the last link's x axis.
    ArmKinematics() : model(Vec3(0.1, 0, 0), 0.0, Vec3::Zero(), Mat3::Zero()) {}
    W6DynKineModel model;
    armref::Arm arm;
};

TEST_F(ArmKinematics, DerivedLengthsAndElbowAngle) {
    // The third length is a hypotenuse. From the zero pose below, the wrist lies at x = -0.0128 -
    // 0.0492 - 0.07 = -0.132 and z = 0.1605, the elbow at (-0.35, 0.1035), so the forearm spans
    // 0.218 by 0.057 and sqrt(0.218^2 + 0.057^2) = 0.2253286.
    const double lengths[] = {0.045, 0.35, 0.2253286, 0.07, 0.0492, 0.1};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(model._linkLength[static_cast<std::size_t>(i)], lengths[i], 1e-7) << i;
    // Angle of that slanted forearm: atan(0.057 / 0.218) = 0.2557425.
    EXPECT_NEAR(model._elbowOffsetAngle, 0.2557425, 1e-7);
    EXPECT_TRUE(model._flangeOffset.isApprox(Vec3(0.1, 0, 0), 1e-15));
    EXPECT_EQ(model._linkVec.size(), 7u);
    // One slot more than there are joints: link k uses slot k, so the last link's force sits in
    // slot 6.
    EXPECT_EQ(model._fext.size(), 7u);
    EXPECT_EQ(model._jacobian.rows(), 6);
    EXPECT_EQ(model._jacobian.cols(), 6);
    EXPECT_FALSE(model._ikValid);
    EXPECT_EQ(model._dof, 6);
}

TEST_F(ArmKinematics, ZeroPoseFramesArePureTranslations) {
    struct Case {
        Vec6 q;
        // Indices 0 to 5 name the link frames, 6 the flange.
        int index;
        Vec3 position;
        Mat3 rotation;
    };
    // The flange is the last link frame moved by 0.1 along x: -0.0128 + 0.1 = 0.0872. A quarter
    // turn of joint 1 swings that x offset onto y and leaves the height alone.
    const Case cases[] = {
        {Vec6::Zero(), 6, Vec3(0.0872, 0, 0.1605), Mat3::Identity()},
        {Vec6::Zero(), 0, Vec3(0, 0, 0.0585), Mat3::Identity()},
        {Vec6::Zero(), 2, Vec3(-0.35, 0, 0.1035), Mat3::Identity()},
        {Vec6::Zero(), 5, Vec3(-0.0128, 0, 0.1605), Mat3::Identity()},
        {joints(kPi / 2, 0, 0, 0, 0, 0), 6, Vec3(0, 0.0872, 0.1605), rotZ(kPi / 2)},
    };
    for (const Case &c : cases) {
        const HomoMat T = model.forwardKinematics(c.q, c.index);
        // isApprox scales its tolerance by the whole vector's norm, so the tiny residue of
        // cos(pi/2) passes beside the 0.0872.
        EXPECT_TRUE(Vec3(T.col(3).head<3>()).isApprox(c.position, 1e-14))
            << c.index << ": " << T.col(3).head<3>().transpose();
        EXPECT_TRUE(T.topLeftCorner(3, 3).isApprox(c.rotation, 1e-14));
        EXPECT_EQ(T.row(3), Eigen::RowVector4d(0, 0, 0, 1));
    }
}

TEST_F(ArmKinematics, IndexOutsideRangeGivesIdentity) {
    const Vec6 q = joints(0.3, 1.0, -1.0, 0.2, 0.4, -0.5);
    ::testing::internal::CaptureStdout();
    // The two sides differ: an index below zero is silent, one above six prints a message. Both
    // give the identity.
    const HomoMat below = model.forwardKinematics(q, -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(below, HomoMat::Identity());

    ::testing::internal::CaptureStdout();
    const HomoMat above = model.forwardKinematics(q, 7);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "out of index range!\n");
    EXPECT_EQ(above, HomoMat::Identity());
}

TEST_F(ArmKinematics, TinyAnglesTurnNothing) {
    // Every angle is below 1e-6 in size. The comparison is exact, so even a rotation by 9e-7 would
    // fail it: its sine would appear in the matrix.
    const Vec6 tiny = joints(9e-7, -9e-7, 5e-7, -5e-7, 9.9e-7, -9.9e-7);
    for (int index = 0; index <= 6; ++index) {
        EXPECT_EQ(model.forwardKinematics(tiny, index),
                  model.forwardKinematics(Vec6::Zero(), index))
            << index;
    }
}

// The closed-form chain, KDL's chain inside the model and the test's own chain agree.
TEST_F(ArmKinematics, ForwardKinematicsMatchesIndependentChains) {
    std::mt19937 rng(3);
    KDL::ChainFkSolverPos_recursive fk(*model._model);
    KDL::JntArray kq(6);
    for (int trial = 0; trial < 100; ++trial) {
        const Vec6 q = armref::random_q(rng, arm, 0.0);
        for (int i = 0; i < 6; ++i) kq(static_cast<unsigned int>(i)) = q(i);
        for (int index = 0; index < 6; ++index) {
            const HomoMat T = model.forwardKinematics(q, index);
            EXPECT_TRUE(T.isApprox(arm.link_pose(q, index).matrix(), 1e-12)) << index;
            KDL::Frame F;
            // KDL counts segments, not frames: frame 0 needs one segment, hence index + 1. A
            // negative return means failure and would leave F meaningless.
            ASSERT_GE(fk.JntToCart(kq, F, index + 1), 0);
            for (int r = 0; r < 3; ++r) {
                EXPECT_NEAR(T(r, 3), F.p(r), 1e-12);
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(T(r, c), F.M(r, c), 1e-12);
            }
        }
        EXPECT_TRUE(model.forwardKinematics(q, 6).isApprox(arm.flange_pose(q).matrix(), 1e-12));
    }
}

// Jacobian against finite differences of the test's chain, for several Jacobian points.
TEST(ArmJacobian, MatchesFiniteDifferences) {
    const armref::Arm arm;
    const Vec3 points[] = {Vec3(0.1, 0, 0), Vec3::Zero(), Vec3(0.15, 0.02, -0.03)};
    std::mt19937 rng(5);
    for (const Vec3 &local : points) {
        // The load mass is there to show that it has no effect on the Jacobian.
        W6DynKineModel model(local, 0.2, Vec3::Zero(), Mat3::Zero());
        for (int trial = 0; trial < 30; ++trial) {
            const Vec6 q = armref::random_q(rng, arm, 0.0);
            const Mat6 Jfd = armref::fd_jacobian(arm, q, local);
            for (int i = 0; i < 6; ++i) {
                // With a unit speed on joint i alone, the twist is column i of the Jacobian.
                const Vec6 twist = model.forDerivativeKinematice(q, Vec6::Unit(i));
                // The absolute bound catches columns so small that a relative comparison would be
                // too strict.
                EXPECT_TRUE(twist.isApprox(Jfd.col(i), 1e-7) || (twist - Jfd.col(i)).norm() < 1e-8)
                    << "joint " << i << "\n"
                    << twist.transpose() << "\n"
                    << Jfd.col(i).transpose();
                // The call also leaves its Jacobian in the model, and other callers read it there.
                EXPECT_TRUE(Vec6(model._jacobian.col(i)).isApprox(twist, 1e-15) ||
                            (Vec6(model._jacobian.col(i)) - twist).norm() < 1e-15);
            }
        }
    }
}

TEST_F(ArmKinematics, InverseJacobianUndoesForward) {
    std::mt19937 rng(9);
    int checked = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const Vec6 q = armref::random_q(rng, arm, 0.05);
        const Vec6 qd = armref::random_vec(rng, 2.0);
        const Vec6 twist = model.forDerivativeKinematice(q, qd);
        // Must follow the forward call, which fills _jacobian for this q. Singular values come
        // sorted, so entry 5 is the smallest.
        const Eigen::JacobiSVD<Mat6> svd(Mat6(model._jacobian));
        if (svd.singularValues()(5) < 1e-3) continue;  // too close to a singular pose
        EXPECT_TRUE(model.invDerivativeKinematice(q, twist).isApprox(qd, 1e-9));
        ++checked;
    }
    // Keeps the test from passing because nearly every posture was skipped.
    EXPECT_GT(checked, 150);
}

TEST_F(ArmKinematics, CheckAngleOnAndPastTheLimits) {
    // Not simply zeros, so that each joint has room on both sides and only the joint under test
    // can cause a refusal.
    const Vec6 inside = joints(0.1, 1.0, -1.0, 0.1, 0.1, 0.1);
    EXPECT_TRUE(model._checkAngle(inside));
    for (int i = 0; i < 6; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        Vec6 q = inside;
        q(i) = model._jointQMax[k];
        EXPECT_TRUE(model._checkAngle(q)) << "upper " << i;
        // The next representable number past the limit: the range is closed, and there is no
        // tolerance beyond it.
        q(i) = std::nextafter(model._jointQMax[k], 10.0);
        EXPECT_FALSE(model._checkAngle(q)) << "past upper " << i;
        q(i) = model._jointQMin[k];
        EXPECT_TRUE(model._checkAngle(q)) << "lower " << i;
        q(i) = std::nextafter(model._jointQMin[k], -10.0);
        EXPECT_FALSE(model._checkAngle(q)) << "past lower " << i;
        // Any comparison with NaN is false, so the check must ask whether a value lies inside;
        // asking whether it lies outside would let NaN through.
        q(i) = std::numeric_limits<double>::quiet_NaN();
        EXPECT_FALSE(model._checkAngle(q)) << "NaN " << i;
    }
    Vec6 all = inside;
    for (int i = 0; i < 6; ++i) all(i) = model._jointQMax[static_cast<std::size_t>(i)];
    EXPECT_TRUE(model._checkAngle(all));
    EXPECT_FALSE(model._checkAngle(joints(0, -0.01, -1.0, 0, 0, 0)));
    // The limits as given in the table.
    for (int i = 0; i < 6; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        EXPECT_EQ(model._jointQMin[k], arm.qMin[k]);
        EXPECT_EQ(model._jointQMax[k], arm.qMax[k]);
        EXPECT_EQ(model._jointSpeedMax[k], 3.141592653589793);
    }
}

// A model whose derived class declares five joints.
class FiveJointModel : public ArmDynKineModel {
public:
    // Sets up the base class alone with five joints; no joint limits are filled in here.
    FiveJointModel() : ArmDynKineModel(5, Vec3::Zero(), 0.0, Vec3::Zero(), Mat3::Zero()) {}
};

TEST(ArmDofCheck, EveryEntryEndsAWrongJointCount) {
    // Each entry point is called with arguments of the usual size, so only the joint count can
    // stop it. Results are discarded because no call should return.
    const std::function<void(FiveJointModel &)> calls[] = {
        [](FiveJointModel &m) { m.forwardKinematics(Vec6::Zero(), 0); },
        [](FiveJointModel &m) {
            m.invDynamics(Vec6::Zero(), Vec6::Zero(), Vec6::Zero(), Vec6::Zero());
        },
        [](FiveJointModel &m) { m.forDerivativeKinematice(Vec6::Zero(), Vec6::Zero()); },
        [](FiveJointModel &m) { m.invDerivativeKinematice(Vec6::Zero(), Vec6::Zero()); },
        [](FiveJointModel &m) {
            Vec6 q;
            m.invKinematics(HomoMat::Identity(), Vec6::Zero(), q, true);
        },
        // Its storage is fixed at six joints, so the speed program checks too.
        [](FiveJointModel &m) {
            Vec6 qd;
            m.solveQP(Vec6::Zero(), Vec6::Zero(), qd, 0.002, false, false);
        },
        [](FiveJointModel &m) { m._dofCheck(); },
    };
    // Each call runs in a child process of its own, since the check ends the process. Exit status
    // 255 is what exit(-1) becomes when cut to eight bits.
    for (const auto &call : calls) {
        // The message goes to standard output; the death test reads the child's stderr.
        EXPECT_EXIT(
            {
                FiveJointModel model;
                dup2(STDERR_FILENO, STDOUT_FILENO);
                call(model);
            },
            ::testing::ExitedWithCode(255),
            "\\[ERROR\\] This ArmDynKineModel's dof is 5 but not 6");
    }
}

// The limit test has no joint-count check: it looks at the model's own joints only.
TEST(ArmDofCheck, CheckAngleStaysInsideTheModelsJoints) {
    FiveJointModel model;  // limits all zero
    EXPECT_TRUE(model._checkAngle(Vec6::Zero()));
    // The sixth value is ignored although it is past a zero limit; the fifth, in the next line, is
    // not.
    EXPECT_TRUE(model._checkAngle(joints(0, 0, 0, 0, 0, 1.0)));
    EXPECT_FALSE(model._checkAngle(joints(0, 0, 0, 0, 0.1, 0)));
}

}  // namespace
