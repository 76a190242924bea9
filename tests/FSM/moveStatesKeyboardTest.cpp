// The move states of the terminal-entry build: rows typed at the panel's
// prompt, several goals and segments, the checks asking again.
#include <gtest/gtest.h>

#include <string>

#include "State_MoveC.h"
#include "State_MoveJ.h"
#include "State_MoveL.h"
#include "armStateRig.h"
#include "cartesianTools.h"

namespace {

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

template <class State>
int runUntilFinished(State &state, int maxCycles) {
    for (int i = 1; i <= maxCycles; ++i) {
        state.run();
        if (state.checkChange(0) == ArmFSMStateName::STATE_JOINT_SPACE) return i;
    }
    return -1;
}

Vec6 shifted(ArmStateRig &rig, const Vec3 &d) {
    Vec6 p = rig.postureOf(awayPose());
    p.tail<3>() += d;
    return p;
}

}  // namespace

TEST(MoveJKeyboard, SeveralGoalsReportOnlyTheLastOnce) {
    ArmStateRig rig;
    rig.placeArm(awayPose());
    const Vec6 g1 = awayPose() + vec6(0.1, 0, 0, 0, 0, 0);
    const Vec6 g2 = awayPose() + vec6(0.1, -0.1, 0, 0, 0, 0.1);
    const Vec6 g3 = awayPose() + vec6(0, -0.1, 0.1, 0, 0.1, 0.1);
    rig.panel->type({});  // an empty first line: asked again
    rig.panel->type({toRow(rig.postureOf(g1)), {1, 2, 3, 4, 5}});  // five numbers
    rig.panel->type({toRow(rig.postureOf(g1)), {0, 0, 0, 3, 0, 0}, toRow(rig.postureOf(g3))});
    rig.panel->type({toRow(rig.postureOf(g1)), toRow(rig.postureOf(g2)), toRow(rig.postureOf(g3))});
    State_MoveJ state(&rig.comp);
    testing::internal::CaptureStdout();
    state.enter();
    const int cycles = runUntilFinished(state, 20000);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GT(cycles, 0);
    EXPECT_EQ(count(out, "Type in the posture of end of arm: \n"), 4u);
    EXPECT_EQ(count(out, "[ERROR] Please input as required\n"), 1u);
    EXPECT_EQ(count(out, "[ERROR] The 2 line posture do not in work space, please reenter\n"), 1u);
    EXPECT_EQ(count(out, "The posture of end of arm:"), 0u);  // no echo in this family
    EXPECT_EQ(count(out, "[State] Reached Goal State: "), 1u);
    EXPECT_EQ(rig.panel->hints().front(), "roll pitch yaw x y z");
    EXPECT_LT((firstJoints(rig.io.lastSent().q) - g3).norm(), 1e-6);
}

TEST(MoveLKeyboard, ThreeRowsAreThreeSegmentsWithOneReport) {
    ArmStateRig rig;
    rig.placeArm(awayPose());
    const Vec6 last = shifted(rig, Vec3(0.0, 0.02, 0.0));
    rig.panel->type({toRow(shifted(rig, Vec3(0.02, 0, 0))),
                     toRow(shifted(rig, Vec3(0.02, 0.02, 0))), toRow(last)});
    State_MoveL state(&rig.comp);
    testing::internal::CaptureStdout();
    state.enter();
    const int cycles = runUntilFinished(state, 20000);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GT(cycles, 0);
    EXPECT_EQ(count(out, "[State] Reached Goal State: \n"), 1u);
    const Vec6 reached = rig.postureOf(firstJoints(rig.io.lastSent().q));
    EXPECT_LE((reached.tail<3>() - last.tail<3>()).norm(), 0.003);
}

TEST(MoveCKeyboard, OnlyTwoRowsOfSixAreTaken) {
    ArmStateRig rig;
    rig.placeArm(awayPose());
    const Vec6 mid = shifted(rig, Vec3(0.01, 0.01, 0)), end = shifted(rig, Vec3(0.02, 0, 0));
    rig.panel->type({});
    rig.panel->type({toRow(mid), toRow(end), toRow(end)});
    rig.panel->type({toRow(mid), {0, 0, 0, 3, 0, 0}});
    rig.panel->type({toRow(mid), toRow(end)});
    State_MoveC state(&rig.comp);
    testing::internal::CaptureStdout();
    state.enter();
    const int cycles = runUntilFinished(state, 20000);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GT(cycles, 0);
    EXPECT_EQ(count(out, "Type in the middle and end posture of arm: \n"), 4u);
    EXPECT_EQ(count(out, "[ERROR] Please input as required\n"), 2u);
    EXPECT_EQ(count(out, "The end postures do not in work space, please reenter!\n"), 1u);
    EXPECT_EQ(count(out, "The middle postures do not in work space"), 0u);
    EXPECT_EQ(rig.panel->hints().front(), "roll pitch yaw x y z\nroll pitch yaw x y z");
    EXPECT_EQ(count(out, "[State] Reached Goal State: \n"), 1u);
}
