#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ArmReal.h"
#include "ControllerRecords.h"
#include "IOSER.h"
#include "LowlevelState.h"
#include "ScriptedPanel.h"
#include "StandinMotors.h"
#include "countOf.h"
#include "serialDriverShim.h"
#include "stdoutToStderr.h"
#include "tempDir.h"
#include "waitFor.h"

using w6standin::MotorFault;
using w6standin::StandinMotors;
using namespace std::chrono_literals;

namespace {

constexpr double kUnset = -123.0;
constexpr double kJointStep = 6.2832 / 16384.0 / 65.0;  // one rotor count on the joint side

LowlevelState makeState() {
    LowlevelState s;
    for (auto *v : {&s.q, &s.dq, &s.ddq, &s.tau, &s.qFiltered, &s.dqFiltered, &s.tauFiltered})
        v->assign(7, kUnset);
    return s;
}

// The eight motors of the arm on a pty whose path is a link in a folder of
// the test's own, and the link built on it.
class IOSERTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(w6standin::SerialDriverShim::loaded())
            << "run under LD_PRELOAD of the serial-driver shim";
        ASSERT_TRUE(_dir.ok());
        motors = std::make_unique<StandinMotors>(std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7},
                                                 _dir.file("ttyUSB0"));
        for (int id = 0; id < 8; ++id) {
            motors->setRotorPosition(id, 0.3 * id - 1.0);  // the power-on pose
        }
        ASSERT_TRUE(motors->start());
    }
    void TearDown() override {
        io.reset();
        motors->stop();
    }
    std::string connect(CmdPanel *panel = nullptr) {
        testing::internal::CaptureStdout();
        io = std::make_unique<IOSER>(panel, motors->devicePath());
        return testing::internal::GetCapturedStdout();
    }
    std::string exchange(bool expected) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(io->sendRecv(&cmd, &state), expected);
        return testing::internal::GetCapturedStdout();
    }

    TempDir _dir{"ioserTest"};
    std::unique_ptr<StandinMotors> motors;
    std::unique_ptr<IOSER> io;
    // The helper's command and filters; the state is this test's own, every
    // entry unset and no filter, so that a test sees what the link wrote.
    ControllerRecords records{nullptr, nullptr, 0.002};
    LowlevelCmd &cmd = records.cmd;
    LowlevelState state = makeState();
};

TEST_F(IOSERTest, ConstructionCalibratesOnThePowerOnPose) {
    const std::string out = connect();
    EXPECT_EQ(out.rfind("*********open serial************\n", 0), 0u) << out;
    EXPECT_NE(out.find("motor init angle: \n"), std::string::npos);
    EXPECT_EQ(motors->replyCount(), 16u);  // every motor answered twice
    for (int m = 0; m < 8; ++m) {
        EXPECT_NEAR(io->arm()->motorQBias()[m], 0.3 * m - 1.0, 6.2832 / 16384.0);
    }
    // With zero stiffness the rotors stay: every joint reads its calibration angle.
    EXPECT_EQ(exchange(true), "");
    const std::vector<double> cali = {0, 0, 0, w6Real::JOINT4_CALIBRATION_ANGLE, 0, 0, 0};
    for (size_t j = 0; j < 7; ++j) {
        EXPECT_DOUBLE_EQ(state.q[j], cali[j]) << j;
        EXPECT_EQ(state.qFiltered[j], state.q[j]);  // no filter: a plain copy
    }
}

