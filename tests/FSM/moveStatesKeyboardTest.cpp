// The move states of the terminal-entry build, with rows typed on a pty at
// the terminal keyboard's prompt: several goals and segments, and every check
// asking for all rows again.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "State_MoveC.h"
#include "State_MoveJ.h"
#include "State_MoveL.h"
#include "State_Passive.h"
#include "cartesianTools.h"
#include "keyboardEntryRig.h"

namespace {

const std::string kRowsHint = "roll pitch yaw x y z\n";

template <class State>
int runUntilFinished(State &state, int maxCycles) {
    for (int i = 1; i <= maxCycles; ++i) {
        state.run();
        if (state.checkChange(0) == ArmFSMStateName::STATE_JOINT_SPACE) return i;
    }
    return -1;
}

// Joint vectors inside the limits with the wrist away from the base axis.
Vec6 awayPose() { return vec6(0.1, 1.2, -1.0, 0.2, 0.3, 0.4); }

class MoveKeyboard : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(r.pty.ok());
        r.placeArm(awayPose());
    }
    Vec6 shifted(const Vec3 &d) {
        Vec6 p = r.postureOf(awayPose());
        p.tail<3>() += d;
        return p;
    }
    // The commanded flange posture of every exchange so far.
    std::vector<Vec6> commandedPostures() {
        std::vector<Vec6> out;
        for (const RecordingIO::SentCommand &c : r.rig.io.sent())
            out.push_back(r.postureOf(firstSix(c.q)));
        return out;
    }
    static double closestApproach(const std::vector<Vec6> &path, const Vec6 &target) {
        double best = std::numeric_limits<double>::infinity();
        for (const Vec6 &p : path) best = std::min(best, (p.tail<3>() - target.tail<3>()).norm());
        return best;
    }

    KeyboardEntryRig r;
};

TEST_F(MoveKeyboard, JointMoveAsksAgainUntilAllRowsPassThenVisitsEveryGoal) {
    const Vec6 p1 = r.postureOf(awayPose() + vec6(0.1, 0, 0, 0, 0, 0));
    const Vec6 p2 = r.postureOf(awayPose() + vec6(0.1, -0.1, 0, 0, 0, 0.1));
    // The last goal's roll is typed as a word, which reads as 0.0.
    Vec6 p3 = r.postureOf(awayPose() + vec6(0, -0.1, 0.1, 0, 0.1, 0.1));
    p3[0] = 0.0;
    Vec6 scratch;
    ASSERT_TRUE(r.rig.model.invKinematics(homoMatrixPosture(p3), awayPose(), scratch, true));
    std::string p3Typed = typedRow(p3);
    p3Typed.replace(0, p3Typed.find(' '), "roll");

    WaitingProbe<State_MoveJ> state(&r.rig.comp);
    testing::internal::CaptureStdout();
    r.enterTypingInCycles(
        state,
        {"\n",                                                  // empty first line: silently again
         typedRow(p1) + "1 2 3 4 5\n\n",                        // five numbers
         "   \n\n",                                             // a line of blanks: an empty row
         typedRow(p1) + "0 0 0 3 0 0\n" + typedRow(p2) + "\n",  // row 2 out of reach
         typedRow(p1) + typedRow(p2) + p3Typed + "\n"});
    const int cycles = runUntilFinished(state, 20000);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GT(cycles, 0) << out;
    EXPECT_EQ(countOf(out, "Type in the posture of end of arm: \n" + kRowsHint), 5u) << out;
    EXPECT_EQ(countOf(out, "[ERROR] Please input as required\n"), 2u);
    EXPECT_EQ(countOf(out, "[ERROR] The 2 line posture do not in work space, please reenter\n"),
              1u);
    EXPECT_EQ(countOf(out, "[ERROR]"), 3u);                     // the empty first line gave none
    EXPECT_EQ(countOf(out, "The posture of end of arm:"), 0u);  // no echo in this family
    EXPECT_EQ(countOf(out, "[State] Reached Goal State: "), 1u);
    // Each goal was reached in turn; the last one with roll 0.
    const std::vector<Vec6> path = commandedPostures();
    EXPECT_LT(closestApproach(path, p1), 1e-4);
    EXPECT_LT(closestApproach(path, p2), 1e-4);
    EXPECT_LT((path.back() - p3).norm(), 1e-6);
}

