// The trajectory, back-to-start and dance states with the recording link and
// a stepped clock: the lists they play, where they end, and their answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "State_BackToStart.h"
#include "State_Dance.h"
#include "State_Passive.h"
#include "State_Trajectory.h"
#include "Trajectory.h"
#include "TrajectoryManager.h"
#include "labelRig.h"
#include "stdoutToStderr.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// These four are saved under the labels 001, 002, 003 and startFlat. No two are equal, so a
// posture reached in a test identifies its label.
const Vec6 kP1 = vec6(0.0, 1.0, -1.0, 0.0, 0.0, 0.0);
const Vec6 kP2 = vec6(0.3, 1.3, -1.2, 0.2, -0.2, 0.3);
const Vec6 kP3 = vec6(-0.3, 0.8, -0.7, -0.2, 0.2, -0.3);
const Vec6 kStartFlat = vec6(0.0, 0.2, -0.2, 0.0, 0.0, 0.0);
// About -1.047 rad, the gripper angle the demonstration must reach at 002 and 003; open is 0.
const double kClosed = -M_PI / 3.0;

// Exposes what a visit built, for the checks of its list.
class ProbeTrajectory : public State_Trajectory {
public:
    using State_Trajectory::State_Trajectory;
    // Only meaningful between enter() and exit(): the test expects 4 while a visit lasts and 0
    // once it has ended.
    size_t listed() const { return _trajList.size(); }
    TrajectoryManager *manager() { return _manager; }
};

class TrajectoryStatesTest : public testing::Test {
protected:
    // The postures are stored before a test body builds or enters its state, because entering
    // looks the labels up.
    void SetUp() override {
        r.savePosture("001", kP1);
        r.savePosture("002", kP2);
        r.savePosture("003", kP3);
        r.savePosture("startFlat", kStartFlat);
        r.rig.io.setFollowCommand(true);
    }
    LabelRig r;
};

// The same state object is visited twice from different postures. Finding four trajectories again,
// not eight, shows that the second visit builds its list anew.
TEST_F(TrajectoryStatesTest, EveryVisitOfTheDemonstrationHoldsItsFourTrajectories) {
    ProbeTrajectory demo(&r.rig.comp, ArmFSMStateName::STATE_TRAJECTORY, "demo");
    const Vec6 entries[] = {kP3, kStartFlat};
    State_Passive passive(&r.rig.comp);
    for (const Vec6 &entryQ : entries) {
        // Between visits the limp arm is brought to the entry posture: a
        // stiff command never jumps there.
        for (size_t i = 0; i < 6; ++i) r.rig.state.q[i] = entryQ[static_cast<Eigen::Index>(i)];
        passive.enter();
        passive.run();
        r.commandQ(entryQ);
        r.rig.state.q[6] = -0.4;  // the measured gripper
        r.rig.io.clearRecord();
        // The commanded posture and the measured gripper angle have to be in place before this
        // call, since the move to the start is planned from them.
        demo.enter();
        EXPECT_EQ(demo.listed(), 4u);
        // The move to the start begins at the positions commanded at entry,
        // with the gripper held at its measured angle.
        r.cycle(demo);
        EXPECT_TRUE(sentQ(r.rig.io.lastSent()).isApprox(entryQ, 1e-12));
        EXPECT_NEAR(r.rig.io.lastSent().q[6], -0.4, 1e-12);
        // One lap of the loop: 002 with the gripper closed, 001 open, 003 closed, 001 open.
        const std::vector<std::pair<Vec6, double>> marks = {
            {kP2, kClosed}, {kP1, 0.0}, {kP3, kClosed}, {kP1, 0.0}};
        // Index of the mark awaited. Marks count only in order, so passing 001 before 002 has been
        // reached changes nothing, and 001 has to be reached twice, once after 002 and once after
        // 003.
        size_t next = 0;
        // Stops as soon as the fourth mark is met. The bound keeps a stalled list from running
        // forever; next then stays below 4 and the check after the loop fails.
        for (int k = 0; k < 20000 && next < marks.size(); ++k) {
            EXPECT_EQ(r.cycle(demo, 0), ArmFSMStateName::STATE_TRAJECTORY);
            const auto s = r.rig.io.lastSent();
            // Posture and gripper must both arrive in the same command: at 002 with the gripper
            // still at 0 the mark is not taken.
            if ((sentQ(s) - marks[next].first).norm() < 1e-9 &&
                std::fabs(s.q[6] - marks[next].second) < 1e-9)
                ++next;
        }
        EXPECT_EQ(next, marks.size());  // a looped list never ends by itself
        demo.exit();
        // exit() empties the list while the state object lives on, which is what lets the next
        // visit start from nothing.
        EXPECT_EQ(demo.listed(), 0u);
    }
    // The visit's trajectories left the manager with it.
    EXPECT_TRUE(demo.manager()->empty());
}

