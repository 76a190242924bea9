// The move-joint, move-line and move-circle states with targets from the
// panel's last command datagram, on a stepped trajectory clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "FiniteStateMachine.h"
#include "State_Cartesian.h"
#include "State_MoveC.h"
#include "State_MoveJ.h"
#include "State_MoveL.h"
#include "State_Passive.h"
#include "armStateRig.h"
#include "cartesianTools.h"
#include "unreadStdout.h"
#include "waitFor.h"

using namespace std::chrono_literals;

namespace {

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs cycles until the state answers 2 (finished); the number of cycles run, or -1.
template <class State>
int runUntilFinished(State &state, int maxCycles) {
    for (int i = 1; i <= maxCycles; ++i) {
        state.run();
        if (state.checkChange(0) == ArmFSMStateName::STATE_JOINT_SPACE) return i;
    }
    return -1;
}

// The middle and end postures of a circle move as one datagram's values.
std::vector<double> twoPostures(const Vec6 &middle, const Vec6 &end) {
    std::vector<double> rows = toRow(middle);
    const std::vector<double> second = toRow(end);
    rows.insert(rows.end(), second.begin(), second.end());
    return rows;
}

// The three move states on one rig, in state-number order.
struct MoveStates {
    explicit MoveStates(CtrlComponents *c) : moveJ(c), moveL(c), moveC(c) {}
    State_MoveJ moveJ;
    State_MoveL moveL;
    State_MoveC moveC;
    BaseState *all[3] = {&moveJ, &moveL, &moveC};
};

class MoveLProbe : public State_MoveL {
public:
    using State_MoveL::_qCmd;
    using State_MoveL::_qdCmd;
    using State_MoveL::_qPast;
    using State_MoveL::_twist;
    using State_MoveL::State_MoveL;
};

}  // namespace

TEST(MoveJ, AGoalAtTheCurrentCommandFinishesInItsSecondCycle) {
    ArmStateRig rig;
    rig.placeArm(awayPose());
    rig.panel->setPostures(4, toRow(rig.postureOf(awayPose())));
    State_MoveJ state(&rig.comp);
    testing::internal::CaptureStdout();
    state.enter();
    const int cycles = runUntilFinished(state, 10);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(cycles, 2);
    EXPECT_EQ(count(out, "[State] Reached Goal State: "), 1u) << out;
    EXPECT_NE(out.find("The posture of end of arm: "), std::string::npos) << out;
}

TEST(MoveJ, MovesToTheGoalAndReportsItOnce) {
    ArmStateRig rig;
    rig.placeArm(awayPose());
    const Vec6 goal = awayPose() + vec6(0.2, -0.1, 0.1, 0.1, -0.1, 0.2);
    rig.panel->setPostures(4, toRow(rig.postureOf(goal)));
    State_MoveJ state(&rig.comp);
    testing::internal::CaptureStdout();
    state.enter();
    const int cycles = runUntilFinished(state, 5000);
    state.run();  // a late cycle reports nothing more
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GT(cycles, 2);
    EXPECT_EQ(count(out, "[State] Reached Goal State: "), 1u);
    EXPECT_LT((rig.postureOf(firstJoints(rig.io.lastSent().q)) - rig.postureOf(goal)).norm(), 1e-6);
}

TEST(MoveJ, ARequestMidSegmentLeavesWithoutTheGoalMessage) {
    ArmStateRig rig;
    rig.placeArm(awayPose());
    rig.panel->setPostures(4, toRow(rig.postureOf(awayPose() + vec6(0.3, 0, 0, 0, 0, 0))));
    State_MoveJ state(&rig.comp);
    testing::internal::CaptureStdout();
    state.enter();
    for (int i = 0; i < 20; ++i) state.run();
    const ArmFSMStateName answer = state.checkChange(ArmFSMStateName::STATE_PASSIVE);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer, ArmFSMStateName::STATE_PASSIVE);
    EXPECT_EQ(count(out, "[State] Reached Goal State: "), 0u);
}

