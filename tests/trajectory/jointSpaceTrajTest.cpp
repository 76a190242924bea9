// Joint-space trajectory: path times, end values, the quintic scaling, the
// way-point checks, the joint-limit clamp, the speed warning and the labels.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

#include "Trajectory.h"
#include "trajTestSupport.h"
#include "warningStretch.h"

using namespace trajtest;

namespace {

// The quintic time scaling, written out independently of the trajectory.
double quintic(double t, double T) {
    // Without this branch a path of no duration would compute 0/0 and spread NaN into the expected
    // values.
    if (T == 0.0) return 0.0;
    const double x = t / T;
    // This is 10x^3 - 15x^4 + 6x^5, in factored form. At x = 0.5 it gives 0.125 * (10 - 7.5 + 1.5)
    // = 0.5. Its slope, 30x^2(1 - x)^2, is zero at both ends and peaks at 15/8 in the middle; the
    // path-time rule rests on that peak.
    return x * x * x * (10.0 - 15.0 * x + 6.0 * x * x);
}

// Time at which the quintic reaches s (bisection; it rises monotonically).
double timeOf(double s, double T) {
    double lo = 0.0, hi = T;
    // Two hundred halvings shrink the interval far below the spacing of doubles near T, so no
    // tolerance is needed. The curve is flat close to T, so for s = 1 the result can fall slightly
    // before T, at the first time where the quintic rounds to 1.
    for (int i = 0; i < 200; ++i) {
        // The conditional yields lo or hi itself as the target of the assignment, so the root
        // stays between the two.
        const double mid = 0.5 * (lo + hi);
        (quintic(mid, T) < s ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Uses the stream's default format of six significant digits, so pi becomes 3.14159. Expected
// messages built with it match only while the trajectory prints its numbers in the same default
// format; the rounding also hides differences in the last bits.
std::string num(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

Vec6 vec(double a, double b, double c, double d, double e, double f) {
    Vec6 v;
    v << a, b, c, d, e, f;
    return v;
}

// Adds a command call that sets the time first. The path's clock starts at the first command, so a
// test has to ask once at 0.0 before it can use times counted from the start of the path.
class JointSpaceTrajTest : public TrajFixture {
protected:
    // Asks the two-argument command at time t.
    bool cmd(JointSpaceTraj &traj, double t, Vec6 &q, Vec6 &qd) {
        // The time must be set before the command, which works out its position from it. The
        // result is false while the path runs and true once its time has passed.
        at(t);
        return traj.getJointCmd(q, qd);
    }
};

// Checks one set-up from start to end against values computed here: duration, positions,
// velocities, the moment of ending and the end poses.
TEST_F(JointSpaceTrajTest, PathTimeRuleAndEndValues) {
    struct Case {
        const char *what;
        Vec6 delta;
        double speed;
    };
    const Case cases[] = {
        {"one joint", vec(0.5, 0, 0, 0, 0, 0), 0.5},
        {"largest of several", vec(0.2, 0.6, -0.3, 0, 0.1, 0), 0.8},
        {"slow", vec(0, 0, 0, 0.4, 0, -0.3), 0.1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        JointSpaceTraj traj(&ctrl);
        const Vec6 start = inner(), end = inner() + c.delta;
        traj.setJointTraj(start, end, c.speed);
        // The quintic's steepest slope is 15/(8T), so a joint moving by d peaks at 15|d|/(8T).
        // Setting that equal to speed * pi gives the duration one joint needs, and the slowest
        // joint decides. For d = 0.5 and speed 0.5 this is 7.5 / (4 * pi), about 0.597.
        double expectedT = 0.0;
        for (int i = 0; i < 6; ++i)
            expectedT = std::max(expectedT, 15.0 * std::fabs(c.delta(i)) / (8.0 * M_PI * c.speed));
        const double T = traj._pathTime;
        EXPECT_NEAR(T, expectedT, 1e-12);
        EXPECT_TRUE(traj._setCorrectly);

        // The clock starts at the first command.
        Vec6 q, qd;
        at(0.0);
        EXPECT_FALSE(traj.getJointCmd(q, qd));
        // Equality is exact here, because at s = 0 nothing is added to the start.
        EXPECT_EQ(q, start);
        EXPECT_EQ(qd, Vec6::Zero());

        // Positions follow the quintic; velocities are their time derivative;
        // the fastest joint peaks at speed times its limit at mid-time.
        const double h = 1e-6;
        double peak = 0.0;
        // k runs from 1 to 99, so t - h and t + h both stay inside the path, where the central
        // difference is valid. k = 50 hits mid-time, so the sampled peak is the true one and can
        // be held to 1e-9.
        for (int k = 1; k < 100; ++k) {
            const double t = T * k / 100.0;
            Vec6 qa, qb, qda, qdb;
            cmd(traj, t, q, qd);
            EXPECT_TRUE(q.isApprox(start + quintic(t, T) * c.delta, 1e-12));
            cmd(traj, t + h, qa, qda);
            cmd(traj, t - h, qb, qdb);
            // The loose bound leaves room for the rounding error, which grows when a difference of
            // nearly equal positions is divided by 2e-6.
            EXPECT_LT(((qa - qb) / (2 * h) - qd).norm(), 1e-4);
            for (int i = 0; i < 6; ++i)
                peak = std::max(peak, std::fabs(qd(i)) / model._jointSpeedMax[i]);
        }
        EXPECT_NEAR(peak, c.speed, 1e-9);

        // Exactly at the path time the trajectory is still running.
        EXPECT_FALSE(cmd(traj, T, q, qd));
        // At T the position is still interpolated, so it equals the end only up to rounding. Just
        // after T the stored end itself is expected, with a velocity of exactly zero, hence the
        // exact comparisons below.
        EXPECT_TRUE(q.isApprox(end, 1e-12));
        EXPECT_LT(qd.norm(), 1e-9);
        EXPECT_TRUE(cmd(traj, T + 1e-6, q, qd));
        EXPECT_EQ(q, end);
        EXPECT_EQ(qd, Vec6::Zero());
        EXPECT_TRUE(cmd(traj, T + 100.0, q, qd));
        EXPECT_EQ(q, end);

        // The poses are the flange's at both ends.
        EXPECT_TRUE(traj._startHomo.isApprox(model.forwardKinematics(start, 6)));
        EXPECT_TRUE(traj._endHomo.isApprox(model.forwardKinematics(end, 6)));
    }
}

// With no joint moving, the duration rule yields 0. The first command at time 0 is not yet past
// that end, so it still reports a running path; the next later one reports the end.
TEST_F(JointSpaceTrajTest, IdenticalEndsTakeNoTime) {
    JointSpaceTraj traj(&ctrl);
    traj.setJointTraj(inner(), inner(), 0.5);
    EXPECT_EQ(traj._pathTime, 0.0);
    // Filling both with 9 makes sure the values checked below were written by the command and not
    // left over.
    Vec6 q = Vec6::Constant(9), qd = Vec6::Constant(9);
    EXPECT_FALSE(cmd(traj, 0.0, q, qd));
    EXPECT_EQ(q, inner());
    EXPECT_EQ(qd, Vec6::Zero());
    EXPECT_TRUE(cmd(traj, 0.001, q, qd));
    EXPECT_EQ(q, inner());
}

TEST_F(JointSpaceTrajTest, SpeedOneReachesTheLimitAtMidTime) {
    JointSpaceTraj traj(&ctrl);
    // Joint 1 has the longest way and sets the duration, so it alone reaches pi. The others scale
    // with their distance: joint 0 peaks at 0.3/0.9 of pi, joint 2 at 0.2/0.9.
    const Vec6 delta = vec(0.3, 0.9, -0.2, 0, 0, 0);
    traj.setJointTraj(inner(), inner() + delta, 1.0);
    Vec6 q, qd;
    cmd(traj, 0.0, q, qd);
    testing::internal::CaptureStdout();  // the limit itself may round past the warning
    cmd(traj, traj._pathTime / 2, q, qd);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(qd(1), M_PI, 1e-9);
    EXPECT_LT(std::fabs(qd(0)), M_PI);
    EXPECT_LT(std::fabs(qd(2)), M_PI);
}

TEST_F(JointSpaceTrajTest, AngleCheckAtSetUpHasGrace) {
    struct Case {
        double beyond;
        bool accepted;
    };
    // The two cases lie on either side of a tolerance of 0.01 beyond the limit, the same margin
    // the clamp test below uses while running.
    const Case cases[] = {{0.005, true}, {0.02, false}};
    for (const Case &c : cases) {
        JointSpaceTraj traj(&ctrl);
        Vec6 end = inner();
        end(1) = model._jointQMax[1] + c.beyond;
        testing::internal::CaptureStdout();
        traj.setJointTraj(inner(), end, 0.5);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(traj._setCorrectly, c.accepted) << c.beyond;
        // Both numbers in the message count from zero: joint 1 is the second joint, and way point
        // 1 is the end. An accepted target must print nothing at all.
        const std::string expected =
            c.accepted ? std::string()
                       : "[ERROR] The No.1 term of joint angle: " + num(end(1)) +
                             " does not between [" + num(model._jointQMin[1]) + ", " +
                             num(model._jointQMax[1]) + "]\n[ERROR] The No.1 way point: \n";
        EXPECT_EQ(out, expected);
        // The trajectory is built and runs all the same.
        EXPECT_GT(traj._pathTime, 0.0);
    }
}

TEST_F(JointSpaceTrajTest, ClampsBeyondTheLimitAndStopsThatJoint) {
    JointSpaceTraj traj(&ctrl);
    const Vec6 start = inner();
    Vec6 end = inner();
    end(1) = model._jointQMax[1] + 0.3;
    testing::internal::CaptureStdout();
    traj.setJointTraj(start, end, 0.5);
    testing::internal::GetCapturedStdout();
    const double T = traj._pathTime;
    Vec6 q, qd;
    int clamped = 0;
    // The samples run to 1.1 T, so the clamp is also checked after the path has ended, where the
    // stored end itself lies beyond the limit.
    for (int k = 0; k <= 110; ++k) {
        const double t = T * k / 100.0;
        // Where the joint would be without a clamp. Capping t at T holds this value at the end for
        // the samples past the path time.
        const double free = start(1) + (end(1) - start(1)) * quintic(std::min(t, T), T);
        testing::internal::CaptureStdout();
        cmd(traj, t, q, qd);
        const std::string out = testing::internal::GetCapturedStdout();
        // A position up to 0.01 past the limit is passed on unchanged. Beyond that the joint is
        // put on the limit itself, not on the limit plus the margin, and its speed becomes zero.
        if (free > model._jointQMax[1] + 0.01) {
            EXPECT_EQ(q(1), model._jointQMax[1]) << t;
            EXPECT_EQ(qd(1), 0.0) << t;
            // The first clamped cycle says so; the next ones, well within a
            // second, are only counted.
            EXPECT_EQ(out, clamped == 0
                               ? "[ERROR] The No.1 term of joint angle: " + num(free) +
                                     " does not between [0, " + num(model._jointQMax[1]) + "]\n"
                               : std::string())
                << t;
            ++clamped;
        } else {
            EXPECT_NEAR(q(1), free, 1e-12) << t;
            EXPECT_EQ(out, "") << t;
        }
        // Joint 0 has no distance to travel, so clamping joint 1 must leave it exactly at its
        // start.
        EXPECT_EQ(q(0), start(0));
    }
    // Keeps the test from passing without having entered the clamped branch. The end is 0.3 past
    // the limit, so the samples k = 100 to 110 alone give eleven.
    EXPECT_GT(clamped, 10);
}

// A speed of 1.5 shortens the path until joint 0 peaks at 1.5 times its limit. The warning reports
// this but leaves the command alone, unlike the angle check, which changes it.
TEST_F(JointSpaceTrajTest, WarnsAboutSpeedsAboveTheLimit) {
    JointSpaceTraj traj(&ctrl);
    const Vec6 end = inner() + vec(-0.4, 0, 0, 0, 0, 0);
    traj.setJointTraj(inner(), end, 1.5);
    Vec6 q, qd;
    // This starts the clock at 0, so that half the path time below really is the middle of the
    // path. It comes before the capture, which then holds the output of the mid-time command
    // alone.
    cmd(traj, 0.0, q, qd);
    testing::internal::CaptureStdout();
    cmd(traj, traj._pathTime / 2, q, qd);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(qd(0), -1.5 * M_PI, 1e-9);  // the command is not changed
    EXPECT_EQ(out, "[WARNING] JointSpaceTraj::getJointCmd, the No.0 joint's speed is " +
                       num(qd(0)) + ", which faster than " + num(M_PI) + "\n");
}

// A command asked again and again at the same fault, cycle after cycle for
// more than a second: the first line, then at most one count line a second.
// Each joint has its own stretch.
TEST_F(JointSpaceTrajTest, RepeatedAngleAndSpeedFaultsPrintTheFirstLineThenCounts) {
    struct Case {
        const char *what;
        Vec6 end;
        double speed;
        // The angle fault is largest at T, where the joint has gone its full way; the speed fault
        // is largest at half of T, where the quintic is steepest.
        double atFraction;  // of the path time
    };
    Vec6 beyond = inner();
    beyond(1) = model._jointQMax[1] + 0.3;
    const Case cases[] = {
        {"angle", beyond, 0.5, 1.0},
        {"speed", inner() + vec(-0.4, 0, 0, 0, 0, 0), 1.5, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        JointSpaceTraj traj(&ctrl);
        testing::internal::CaptureStdout();
        // The set-up has its own output for the angle case, so it is captured and dropped and does
        // not mix with the lines from the commands.
        traj.setJointTraj(inner(), c.end, c.speed);
        testing::internal::GetCapturedStdout();
        Vec6 q, qd;
        cmd(traj, 0.0, q, qd);
        const double t = traj._pathTime * c.atFraction;
        std::string first;
        {
            // What the trajectory's first line is, from a fresh one.
            JointSpaceTraj probe(&ctrl);
            // A separate trajectory is needed because traj's own first line must still be
            // unprinted when the repeated commands begin.
            testing::internal::CaptureStdout();
            probe.setJointTraj(inner(), c.end, c.speed);
            testing::internal::GetCapturedStdout();
            cmd(probe, 0.0, q, qd);
            testing::internal::CaptureStdout();
            cmd(probe, t, q, qd);
            first = testing::internal::GetCapturedStdout();
            // An assertion that stops the test, since pop_back on an empty string is undefined. It
            // then removes the newline, so the helper receives the bare line.
            ASSERT_FALSE(first.empty());
            first.pop_back();
        }
        // Every repeat asks at the same path time, so the fault stays the same while 1200 ms go
        // by, long enough to pass the one-second interval between count lines.
        const auto stretch = warningstretch::repeatFor(std::chrono::milliseconds(1200),
                                                       [&] { cmd(traj, t, q, qd); });
        warningstretch::expectFirstLineThenCounts(stretch, first);
    }
}

TEST_F(JointSpaceTrajTest, EachJointBeyondItsLimitHasItsOwnStretch) {
    JointSpaceTraj traj(&ctrl);
    Vec6 end = inner();
    end(1) = model._jointQMax[1] + 0.3;
    end(3) = model._jointQMax[3] + 0.3;
    testing::internal::CaptureStdout();
    traj.setJointTraj(inner(), end, 0.5);
    testing::internal::GetCapturedStdout();
    Vec6 q, qd;
    cmd(traj, 0.0, q, qd);
    testing::internal::CaptureStdout();
    // Both joints are beyond their limits in all fifty commands, yet one line each is expected. If
    // they shared a stretch, joint 3's first line would be swallowed as a repeat of joint 1's.
    for (int k = 0; k < 50; ++k) cmd(traj, traj._pathTime, q, qd);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[ERROR] The No.1 term of joint angle: " + num(end(1)) +
                       " does not between [0, " + num(model._jointQMax[1]) + "]\n" +
                       "[ERROR] The No.3 term of joint angle: " + num(end(3)) +
                       " does not between [" + num(model._jointQMin[3]) + ", " +
                       num(model._jointQMax[3]) + "]\n");
}

TEST_F(JointSpaceTrajTest, GripperFollowsThePathParameterAndIsLeftAfterTheEnd) {
    JointSpaceTraj traj(&ctrl);
    traj.setJointTraj(inner(), inner() + vec(0.2, 0, 0, 0, 0, 0), 0.5);
    // The gripper's ends are plain fields, set apart from the joint targets. They take no part in
    // the path time.
    traj._startGripperQ = 0.2;
    traj._endGripperQ = 1.0;
    const double T = traj._pathTime;
    Vec6 q, qd;
    double g = 0, gd = 0;
    at(0.0);
    traj.getJointCmd(q, qd, g, gd);
    EXPECT_EQ(g, 0.2);
    EXPECT_EQ(gd, 0.0);
    // At half the path time s is 0.5 and the gripper is at 0.2 + 0.8 * 0.5 = 0.6. The fractions
    // avoid 0 and 1, where both speeds vanish and the ratio below would be undefined.
    for (double f : {0.25, 0.5, 0.9}) {
        at(f * T);
        EXPECT_FALSE(traj.getJointCmd(q, qd, g, gd));
        EXPECT_NEAR(g, 0.2 + 0.8 * quintic(f * T, T), 1e-12);
        EXPECT_NEAR(gd / qd(0), 0.8 / 0.2, 1e-9);  // both are the same rate of s
    }
    // Marker values: once the path is over, the command must leave both gripper outputs untouched,
    // so a caller keeps whatever it passed in.
    g = -7;
    gd = -8;
    at(T + 0.01);
    EXPECT_TRUE(traj.getJointCmd(q, qd, g, gd));
    EXPECT_EQ(g, -7);
    EXPECT_EQ(gd, -8);
    EXPECT_EQ(q, traj._endQ);
}

TEST_F(JointSpaceTrajTest, ParabolaPassesTheMiddlePoint) {
    JointSpaceTraj traj(&ctrl);
    // Joint 1 starts and ends at the same angle but is 0.1 away at the middle, so it must go out
    // and come back. A straight line between the ends would fail this.
    const Vec6 start = inner(), middle = inner() + vec(0.3, 0.1, -0.1, 0, 0, 0),
               end = inner() + vec(0.5, 0, 0, 0.2, 0, 0);
    const double middleS = 0.3;
    traj.setJointTraj(start, middle, middleS, end, 0.5);
    // Only the two ends enter the path time.
    EXPECT_NEAR(traj._pathTime, 15.0 * 0.5 / (8.0 * M_PI * 0.5), 1e-12);
    const double T = traj._pathTime;
    Vec6 q, qd;
    cmd(traj, 0.0, q, qd);
    EXPECT_TRUE(q.isApprox(start, 1e-12));
    // The middle is given as a path parameter, not a time, so the quintic has to be inverted to
    // find when s = 0.3 is reached.
    cmd(traj, timeOf(middleS, T), q, qd);
    EXPECT_LT((q - middle).norm(), 1e-9);
    cmd(traj, T, q, qd);
    EXPECT_LT((q - end).norm(), 1e-12);
}

TEST_F(JointSpaceTrajTest, WayPointsArePassedInTime) {
    // The fixed seed gives the same way points in every run with the same standard library.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> offset(-0.2, 0.2);
    std::vector<Vec6> stateQ;
    const std::vector<double> stateS{0.0, 0.3, 0.7, 1.0};
    for (std::size_t i = 0; i < stateS.size(); ++i) {
        Vec6 q = inner();
        for (int j = 0; j < 6; ++j) q(j) += offset(rng);
        stateQ.push_back(q);
    }
    JointSpaceTraj traj(&ctrl);
    // The last argument of this form is the duration itself, not a speed, so the path time is
    // taken over as given.
    traj.setJointTraj(stateQ, stateS, 2.0);
    EXPECT_EQ(traj._pathTime, 2.0);
    EXPECT_EQ(traj._startQ, stateQ.front());
    EXPECT_EQ(traj._endQ, stateQ.back());
    Vec6 q, qd;
    for (std::size_t i = 0; i < stateS.size(); ++i) {
        cmd(traj, timeOf(stateS[i], 2.0), q, qd);
        EXPECT_LT((q - stateQ[i]).norm(), 1e-8) << i;
    }
    EXPECT_TRUE(cmd(traj, 2.1, q, qd));
    EXPECT_EQ(q, stateQ.back());

    // A negative first term is accepted.
    JointSpaceTraj other(&ctrl);
    other.setJointTraj({stateQ[0], stateQ[1], stateQ[3]}, {-0.2, 0.5, 1.0}, 1.0);
    EXPECT_EQ(other._pathTime, 1.0);
}

// Lists whose sizes or parameters do not fit print a message and end the process, in contrast to
// bad labels and non-finite targets, which just clear a flag.
TEST_F(JointSpaceTrajTest, MalformedWayPointsEndTheProcess) {
    struct Case {
        std::size_t points;
        std::vector<double> stateS;
        // Matched as a regular expression, so the brackets in the printed text have to be escaped.
        std::string message;
    };
    // In the last case -0.1 is both out of range and smaller than the 0.5 before it; the range
    // message is the one expected. Terms after the first must lie in [0, 1] and rise strictly, so
    // a repeated 0.5 is refused as well.
    const Case cases[] = {
        {3,
         {0, 1},
         "\\[ERROR\\] JointSpaceTraj::setJointTraj, the size of stateQ is 3, the size of stateS is "
         "2"},
        {1,
         {0},
         "\\[ERROR\\] JointSpaceTraj::setJointTraj, the size of stateQ is 1, which cannot less "
         "than 2"},
        {4,
         {0, 0.5, 0.5, 1},
         "\\[ERROR\\] JointSpaceTraj::setJointTraj, the No.2 term of stateS is not bigger than the "
         "past term 0.5"},
        {3,
         {0, 1.2, 1},
         "\\[ERROR\\] JointSpaceTraj::setJointTraj, the No.1 term of stateS is 1.2, does not "
         "belongs to \\[0, 1\\]"},
        {3, {0, 0.5, -0.1}, "the No.2 term of stateS is -0.1, does not belongs to \\[0, 1\\]"},
    };
    for (const Case &c : cases) {
        JointSpaceTraj traj(&ctrl);
        const std::vector<Vec6> stateQ(c.points, inner());
        // The statement runs in a child process, so the loop goes on after each exit. The message
        // is looked for on stderr, which is why the child redirects its stdout first. Status 255
        // is what exit(-1) becomes on POSIX systems.
        EXPECT_EXIT(
            {
                STDOUT_TO_STDERR();
                traj.setJointTraj(stateQ, c.stateS, 1.0);
            },
            ::testing::ExitedWithCode(255), c.message);
    }
}

TEST_F(JointSpaceTrajTest, LabelSetUps) {
    const Vec6 far = inner() + vec(0.3, 0.2, -0.2, 0.1, 0, 0);
    const Vec6 mid = inner() + vec(0.1, 0.1, -0.1, 0, 0, 0);
    savePosture("far", far);
    savePosture("mid", mid);

    JointSpaceTraj traj(&ctrl);
    traj.setJointTraj(std::string("inner"), std::string("far"), 0.5);
    EXPECT_TRUE(traj._setCorrectly);
    EXPECT_EQ(traj._startQ, inner());
    EXPECT_EQ(traj._endQ, far);

    JointSpaceTraj three(&ctrl);
    three.setJointTraj("inner", "mid", 0.5, "far", 0.5);
    EXPECT_TRUE(three._setCorrectly);
    EXPECT_EQ(three._endQ, far);

    // A missing end label: the table's message, the flag cleared, nothing else changed.
    const double oldTime = traj._pathTime;
    testing::internal::CaptureStdout();
    traj.setJointTraj(inner(), std::string("nowhere"), 0.5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ERROR] No such label: nowhere\n");
    EXPECT_FALSE(traj._setCorrectly);
    EXPECT_EQ(traj._endQ, far);
    EXPECT_EQ(traj._pathTime, oldTime);

    // Once the flag is down, the two- and three-label forms do nothing at all.
    Vec6 q, qd;
    at(0.0);
    // Raises _started. That it is still true after the two calls below, with _startQ unchanged and
    // nothing printed, shows that neither of them began a new set-up.
    traj.getJointCmd(q, qd);
    testing::internal::CaptureStdout();
    traj.setJointTraj(std::string("far"), std::string("inner"), 0.5);
    traj.setJointTraj("far", "mid", 0.5, "inner", 0.5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(traj._started);
    EXPECT_EQ(traj._startQ, inner());

    // A missing start label stops before the end is looked up.
    JointSpaceTraj fourth(&ctrl);
    testing::internal::CaptureStdout();
    fourth.setJointTraj(std::string("ghost"), std::string("alsoGhost"), 0.5);
    // One line of output proves the order: a lookup of the second label would have added its own
    // message.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ERROR] No such label: ghost\n");
    EXPECT_FALSE(fourth._setCorrectly);

    // Without a table the label forms refuse instead of failing.
    JointSpaceTraj bare(&model);
    testing::internal::CaptureStdout();
    bare.setJointTraj(inner(), std::string("inner"), 0.5);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[ERROR]"), std::string::npos);
    EXPECT_FALSE(bare._setCorrectly);
}

// A trajectory built from a control component takes over its model and table; one built from a
// model has no table unless it is passed in. The pointers are compared, so the same objects must
// be shared, not copies.
TEST_F(JointSpaceTrajTest, ModelConstructorsSetKinematicsByJointCount) {
    JointSpaceTraj fromModel(&model);
    EXPECT_TRUE(fromModel._hasKinematics);
    EXPECT_EQ(fromModel._ctrlComp, nullptr);
    EXPECT_EQ(fromModel._csvTool, nullptr);
    JointSpaceTraj withTable(&model, table);
    EXPECT_EQ(withTable._csvTool, table);
    JointSpaceTraj fromCtrl(&ctrl);
    EXPECT_EQ(fromCtrl._ctrlComp, &ctrl);
    EXPECT_EQ(fromCtrl._armModel, &model);
    EXPECT_EQ(fromCtrl._csvTool, table);
    ArmDynKineModel fiveJoints(5, Vec3::Zero(), 0.0, Vec3::Zero(), Mat3::Zero());
    JointSpaceTraj five(&fiveJoints);
    EXPECT_FALSE(five._hasKinematics);
    EXPECT_EQ(five._dof, 5u);
}

// ---- targets that are not finite numbers ----

TEST_F(JointSpaceTrajTest, NonFiniteTargetsAreRefusedAndHoldTheStart) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Vec6 start = inner();
    // Takes the vector by value, so start and end stay intact and each case spoils a single joint
    // of a copy.
    auto with = [](Vec6 q, int i, double v) {
        q(i) = v;
        return q;
    };
    const Vec6 end = with(start, 2, start(2) + 0.3);
    struct Case {
        const char *name;
        std::function<void(JointSpaceTraj &)> setUp;
    };
    // Besides NaN and infinity, finite values that define no path are refused the same way: zero
    // speed would divide by zero in the duration rule, and a middle point at s = 0 or 1 coincides
    // with an end, so three points no longer fix a parabola.
    const Case cases[] = {
        {"NaN end", [&](JointSpaceTraj &t) { t.setJointTraj(start, with(end, 2, nan), 0.5); }},
        {"+inf end", [&](JointSpaceTraj &t) { t.setJointTraj(start, with(end, 2, inf), 0.5); }},
        {"-inf end", [&](JointSpaceTraj &t) { t.setJointTraj(start, with(end, 0, -inf), 0.5); }},
        {"NaN speed", [&](JointSpaceTraj &t) { t.setJointTraj(start, end, nan); }},
        {"infinite speed", [&](JointSpaceTraj &t) { t.setJointTraj(start, end, inf); }},
        {"zero speed", [&](JointSpaceTraj &t) { t.setJointTraj(start, end, 0.0); }},
        {"negative speed", [&](JointSpaceTraj &t) { t.setJointTraj(start, end, -0.5); }},
        {"NaN middle",
         [&](JointSpaceTraj &t) { t.setJointTraj(start, with(end, 1, nan), 0.5, end, 0.5); }},
        {"NaN end of three",
         [&](JointSpaceTraj &t) { t.setJointTraj(start, end, 0.5, with(end, 1, inf), 0.5); }},
        {"middle at s = 0", [&](JointSpaceTraj &t) { t.setJointTraj(start, end, 0.0, end, 0.5); }},
        {"middle at s = 1", [&](JointSpaceTraj &t) { t.setJointTraj(start, end, 1.0, end, 0.5); }},
        {"NaN way point",
         [&](JointSpaceTraj &t) {
             t.setJointTraj({start, with(end, 4, nan), end}, {0.0, 0.5, 1.0}, 2.0);
         }},
        {"NaN path time",
         [&](JointSpaceTraj &t) {
             t.setJointTraj(std::vector<Vec6>{start, end}, std::vector<double>{0.0, 1.0}, nan);
         }},
        {"infinite path time",
         [&](JointSpaceTraj &t) {
             t.setJointTraj(std::vector<Vec6>{start, end}, std::vector<double>{0.0, 1.0}, inf);
         }},
        {"negative path time",
         [&](JointSpaceTraj &t) {
             t.setJointTraj(std::vector<Vec6>{start, end}, std::vector<double>{0.0, 1.0}, -1.0);
         }},
    };
    const std::string refusal =
        "[ERROR] JointSpaceTraj::setJointTraj, a target or the speed is not a finite number; the "
        "trajectory "
        "holds its start\n";
    for (const Case &c : cases) {
        JointSpaceTraj traj(&ctrl);
        traj._startGripperQ = 0.2;
        traj._endGripperQ = 0.8;
        at(0.0);
        testing::internal::CaptureStdout();
        c.setUp(traj);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_GE(out.size(), refusal.size()) << c.name;
        // Compares just the tail, since other checks may print before the refusal, such as the
        // angle limits for an infinite target. The min keeps the start position from wrapping
        // below zero when the output is too short.
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), refusal.size())), refusal) << c.name;
        EXPECT_FALSE(traj._setCorrectly) << c.name;
        // A refused set-up becomes a path of no duration from the start to itself, so running it
        // behaves like the identical-ends case above.
        EXPECT_EQ(traj._pathTime, 0.0) << c.name;
        EXPECT_EQ(traj._endQ, start) << c.name;
        // Run anyway, with and without the gripper: the start at rest, ended
        // after the first cycle, nothing that is not a number.
        Vec6 q, qd;
        double gripperQ = -1.0, gripperQd = -1.0;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(cmd(traj, 0.0, q, qd)) << c.name;
        // These equalities also rule out NaN, which never compares equal to anything.
        EXPECT_EQ(q, start) << c.name;
        EXPECT_EQ(qd, Vec6::Zero()) << c.name;
        for (double t : {0.002, 1.0, 100.0}) {
            EXPECT_TRUE(cmd(traj, t, q, qd)) << c.name;
            EXPECT_EQ(q, start) << c.name;
            EXPECT_EQ(qd, Vec6::Zero()) << c.name;
        }
        // Clearing both flags by hand lets the same trajectory run a second time. Its clock then
        // starts at 200, so the first command there is at elapsed time 0 and again reports a
        // running path.
        traj._started = traj._reachedEnd = false;
        at(200.0);
        EXPECT_FALSE(traj.getJointCmd(q, qd, gripperQ, gripperQd)) << c.name;
        EXPECT_EQ(q, start) << c.name;
        EXPECT_EQ(gripperQ, 0.2) << c.name;
        EXPECT_EQ(gripperQd, 0.0) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
    }
}

// A bad start gives nothing to hold, unlike a bad end. The previous ends and path time therefore
// stay in place and just the flag goes down, so callers must check _setCorrectly to notice the
// refusal.
TEST_F(JointSpaceTrajTest, ANonFiniteStartLeavesTheTrajectoryAsItWas) {
    JointSpaceTraj traj(&ctrl);
    const Vec6 end = vec(0.2, 0.3, -0.4, 0.1, 0.1, 0.0);
    traj.setJointTraj(inner(), end, 0.5);
    const double pathTime = traj._pathTime;
    Vec6 start = inner();
    start(3) = std::numeric_limits<double>::quiet_NaN();
    testing::internal::CaptureStdout();
    traj.setJointTraj(start, inner(), 0.5);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(traj._setCorrectly);
    EXPECT_EQ(traj._pathTime, pathTime);
    EXPECT_EQ(traj._startQ, inner());
    EXPECT_EQ(traj._endQ, end);
}

}  // namespace
