// The Cartesian jog: the rotation vector at every angle, the near-axis and
// tolerance bounds, the roll back, and what the operator sees of a jog.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "State_Cartesian.h"
#include "armStateRig.h"
#include "cartesianTools.h"

namespace {

// Checks the jog in layers: first the rotation vector and the threshold helpers as plain
// functions, then State_Cartesian run cycle by cycle on a rig. CartesianProbe opens the state's
// commanded and accepted poses and its joint commands, so that a test can compare them across a
// miss. The fixture places the arm before it enters the state, jog() sets the user values before
// it runs any cycle, and flangeSent() turns the last joint command sent back into a pose.
class CartesianProbe : public State_Cartesian {
public:
    using State_Cartesian::_endHomoAccepted;
    using State_Cartesian::_endHomoCmd;
    using State_Cartesian::_qCmd;
    using State_Cartesian::_qdCmd;
    using State_Cartesian::_qdPast;
    using State_Cartesian::_qPast;
    using State_Cartesian::State_Cartesian;
};

// The axis may have any length but zero; it is normalised here, so angle alone sets the size of
// the turn.
Mat3 turn(const Vec3 &axis, double angle) { return so3ToRotMat(axis.normalized() * angle); }

}  // namespace

TEST(RotMatToSo3, HalfTurnsGiveAFiniteVectorOfLengthPi) {
    const Vec3 axes[] = {Vec3::UnitX(),     Vec3::UnitY(), Vec3::UnitZ(),
                         Vec3(0, 0.6, 0.8), Vec3(1, 1, 1), Vec3(0.3, -0.2, 0.9)};
    for (const Vec3 &a : axes) {
        // Built exactly as a half turn: R = 2 a a^T - I.
        const Vec3 u = a.normalized();
        // A half turn equals its own transpose, so R - R^T, the usual source of the axis, is zero
        // here.
        const Mat3 R = 2.0 * u * u.transpose() - Mat3::Identity();
        const Vec3 w = rotMatToSo3(R);
        ASSERT_TRUE(w.allFinite()) << a.transpose();
        EXPECT_NEAR(w.norm(), M_PI, 1e-7) << a.transpose();
        // A turn of pi about u is the same as one about -u, so only the line of the axis is
        // compared, not its sign.
        EXPECT_NEAR(std::fabs(w.normalized().dot(u)), 1.0, 1e-9) << a.transpose();
        EXPECT_LT((so3ToRotMat(w) - R).norm(), 1e-7) << a.transpose();
    }
    // The half turn about y that the plain form divides by zero for.
    const Mat3 diag = Vec3(-1, 1, -1).asDiagonal();
    // Stricter than the loop above: the sign is pinned as well, to +pi about y.
    EXPECT_LT((rotMatToSo3(diag) - Vec3(0, M_PI, 0)).norm(), 1e-12);
}

TEST(RotMatToSo3, RoundTripsOtherAnglesAndIgnoresTinyOnes) {
    std::mt19937 rng(12);
    // Angles stay below pi, because beyond it the shorter turn is about the opposite axis and the
    // result would no longer equal axis times angle.
    std::uniform_real_distribution<double> unit(-1.0, 1.0), angle(1e-3, M_PI - 1e-3);
    for (int i = 0; i < 200; ++i) {
        const Vec3 a(unit(rng), unit(rng), unit(rng));
        const double t = angle(rng);
        const Vec3 w = rotMatToSo3(turn(a, t));
        EXPECT_LT((w - a.normalized() * t).norm(), 1e-6) << a.transpose() << " " << t;
    }
    // 5e-6 rad counts as no turn and must come back as exactly zero, not as a small vector.
    EXPECT_EQ(rotMatToSo3(turn(Vec3(1, 2, 3), 5e-6)), Vec3::Zero());
    EXPECT_EQ(rotMatToSo3(Mat3::Identity()), Vec3::Zero());
}

