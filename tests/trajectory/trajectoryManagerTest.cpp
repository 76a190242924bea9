// Trajectory manager: the checks of an added trajectory, playing a list once
// and in loop mode, the return trajectory and the accessors.
#include <cmath>
#include <sstream>

#include "Trajectory.h"
#include "TrajectoryManager.h"
#include "trajTestSupport.h"

using namespace trajtest;

namespace {

std::string joints(const Vec6 &q) {
    std::ostringstream s;
    for (int i = 0; i < 6; ++i) s << (i ? " " : "") << q(i);
    return s.str();
}

Vec6 unit(int i, double length) {
    Vec6 v = Vec6::Zero();
    v(i) = length;
    return v;
}

class TrajectoryManagerTest : public TrajFixture {
protected:
    // Cycles that a trajectory of path time T occupies when asked every dt
    // from its own t = 0: up to and including the first cycle past T.
    static int cyclesOf(double T, double dt) { return static_cast<int>(std::floor(T / dt)) + 2; }

    const Vec6 p = inner();
    const Vec6 q = inner() + unit(0, 0.3) + unit(2, -0.2);
    const Vec6 r = inner() + unit(1, 0.25);
    const double dt = 0.01;
};

TEST_F(TrajectoryManagerTest, ContinuityTolerance) {
    struct Case {
        int joint;
        double offset;
        bool accepted;
    };
    const Case cases[] = {
        {0, 0.05, true}, {3, -0.05, true}, {0, 0.0501, false}, {5, -0.0501, false}};
    for (const Case &c : cases) {
        JointSpaceTraj a(&ctrl), b(&ctrl);
        a.setJointTraj(p, q, 0.5);
        b.setJointTraj(Vec6(q + unit(c.joint, c.offset)), r, 0.5);
        TrajectoryManager manager(&ctrl);
        manager.addTrajectory(&a);
        if (c.accepted) {
            testing::internal::CaptureStdout();
            manager.addTrajectory(&b);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(manager.getEndQ(), r);
        } else {
            const std::string lines =
                "[ERROR] The No.0 and No.1 trajectory does not continuous. \n"
                "The end joint angles of trajectory No.0 is:\n" +
                joints(a._endQ) + "\nThe start joint angles of trajectory No.1 is:\n" +
                joints(b._startQ) + "\n";
            testing::internal::CaptureStdout();
            EXPECT_FALSE(manager.addTrajectory(&b));
            EXPECT_EQ(testing::internal::GetCapturedStdout(), lines);
            EXPECT_EQ(manager.getEndQ(), q);  // refused: the list is as it was
        }
    }
}

TEST_F(TrajectoryManagerTest, RefusesATrajectoryThatWasNotSetUpCorrectly) {
    JointSpaceTraj a(&ctrl), b(&ctrl);
    a.setJointTraj(p, q, 0.5);
    testing::internal::CaptureStdout();
    b.setJointTraj(q, std::string("missing"), 0.5);
    testing::internal::GetCapturedStdout();
    b._startQ = q;  // continuous: only the flag is wrong
    TrajectoryManager manager(&ctrl);
    manager.addTrajectory(&a);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(manager.addTrajectory(&b));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR] The No.1 trajectory itself has not been setted correctly\n");
    EXPECT_EQ(manager.getEndQ(), q);

    // Both faults at once: the flag's line, then the five lines; refused.
    b._startQ = r;
    const std::string lines =
        "[ERROR] The No.1 trajectory itself has not been setted correctly\n"
        "[ERROR] The No.0 and No.1 trajectory does not continuous. \n"
        "The end joint angles of trajectory No.0 is:\n" +
        joints(q) + "\nThe start joint angles of trajectory No.1 is:\n" + joints(r) + "\n";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(manager.addTrajectory(&b));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), lines);
    EXPECT_EQ(manager.getEndQ(), q);
}