TEST_F(IOSERTest, JointsFollowTheirCommandThroughTheMotors) {
    connect();
    // Rotor stiffness 1 (kp / 65²) moves a rotor onto its command in one exchange.
    cmd.kp.assign(7, 65.0 * 65.0);
    cmd.kp[1] *= 2.0;  // joint 2's motors take half each
    cmd.q = {0.05, -0.1, 0.2, 0.3, -0.4, 0.5, 0.01};
    cmd.tau = {0, 2.0, 0, 0, 0, 0, 0};
    EXPECT_EQ(exchange(true), "");
    EXPECT_EQ(exchange(true), "");
    for (size_t j = 0; j < 7; ++j) {
        EXPECT_NEAR(state.q[j], cmd.q[j], 2 * kJointStep) << j;
    }
    // Joint 2's two motors turn opposite ways and share its torque.
    const auto sent = motors->commands();
    const auto &m1 = sent[sent.size() - 7];
    const auto &m2 = sent[sent.size() - 6];
    EXPECT_EQ(m1.id, 1);
    EXPECT_EQ(m2.id, 2);
    EXPECT_EQ(m1.T, static_cast<int16_t>(-1.0 / 65.0 * 256.0));
    EXPECT_EQ(m2.T, static_cast<int16_t>(1.0 / 65.0 * 256.0));
    EXPECT_EQ(m1.K_P, 2048);
    EXPECT_EQ(m2.K_P, 2048);
    EXPECT_NEAR(state.tau[1], 2.0, 65.0 * 2 / 256.0);
}

TEST_F(IOSERTest, GoodCycleFiltersTheStateAndCopiesTheUserValues) {
    std::vector<std::unique_ptr<ValueAction>> keep;
    std::vector<KeyAction *> seven;
    for (char up = 'a'; up < 'a' + 7; ++up) {
        keep.push_back(std::make_unique<ValueAction>(std::string(1, up),
                                                     std::string(1, up - 'a' + 'A'), 1.0, 0.0));
        seven.push_back(keep.back().get());
    }
    auto *panel = new ScriptedPanel(seven, EmptyAction(1), 1, 0.002);
    connect(panel);  // the link owns the panel from here on
    LPFilter qf(0.002, 20.0, 7), dqf(0.002, 20.0, 7), tf(0.002, 20.0, 7);
    state.qFilter = &qf;
    state.dqFilter = &dqf;
    state.tauFilter = &tf;
    const double w = qf.weight();

    struct Channel {
        std::vector<double> LowlevelState::*raw, LowlevelState::*filtered;
        std::vector<double> expected;
    };
    Channel channels[] = {{&LowlevelState::q, &LowlevelState::qFiltered, {}},
                          {&LowlevelState::dq, &LowlevelState::dqFiltered, {}},
                          {&LowlevelState::tau, &LowlevelState::tauFiltered, {}}};
    for (int k = 0; k < 4; ++k) {
        if (k == 1) {
            // After one cycle at the power-on pose the joints step to their targets.
            cmd.kp.assign(7, 65.0 * 65.0);
            cmd.kd.assign(7, 1.0);
            cmd.q = {0.05, -0.1, 0.2, 0.3, -0.4, 0.5, 0.01};
        }
        exchange(true);
        for (Channel &c : channels) {
            const std::vector<double> &raw = state.*c.raw;
            if (k == 0) c.expected = raw;
            for (size_t i = 0; i < 7; ++i) {
                if (k > 0) c.expected[i] = (1 - w) * c.expected[i] + w * raw[i];
                EXPECT_NEAR((state.*c.filtered)[i], c.expected[i], 1e-12) << k << " " << i;
            }
        }
    }
    EXPECT_LT(state.qFiltered[2], state.q[2]);  // a rising joint: its filtered copy lags

    // One axis key, then the gripper key, held: each rate reaches its user value.
    struct Held {
        const char *key;
        size_t value;  // 0-5 the axis values, 6 the gripper value
    };
    for (const Held &h : {Held{"b", 1}, Held{"g", 6}}) {
        panel->feed(h.key);
        panel->feed(h.key);  // a repeat moves the value
        panel->integrate();
        EXPECT_EQ(exchange(true), "");
        for (size_t v = 0; v < 6; ++v) {
            EXPECT_DOUBLE_EQ(state.userValue.axisValues[static_cast<Eigen::Index>(v)],
                             v == h.value ? 1.0 : 0.0)
                << h.key << " " << v;
        }
        EXPECT_DOUBLE_EQ(state.userValue.gripperValue, h.value == 6 ? 1.0 : 0.0) << h.key;
    }
    io.reset();  // before the bindings the panel points to
}