TEST(CartesianJog, NearAxisThresholdCountsEqualAsNotNear) {
    // The two thresholds differ by only about 3e-10, so they are compared exactly; a loose
    // tolerance would let one pass for the other.
    EXPECT_EQ(CARTESIAN_JOG_NEAR_AXIS_SQ, 0.010000000298023226);
    EXPECT_EQ(CARTESIAN_MOVE_NEAR_AXIS_SQ, 0.010000000000000002);
    for (double threshold : {CARTESIAN_JOG_NEAR_AXIS_SQ, CARTESIAN_MOVE_NEAR_AXIS_SQ}) {
        EXPECT_FALSE(nearBaseAxis(threshold, threshold));
        // nextafter gives the neighbouring double, which pins the comparison as strictly "less
        // than" down to the last bit.
        EXPECT_TRUE(nearBaseAxis(std::nextafter(threshold, 0.0), threshold));
        EXPECT_FALSE(nearBaseAxis(std::nextafter(threshold, 1.0), threshold));
    }
}

TEST(CartesianJog, TolerancesAreStrictAndTighterNearTheAxis) {
    struct Case {
        double r, p;
        bool nearAxis, accepted;
    };
    // Near the axis the bound on r drops from 0.02 to 0.01, so r = 0.015 is refused there and
    // accepted elsewhere, while p = 0.0499 passes in both. NaN in either value must be refused.
    const Case cases[] = {
        {0.0199, 0.0499, false, true}, {0.02, 0.0, false, false}, {0.0, 0.05, false, false},
        {0.0099, 0.0499, true, true},  {0.01, 0.0, true, false},  {0.015, 0.0, true, false},
        {0.015, 0.0, false, true},     {NAN, 0.0, false, false},  {0.0, NAN, true, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cartesianJogAccepted(c.r, c.p, c.nearAxis), c.accepted)
            << c.r << " " << c.p << " " << c.nearAxis;
    }
}

class CartesianJogRun : public ::testing::Test {
protected:
    CartesianJogRun() : rig(false), state(&rig.comp) {}
    void SetUp() override {
        rig.placeArm(awayPose());
        testing::internal::CaptureStdout();
        state.enter();
    }
    void TearDown() override {
        // A capture may be ended only once, so this is skipped when takeOutput() has already done
        // it.
        if (_capturing) testing::internal::GetCapturedStdout();
    }
    // What the state printed; ends the capture, so that failures show.
    std::string takeOutput() {
        _capturing = false;
        return testing::internal::GetCapturedStdout();
    }
    void jog(const Vec6 &values, int cycles) {
        std::vector<double> uv(values.data(), values.data() + 6);
        uv.push_back(0.0);
        rig.io.setUserValues(uv);
        rig.state.userValue.setData(uv);  // the first cycle reads what the last exchange copied
        for (int i = 0; i < cycles; ++i) state.run();
    }
    HomoMat flangeSent() {
        return rig.model.forwardKinematics(firstJoints(rig.io.lastSent().q), 6);
    }

    // Must stay declared before state: members are constructed in this order, and state is given a
    // pointer into rig.
    ArmStateRig rig;
    CartesianProbe state;
    bool _capturing = true;
};

TEST_F(CartesianJogRun, EnteringDoesNotMoveTheArm) {
    jog(Vec6::Zero(), 20);
    EXPECT_LT((firstJoints(rig.io.lastSent().q) - awayPose()).norm(), 1e-4);
}

TEST_F(CartesianJogRun, AnOrientationJogKeepsTheFlangeWhereItIs) {
    const HomoMat start = rig.model.forwardKinematics(awayPose(), 6);
    double worst = 0.0;
    // Zero cycles only set the values; the loop then runs the state itself, to look at the flange
    // after each cycle.
    jog(vec6(0, 0, 0, 1.0, -0.6, 0.8), 0);
    for (int i = 0; i < 1000; ++i) {
        state.run();
        worst = std::max(worst, (flangeSent().block<3, 1>(0, 3) - start.block<3, 1>(0, 3)).norm());
    }
    // 2 s at 0.1 rad/s per unit: the orientation did turn, the flange stayed.
    const Mat3 turned = flangeSent().block<3, 3>(0, 0) * start.block<3, 3>(0, 0).transpose();
    // The jog vector has length sqrt(2), which makes about 0.14 rad/s, or 0.28 rad in 2 s, so 0.2
    // leaves some margin.
    EXPECT_GT(rotMatToSo3(turned).norm(), 0.2);
    EXPECT_LT(worst, 1e-3) << "position tolerance 0.05";
}

