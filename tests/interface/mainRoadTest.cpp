// The main road end to end: a scripted panel, IOUDP against the stand-in
// board, the arm model, the records with their filters and the state machine
// with the passive, joint-space and calibration states. The script jogs joint
// 1 of the stand-in arm, goes back to passive and calibrates; a faulty board's
// NaN replies never become commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ArmDynKineModel.h"
#include "ControllerRecords.h"
#include "CtrlComponents.h"
#include "FiniteStateMachine.h"
#include "IOUDP.h"
#include "LowlevelCmd.h"
#include "LowlevelState.h"
#include "ScriptedPanel.h"
#include "StandinBoard.h"
#include "State_Calibration.h"
#include "State_JointSpace.h"
#include "State_Passive.h"
#include "buildSettings.h"
#include "udpPeer.h"
#include "waitFor.h"

using namespace std::chrono_literals;

namespace {

constexpr double kPeriod = 0.002;

// Every float of every command datagram the board received is finite.
bool commandsAllFinite(const w6standin::StandinBoard &board, size_t &commands) {
    commands = 0;
    for (const auto &d : board.log()) {
        if (!d.fromController || d.bytes.size() < 20) {
            continue;
        }
        ++commands;
        for (size_t off = 0; off + 4 <= d.bytes.size(); off += 4) {
            float v;
            std::memcpy(&v, d.bytes.data() + off, 4);
            if (!std::isfinite(v)) {
                return false;
            }
        }
    }
    return true;
}

using Clock = std::chrono::steady_clock;

// The commanded position of `joint` in the command datagrams received since
// `from`, oldest first.
std::vector<float> commandedQ(const w6standin::StandinBoard &board, Clock::time_point from,
                              size_t joint) {
    std::vector<float> q;
    for (const auto &d : board.log()) {
        if (!d.fromController || d.when < from || d.bytes.size() < 20 * (joint + 1)) {
            continue;
        }
        float v;
        std::memcpy(&v, d.bytes.data() + 20 * joint + 8, 4);
        q.push_back(v);
    }
    return q;
}

// The largest change of the commanded position of `joint` from one command to the next.
double largestCommandStep(const w6standin::StandinBoard &board, Clock::time_point from,
                          size_t joint) {
    const std::vector<float> q = commandedQ(board, from, joint);
    double largest = 0.0;
    for (size_t k = 1; k < q.size(); ++k) {
        largest = std::max(largest, std::fabs(static_cast<double>(q[k]) - q[k - 1]));
    }
    return largest;
}

// The last `count` commands all gave joint 1 the same position.
bool commandsStandStill(const w6standin::StandinBoard &board, size_t count) {
    const std::vector<float> q = commandedQ(board, Clock::time_point(), 0);
    if (q.size() < count) {
        return false;
    }
    return std::all_of(q.end() - static_cast<long>(count), q.end(),
                       [&](float v) { return v == q.back(); });
}

}  // namespace