TEST_F(IOSERTest, ConstructionWaitsForASilentMotor) {
    motors->setFault(7, MotorFault::Silent);
    std::thread release([&] {
        std::this_thread::sleep_for(60ms);
        motors->setFault(7, MotorFault::None);
    });
    const std::string out = connect();
    release.join();
    const std::string wait =
        "[WAIT] ArmReal::armCalibration(), Waiting for connection to all motors\n";
    EXPECT_GE(countOf(out, wait), 1u) << out;
    EXPECT_LT(out.find("[WARNING] motor id=7 does not reply"), out.find(wait));
    EXPECT_LT(out.find(wait), out.find("motor init angle: "));
    EXPECT_NEAR(io->arm()->motorQBias()[7], 0.3 * 7 - 1.0, 1e-3);
}

TEST_F(IOSERTest, FailedCycleLeavesTheStateRecordAsItWas) {
    connect();
    state.qFilter = &records.qFilter;
    exchange(true);
    const LowlevelState before = state;
    state.userValue.gripperValue = 0.25;

    motors->setFault(4, MotorFault::Silent);
    cmd.kp.assign(7, 65.0 * 65.0);
    cmd.q.assign(7, 0.2);
    const std::string out = exchange(false);
    EXPECT_NE(out.find("[WARNING] motor id=4 does not reply\n"), std::string::npos);
    for (auto member :
         {&LowlevelState::q, &LowlevelState::dq, &LowlevelState::ddq, &LowlevelState::tau,
          &LowlevelState::qFiltered, &LowlevelState::dqFiltered, &LowlevelState::tauFiltered}) {
        EXPECT_EQ(state.*member, before.*member);
    }
    EXPECT_EQ(state.userValue.gripperValue, 0.25);
    // Later cycles of the same silence say nothing more.
    EXPECT_EQ(exchange(false), "");
    motors->setFault(4, MotorFault::None);
    exchange(true);
    EXPECT_NEAR(state.q[0], 0.2, 2 * kJointStep);
}

TEST_F(IOSERTest, BadCrcPrintsBothWarnings) {
    connect();
    motors->setFault(2, MotorFault::BadCrc);
    // Each thread has a stretch of the CRC warning of its own: a fresh one
    // starts outside it, whatever the tests before this one printed.
    std::string out;
    std::thread([&] { out = exchange(false); }).join();
    // The transport's decode prints it; the motor's second decode of the same
    // record falls into the same stretch and is only counted.
    EXPECT_EQ(countOf(out, "[WARNING] Receive data CRC error\n"), 1u) << out;
    EXPECT_NE(out.find("[WARNING] motor id=2 failed on CRC, data broken\n"), std::string::npos);
    EXPECT_NE(out.find("[WARNING] motor id=2 does not reply\n"), std::string::npos);
}

TEST_F(IOSERTest, UnpluggedDeviceFailsCyclesUntilItComesBack) {
    connect();
    exchange(true);
    const std::vector<double> q = state.q;
    motors->unplug();
    const std::string first = exchange(false);
    EXPECT_EQ(
        countOf(first, "[WARNING] SerialPort::sendRecv, the serial device failed: IO Exception"),
        1u)
        << first;
    EXPECT_NE(first.find("::tcgetattr"), std::string::npos) << first;
    std::string later;
    for (int i = 0; i < 5; ++i) later += exchange(false);
    EXPECT_EQ(later, "");
    EXPECT_EQ(state.q, q);

    ASSERT_TRUE(motors->plugBack());
    const std::string back = exchange(true);
    EXPECT_NE(back.find("*********open serial************\n"), std::string::npos) << back;
    EXPECT_NE(back.find("more since the last report"), std::string::npos) << back;
    EXPECT_TRUE(waitFor([&] { return io->sendRecv(&cmd, &state); }, 1000ms));
}

TEST_F(IOSERTest, WrongCommandSizeEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    connect();
    cmd.q.assign(6, 0.0);
    EXPECT_EXIT(
        {
            stdoutToStderr();
            io->sendRecv(&cmd, &state);
        },
        testing::ExitedWithCode(255), "\\[ERROR\\] The size of jointQ is error, which is 6\n");
}

}  // namespace