// Lists that cannot be played, from operator input or table contents: each
// entry prints what the set-up and the manager report, makes no motion and
// hands back to joint-space control; the process goes on.
TEST(TrajectoryStatesRefusalTest, AListThatCannotBePlayedHoldsAndHandsBack) {
    const double nan = std::nan("");
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, Vec6>> postures;
        int state;  // 23 back to start, 13 the demonstration, 24 a dance with an empty list
        std::vector<std::string> messages;  // printed in this order
    };
    // The number in the manager's message tells which trajectory failed. The lap runs 001 to 002,
    // 002 to 001, 001 to 003, 003 to 001, counted from 0, so without 003 the first two are good
    // and No.2 is reported, while without 001 it is already No.0.
    const Case cases[] = {
        {"no startFlat",
         {{"001", kP1}},
         23,
         {"[ERROR] No such label: startFlat",
          "[ERROR] The No.0 trajectory itself has not been setted correctly"}},
        {"startFlat not finite",
         {{"startFlat", vec6(nan, 0.2, -0.2, 0, 0, 0)}},
         23,
         {"[ERROR] JointSpaceTraj::setJointTraj, a target or the speed is not a finite",
          "[ERROR] The No.0 trajectory itself has not been setted correctly"}},
        {"startFlat at 10 rad",
         {{"startFlat", vec6(10.0, 0.2, -0.2, 0, 0, 0)}},
         23,
         {"[ERROR] The No.1 way point: ",
          "[ERROR] The No.0 trajectory itself has not been setted correctly"}},
        {"no 001",
         {{"002", kP2}, {"003", kP3}},
         13,
         {"[ERROR] No such label: 001",
          "[ERROR] The No.0 trajectory itself has not been setted correctly"}},
        {"no 003",
         {{"001", kP1}, {"002", kP2}},
         13,
         {"[ERROR] No such label: 003",
          "[ERROR] The No.2 trajectory itself has not been setted correctly"}},
        {"an empty dance",
         {},
         24,
         {"TrajectoryManager::getStartQ, The trajectory is empty, cannot get startQ"}},
    };
    // Differs from each posture in the table, so a state that began to move towards one of them
    // would show in the command sent.
    const Vec6 held = vec6(0.2, 1.0, -0.8, 0.1, 0.0, -0.1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps the labels of one case out of the next: 001 is saved by
        // the first case and has to be unknown in the fourth. It is declared before the state,
        // which points into it and so must be destroyed first.
        LabelRig r;
        for (const auto &[label, q] : c.postures) r.savePosture(label, q);
        r.rig.io.setFollowCommand(true);
        std::unique_ptr<State_Trajectory> state;
        if (c.state == 23) state = std::make_unique<State_BackToStart>(&r.rig.comp);
        if (c.state == 13)
            state = std::make_unique<State_Trajectory>(&r.rig.comp,
                                                       ArmFSMStateName::STATE_TRAJECTORY, "demo");
        // Nothing is added to this manager, which makes its list empty.
        if (c.state == 24)
            state = std::make_unique<State_Dance>(&r.rig.comp, new TrajectoryManager(&r.rig.model),
                                                  ArmFSMStateName::STATE_HOST_24,
                                                  ArmFSMStateName::STATE_PASSIVE, "dance");
        r.commandQ(held);
        r.rig.state.q[6] = -0.4;  // the measured gripper
        CaptureStdout();
        state->enter();
        // Request 0 asks for no change, so the answer comes from the refused entry and not from
        // the operator.
        const ArmFSMStateName answer = r.cycle(*state, 0);
        const std::string out = GetCapturedStdout();
        // Each search starts where the previous message was found, which checks the order as well
        // as the presence. Once one is missing, the position is npos and the later ones fail too.
        size_t at = 0;
        for (const std::string &m : c.messages) {
            at = out.find(m, at);
            EXPECT_NE(at, std::string::npos) << m << " in:\n" << out;
        }
        EXPECT_EQ(answer, ArmFSMStateName::STATE_JOINT_SPACE);
        const auto sent = r.rig.io.lastSent();
        EXPECT_TRUE(sentQ(sent).isApprox(held, 1e-12));
        EXPECT_TRUE(sentDq(sent).isZero());
        EXPECT_NEAR(sent.q[6], -0.4, 1e-12);
        state->exit();
    }
}