TEST_F(MoveKeyboard, LineMoveMakesOneSegmentPerRowAndReportsOnce) {
    const Vec6 first = shifted(Vec3(0.02, 0, 0)), second = shifted(Vec3(0.02, 0.02, 0)),
               last = shifted(Vec3(0.0, 0.02, 0.0));
    WaitingProbe<State_MoveL> state(&r.rig.comp);
    testing::internal::CaptureStdout();
    r.enterTypingInCycles(state,
                          {"\n", typedRow(first) + typedRow(second) + typedRow(last) + "\n"});
    const int cycles = runUntilFinished(state, 20000);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GT(cycles, 0);
    EXPECT_EQ(countOf(out, "Type in the posture of end of arm: \n" + kRowsHint), 2u);
    EXPECT_EQ(countOf(out, "[ERROR]"), 0u);
    EXPECT_EQ(countOf(out, "[State] Reached Goal State: \n"), 1u);
    // Straight segments: the path passes each corner within the reach tolerance.
    const std::vector<Vec6> path = commandedPostures();
    EXPECT_LE(closestApproach(path, first), 0.003);
    EXPECT_LE(closestApproach(path, second), 0.003);
    EXPECT_LE((path.back().tail<3>() - last.tail<3>()).norm(), 0.003);
}

TEST_F(MoveKeyboard, CircleMoveTakesExactlyTwoRowsOfSix) {
    const Vec6 mid = shifted(Vec3(0.01, 0.01, 0)), end = shifted(Vec3(0.02, 0, 0));
    WaitingProbe<State_MoveC> state(&r.rig.comp);
    testing::internal::CaptureStdout();
    r.enterTypingInCycles(state,
                          {"\n",                                                  // no rows
                           typedRow(mid) + typedRow(end) + typedRow(end) + "\n",  // three rows
                           typedRow(mid) + "1 2 3 4 5\n\n",                       // five numbers
                           typedRow(mid) + "0 0 0 3 0 0\n\n",  // end out of reach
                           typedRow(mid) + typedRow(end) + "\n"});
    const int cycles = runUntilFinished(state, 20000);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GT(cycles, 0);
    EXPECT_EQ(countOf(out, "Type in the middle and end posture of arm: \n" + kRowsHint + kRowsHint),
              5u)
        << out;
    EXPECT_EQ(countOf(out, "[ERROR] Please input as required\n"), 3u);
    EXPECT_EQ(countOf(out, "The end postures do not in work space, please reenter!\n"), 1u);
    EXPECT_EQ(countOf(out, "The middle postures do not in work space"), 0u);
    EXPECT_EQ(countOf(out, "[State] Reached Goal State: \n"), 1u);
    EXPECT_LE((commandedPostures().back().tail<3>() - end.tail<3>()).norm(), 0.003);
}

// The prompt runs beside the machine's cycles, not inside them.
TEST_F(MoveKeyboard, WhileTheOperatorTypesTheArmIsHeldAndAStopEndsThePrompt) {
    State_MoveJ moveJ(&r.rig.comp);
    State_MoveL moveL(&r.rig.comp);
    State_MoveC moveC(&r.rig.comp);
    State_Passive passive(&r.rig.comp);
    for (BaseState *state : std::initializer_list<BaseState *>{&moveJ, &moveL, &moveC}) {
        SCOPED_TRACE(state->stateText());
        r.placeArm(awayPose());
        r.rig.io.clearRecord();
        testing::internal::CaptureStdout();
        r.expectHeldWhilePromptingUntilStop(*state, passive, awayPose());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(countOf(out, "Type in the "), 1u) << out;
        EXPECT_EQ(countOf(out, "[ERROR]"), 0u) << out;
    }
}

}  // namespace
