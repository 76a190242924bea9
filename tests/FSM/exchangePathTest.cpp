// The one exchange path of the arm states: a stiff joint's position command
// moves at most one cycle's reach (1.5 x its speed limit x the period) from
// the command sent before it, whichever state sends it; and a trajectory's
// time runs with its commands, so that a late cycle never makes it jump.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ControllerRecords.h"
#include "FSMState.h"
#include "LowlevelCmd.h"
#include "State_BackToStart.h"
#include "State_Cartesian.h"
#include "State_JointSpace.h"
#include "State_Trajectory.h"
#include "Trajectory.h"
#include "clockStepShim.h"
#include "labelRig.h"
#include "stateRig.h"
#include "wallClock.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr double kStep = 0.01;  // rad per cycle, every joint, in the record cases

LowlevelCmd sizedCmd() { return ControllerRecords(nullptr, nullptr, 0.002).cmd; }

void command(LowlevelCmd &cmd, double q, double kp) {
    for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        cmd.q[i] = q;
        cmd.dq[i] = 0.25;
        cmd.tau[i] = 1.5;
        cmd.kp[i] = kp;
        cmd.kd[i] = 2.0;
    }
}

TEST(StepLimitTest, TheFirstCommandGoesOutAsItIs) {
    LowlevelCmd cmd = sizedCmd();
    command(cmd, 1.0, 80.0);
    EXPECT_TRUE(cmd.limitStep(Vec6::Constant(kStep), std::vector<double>(7, 0.0)).none());
    EXPECT_EQ(cmd.q[0], 1.0);
}

struct StepCase {
    const char *name;
    double lastQ, lastKp;  // the command sent before
    double measuredQ;
    double nextQ, nextKp;
    double sentQ;  // what goes out
};

class StepLimitCases : public testing::TestWithParam<StepCase> {};

TEST_P(StepLimitCases, KeepsAStiffJointWithinOneCycleOfItsReference) {
    const StepCase &c = GetParam();
    LowlevelCmd cmd = sizedCmd();
    const std::vector<double> measured(7, c.measuredQ);
    command(cmd, c.lastQ, c.lastKp);
    cmd.limitStep(Vec6::Constant(kStep), measured);
    command(cmd, c.nextQ, c.nextKp);
    const auto limited = cmd.limitStep(Vec6::Constant(kStep), measured);
    for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(cmd.q[i], c.sentQ, 1e-15);
        EXPECT_EQ(limited[i], c.sentQ != c.nextQ);
        // Only the position is limited.
        EXPECT_EQ(cmd.dq[i], 0.25);
        EXPECT_EQ(cmd.tau[i], 1.5);
        EXPECT_EQ(cmd.kp[i], c.nextKp);
        EXPECT_EQ(cmd.kd[i], 2.0);
    }
    EXPECT_EQ(cmd.q[ARM_GRIPPER_INDEX], 0.0);  // the gripper is torque-driven
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepLimitCases,
    testing::Values(
        StepCase{"StiffAfterStiffUp", 0.2, 80.0, 0.9, 0.7, 80.0, 0.2 + kStep},
        StepCase{"StiffAfterStiffDown", 0.2, 80.0, 0.9, -0.7, 80.0, 0.2 - kStep},
        StepCase{"StiffWithinReach", 0.2, 80.0, 0.9, 0.2 + 0.5 * kStep, 80.0, 0.2 + 0.5 * kStep},
        // After a limp command the arm is where it was measured, not where it was told.
        StepCase{"StiffAfterLimpStartsAtTheMeasured", 0.2, 0.0, 0.9, 0.2, 80.0, 0.9 - kStep},
        StepCase{"LimpIsNotLimited", 0.2, 80.0, 0.9, 0.7, 0.0, 0.7}),
    [](const testing::TestParamInfo<StepCase> &info) { return std::string(info.param.name); });

// A state run by the test, one cycle at a time.
struct StateCase {
    const char *name;
    std::function<std::unique_ptr<FSMState>(CtrlComponents *)> make;
};

const Vec6 kSent = vec6(0.1, 1.0, -1.0, 0.1, 0.1, 0.1);
const Vec6 kElsewhere = vec6(0.5, 0.6, -0.6, 0.5, -0.3, 0.5);

class EveryStateExchangesThroughThePath : public testing::TestWithParam<StateCase> {};