// A refused datagram is echoed and refused once; the state then waits for
// the user program's next datagram, holding the arm, and takes it.
TEST(MoveJ, ARefusedDatagramIsRefusedOnceUntilANewOneArrives) {
    ArmStateRig rig;
    rig.placeArm(awayPose());
    rig.panel->setPostures(4, {0, 0, 0, 3.0, 0, 0});  // 3 m out: out of reach
    State_MoveJ state(&rig.comp);
    const Vec6 goal = awayPose() + vec6(0.1, 0, 0, 0, 0, 0);
    testing::internal::CaptureStdout();
    state.enter();
    EXPECT_EQ(runUntilFinished(state, 50), -1);  // held, not moving
    rig.panel->setPostures(4, toRow(rig.postureOf(goal)));
    const int cycles = runUntilFinished(state, 5000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "[ERROR] The 1 line posture do not in work space, please reenter\n"), 1u)
        << out;
    EXPECT_EQ(count(out, "The posture of end of arm:"), 2u);
    EXPECT_GT(cycles, 0);
    EXPECT_LT((firstJoints(rig.io.lastSent().q) - goal).norm(), 1e-6);
}

TEST(MoveJ, TransitionsOfTheMoveStates) {
    ArmStateRig rig;
    MoveStates moves(&rig.comp);
    struct Case {
        BaseState *state;
        int own;
        std::vector<int> passes;
    };
    const Case cases[] = {
        {moves.all[0], 4, {1, 2, 3, 5, 6, 9, 23}},
        {moves.all[1], 5, {1, 2, 3, 4, 6, 9, 23}},
        {moves.all[2], 6, {1, 2, 3, 4, 5, 9, 23}},
    };
    for (const Case &c : cases) {
        for (int cmd = -1; cmd <= 27; ++cmd) {
            const bool passes = std::find(c.passes.begin(), c.passes.end(), cmd) != c.passes.end();
            EXPECT_EQ(c.state->checkChange(cmd), passes ? cmd : c.own) << c.own << " " << cmd;
        }
    }
}

TEST(CartesianMove, ReachThresholdsAreInclusive) {
    struct Case {
        bool traj;
        double r, p;
        bool reached;
    };
    const Case cases[] = {
        {true, 0.01, 0.003, true},
        {true, 0.0, 0.0, true},
        {false, 0.0, 0.0, false},
        {true, std::nextafter(0.01, 1.0), 0.0, false},
        {true, 0.0, std::nextafter(0.003, 1.0), false},
        {true, NAN, 0.0, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cartesianMoveReached(c.traj, c.r, c.p), c.reached)
            << c.traj << " " << c.r << " " << c.p;
    }
}

TEST(CartesianMove, CircleRadiusBounds) {
    struct Case {
        double r;
        bool accepted;
    };
    const Case cases[] = {
        {0.75, true},
        {0.3, true},
        {std::nextafter(0.75, 1.0), false},
        {0.0, false},
        {1e-310, false},
        {NAN, false},
        {std::numeric_limits<double>::infinity(), false},
    };
    for (const Case &c : cases) EXPECT_EQ(circleRadiusAccepted(c.r), c.accepted) << c.r;
}

TEST(MoveL, MovesStraightToTheTargetAndReportsItOnce) {
    ArmStateRig rig;
    rig.placeArm(awayPose());
    Vec6 target = rig.postureOf(awayPose());
    target.tail<3>() += Vec3(0.02, -0.01, 0.015);
    rig.panel->setPostures(5, toRow(target));
    State_MoveL state(&rig.comp);
    testing::internal::CaptureStdout();
    state.enter();
    const int cycles = runUntilFinished(state, 5000);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GT(cycles, 2) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    EXPECT_EQ(count(out, "[State] Reached Goal State: \n"), 1u);
    EXPECT_NE(out.find("  P.norm:"), std::string::npos);
    const Vec6 reached = rig.postureOf(firstJoints(rig.io.lastSent().q));
    EXPECT_LE((reached.tail<3>() - target.tail<3>()).norm(), 0.003);
}

TEST(MoveC, ACollinearArcIsRefusedUntilAnArcArrives) {
    ArmStateRig rig;
    rig.placeArm(awayPose());
    const Vec6 start = rig.postureOf(awayPose());
    Vec6 mid = start, end = start;
    mid.tail<3>() += Vec3(0.01, 0, 0);
    end.tail<3>() += Vec3(0.02, 0, 0);  // on one line with the start
    rig.panel->setPostures(6, twoPostures(mid, end));
    Vec6 arcEnd = start;
    arcEnd.tail<3>() += Vec3(0.01, 0.01, 0);
    const std::vector<double> arc = twoPostures(mid, arcEnd);
    State_MoveC state(&rig.comp);
    testing::internal::CaptureStdout();
    state.enter();
    EXPECT_EQ(runUntilFinished(state, 50), -1);  // held, not moving
    rig.panel->setPostures(6, arc);
    const int cycles = runUntilFinished(state, 5000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "[ERROR] The diameter of the circle is wrong: "), 1u)
        << out.substr(0, 600);
    EXPECT_NE(out.find("The posture of end of arm:\n"), std::string::npos);
    EXPECT_GT(cycles, 0);
    EXPECT_EQ(count(out, "[State] Reached Goal State: \n"), 1u);
}