TEST_F(TrajectoryManagerTest, PlaysTheListOnceAndStaysAtTheEnd) {
    JointSpaceTraj a(&ctrl), b(&ctrl);
    a.setJointTraj(p, q, 0.5);
    b.setJointTraj(q, r, 0.5);
    a._startGripperQ = 0.0;
    a._endGripperQ = 0.4;
    b._startGripperQ = 0.4;
    b._endGripperQ = 0.9;
    TrajectoryManager manager(&ctrl);
    manager.addTrajectory(&a);
    manager.addTrajectory(&b);
    manager.restartTraj();
    EXPECT_EQ(manager.getStartQ(), p);
    EXPECT_EQ(manager.getEndQ(), r);
    EXPECT_TRUE(manager.getEndHomo().isApprox(model.forwardKinematics(r, 6)));

    const int na = cyclesOf(a._pathTime, dt), nb = cyclesOf(b._pathTime, dt);
    Vec6 cmd, cmdVel;
    double g = 0, gd = 0;
    for (int k = 0; k < na + nb; ++k) {
        at(k * dt);
        const bool done = manager.getJointCmd(cmd, cmdVel, g, gd);
        EXPECT_EQ(done, k == na + nb - 1) << k;
        if (k == na - 1) {
            EXPECT_EQ(cmd, q) << "the cycle in which the first one ends gives its end";
        }
        if (k == na) {
            EXPECT_EQ(cmd, q) << "the second one starts at its own t = 0";
            EXPECT_EQ(cmdVel, Vec6::Zero());
        }
        if (k == na + 1) {
            EXPECT_GT(g, 0.4);
        }
    }
    EXPECT_EQ(cmd, r);
    for (int k = 0; k < 3; ++k) {
        at((na + nb + k) * dt + 5.0);
        EXPECT_TRUE(manager.getJointCmd(cmd, cmdVel));
        EXPECT_EQ(cmd, r);
        EXPECT_EQ(cmdVel, Vec6::Zero());
    }
    // Restarting plays it from the first trajectory again.
    manager.restartTraj();
    at(100.0);
    EXPECT_FALSE(manager.getJointCmd(cmd, cmdVel));
    EXPECT_EQ(cmd, p);
}

TEST_F(TrajectoryManagerTest, LoopWithoutReturnTrajectory) {
    JointSpaceTraj a(&ctrl), b(&ctrl);
    a.setJointTraj(p, q, 0.5);
    b.setJointTraj(q, p, 0.5);
    TrajectoryManager manager(&ctrl);
    manager.addTrajectory(&a);
    manager.addTrajectory(&b);
    manager.setLoop(0.5);
    EXPECT_EQ(manager.getEndQ(), p);  // nothing added
    manager.restartTraj();
    const int lap = cyclesOf(a._pathTime, dt) + cyclesOf(b._pathTime, dt);
    Vec6 cmd, cmdVel;
    for (int k = 0; k <= 2 * lap + 1; ++k) {
        at(k * dt);
        EXPECT_FALSE(manager.getJointCmd(cmd, cmdVel)) << k;
        if (k == lap || k == 2 * lap) {
            EXPECT_EQ(cmd, p) << "the first trajectory starts again at t = 0";
            EXPECT_EQ(cmdVel, Vec6::Zero());
        }
        if (k == lap + 1) {
            EXPECT_GT(cmd(0), p(0));
        }  // on its way to q again
    }
}

TEST_F(TrajectoryManagerTest, LoopWithReturnTrajectory) {
    JointSpaceTraj a(&ctrl), b(&ctrl);
    a.setJointTraj(p, q, 0.5);
    b.setJointTraj(q, r, 0.5);
    a._startGripperQ = 0.1;
    b._endGripperQ = 0.9;
    TrajectoryManager manager(&ctrl);
    manager.addTrajectory(&a);
    manager.addTrajectory(&b);
    manager.setLoop(0.5);
    EXPECT_EQ(manager.getEndQ(), p);  // the return trajectory closes the loop
    manager.setLoop(0.5);             // and a second call adds nothing more
    manager.restartTraj();

    // The return trajectory takes the path-time rule from r back to p.
    JointSpaceTraj reference(&ctrl);
    reference.setJointTraj(r, p, 0.5);
    const int na = cyclesOf(a._pathTime, dt), nb = cyclesOf(b._pathTime, dt),
              nl = cyclesOf(reference._pathTime, dt);
    const int lap = na + nb + nl;
    Vec6 cmd, cmdVel;
    double g = 0, gd = 0;
    for (int k = 0; k <= lap + 1; ++k) {
        at(k * dt);
        EXPECT_FALSE(manager.getJointCmd(cmd, cmdVel, g, gd)) << k;
        if (k == na + nb + nl / 2) {
            // Half way back: joints between r and p, the gripper between b's end and a's start.
            EXPECT_GT(cmd(1), p(1));
            EXPECT_LT(cmd(1), r(1));
            EXPECT_GT(g, 0.1);
            EXPECT_LT(g, 0.9);
        }
        if (k == lap - 1) {
            EXPECT_TRUE(cmd.isApprox(p, 1e-12));
        }
        if (k == lap) {
            EXPECT_EQ(cmd, p);
            EXPECT_EQ(cmdVel, Vec6::Zero());
        }
        if (k == lap + 1) {
            EXPECT_GT(cmd(0), p(0)) << "a second return trajectory would hold p here";
        }
    }
}

