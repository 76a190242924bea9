// Hold trajectory: the held joints, the gripper's linear move in time, the
// kept clock and the label form.
#include <cmath>
#include <limits>

#include "Trajectory.h"
#include "trajTestSupport.h"

using namespace trajtest;

namespace {

using StopForTimeTest = TrajFixture;

TEST_F(StopForTimeTest, HoldsTheJointsWhileTheGripperMoves) {
    struct Step {
        double t, gripperQ, gripperQd;
        bool ended;
    };
    const Step steps[] = {
        {0.0, 0.0, 0.5, false},     {1.0, 0.5, 0.5, false}, {2.0, 1.0, 0.5, false},
        {2.000001, 1.0, 0.5, true}, {3.0, 1.0, 0.5, true},
    };
    StopForTime hold(&ctrl);
    hold.setStop(inner(), 2.0);
    hold._startGripperQ = 0.0;
    hold._endGripperQ = 1.0;
    EXPECT_TRUE(hold._startHomo.isApprox(model.forwardKinematics(inner(), 6)));
    EXPECT_EQ(hold._endHomo, hold._startHomo);
    EXPECT_EQ(hold._endQ, inner());
    for (const Step &s : steps) {
        Vec6 q = Vec6::Constant(9), qd = Vec6::Constant(9);
        double g = 9, gd = 9;
        at(s.t);
        EXPECT_EQ(hold.getJointCmd(q, qd, g, gd), s.ended) << s.t;
        EXPECT_EQ(q, inner());
        EXPECT_EQ(qd, Vec6::Zero());
        EXPECT_NEAR(g, s.gripperQ, 1e-12) << s.t;
        EXPECT_NEAR(gd, s.gripperQd, 1e-12) << s.t;
        Vec6 q2, qd2;
        EXPECT_EQ(hold.getJointCmd(q2, qd2), s.ended);
        EXPECT_EQ(q2, inner());
    }
}

TEST_F(StopForTimeTest, SettingUpAgainKeepsTheClock) {
    StopForTime hold(&ctrl);
    hold.setStop(inner(), 2.0);
    Vec6 q, qd;
    at(5.0);
    EXPECT_FALSE(hold.getJointCmd(q, qd));  // the clock starts here
    at(7.5);
    EXPECT_TRUE(hold.getJointCmd(q, qd));
    Vec6 other = inner();
    other(0) += 0.2;
    hold.setStop(other, 1.0);
    at(7.6);
    EXPECT_TRUE(hold.getJointCmd(q, qd));  // 2.6 s since the first command
    EXPECT_EQ(q, other);
    // Cleared flags (as the manager's restart does) start it again.
    hold._started = false;
    hold._reachedEnd = false;
    EXPECT_FALSE(hold.getJointCmd(q, qd));
    at(8.5);
    EXPECT_FALSE(hold.getJointCmd(q, qd));
    at(8.7);
    EXPECT_TRUE(hold.getJointCmd(q, qd));
}

TEST_F(StopForTimeTest, LabelForm) {
    Vec6 saved = inner();
    saved(2) -= 0.3;
    savePosture("rest", saved);
    StopForTime hold(&ctrl);
    hold.setStop(std::string("rest"), 1.0);
    EXPECT_TRUE(hold._setCorrectly);
    EXPECT_EQ(hold._startQ, saved);

    testing::internal::CaptureStdout();
    hold.setStop(std::string("gone"), 4.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ERROR] No such label: gone\n");
    EXPECT_FALSE(hold._setCorrectly);
    EXPECT_EQ(hold._startQ, saved);
    EXPECT_EQ(hold._pathTime, 1.0);
}

TEST_F(StopForTimeTest, HoldOfNoTimeGivesAFiniteGripper) {
    StopForTime hold(&ctrl);
    hold.setStop(inner(), 0.0);
    hold._startGripperQ = 0.2;
    hold._endGripperQ = 0.6;
    Vec6 q, qd;
    double g, gd;
    at(0.0);
    EXPECT_FALSE(hold.getJointCmd(q, qd, g, gd));
    EXPECT_EQ(g, 0.2);
    EXPECT_EQ(gd, 0.0);
    at(0.1);
    EXPECT_TRUE(hold.getJointCmd(q, qd, g, gd));
    EXPECT_EQ(g, 0.6);
    EXPECT_EQ(gd, 0.0);
}

TEST_F(StopForTimeTest, NonFiniteHoldsAreRefusedAndChangeNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Vec6 nanQ = inner(), infQ = inner();
    nanQ(4) = nan;
    infQ(0) = -inf;
    struct Case {
        const char *name;
        Vec6 q;
        double time;
    };
    const Case cases[] = {
        {"NaN joint", nanQ, 1.0},         {"infinite joint", infQ, 1.0},
        {"NaN time", inner(), nan},       {"infinite time", inner(), inf},
        {"negative time", inner(), -1.0},
    };
    Vec6 kept = inner();
    kept(1) -= 0.2;
    for (const Case &c : cases) {
        StopForTime hold(&ctrl);
        hold.setStop(kept, 2.0);
        testing::internal::CaptureStdout();
        hold.setStop(c.q, c.time);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[ERROR] StopForTime::setStop, the joint vector or the time is not a finite "
                  "number; the hold "
                  "is not changed\n")
            << c.name;
        EXPECT_FALSE(hold._setCorrectly) << c.name;
        EXPECT_EQ(hold._startQ, kept) << c.name;
        EXPECT_EQ(hold._pathTime, 2.0) << c.name;
        Vec6 q, qd;
        at(0.0);
        EXPECT_FALSE(hold.getJointCmd(q, qd)) << c.name;
        EXPECT_EQ(q, kept) << c.name;
    }
}

}  // namespace