TEST_F(CartesianJogRun, APositionJogKeepsTheOrientation) {
    const HomoMat start = rig.model.forwardKinematics(awayPose(), 6);
    jog(vec6(0.5, -0.5, 0.4, 0, 0, 0), 1000);
    const HomoMat end = flangeSent();
    // At 0.1 m/s per unit a jog of length 0.81 covers about 0.16 m in 2 s.
    EXPECT_GT((end.block<3, 1>(0, 3) - start.block<3, 1>(0, 3)).norm(), 0.1);
    EXPECT_LT((end.block<3, 3>(0, 0) - start.block<3, 3>(0, 0)).norm(), 1e-3);
}

TEST_F(CartesianJogRun, AMissRollsBackToTheAcceptedCommand) {
    jog(vec6(0.5, 0, 0, 0, 0, 0), 20);
    // The joints must be moving before the miss, or finding zero velocity after it would prove
    // nothing.
    ASSERT_NE(state._qdPast, Vec6::Zero());
    const HomoMat accepted = state._endHomoAccepted;
    const Vec6 qAccepted = state._qPast;
    // A turn of 2 rad in one cycle: no inverse-kinematics solution near the seed.
    jog(vec6(0, 0, 0, 1e4, 0, 0), 1);
    // The past velocity is cleared along with the command, so the next cycle starts from rest.
    EXPECT_EQ(state._qdPast, Vec6::Zero());
    EXPECT_EQ(state._qdCmd, Vec6::Zero());
    EXPECT_EQ(state._qCmd, qAccepted);
    // The commanded pose returns to the accepted one, so the missed 2 rad are not carried into the
    // next cycle.
    EXPECT_EQ(state._endHomoCmd, accepted);
    EXPECT_EQ(state._endHomoAccepted, accepted);
    EXPECT_EQ(firstJoints(rig.io.lastSent().dq), Vec6::Zero());
}

TEST_F(CartesianJogRun, AJogIntoTheUnreachableReportsOnceThenCounts) {
    jog(vec6(0, 0, 0, 1e4, 0, 0), 50);
    const std::string output = takeOutput();
    const std::string line = "[ERROR!] Can not found result by ik!\n";
    const size_t first = output.find(line);
    ASSERT_NE(first, std::string::npos) << output.substr(0, 2000);
    // Searching from first + 1 finds any second copy of the line, so fifty missed cycles must
    // print it once.
    EXPECT_EQ(output.find(line, first + 1), std::string::npos) << output.substr(0, 2000);
}

TEST_F(CartesianJogRun, ATooFastJogMissesTheToleranceAndRollsBack) {
    // 6 cm in one cycle: the speed limits keep the joints short of it.
    jog(vec6(300, 0, 0, 0, 0, 0), 1);
    const std::string output = takeOutput();
    EXPECT_NE(output.find(" R.norm:"), std::string::npos);
    // The quadprog message must appear here, not just any error; this kind of miss also ends with
    // zero velocity and the accepted pose.
    EXPECT_NE(output.find("[ERROR!] Can not found result by quadprog!"), std::string::npos)
        << output;
    EXPECT_EQ(state._qdCmd, Vec6::Zero());
    EXPECT_EQ(state._endHomoCmd, state._endHomoAccepted);
}

TEST(CartesianJogTransitions, PassesOnItsRequestsAndStaysOtherwise) {
    ArmStateRig rig(false);
    State_Cartesian state(&rig.comp);
    // The range reaches past the passing requests on both sides; whatever is not listed, 3
    // included, must return 3.
    for (int cmd = -1; cmd <= 27; ++cmd) {
        const bool passes =
            cmd == 1 || cmd == 2 || cmd == 4 || cmd == 5 || cmd == 6 || cmd == 9 || cmd == 23;
        EXPECT_EQ(state.checkChange(cmd), passes ? cmd : 3) << cmd;
    }
}