// Near the base axis the velocity problem slows joint 1 to a tenth of its
// limit, and only joint 1.
TEST(MoveL, NearTheAxisOnlyJointOneIsSlowed) {
    ArmStateRig rig;
    MoveLProbe state(&rig.comp);
    for (const Vec6 &q : {nearAxisPose(), awayPose()}) {
        rig.placeArm(q);
        state._qPast = q;
        state._twist << 0, 0, 5.0, 2.0, -2.0, 2.0;  // fast about the base axis and along every axis
        state.quadprogArea();
        const double slow = 0.1 * rig.model._jointSpeedMax[0];
        double fastestOther = 0.0;
        for (int i = 1; i < 6; ++i) {
            fastestOther =
                std::max(fastestOther, std::fabs(state._qdCmd[i]) /
                                           rig.model._jointSpeedMax[static_cast<size_t>(i)]);
        }
        if (q == nearAxisPose()) {
            EXPECT_LE(std::fabs(state._qdCmd[0]), slow + 1e-9);
            EXPECT_GT(fastestOther, 0.1);
        } else {
            EXPECT_GT(std::fabs(state._qdCmd[0]), slow);
        }
        EXPECT_EQ(state._qCmd, q + state._qdCmd * rig.comp.controlPeriod);
    }
}

namespace {

// The three move states, each with a datagram that it must refuse.
struct RefusedTarget {
    const char *name;
    int state;
    std::vector<double> postures;
    const char *refusal;
};

std::vector<RefusedTarget> refusedTargets(ArmStateRig &rig) {
    const Vec6 start = rig.postureOf(awayPose());
    Vec6 mid = start, end = start;
    mid.tail<3>() += Vec3(0.01, 0, 0);
    end.tail<3>() += Vec3(0.02, 0, 0);  // on one line with the start
    const std::vector<double> collinear = twoPostures(mid, end);
    const std::vector<double> outOfReach = {0, 0, 0, 3.0, 0, 0};
    return {
        {"move joint", 4, outOfReach, "[ERROR] The 1 line posture do not in work space"},
        {"move line", 5, outOfReach, "[ERROR] The 1 line posture do not in work space"},
        {"move circle", 6, collinear, "[ERROR] The diameter of the circle is wrong: "},
    };
}

}  // namespace

// A refused target leaves the move state waiting inside the running machine:
// the arm gets the hold command (the positions commanded last, at rest) in
// every cycle, the refusal is printed once, and a request for another state
// or a stop of the machine ends the wait.
TEST(MoveEntryWait, ARefusedTargetHoldsTheArmUntilARequestOrAStop) {
    for (const bool byRequest : {true, false}) {
        for (size_t k = 0; k < 3; ++k) {
            ArmStateRig rig(true, 0.001);
            const RefusedTarget c = refusedTargets(rig)[k];
            SCOPED_TRACE(std::string(c.name) + (byRequest ? ", left by request" : ", stopped"));
            rig.placeArm(awayPose());
            rig.panel->setPostures(c.state, c.postures);
            MoveStates moves(&rig.comp);
            State_Passive passive(&rig.comp);

            testing::internal::CaptureStdout();
            std::unique_ptr<FiniteStateMachine> fsm;
            // The first state's entry runs on the constructing thread.
            finishWithin(
                [&] {
                    fsm.reset(new FiniteStateMachine({moves.all[k], &passive}, rig.panel, 0,
                                                     rig.comp.controlPeriod));
                },
                "the machine's construction");
            const bool held = rig.io.waitForExchanges(300);
            if (byRequest) {
                rig.panel->request(ArmFSMStateName::STATE_PASSIVE);
                EXPECT_TRUE(waitFor([&] {
                    return firstSix(rig.io.lastSent().kp).isZero() && rig.io.exchanges() > 300;
                })) << "passive never came";
            }
            finishWithin([&] { fsm->stop(); }, "stop()");
            const std::string out = testing::internal::GetCapturedStdout();

            ASSERT_TRUE(held) << out.substr(0, 1000);
            const std::vector<RecordingIO::SentCommand> sent = rig.io.sent();
            for (size_t i = 0; i < 300; ++i) {
                ASSERT_TRUE(firstSix(sent[i].q).isApprox(awayPose(), 1e-12)) << i;
                ASSERT_TRUE(firstSix(sent[i].dq).isZero()) << i;
                ASSERT_FALSE(firstSix(sent[i].kp).isZero()) << i;
            }
            EXPECT_EQ(count(out, c.refusal), 1u) << out.substr(0, 1000);
            EXPECT_EQ(count(out, "[State] Reached Goal State: "), 0u);
            EXPECT_EQ(count(out, "Switched from"), byRequest ? 1u : 0u) << out.substr(0, 1000);
        }
    }
}