// The last command sent holds the arm at kSent with full gains; the command
// record then says kElsewhere (as a state that left a jump behind would). The
// next state's first command goes no further than one cycle from kSent.
TEST_P(EveryStateExchangesThroughThePath, ItsFirstCommandStaysWithinOneCycleOfTheLastSent) {
    LabelRig r;
    r.savePosture("startFlat", vec6(0.0, 0.2, -0.2, 0.0, 0.0, 0.0));
    for (const char *label : {"001", "002", "003"}) r.savePosture(label, kSent);
    r.rig.io.setFollowCommand(true);
    CaptureStdout();
    State_JointSpace holder(&r.rig.comp);
    r.commandQ(kSent);
    holder.enter();
    r.cycle(holder);
    std::unique_ptr<FSMState> state = GetParam().make(&r.rig.comp);
    r.commandQ(kElsewhere);
    state->enter();
    r.cycle(*state);
    GetCapturedStdout();

    const auto &sent = r.rig.io.lastSent();
    for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        SCOPED_TRACE(i);
        const double reach =
            FSMState::kStepSpeedMargin * r.rig.model._jointSpeedMax[i] * r.rig.comp.controlPeriod;
        ASSERT_GT(sent.kp[i], 0.0);
        EXPECT_LE(std::fabs(sent.q[i] - kSent[static_cast<Eigen::Index>(i)]), reach + 1e-12);
        EXPECT_TRUE(std::isfinite(sent.q[i]));
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, EveryStateExchangesThroughThePath,
    testing::Values(
        StateCase{"JointSpace",
                  [](CtrlComponents *c) { return std::make_unique<State_JointSpace>(c); }},
        StateCase{"Cartesian",
                  [](CtrlComponents *c) { return std::make_unique<State_Cartesian>(c); }},
        StateCase{"BackToStart",
                  [](CtrlComponents *c) { return std::make_unique<State_BackToStart>(c); }},
        StateCase{"Trajectory",
                  [](CtrlComponents *c) {
                      return std::make_unique<State_Trajectory>(
                          c, ArmFSMStateName::STATE_TRAJECTORY, "trajectory");
                  }}),
    [](const testing::TestParamInfo<StateCase> &info) { return std::string(info.param.name); });

// Without a test clock a trajectory's time is that of its commands: a stalled
// cycle (or a step of the wall clock) between two commands moves it one
// control period, never more.
TEST(TrajectoryTimeTest, AStalledCycleMovesTheTrajectoryOnePeriodOnly) {
    const ClockFunction savedClock = trajectoryClock;
    trajectoryClock = nullptr;
    StateRig rig;
    JointSpaceTraj traj(&rig.comp);
    const Vec6 start = vec6(0.0, 0.5, -0.5, 0.0, 0.0, 0.0);
    const Vec6 end = vec6(0.6, 1.0, -1.0, 0.3, 0.3, 0.3);
    traj.setJointTraj(start, end, 1.0);
    const double period = rig.comp.controlPeriod;
    const int endCall = static_cast<int>(std::floor(traj._pathTime / period)) + 1;

    Vec6 q, qd, previous = start;
    double largestStep = 0.0;  // relative to one period at the joint's speed limit
    int call = 0;
    bool ended = false;
    for (; call < 10 * endCall && !ended; ++call) {
        if (call == endCall / 3 || call == endCall / 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a stalled cycle
        }
        ended = traj.getJointCmd(q, qd);
        for (int i = 0; i < 6; ++i) {
            largestStep = std::max(largestStep, std::fabs(q[i] - previous[i]) /
                                                    (rig.model._jointSpeedMax[i] * period));
        }
        previous = q;
    }
    trajectoryClock = savedClock;
    EXPECT_LE(largestStep, 1.0 + 1e-9);
    // The duration is kept: true from the first command past the path time.
    EXPECT_EQ(call - 1, endCall);
    EXPECT_TRUE(q.isApprox(end, 1e-12));
}

// Steps of the wall clock, forward and back, in the middle of a trajectory
// change none of its commands: they equal those of a twin run without steps.
TEST(TrajectoryTimeTest, AWallClockStepChangesNothing) {
    const StepWallClock step = shimStep();
    if (step == nullptr) {
        ASSERT_EQ(rerunUnderShim(), 0) << "the run under the clock-step shim failed";
        return;
    }
    const ClockFunction savedClock = trajectoryClock;
    trajectoryClock = nullptr;
    StateRig rig;
    JointSpaceTraj stepped(&rig.comp), twin(&rig.comp);
    const Vec6 start = vec6(0.0, 0.5, -0.5, 0.0, 0.0, 0.0);
    const Vec6 end = vec6(0.6, 1.0, -1.0, 0.3, 0.3, 0.3);
    stepped.setJointTraj(start, end, 1.0);
    twin.setJointTraj(start, end, 1.0);
    const int calls = static_cast<int>(stepped._pathTime / rig.comp.controlPeriod) + 2;
    Vec6 q, qd, twinQ, twinQd;
    for (int call = 0; call < calls; ++call) {
        if (call == calls / 3) step(1'000'000'000LL);
        if (call == 2 * calls / 3) step(-1'000'000'000LL);
        const bool ended = stepped.getJointCmd(q, qd);
        EXPECT_EQ(ended, twin.getJointCmd(twinQ, twinQd)) << call;
        ASSERT_EQ(q, twinQ) << call;
        ASSERT_EQ(qd, twinQd) << call;
    }
    trajectoryClock = savedClock;
}

}  // namespace
