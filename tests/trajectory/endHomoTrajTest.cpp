// End-effector trajectories: the line with its two profiles, the turn about
// a spatial axis, the joint commands through the inverse kinematics and the
// freeze after an inverse-kinematics failure.
#include <cmath>
#include <limits>

#include "EndHomoTraj.h"
#include "SCurve.h"
#include "TrajectoryManager.h"
#include "trajTestSupport.h"
#include "warningStretch.h"

using namespace trajtest;

namespace {

// Drives line and circle motions of the end effector through planning, pose and twist, and joint
// commands, and compares each stage with independently computed geometry. Set-up plans a profile
// and records the end pose; _getEndTraj() turns the time set by at() into a pose and twist, and
// getJointCmd() solves these for joints, starting from those of the previous cycle. Tests of
// motion ask for a command at 0.0 first, which starts the trajectory's clock. Two flags outlast
// later set-ups once a failure has tripped them: _setCorrectly stays down and _ikFailed stays up.
struct LineProbe : EndLineTraj {
    using EndLineTraj::_getEndTraj;
    using EndLineTraj::_posSCurve;
    using EndLineTraj::_qPast;
    using EndLineTraj::_rotSCurve;
    using EndLineTraj::_sCurve;
    using EndLineTraj::_twistCmd;
    using EndLineTraj::EndLineTraj;
};

// Only the circle's geometry and its pose function are exposed by name; what the tests read beyond
// that, such as _pathTime and _endHomo, is already accessible.
struct CircleProbe : EndCircleTraj {
    using EndCircleTraj::_center;
    using EndCircleTraj::_getEndTraj;
    using EndCircleTraj::_radius;
    using EndCircleTraj::EndCircleTraj;
};

// Plans the same profile separately, with limits the test supplies, so that path times can be
// compared with EXPECT_EQ rather than with a tolerance.
double profileTime(double distance, double speed, double acc, double jerk) {
    SCurve s{};
    s.setSCurve(distance, speed, acc, jerk);
    return s.getT();
}

Vec3 v3(double x, double y, double z) { return Vec3(x, y, z); }

// The translation is the top three entries of the last column of the 4x4 matrix.
Vec3 position(const HomoMat &T) { return T.block<3, 1>(0, 3); }

class EndHomoTrajTest : public TrajFixture {
protected:
    void SetUp() override {
        TrajFixture::SetUp();
        // The pose is computed from known joint angles, so the start has an inverse-kinematics
        // solution and the small motions below begin inside the workspace.
        start = model.forwardKinematics(inner(), 6);
    }
    HomoMat start;
};

// ---- line ----

TEST_F(EndHomoTrajTest, LineDrivingProfile) {
    struct Case {
        const char *what;
        Vec3 deltaPos, deltaRot;
        double posSpeed, oriSpeed;
        // The position profile drives only if it takes strictly longer. With equal durations, and
        // with no motion at all, the rotation profile is the one chosen.
        bool positionDrives;
    };
    // 0.078125 m at 0.01953125 m/s and 0.0625 rad at 0.015625 rad/s plan the
    // same profile exactly (limits 10, 20 against 8, 16).
    const Case cases[] = {
        {"displacement longer", v3(0.02, 0, 0), v3(0, 0, 0.05), 0.01, 1.0, true},
        {"rotation longer", v3(0.005, 0, 0), v3(0, 0.1, 0), 0.1, 0.05, false},
        {"equal durations", v3(0.078125, 0, 0), v3(0, 0, 0.0625), 0.01953125, 0.015625, false},
        {"pure rotation", v3(0, 0, 0), v3(0.1, 0, 0), 0.1, 0.2, false},
        {"pure displacement", v3(0, 0.02, 0), v3(0, 0, 0), 0.1, 0.2, true},
        {"no motion", v3(0, 0, 0), v3(0, 0, 0), 0.1, 0.2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LineProbe line(&ctrl);
        line.setEndLineTraj(start, c.deltaPos, c.deltaRot, c.posSpeed, c.oriSpeed);
        // The position is planned with acceleration 10 and jerk 20, the rotation with 8 and 16. In
        // the equal case, speed and limits divided by the distance come to 0.25, 128 and 256 for
        // both parts, powers of two that floating point holds exactly, so the tie is a true one.
        const double tPos = profileTime(c.deltaPos.norm(), c.posSpeed, 10.0, 20.0);
        const double tRot = profileTime(c.deltaRot.norm(), c.oriSpeed, 8.0, 16.0);
        EXPECT_EQ(line._sCurve, c.positionDrives ? &line._posSCurve : &line._rotSCurve);
        EXPECT_EQ(line._pathTime, std::max(tPos, tRot));
        EXPECT_TRUE(line._setCorrectly);

        // Both parts follow the one driving profile and end together.
        HomoMat homo;
        Vec6 twist;
        at(0.0);
        EXPECT_FALSE(line._getEndTraj(homo, twist));
        EXPECT_TRUE(homo.isApprox(start, 1e-12));
        const double T = line._pathTime;
        // Without motion the path time is zero and there is no point on the way to sample; the
        // start and end checks still apply.
        if (T > 0) {
            at(0.4 * T);
            line._getEndTraj(homo, twist);
            // gets() gives the fraction of the path covered, so one number scales both
            // displacement and rotation. Multiplying on the right of start applies them in the
            // start frame.
            const double s = line._sCurve->gets(0.4 * T);
            const HomoMat expected = start * homoMatrix(Vec3(s * c.deltaPos), Vec3(s * c.deltaRot));
            EXPECT_TRUE(homo.isApprox(expected, 1e-12));
        }
        // Just past T, because the end is not yet reported at T itself.
        at(T + 1e-6);
        EXPECT_TRUE(line._getEndTraj(homo, twist));
        EXPECT_TRUE(homo.isApprox(line._endHomo, 1e-12));
        EXPECT_EQ(twist, Vec6::Zero());
        EXPECT_TRUE(line._endHomo.isApprox(start * homoMatrix(c.deltaPos, c.deltaRot), 1e-12));
    }
}

TEST_F(EndHomoTrajTest, LineFromAStartTurnedAQuarterAboutZ) {
    HomoMat turned = start;
    // Only the rotation block is replaced; the position stays where it was, so the displacement
    // can be read off as a plain difference.
    turned.block<3, 3>(0, 0) = rotZ(M_PI / 2);
    LineProbe line(&ctrl);
    line.setEndLineTraj(turned, v3(0.1, 0, 0), v3(0, 0, 0), 0.1, 0.5);
    const double T = line._pathTime;
    HomoMat homo;
    Vec6 twist;
    at(0.0);
    line._getEndTraj(homo, twist);
    // The profile is symmetric, so half the time means half the way: 0.05 of the 0.1 m.
    at(T / 2);
    line._getEndTraj(homo, twist);
    // The displacement is in the start frame: along base y ...
    const Vec3 moved = position(homo) - position(turned);
    EXPECT_NEAR(moved.x(), 0.0, 1e-12);
    EXPECT_NEAR(moved.y(), 0.05, 1e-12);
    // ... and so is the twist, which is in base coordinates.
    EXPECT_EQ(twist.head<3>(), Vec3::Zero());
    // A tolerance is needed here because the cosine of M_PI / 2 is about 6e-17 in floating point,
    // not zero, which leaves a trace of the motion along x.
    EXPECT_NEAR(twist(3), 0.0, 1e-15);
    EXPECT_GT(twist(4), 0.0);
    EXPECT_EQ(twist(5), 0.0);
    at(T + 0.1);
    line._getEndTraj(homo, twist);
    EXPECT_TRUE(position(homo).isApprox(position(turned) + v3(0, 0.1, 0), 1e-12));
}

TEST_F(EndHomoTrajTest, LineJointCommandsReachTheTargets) {
    LineProbe line(&ctrl);
    line.setEndLineTraj(start, v3(0.02, -0.01, 0.015), v3(0.05, 0, -0.1), 0.05, 0.3);
    ASSERT_TRUE(line._setCorrectly);
    EXPECT_TRUE(model.forwardKinematics(line._startQ, 6).isApprox(start, 1e-9));
    EXPECT_TRUE(model.forwardKinematics(line._endQ, 6).isApprox(line._endHomo, 1e-9));
    // The inverse kinematics searches from _qPast, so set-up must leave the start joints there for
    // the first cycle to find the solution next to them.
    EXPECT_EQ(line._qPast, line._startQ);
    const double T = line._pathTime;
    Vec6 q, qd;
    at(0.0);
    testing::internal::CaptureStdout();
    line.getJointCmd(q, qd);
    EXPECT_LT((q - line._startQ).norm(), 1e-9);  // the first target is the start pose
    bool ended = false;
    // The loop runs to 1.2 times the path time, so the last ten cycles lie beyond the end. The
    // min() below holds the expected fraction at its final value for them.
    for (int k = 1; k <= 60; ++k) {
        at(T * k / 50.0);
        ended = line.getJointCmd(q, qd);
        // The joints put the flange on the target of this cycle.
        EXPECT_TRUE(model.forwardKinematics(q, 6).isApprox(
            start *
                homoMatrix(
                    Vec3(line._sCurve->gets(std::min(T, T * k / 50.0)) * v3(0.02, -0.01, 0.015)),
                    Vec3(line._sCurve->gets(std::min(T, T * k / 50.0)) * v3(0.05, 0, -0.1))),
            1e-9))
            << k;
        // k = 50 falls on the path time and still counts as moving; k = 51 is the first cycle that
        // reports the end.
        EXPECT_EQ(ended, k > 50);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_LT((q - line._endQ).norm(), 1e-9);
    EXPECT_LT(qd.norm(), 1e-12);
}

TEST_F(EndHomoTrajTest, LineLabelForm) {
    LineProbe line(&ctrl);
    line.setEndLineTraj(std::string("inner"), v3(0.01, 0, 0), v3(0, 0, 0), 0.1, 0.1);
    EXPECT_TRUE(line._setCorrectly);
    EXPECT_TRUE(line._startHomo.isApprox(start, 1e-6));  // the table keeps six digits
    testing::internal::CaptureStdout();
    // The same object is used again on purpose: a flag that was up after a good set-up must come
    // down for an unknown label.
    line.setEndLineTraj(std::string("absent"), v3(0.01, 0, 0), v3(0, 0, 0), 0.1, 0.1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ERROR] No such label: absent\n");
    EXPECT_FALSE(line._setCorrectly);

    // Built from a model alone there is no table: refused, not followed.
    LineProbe bare(&model);
    testing::internal::CaptureStdout();
    bare.setEndLineTraj(std::string("inner"), v3(0.01, 0, 0), v3(0, 0, 0), 0.1, 0.1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR] No saved-postures table for the label: inner\n");
    EXPECT_FALSE(bare._setCorrectly);
}

// A line whose end cannot be reached leaves only the lowered flag as a sign, so callers have to
// read _setCorrectly. The circle prints a message in the same situation.
TEST_F(EndHomoTrajTest, LineOutOfReachFailsSilentlyAtSetUp) {
    LineProbe line(&ctrl);
    testing::internal::CaptureStdout();
    line.setEndLineTraj(start, v3(1.0, 0, 0), v3(0, 0, 0), 0.5, 0.5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(line._setCorrectly);
    // Once down, later set-ups skip the inverse kinematics and leave it down.
    line.setEndLineTraj(start, v3(0.01, 0, 0), v3(0, 0, 0), 0.5, 0.5);
    EXPECT_FALSE(line._setCorrectly);
}

TEST_F(EndHomoTrajTest, GripperAfterTheEnd) {
    LineProbe line(&ctrl);
    line.setEndLineTraj(start, v3(0.01, 0, 0), v3(0, 0, 0), 0.1, 0.1);
    // The gripper ends are written directly, after set-up; the four-argument command moves between
    // them over the path time of the arm.
    line._startGripperQ = 0.2;
    line._endGripperQ = 0.6;
    const double T = line._pathTime;
    Vec6 q, qd;
    double g = 0, gd = 0;
    at(0.0);
    line.getJointCmd(q, qd, g, gd);
    EXPECT_EQ(g, 0.2);
    at(T / 2);
    line.getJointCmd(q, qd, g, gd);
    // Half way from 0.2 to 0.6.
    EXPECT_NEAR(g, 0.4, 1e-12);
    at(T + 1.0);
    EXPECT_TRUE(line.getJointCmd(q, qd, g, gd));
    EXPECT_NEAR(g, 0.6, 1e-12);
    EXPECT_NEAR(gd, 0.4 / T, 1e-12);
}

// The joint rates are the time derivative of the joint positions: the twist
// handed to the Jacobian map is that of the model's Jacobian point, in base
// coordinates, whether the start is turned, the flange turns, or the Jacobian
// point lies off the flange.
TEST_F(EndHomoTrajTest, JointRatesAreTheDerivativeOfTheJointPositions) {
    struct Case {
        const char *what;
        Vec3 jacobianPoint;  // in the last link's frame; the flange is at (0.1, 0, 0)
        int kind;            // 0 line, 1 circle turning, 2 circle keeping its orientation
    };
    const Case cases[] = {
        {"line, point at the flange", v3(0.1, 0, 0), 0},
        {"line, point off the flange", v3(0.04, 0.02, -0.01), 0},
        {"circle turning, point at the flange", v3(0.1, 0, 0), 1},
        {"circle turning, point off the flange", v3(0.04, 0.02, -0.01), 1},
        {"circle keeping, point off the flange", v3(0.04, 0.02, -0.01), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        W6DynKineModel m(c.jacobianPoint, 0.0, Vec3::Zero(), Mat3::Zero());
        // A copy of the components is pointed at the local model, so the shared ctrl keeps its
        // own. Both are declared before the trajectories and therefore outlive them.
        CtrlComponents comp = ctrl;
        comp.dynKineModel = &m;
        EndLineTraj line(&comp);
        EndCircleTraj circle(&comp);
        // Both kinds are driven through the base class, so one loop covers the joint mapping they
        // share.
        EndHomoTraj *traj = &line;
        if (c.kind == 0) {
            line.setEndLineTraj(start, v3(0.02, -0.01, 0.015), v3(0.05, 0, -0.1), 0.05, 0.3);
        } else {
            // The axis leans out of the vertical, so the turn mixes rotation about x and z, and a
            // twist taken at the wrong point or in the wrong frame shows up in the joint rates.
            circle.setEndRoundTraj(start, v3(0, 0.03, 0), v3(0.2, 0, 1), 0.5, 0.1, c.kind == 2);
            traj = &circle;
        }
        ASSERT_TRUE(traj->_setCorrectly);
        const double T = traj->_pathTime, h = 1e-5;
        Vec6 q, qd;
        testing::internal::CaptureStdout();
        at(0.0);
        traj->getJointCmd(q, qd);
        for (double f : {0.2, 0.5, 0.8}) {
            Vec6 qa, qb, qda, qdb;
            // The three samples are taken in rising time order. Each solve starts from the joints
            // of the one before, so they stay on the same solution branch and their difference is
            // a real rate.
            at(f * T - h);
            traj->getJointCmd(qb, qdb);
            at(f * T);
            traj->getJointCmd(q, qd);
            at(f * T + h);
            traj->getJointCmd(qa, qda);
            const Vec6 fd = (qa - qb) / (2 * h);
            // The tolerance grows with the rate, because the error of the difference quotient does
            // too; the constant 1 keeps it from vanishing for small rates.
            EXPECT_LT((fd - qd).norm(), 1e-5 * (1.0 + qd.norm())) << f << "\n"
                                                                  << fd.transpose() << "\n"
                                                                  << qd.transpose();
            // Guards against an empty pass: two zero rates would agree as well.
            EXPECT_GT(qd.norm(), 1e-3);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

// ---- freeze ----

TEST_F(EndHomoTrajTest, FreezesAfterAnInverseKinematicsFailure) {
    // The end is out of reach; the start is not, so the motion runs until the
    // target leaves the workspace.
    LineProbe line(&ctrl);
    line.setEndLineTraj(start, v3(0.6, 0, 0), v3(0, 0, 0), 0.5, 0.5);
    // An unreachable end does not clear the planned profile. The path time stays positive, and the
    // trajectory can still be run up to the point where a solve fails.
    EXPECT_FALSE(line._setCorrectly);
    const double T = line._pathTime;
    Vec6 q, qd, lastGood;
    int failedAt = -1;
    for (int k = 0; k <= 100 && failedAt < 0; ++k) {
        at(T * k / 100.0);
        // Output is captured anew for each cycle, so that the first message identifies the cycle
        // that failed and lastGood holds the joints of the one just before.
        testing::internal::CaptureStdout();
        line.getJointCmd(q, qd);
        const std::string out = testing::internal::GetCapturedStdout();
        if (out.empty()) {
            lastGood = q;
        } else {
            EXPECT_EQ(out, "[ERROR] no ik solution\n");
            failedAt = k;
        }
    }
    // Rules out both -1, no failure at all, and 0, a failure in the very first cycle, which would
    // leave lastGood without a value.
    ASSERT_GT(failedAt, 0);
    EXPECT_TRUE(line._ikFailed);
    EXPECT_EQ(q, lastGood);
    // Held at rest, although the frozen target's twist is not zero.
    EXPECT_EQ(qd, Vec6::Zero());
    EXPECT_GT(line._twistCmd.norm(), 0.0);
    const double frozenClock = line._clockNow;
    // Later cycles, even past the path time: the same joints at rest, no
    // gripper rate, the clock and the end flag untouched. The failure goes
    // on every cycle; within a second of the first report it is only counted.
    line._startGripperQ = 0.0;
    // With ends 0 and 1 the gripper position equals the covered fraction of the path time, so the
    // check below reads the frozen elapsed time directly.
    line._endGripperQ = 1.0;
    double gripperQ = -1.0, gripperQd = -1.0;
    for (double t : {T * 0.99, T + 1.0, T + 5.0}) {
        at(t);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(line.getJointCmd(q, qd));
        EXPECT_EQ(q, lastGood);
        EXPECT_EQ(qd, Vec6::Zero());
        // Calls the gripper form as well as the plain one, because both must stay frozen and
        // neither may print or move the clock.
        EXPECT_FALSE(line.getJointCmd(q, qd, gripperQ, gripperQd));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(q, lastGood);
        EXPECT_EQ(qd, Vec6::Zero());
        EXPECT_NEAR(gripperQ, line._elapsed / T, 1e-12);
        EXPECT_EQ(gripperQd, 0.0);
        EXPECT_EQ(line._clockNow, frozenClock);
    }
    // A new set-up restarts the clock but leaves the trajectory frozen.
    line.setEndLineTraj(start, v3(0.01, 0, 0), v3(0, 0, 0), 0.1, 0.1);
    EXPECT_TRUE(line._ikFailed);
}

TEST_F(EndHomoTrajTest, AFrozenTrajectoryHoldsTheManager) {
    LineProbe line(&ctrl);
    line.setEndLineTraj(start, v3(0.02, 0, 0), v3(0, 0, 0), 0.1, 0.1);
    ASSERT_TRUE(line._setCorrectly);
    TrajectoryManager manager(&ctrl);
    manager.addTrajectory(&line);
    manager.restartTraj();
    Vec6 q, qd;
    at(0.0);
    EXPECT_FALSE(manager.getJointCmd(q, qd));
    // A seed far from every solution: the next target fails although reachable.
    line._qPast = line._startQ + Vec6::Constant(0.5);
    // A failed solve leaves _qPast unchanged, so the seed itself is the posture the arm is held
    // at.
    const Vec6 seed = line._qPast;
    testing::internal::CaptureStdout();
    for (int k = 1; k <= 5; ++k) {
        // From k = 2 on, the time is well past the path time. A healthy trajectory would have
        // ended by then; the frozen one never reports an end, so the manager does not move on.
        at(k * line._pathTime);
        EXPECT_FALSE(manager.getJointCmd(q, qd));
        EXPECT_EQ(q, seed);
    }
    // Five failed cycles give one line: the later ones fall within a second of the first and are
    // only counted.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ERROR] no ik solution\n");
    // Restarting the list does not thaw it.
    manager.restartTraj();
    at(100.0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(manager.getJointCmd(q, qd));
    // What is printed here depends on how much real time has passed since the first report, so it
    // is captured but not checked.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(line._ikFailed);
}

TEST_F(EndHomoTrajTest, AFrozenTrajectoryPrintsTheFirstLineThenCounts) {
    LineProbe line(&ctrl);
    line.setEndLineTraj(start, v3(0.02, 0, 0), v3(0, 0, 0), 0.1, 0.1);
    ASSERT_TRUE(line._setCorrectly);
    Vec6 q, qd;
    at(0.0);
    line.getJointCmd(q, qd);
    line._qPast = line._startQ + Vec6::Constant(0.5);  // no solution near this seed
    // The trajectory's clock is advanced by hand, 2 ms a cycle, while the limit on messages is
    // measured against the real time that repeatFor() spends.
    double t = 0.0;
    // The stretch must exceed one second for a count line to appear. At 1.2 s there is room for
    // exactly one, since the check allows at most one per full second.
    const auto stretch = warningstretch::repeatFor(std::chrono::milliseconds(1200), [&] {
        at(t += 0.002);
        line.getJointCmd(q, qd);
    });
    EXPECT_TRUE(line._ikFailed);
    warningstretch::expectFirstLineThenCounts(stretch, "[ERROR] no ik solution");
}

// ---- circle ----

TEST_F(EndHomoTrajTest, CircleStartsAtTheStartAndEndsAtTheEnd) {
    struct Case {
        const char *what;
        Vec3 axisPoint, axis;
        double angle;
        bool keep;
    };
    const Case cases[] = {
        {"vertical axis, turning", v3(0, 0.02, 0), v3(0, 0, 1), 0.6, false},
        {"tilted axis, turning", v3(0.01, 0.01, 0), v3(1, -1, 0.5), -0.4, false},
        {"axis point not level with the start", v3(0, 0.02, 0.03), v3(0, 0, 1), 0.5, false},
        {"vertical axis, keeping", v3(0, 0.02, 0), v3(0, 0, 1), 0.6, true},
        {"axis point not level, keeping", v3(0, 0.02, 0.03), v3(0, 0, 1), 0.5, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CircleProbe circle(&ctrl);
        testing::internal::CaptureStdout();
        circle.setEndRoundTraj(start, c.axisPoint, c.axis, 0.5, c.angle, c.keep);
        testing::internal::GetCapturedStdout();
        // The angle may be negative, as in the tilted case with -0.4; the time is that of the same
        // turn in the other direction.
        EXPECT_EQ(circle._pathTime, profileTime(c.angle, 0.5, 1.0, 2.0));
        const Vec3 a = c.axis.normalized();
        const Vec3 p0 = position(start);
        // The axis point is an offset from the start position in base coordinates, unlike the
        // line's displacement, which is in the start frame. The part along the axis is removed:
        // (0, 0.02, 0.03) about z gives a centre at p0 + (0, 0.02, 0) and a radius of 0.02.
        const Vec3 pc = p0 + c.axisPoint - c.axisPoint.dot(a) * a;
        EXPECT_TRUE(circle._center.isApprox(pc, 1e-12));
        EXPECT_NEAR(circle._radius, (p0 - pc).norm(), 1e-12);

        HomoMat homo;
        Vec6 twist;
        at(0.0);
        EXPECT_FALSE(circle._getEndTraj(homo, twist));
        EXPECT_TRUE(homo.isApprox(start, 1e-12));
        // On the way: the position keeps its distance from the axis and its
        // height along it, turned by the profile's angle about the real axis.
        const double T = circle._pathTime;
        SCurve profile{};
        profile.setSCurve(c.angle, 0.5, 1.0, 2.0);
        for (double f : {0.3, 0.7}) {
            at(f * T);
            circle._getEndTraj(homo, twist);
            // The profile yields a fraction from 0 to 1; multiplying by the signed angle gives the
            // direction of the turn.
            const double theta = profile.gets(f * T) * c.angle;
            const Vec3 expected = pc + Eigen::AngleAxisd(theta, a) * (p0 - pc);
            EXPECT_LT((position(homo) - expected).norm(), 1e-12);
            const Mat3 R = homo.block<3, 3>(0, 0);
            const Mat3 R0 = start.block<3, 3>(0, 0);
            // The turn is applied on the left of the start rotation, because the axis is fixed in
            // base coordinates. When the orientation is kept, only the position goes round.
            const Mat3 expectedR =
                c.keep ? R0 : Mat3(Eigen::AngleAxisd(theta, a).toRotationMatrix() * R0);
            EXPECT_TRUE(R.isApprox(expectedR, 1e-12));
            if (c.keep) {
                EXPECT_EQ(twist.head<3>(), Vec3::Zero());
            }
        }
        at(T + 0.01);
        EXPECT_TRUE(circle._getEndTraj(homo, twist));
        EXPECT_TRUE(homo.isApprox(circle._endHomo, 1e-12));
        EXPECT_EQ(twist, Vec6::Zero());
    }
}

TEST_F(EndHomoTrajTest, CircleQuarterTurnKeepingOrientation) {
    // Axis point 0.1 m along +y, vertical axis, a quarter turn: the end lies
    // 0.1 m along +x and +y from the start; the other way for a negative angle.
    struct Case {
        double angle;
        Vec3 endOffset;
    };
    // The start lies at (0, -0.1, 0) as seen from the centre. A quarter turn about +z takes that
    // to (0.1, 0, 0), and adding the centre offset (0, 0.1, 0) gives the first end; the negative
    // angle mirrors x.
    const Case cases[] = {{M_PI / 2, v3(0.1, 0.1, 0)}, {-M_PI / 2, v3(-0.1, 0.1, 0)}};
    const Vec3 p0 = position(start);
    for (const Case &c : cases) {
        CircleProbe circle(&ctrl);
        testing::internal::CaptureStdout();
        circle.setEndRoundTraj(start, v3(0, 0.1, 0), v3(0, 0, 1), 0.5, c.angle, true);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(circle._center.isApprox(p0 + v3(0, 0.1, 0), 1e-12));
        EXPECT_NEAR(circle._radius, 0.1, 1e-12);
        EXPECT_LT((position(circle._endHomo) - (p0 + c.endOffset)).norm(), 1e-12) << c.angle;
        EXPECT_TRUE((circle._endHomo.block<3, 3>(0, 0).isApprox(start.block<3, 3>(0, 0), 1e-12)));
        EXPECT_EQ(circle._pathTime, profileTime(M_PI / 2, 0.5, 1.0, 2.0));  // over |angle|
        // Half way the position has turned by a sixteenth of a turn in the
        // direction of the angle's sign.
        HomoMat homo;
        Vec6 twist;
        at(0.0);
        circle._getEndTraj(homo, twist);
        at(circle._pathTime / 2);
        circle._getEndTraj(homo, twist);
        // copysign turns the sign of the angle into a factor of 1 or -1, so one comparison serves
        // both directions.
        EXPECT_GT(std::copysign(1.0, c.angle) * (position(homo) - p0).x(), 0.0);
        EXPECT_EQ(twist.head<3>(), Vec3::Zero());
    }
}

TEST_F(EndHomoTrajTest, CircleAxisLengthDoesNotMatter) {
    CircleProbe unitAxis(&ctrl), longAxis(&ctrl);
    testing::internal::CaptureStdout();
    // (0, 0.6, 0.8) has length 1 and (0, 1.2, 1.6) length 2 in the same direction. Without
    // normalising, the second would change the centre and the turning rate.
    unitAxis.setEndRoundTraj(start, v3(0.01, 0.02, 0), v3(0, 0.6, 0.8), 0.4, 0.7, false);
    longAxis.setEndRoundTraj(start, v3(0.01, 0.02, 0), v3(0, 1.2, 1.6), 0.4, 0.7, false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(unitAxis._pathTime, longAxis._pathTime);
    // The last time lies well past the end, so the final poses are compared along with those on
    // the way.
    for (double t : {0.0, 0.5, 1.0, 2.0, 10.0}) {
        HomoMat a, b;
        Vec6 ta, tb;
        at(t);
        unitAxis._getEndTraj(a, ta);
        longAxis._getEndTraj(b, tb);
        EXPECT_TRUE(a.isApprox(b, 1e-12)) << t;
        EXPECT_LT((ta - tb).norm(), 1e-12) << t;
    }
}

TEST_F(EndHomoTrajTest, CircleOfAngleZeroEndsAfterTheFirstCycle) {
    CircleProbe circle(&ctrl);
    circle.setEndRoundTraj(start, v3(0, 0.02, 0), v3(0, 0, 1), 0.5, 0.0, false);
    EXPECT_EQ(circle._pathTime, 0.0);
    HomoMat homo;
    Vec6 twist;
    at(0.0);
    EXPECT_FALSE(circle._getEndTraj(homo, twist));
    // With a path time of zero, a division by it would put NaN into the pose. isApprox() is false
    // for NaN, so this also shows that the first command is finite.
    EXPECT_TRUE(homo.isApprox(start, 1e-12));
    EXPECT_EQ(twist, Vec6::Zero());
    at(0.002);
    EXPECT_TRUE(circle._getEndTraj(homo, twist));
    EXPECT_TRUE(homo.isApprox(start, 1e-12));
}

TEST_F(EndHomoTrajTest, CircleJointCommandsFollowTheTargetAndItsRate) {
    CircleProbe circle(&ctrl);
    circle.setEndRoundTraj(start, v3(0, 0.03, 0), v3(0, 0, 1), 0.5, 0.8, true);
    ASSERT_TRUE(circle._setCorrectly);
    const double T = circle._pathTime;
    const double h = 1e-5;
    Vec6 q, qd;
    testing::internal::CaptureStdout();
    at(0.0);
    circle.getJointCmd(q, qd);
    // Several joint postures can reach one pose; the first command has to be the solution found at
    // set-up, or the arm would jump.
    EXPECT_LT((q - circle._startQ).norm(), 1e-9);
    for (double f : {0.25, 0.5, 0.75}) {
        Vec6 qa, qb, qda, qdb;
        at(f * T - h);
        circle.getJointCmd(qb, qdb);
        at(f * T);
        circle.getJointCmd(q, qd);
        at(f * T + h);
        circle.getJointCmd(qa, qda);
        // Orientation kept: the twist is the flange's own velocity, so the
        // joint rates are the time derivative of the joint positions.
        EXPECT_LT(((qa - qb) / (2 * h) - qd).norm(), 1e-4) << f;
    }
    at(T + 0.1);
    EXPECT_TRUE(circle.getJointCmd(q, qd));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_LT((q - circle._endQ).norm(), 1e-9);
}

TEST_F(EndHomoTrajTest, CircleSetUpFailures) {
    CircleProbe circle(&ctrl);
    const std::string message =
        "[ERROR] EndCircleTraj::setEndRoundTraj, do not have inverse kinematics result.\n";
    testing::internal::CaptureStdout();
    // The axis is 0.5 m from the start, so a half turn puts the end 1 m away, out of reach.
    circle.setEndRoundTraj(start, v3(0, 0.5, 0), v3(0, 0, 1), 0.5, M_PI, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
    EXPECT_FALSE(circle._setCorrectly);
    // Every later set-up reports it again, reachable or not.
    testing::internal::CaptureStdout();
    circle.setEndRoundTraj(start, v3(0, 0.02, 0), v3(0, 0, 1), 0.5, 0.1, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
    EXPECT_FALSE(circle._setCorrectly);

    // A new object is needed, because the one above keeps its lowered flag and would hide what the
    // label lookup does.
    CircleProbe byLabel(&ctrl);
    testing::internal::CaptureStdout();
    byLabel.setEndRoundTraj(std::string("nowhere"), v3(0, 0.02, 0), v3(0, 0, 1), 0.5, 0.1, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ERROR] No such label: nowhere\n");
    EXPECT_FALSE(byLabel._setCorrectly);
    CircleProbe found(&ctrl);
    found.setEndRoundTraj(std::string("inner"), v3(0, 0.02, 0), v3(0, 0, 1), 0.5, 0.1, false);
    EXPECT_TRUE(found._setCorrectly);
}

// ---- targets that are not finite numbers ----

// Runs a refused trajectory for a while: every command finite and at rest.
template <typename Traj>
void expectFiniteAndAtRest(Traj &traj, const char *name) {
    Vec6 q, qd;
    testing::internal::CaptureStdout();
    // The first cycle, the next one and one long after. The path time is zero, so the last two lie
    // past the end.
    for (double t : {0.0, 0.002, 1.0}) {
        // This helper stands outside the fixture, so it sets the test clock directly.
        fakeNow() = t;
        traj.getJointCmd(q, qd);
        // Only finiteness is asked for, not a certain posture, because a case whose start pose is
        // itself not finite has no pose to compare with.
        EXPECT_TRUE(q.allFinite()) << name << " t=" << t;
        EXPECT_EQ(qd, Vec6::Zero()) << name << " t=" << t;
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(EndHomoTrajTest, LineWithNonFiniteTargetsIsRefusedAndHoldsTheStart) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    HomoMat badStart = start;
    badStart(1, 3) = nan;
    struct Case {
        const char *name;
        HomoMat from;
        Vec3 deltaPos, deltaRot;
        double posSpeed, oriSpeed;
    };
    const Case cases[] = {
        {"NaN displacement", start, v3(0.01, nan, 0), v3(0, 0, 0), 0.1, 0.1},
        {"infinite rotation", start, v3(0.01, 0, 0), v3(0, 0, inf), 0.1, 0.1},
        {"NaN position speed", start, v3(0.01, 0, 0), v3(0, 0, 0.1), nan, 0.1},
        {"zero orientation speed", start, v3(0.01, 0, 0), v3(0, 0, 0.1), 0.1, 0.0},
        {"NaN start", badStart, v3(0.01, 0, 0), v3(0, 0, 0), 0.1, 0.1},
    };
    for (const Case &c : cases) {
        LineProbe line(&ctrl);
        testing::internal::CaptureStdout();
        line.setEndLineTraj(c.from, c.deltaPos, c.deltaRot, c.posSpeed, c.oriSpeed);
        // The whole output is compared, so a refused line prints this message once and nothing
        // else, in particular no inverse-kinematics error.
        EXPECT_EQ(
            testing::internal::GetCapturedStdout(),
            "[ERROR] EndLineTraj::setEndLineTraj, a target or a speed is not a finite number; the "
            "trajectory holds its start\n")
            << c.name;
        EXPECT_FALSE(line._setCorrectly) << c.name;
        EXPECT_EQ(line._pathTime, 0.0) << c.name;
        // A start that is not finite cannot be held as a pose, and NaN never compares equal to
        // itself, so these checks apply to the other cases.
        if (c.from.allFinite()) {
            EXPECT_EQ(line._endHomo, c.from) << c.name;
            HomoMat homo;
            Vec6 twist;
            at(0.0);
            line._getEndTraj(homo, twist);
            EXPECT_EQ(homo, c.from) << c.name;
            EXPECT_EQ(twist, Vec6::Zero()) << c.name;
        }
        // A second object is set up the same way, so that its first command is a joint command and
        // not one that follows the pose query above.
        LineProbe fresh(&ctrl);
        testing::internal::CaptureStdout();
        fresh.setEndLineTraj(c.from, c.deltaPos, c.deltaRot, c.posSpeed, c.oriSpeed);
        testing::internal::GetCapturedStdout();
        expectFiniteAndAtRest(fresh, c.name);
    }
}

TEST_F(EndHomoTrajTest, CircleWithNonFiniteTargetsIsRefusedAndHoldsTheStart) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    HomoMat badStart = start;
    // Here an entry of the rotation is spoilt, where the line test spoils the position: any entry
    // of the start matrix has to be checked.
    badStart(0, 0) = inf;
    struct Case {
        const char *name;
        HomoMat from;
        Vec3 axisPoint, axis;
        double maxSpeed, angle;
    };
    const Case cases[] = {
        {"NaN axis", start, v3(0, 0.02, 0), v3(0, nan, 1), 0.5, 0.1},
        {"infinite axis point", start, v3(0, inf, 0), v3(0, 0, 1), 0.5, 0.1},
        {"NaN angle", start, v3(0, 0.02, 0), v3(0, 0, 1), 0.5, nan},
        {"infinite angle", start, v3(0, 0.02, 0), v3(0, 0, 1), 0.5, -inf},
        {"NaN speed", start, v3(0, 0.02, 0), v3(0, 0, 1), nan, 0.1},
        {"infinite start", badStart, v3(0, 0.02, 0), v3(0, 0, 1), 0.5, 0.1},
    };
    const std::string refusal =
        "[ERROR] EndCircleTraj::setEndRoundTraj, a target or the speed is not a finite number; the "
        "trajectory "
        "holds its start\n";
    for (const Case &c : cases) {
        CircleProbe circle(&ctrl);
        testing::internal::CaptureStdout();
        circle.setEndRoundTraj(c.from, c.axisPoint, c.axis, c.maxSpeed, c.angle, false);
        const std::string out = testing::internal::GetCapturedStdout();
        // Only the beginning is compared, so further messages may follow the refusal.
        EXPECT_EQ(out.substr(0, refusal.size()), refusal) << c.name;
        EXPECT_FALSE(circle._setCorrectly) << c.name;
        EXPECT_EQ(circle._pathTime, 0.0) << c.name;
        if (c.from.allFinite()) {
            HomoMat homo;
            Vec6 twist;
            at(0.0);
            circle._getEndTraj(homo, twist);
            // A tolerance where the line test asks for equality: the circle's position is rebuilt
            // from the centre and radius, which may round in the last digits.
            EXPECT_TRUE(homo.isApprox(c.from, 1e-14)) << c.name;
            EXPECT_EQ(twist, Vec6::Zero()) << c.name;
        }
        // The helper starts again at 0.0, the time of the query above, so the same object can be
        // used without its time running backwards.
        expectFiniteAndAtRest(circle, c.name);
    }
}

}  // namespace