TEST(MainRoad, JogAJointOfTheStandinArmAndCalibrateIt) {
    const uint16_t ownPort = freeUdpPort();
    // The calibration pose is read back while passive: a weightless arm, so
    // that the limp arm stays there.
    w6standin::BoardOptions boardOptions = w6standin::boardOnFreePort(ownPort);
    boardOptions.gravity = false;
    w6standin::StandinBoard board(boardOptions);
    ASSERT_TRUE(board.start());
    board.setJointPositions({0.2, -0.1, 0.3, 0.0, 0.0, 0.0, 0.0});

    // Key bindings as a host gives them: states on digits, one value per axis.
    StateAction toPassive("1", ArmFSMStateName::STATE_PASSIVE, KeyPress::KEY_PRESS);
    StateAction toJointSpace("2", ArmFSMStateName::STATE_JOINT_SPACE, KeyPress::KEY_PRESS);
    StateAction toCalibration("c", ArmFSMStateName::STATE_CALIBRATION, KeyPress::KEY_PRESS);
    const char *up[7] = {"q", "w", "e", "r", "t", "y", "o"};
    const char *down[7] = {"a", "s", "d", "f", "g", "h", "l"};
    std::vector<std::unique_ptr<ValueAction>> values;
    std::vector<KeyAction *> events{&toPassive, &toJointSpace, &toCalibration};
    for (int i = 0; i < 7; ++i) {
        values.push_back(std::make_unique<ValueAction>(up[i], down[i], 1.0, 0.0));
        events.push_back(values.back().get());
    }

    testing::internal::CaptureStdout();
    auto *panel = new ScriptedPanel(events, EmptyAction(ArmFSMStateName::STATE_NONE), 1, kPeriod);
    panel->startReading();
    auto io = std::make_unique<IOUDP>(panel, "127.0.0.1", board.port(), ownPort);  // owns the panel

    W6DynKineModel model(Vec3(0.0872, 0.0, 0.0), 0.0, Vec3::Zero(), Mat3::Zero());
    ControllerRecords records(io.get(), &model, kPeriod);
    LowlevelCmd &cmd = records.cmd;
    LowlevelState &state = records.state;
    CtrlComponents &comp = records.comp;

    State_Passive passive(&comp);
    State_JointSpace jointSpace(&comp);
    State_Calibration calibration(&comp);
    auto fsm = std::make_unique<FiniteStateMachine>(
        std::vector<BaseState *>{&passive, &jointSpace, &calibration}, panel, 0, kPeriod);

    // Passive: the board sees limp joints (kp 0, kd 3) and the arm stays put.
    ASSERT_TRUE(waitFor([&] { return board.commands() > 20; }, 2000ms));
    EXPECT_EQ(board.lastCommandJoints(), 7u);
    EXPECT_FLOAT_EQ(board.lastCommand()[0].kp, 0.0f);
    EXPECT_FLOAT_EQ(board.lastCommand()[0].kd, 3.0f);
    EXPECT_NEAR(board.joints()[0].q, 0.2, 1e-3);

    // A faulty board: NaN positions while passive copies the state into the
    // command, then a NaN and an impossible position once joint space holds.
    const float nan = std::nanf("");
    board.corruptStateReplies(12, nan, 5);
    size_t commandsNow = board.commands();
    ASSERT_TRUE(waitFor([&] { return board.commands() > commandsNow + 10; }, 2000ms));

    // Joint space, then hold the key of joint 1 for 150 readings (0.3 s or more).
    panel->hold("2", 1);
    ASSERT_TRUE(waitFor([&] { return board.lastCommand()[0].kp > 0.0f; }, 2000ms));
    board.corruptStateReplies(12, nan, 5);
    commandsNow = board.commands();
    ASSERT_TRUE(waitFor([&] { return board.commands() > commandsNow + 10; }, 2000ms));
    board.corruptStateReplies(16 + 12, 1e30f, 5);
    commandsNow = board.commands();
    ASSERT_TRUE(waitFor([&] { return board.commands() > commandsNow + 10; }, 2000ms));
    const double startQ0 = board.joints()[0].q;
    const double startQ1 = board.joints()[1].q;
    EXPECT_NEAR(startQ0, 0.2, 1e-2);  // joint space starts where the arm is
    // Hold the key of joint 1 until the arm has gone 0.1 rad, then release it
    // and wait until the commands stand still.
    const Clock::time_point jogFrom = Clock::now();
    panel->holdKey("q");
    ASSERT_TRUE(waitFor([&] { return board.joints()[0].q - startQ0 > 0.1; }, 10000ms));
    panel->holdKey("");
    // (The log is copied under the board's lock: read it every 10 ms, not every 1 ms.)
    ASSERT_TRUE(waitFor(
        [&] {
            std::this_thread::sleep_for(10ms);
            return commandsStandStill(board, 20);
        },
        5000ms));
    const double movedQ0 = board.joints()[0].q;
    EXPECT_GT(movedQ0 - startQ0, 0.1);
    EXPECT_NEAR(board.joints()[1].q, startQ1, 0.02);  // the other joints hold
    // The jog rate per control cycle, however the cycles were spread in time:
    // each command moves joint 1 by at most one step, and a held key by a full one.
    const double step = buildSettings::jointJogRate * kPeriod;
    const double largest = largestCommandStep(board, jogFrom, 0);
    EXPECT_LE(largest, step * 1.001);
    EXPECT_GE(largest, step * 0.999);
    EXPECT_LE(largestCommandStep(board, jogFrom, 1), 1e-6);

    // Back to passive, then calibrate: the pose of the moment becomes zero.
    panel->hold("1", 1);
    panel->hold("", 5);
    ASSERT_TRUE(waitFor([&] { return board.lastCommand()[0].kp == 0.0f; }, 2000ms));
    panel->hold("c", 1);
    panel->hold("", 5);
    ASSERT_TRUE(waitFor([&] { return board.calibrations() == 1; }, 3000ms));
    const size_t commandsAtCalibration = board.commands();
    ASSERT_TRUE(waitFor([&] { return board.commands() > commandsAtCalibration + 50; }, 5000ms));
    EXPECT_FLOAT_EQ(board.lastCommand()[0].kd, 3.0f);  // passive again

    fsm.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[STATE] The arm has brantel gripper"), std::string::npos) << out;
    EXPECT_NE(out.find("FSM start from passive"), std::string::npos) << out;
    EXPECT_NE(out.find("Switched from passive to joint space control"), std::string::npos) << out;
    EXPECT_NE(out.find("Switched from joint space control to passive"), std::string::npos) << out;
    EXPECT_NE(out.find("Switched from passive to arm calibration"), std::string::npos) << out;
    EXPECT_NE(out.find("[STATE] The arm has been calibrated"), std::string::npos) << out;
    EXPECT_NE(out.find("Switched from arm calibration to passive"), std::string::npos) << out;
    EXPECT_NE(
        out.find("[WARNING] IOUDP::sendRecv, a state reply with a non-finite or impossible value"),
        std::string::npos)
        << out;
    size_t commands = 0;
    EXPECT_TRUE(commandsAllFinite(board, commands)) << "a non-finite value reached the board";
    EXPECT_GT(commands, 200u);

    // The state machine has stopped: the records are the test's to read.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(state.q[i], 0.0, 1e-3) << "joint " << i + 1 << " after calibration";
        EXPECT_NEAR(cmd.q[i], state.q[i], 1e-3) << "passive follows the arm";
    }
    EXPECT_NEAR(state.qFiltered[0], 0.0, 1e-2);
    io.reset();
    board.stop();
}