// The per-cycle status line of the line move cannot hold up the cycle: with
// standard output a pipe that nobody reads, the commands keep flowing far
// past the cycles whose lines would fill it.
TEST(MoveEntryWait, AnUnreadOutputDoesNotStopTheLineMove) {
    ArmStateRig rig(true, 0.0005);
    rig.placeArm(awayPose());
    Vec6 target = rig.postureOf(awayPose());
    target.tail<3>() += Vec3(0.02, -0.01, 0.015);
    rig.panel->setPostures(5, toRow(target));
    State_MoveL moveL(&rig.comp);
    State_Passive passive(&rig.comp);
    UnreadStdout unread;
    ASSERT_TRUE(unread.ok());
    std::unique_ptr<FiniteStateMachine> fsm(
        new FiniteStateMachine({&moveL, &passive}, rig.panel, 0, rig.comp.controlPeriod));
    // About 30 bytes a line: 64 KiB hold about 2 200 lines.
    const bool flowing = rig.io.waitForExchanges(8000, std::chrono::seconds(20));
    const size_t exchanges = rig.io.exchanges();
    const std::string printed = unread.drain();  // unblocks a stuck writer
    fsm->stop();
    EXPECT_TRUE(flowing) << "commands stopped at " << exchanges;
    EXPECT_NE(printed.find(" R.norm:"), std::string::npos) << printed.substr(0, 500);
    EXPECT_LT(std::count(printed.begin(), printed.end(), '\n'), 100) << printed.substr(0, 2000);
}

// The move states print from the machine's thread while the receiver's
// thread echoes datagrams on the same stream: they leave the stream's
// formatting state (width, precision) alone, whatever it is set to.
TEST(MoveEntryWait, TheMovesLeaveTheSharedStreamsFormatAlone) {
    ArmStateRig rig;
    rig.placeArm(awayPose());
    const Vec6 start = rig.postureOf(awayPose());
    Vec6 near = start, mid = start, arcEnd = start;
    near.tail<3>() += Vec3(0.01, 0, 0.01);
    mid.tail<3>() += Vec3(0.01, 0, 0);
    arcEnd.tail<3>() += Vec3(0.01, 0.01, 0);
    MoveStates moves(&rig.comp);
    struct Case {
        BaseState *state;
        int number;
        std::vector<double> postures;
    };
    const Case cases[] = {{moves.all[0], 4, toRow(near)},
                          {moves.all[1], 5, toRow(near)},
                          {moves.all[2], 6, twoPostures(mid, arcEnd)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state->stateText());
        rig.panel->setPostures(c.number, c.postures);
        testing::internal::CaptureStdout();
        std::cout.width(17);
        std::cout.precision(2);
        c.state->enter();
        const int cycles = runUntilFinished(*c.state, 5000);
        const std::streamsize width = std::cout.width(0);
        const std::streamsize precision = std::cout.precision(6);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_GT(cycles, 0);
        EXPECT_EQ(width, 17);
        EXPECT_EQ(precision, 2);
        EXPECT_EQ(count(out, "[State] Reached Goal State: "), 1u) << out.substr(0, 500);
        // The echo keeps its six significant digits.
        std::ostringstream first;
        first << "The posture of end of arm:" << (c.number == 6 ? "\n" : "") << ' '
              << c.postures[0];
        EXPECT_NE(out.find(first.str()), std::string::npos) << out.substr(0, 500);
    }
}
