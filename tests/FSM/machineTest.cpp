// The states inside the real state machine, on its own thread: calibration's
// cycles without an exchange, and keys typed on a terminal going through a
// keyboard panel and the machine into the commands that reach the arm.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FiniteStateMachine.h"
#include "Keyboard.h"
#include "ScriptedPanel.h"
#include "State_Calibration.h"
#include "State_JointSpace.h"
#include "State_Passive.h"
#include "buildSettings.h"
#include "ptyStdin.h"
#include "stateRig.h"
#include "waitFor.h"

namespace {

using namespace std::chrono_literals;

// One log of what the machine did to the states and what the link saw.
class EventLog {
public:
    void add(const std::string &e) {
        std::lock_guard<std::mutex> lock(_mutex);
        _events.push_back(e);
    }
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _events;
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _events;
};

// Forwards to an arm state and logs each call, under the state's own number
// and name, so the machine treats it as that state.
class LoggedState : public BaseState {
public:
    LoggedState(BaseState *inner, EventLog *log)
        : BaseState(inner->stateEnum(), inner->stateText()), _inner(inner), _log(log) {}
    void enter() override {
        _log->add("enter " + _stateText);
        _inner->enter();
    }
    void run() override {
        _log->add("run " + _stateText);
        _inner->run();
    }
    void exit() override {
        _log->add("exit " + _stateText);
        _inner->exit();
    }
    ArmFSMStateName checkChange(int cmd) override {
        _log->add("check " + _stateText);
        return _inner->checkChange(cmd);
    }

private:
    BaseState *_inner;
    EventLog *_log;
};

// Index of the first entry equal to e at or after from; npos when none.
size_t find(const std::vector<std::string> &v, const std::string &e, size_t from = 0) {
    for (size_t i = from; i < v.size(); ++i) {
        if (v[i] == e) return i;
    }
    return std::string::npos;
}

TEST(StatesInMachineTest, CalibrationFromPassiveRunsTwoCyclesWithoutAnExchange) {
    StateRig rig(nullptr);  // the panel goes to the link below
    StateAction calibrate("c", ArmFSMStateName::STATE_CALIBRATION, KeyPress::KEY_PRESS);
    auto *panel = new ScriptedPanel({&calibrate}, EmptyAction(0), 1, 0.002);
    panel->startReading();
    RecordingIO io(panel);  // owns the panel
    rig.comp.ioInterface = &io;
    rig.state.q = {0.1, 1.0, -1.0, 0.2, 0.3, 0.4, -0.2};
    io.setFollowCommand(true);

    EventLog log;
    io.setEventHook([&log](const std::string &e) { log.add(e); });
    State_Passive passive(&rig.comp);
    State_Calibration calibration(&rig.comp);
    LoggedState loggedPassive(&passive, &log);
    LoggedState loggedCalibration(&calibration, &log);

    testing::internal::CaptureStdout();
    auto fsm = std::make_unique<FiniteStateMachine>(
        std::vector<BaseState *>{&loggedPassive, &loggedCalibration}, panel, 0, 0.002);
    ASSERT_TRUE(io.waitForExchanges(5));
    panel->hold("c", 1);
    const bool back = waitFor([&] {
        const auto e = log.events();
        const size_t calib = find(e, "enter arm calibration");
        return calib != std::string::npos && find(e, "sendRecv", calib) != std::string::npos;
    });
    fsm.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(back);

    EXPECT_NE(out.find("FSM start from passive\n"), std::string::npos);
    EXPECT_NE(out.find("Switched from passive to arm calibration\n"), std::string::npos);
    EXPECT_NE(out.find("Switched from arm calibration to passive\n"), std::string::npos);

    const auto e = log.events();
    const size_t exitPassive = find(e, "exit passive");
    ASSERT_NE(exitPassive, std::string::npos);
    ASSERT_GE(exitPassive, 3u);
    // Passive's last cycle: its run and exchange, then the check that asked for 12.
    EXPECT_EQ(e[exitPassive - 3], "run passive");
    EXPECT_EQ(e[exitPassive - 2], "sendRecv");
    EXPECT_EQ(e[exitPassive - 1], "check passive");
    const std::vector<std::string> expected = {
        "exit passive",         "enter arm calibration",
        "calibration",          "run arm calibration",    // change cycle
        "run arm calibration",  "check arm calibration",  // normal cycle: answers 1
        "exit arm calibration", "enter passive",
        "run passive",          "sendRecv",  // change cycle
    };
    ASSERT_GE(e.size(), exitPassive + expected.size());
    EXPECT_EQ(
        std::vector<std::string>(e.begin() + static_cast<long>(exitPassive),
                                 e.begin() + static_cast<long>(exitPassive + expected.size())),
        expected);
    EXPECT_EQ(io.calibrations(), 1u);
}

// A host's key bindings: '1' passive, '2' joint space; each joint and the
// gripper has an up and a down key, moved at rate 1 while the key repeats.
struct HostBindings {
    StateAction passive{"1", ArmFSMStateName::STATE_PASSIVE, KeyPress::KEY_PRESS};
    StateAction jointSpace{"2", ArmFSMStateName::STATE_JOINT_SPACE, KeyPress::KEY_PRESS};
    ValueAction j1{"q", "a", 1.0, 0.0};
    ValueAction j2{"w", "s", 1.0, 0.0};
    ValueAction j3{"e", "d", 1.0, 0.0};
    ValueAction j4{"r", "f", 1.0, 0.0};
    ValueAction j5{"t", "g", 1.0, 0.0};
    ValueAction j6{"y", "h", 1.0, 0.0};
    ValueAction gripper{"u", "j", 1.0, 0.0};
    std::vector<KeyAction *> list() {
        return {&passive, &jointSpace, &j1, &j2, &j3, &j4, &j5, &j6, &gripper};
    }
};

bool isPassive(const RecordingIO::SentCommand &s) {
    if (s.kp.size() < 6) return false;
    for (size_t i = 0; i < 6; ++i) {
        if (s.kp[i] != 0 || s.kd[i] != 3 || s.dq[i] != 0 || s.tau[i] != 0) return false;
    }
    return true;
}

bool isJointSpace(const RecordingIO::SentCommand &s) {
    if (s.kp.size() < 6) return false;
    for (size_t i = 0; i < 6; ++i) {
        if (s.kp[i] != buildSettings::jointKp[i] || s.kd[i] != buildSettings::jointKd[i])
            return false;
    }
    return true;
}

TEST(StatesInMachineTest, KeysOnATerminalJogOneJointInJointSpaceControl) {
    PtyStdin pty;  // first: standard input comes back after the keyboard is gone
    ASSERT_TRUE(pty.ok());
    HostBindings bindings;
    testing::internal::CaptureStdout();
    auto *keyboard = new Keyboard(bindings.list(), EmptyAction(0), 1, 0.002);
    StateRig rig(keyboard);  // the link owns the keyboard
    const std::vector<double> pose = {0.1, 1.0, -1.0, 0.2, 0.3, 0.4, -0.2};
    rig.state.q = pose;
    RecordingIO::Measured m;
    m.q = pose;
    rig.io.setMeasured(m);
    rig.io.setFollowCommand(true);  // an ideal arm

    State_Passive passive(&rig.comp);
    State_JointSpace jointSpace(&rig.comp);
    auto fsm = std::make_unique<FiniteStateMachine>(std::vector<BaseState *>{&passive, &jointSpace},
                                                    keyboard, 0, 0.002);
    auto lastMatches = [&](bool (*pred)(const RecordingIO::SentCommand &)) {
        return waitFor([&] { return rig.io.exchanges() > 0 && pred(rig.io.lastSent()); });
    };

    const bool startsPassive = lastMatches(isPassive);
    pty.type("2");
    const bool inJointSpace = lastMatches(isJointSpace);
    const RecordingIO::SentCommand beforeJog = rig.io.lastSent();

    // Hold 'e' (joint 3 up) as a terminal repeats it: a byte every 20 ms.
    rig.io.clearRecord();
    for (int i = 0; i < 15; ++i) {
        pty.type("e");
        std::this_thread::sleep_for(20ms);
    }
    // Released: no byte for 80 ms stops the value; the joint comes to rest.
    const bool stopped = waitFor([&] {
        const auto s = rig.io.lastSent();
        return s.dq.size() == 7 && s.dq[2] == 0.0;
    });
    const auto jog = rig.io.sent();
    const size_t atRest = rig.io.exchanges();
    const RecordingIO::SentCommand rest = rig.io.lastSent();
    const bool heldAfterwards = rig.io.waitForExchanges(atRest + 20);
    const RecordingIO::SentCommand later = rig.io.lastSent();

    pty.type("1");
    const bool backToPassive = lastMatches(isPassive);
    fsm.reset();
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_TRUE(startsPassive);
    ASSERT_TRUE(inJointSpace);
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(heldAfterwards);
    EXPECT_TRUE(backToPassive);
    EXPECT_NE(out.find("FSM start from passive\n"), std::string::npos);
    EXPECT_NE(out.find("Switched from passive to joint space control\n"), std::string::npos);
    EXPECT_NE(out.find("joint space q: 0.1 1 -1 0.2 0.3 0.4\n"), std::string::npos);
    EXPECT_NE(out.find("Switched from joint space control to passive\n"), std::string::npos);

    // While the key repeated, joint 3 alone was commanded at 0.3 rad/s.
    size_t moving = 0;
    for (const auto &s : jog) {
        if (s.dq[2] != 0.0) {
            ++moving;
            EXPECT_NEAR(s.dq[2], 0.3, 1e-12);
        }
        for (size_t i : {0u, 1u, 3u, 4u, 5u}) {
            EXPECT_EQ(s.q[i], beforeJog.q[i]);
            EXPECT_EQ(s.dq[i], 0.0);
        }
    }
    EXPECT_GT(moving, 10u);
    EXPECT_GT(rest.q[2], pose[2] + 0.003);
    // At rest it stays where it stopped.
    EXPECT_EQ(later.q[2], rest.q[2]);
    EXPECT_EQ(later.dq[2], 0.0);
}

}  // namespace