TEST_F(TrajectoryManagerTest, EmptyListErrorsAreReportedAndRefused) {
    JointSpaceTraj a(&ctrl);
    a.setJointTraj(p, q, 0.5);
    TrajectoryManager manager(&ctrl);
    manager.addTrajectory(&a);
    manager.restartTraj();
    manager.emptyTraj();
    EXPECT_EQ(a._endQ, q);  // the trajectory itself is untouched
    // Each call reports the empty list and gives nothing a motion could use.
    struct Case {
        bool (*call)(TrajectoryManager &);
        const char *message;
    };
    const Case cases[] = {
        {[](TrajectoryManager &m) { return m.getStartQ().array().isNaN().all(); },
         "TrajectoryManager::getStartQ, The trajectory is empty, cannot get startQ\n"},
        {[](TrajectoryManager &m) { return m.getEndQ().array().isNaN().all(); },
         "TrajectoryManager::getEndQ, The trajectory is empty, cannot get endQ\n"},
        {[](TrajectoryManager &m) { return m.getEndHomo().array().isNaN().all(); },
         "TrajectoryManager::getEndHomo, The trajectory is empty, cannot get end Homogeneous "
         "matrix\n"},
        {[](TrajectoryManager &m) { return !m.setLoop(0.5); },
         "[ERROR] TrajectoryManager::setLoop. No trajectory has been added, cannot set loop "
         "mode.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(c.call(manager));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_TRUE(manager.empty());
    }
    // Asking an empty list for a command changes nothing.
    Vec6 cmd = Vec6::Constant(3), cmdVel = Vec6::Constant(4);
    EXPECT_TRUE(manager.getJointCmd(cmd, cmdVel));
    EXPECT_EQ(cmd, Vec6::Constant(3));
}

TEST_F(TrajectoryManagerTest, EndHomoNeedsKinematics) {
    ArmDynKineModel fiveJoints(5, Vec3::Zero(), 0.0, Vec3::Zero(), Mat3::Zero());
    JointSpaceTraj a(&fiveJoints);
    a.setJointTraj(Vec6::Zero(), Vec6::Zero(), 0.5);
    TrajectoryManager manager(&fiveJoints);
    manager.addTrajectory(&a);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(manager.getEndHomo().array().isNaN().all());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR] This trajectory do not have kinematics\n");
}

TEST_F(TrajectoryManagerTest, PlaysHoldsAndJointTrajectoriesTogether) {
    JointSpaceTraj a(&ctrl);
    StopForTime hold(&ctrl);
    a.setJointTraj(p, q, 0.5);
    hold.setStop(q, 0.5);
    hold._startGripperQ = 0.0;
    hold._endGripperQ = 1.0;
    TrajectoryManager manager(&model, table);
    manager.addTrajectory(&a);
    manager.addTrajectory(&hold);
    manager.restartTraj();
    const int na = cyclesOf(a._pathTime, dt);
    Vec6 cmd, cmdVel;
    double g = 0, gd = 0;
    at(0.0);
    manager.getJointCmd(cmd, cmdVel, g, gd);
    for (int k = 1; k < na; ++k) {
        at(k * dt);
        manager.getJointCmd(cmd, cmdVel, g, gd);
    }
    at(na * dt);  // the hold's first cycle starts its clock
    EXPECT_FALSE(manager.getJointCmd(cmd, cmdVel, g, gd));
    EXPECT_EQ(g, 0.0);
    at((na + 25) * dt);
    EXPECT_FALSE(manager.getJointCmd(cmd, cmdVel, g, gd));
    EXPECT_EQ(cmd, q);
    EXPECT_NEAR(g, 0.5, 1e-9);
    at((na + 51) * dt);
    EXPECT_TRUE(manager.getJointCmd(cmd, cmdVel, g, gd));
}

}  // namespace