// Requests that do not lead away are fed in turn during the move and must neither cut it short nor
// restart it. The state hands back by itself at the end.
TEST_F(TrajectoryStatesTest, BackToStartEndsAtStartFlatWithTheGripperOpen) {
    State_BackToStart back(&r.rig.comp);
    r.commandQ(kP2);
    back.enter();
    CaptureStdout();
    ArmFSMStateName answer = ArmFSMStateName::STATE_BACK_TO_START;
    int cycles = 0;
    const int requests[] = {23, 26, 0, 4, 9, 13};
    while (answer == ArmFSMStateName::STATE_BACK_TO_START && cycles < 20000) {
        answer = r.cycle(back, requests[cycles % 6]);
        ++cycles;
    }
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(answer, ArmFSMStateName::STATE_JOINT_SPACE);
    // An exact comparison: the end is reported once, and nothing else is printed during the move.
    EXPECT_EQ(out, "Finished current trajectory\n");
    // A refused entry hands back in its first cycle; more than ten cycles show that a motion was
    // really played.
    EXPECT_GT(cycles, 10);
    EXPECT_TRUE(sentQ(r.rig.io.lastSent()).isApprox(kStartFlat, 1e-12));
    EXPECT_NEAR(r.rig.io.lastSent().q[6], 0.0, 1e-9);
    back.exit();

    // Requests 1 and 2 leave at once.
    r.commandQ(kP2);
    // One cycle puts the state in the middle of its move, so the answers below are those of an
    // unfinished motion.
    back.enter();
    r.cycle(back);
    EXPECT_EQ(back.checkChange(1), ArmFSMStateName::STATE_PASSIVE);
    EXPECT_EQ(back.checkChange(2), ArmFSMStateName::STATE_JOINT_SPACE);
    back.exit();
    EXPECT_EQ(back.stateEnum(), 23);
    EXPECT_EQ(back.stateText(), "back to start");
}

class DanceTest : public TrajectoryStatesTest {
protected:
    void SetUp() override {
        TrajectoryStatesTest::SetUp();
        // The host's list: 001 to 002, then 002 to 003, not looped.
        first.setJointTraj(kP1, kP2, 0.5);
        second.setJointTraj(kP2, kP3, 0.5);
        for (JointSpaceTraj *t : {&first, &second}) {
            t->_startGripperQ = 0.0;
            t->_endGripperQ = -0.5;
        }
        // The manager is given the addresses of the fixture's own trajectories. They outlive the
        // dance, which is a local of the test body.
        manager = new TrajectoryManager(&r.rig.model);
        manager->addTrajectory(&first);
        manager->addTrajectory(&second);
    }
    JointSpaceTraj first{&r.rig.model};
    JointSpaceTraj second{&r.rig.model};
    TrajectoryManager *manager = nullptr;  // handed to the dance
};

TEST_F(DanceTest, APlayedListHoldsItsEndSilentlyAndIsKeptForTheNextVisit) {
    State_Dance dance(&r.rig.comp, manager, ArmFSMStateName::STATE_HOST_24,
                      ArmFSMStateName::STATE_PASSIVE, "dance");
    // Both visits play the one list built in SetUp. Unlike the demonstration, leaving must not
    // empty it, or the second visit would have nothing to play.
    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        r.commandQ(kStartFlat);
        dance.enter();
        CaptureStdout();
        // The cycles outlast the list, so the later ones check the hold: the state keeps answering
        // with itself instead of handing back to joint-space control.
        for (int k = 0; k < 6000; ++k) EXPECT_EQ(r.cycle(dance, 0), ArmFSMStateName::STATE_HOST_24);
        EXPECT_EQ(GetCapturedStdout(), "");
        EXPECT_TRUE(sentQ(r.rig.io.lastSent()).isApprox(kP3, 1e-12));
        EXPECT_TRUE(sentDq(r.rig.io.lastSent()).isZero());
        dance.exit();
    }
}

TEST_F(DanceTest, RequestNextLeadsToTheSuccessor) {
    State_Dance dance(&r.rig.comp, manager, ArmFSMStateName::STATE_HOST_24,
                      ArmFSMStateName::STATE_PASSIVE, "dance");
    for (int cmd = -3; cmd <= 30; ++cmd) {
        int expected = 24;
        if (cmd == 1 || cmd == 2 || cmd == 23) expected = cmd;
        // Request 26 goes to the successor given to the constructor, here passive, which is 1.
        if (cmd == 26) expected = 1;
        EXPECT_EQ(dance.checkChange(cmd), expected) << "request " << cmd;
    }
    EXPECT_EQ(dance.stateText(), "dance");
}

TEST_F(TrajectoryStatesTest, TheDemonstrationAnswersFollowTheTable) {
    State_Trajectory demo(&r.rig.comp, ArmFSMStateName::STATE_TRAJECTORY, "demo");
    State_BackToStart back(&r.rig.comp);
    struct Row {
        FSMState *state;
        int own;
    };
    for (const Row &row : {Row{&demo, 13}, Row{&back, 23}}) {
        for (int cmd = -3; cmd <= 30; ++cmd) {
            int expected = row.own;
            // Request 26 leads to 23 from both states: the demonstration leaves for back to start,
            // while back to start simply stays. Any other request outside 1, 2 and 23 keeps the
            // state's own number, for example 4 gives 13 in the demonstration.
            if (cmd == 1 || cmd == 2 || cmd == 23 || cmd == 26) expected = cmd == 26 ? 23 : cmd;
            EXPECT_EQ(row.state->checkChange(cmd), expected) << row.own << " request " << cmd;
        }
    }
    EXPECT_EQ(demo.stateText(), "demo");
}

}  // namespace
