/*
 * Runs a chain of motors on a serial bus against simulated ones that log the commands they get and
 * can be told to fail. setMotorCmd stores a command, run performs one exchange with the motors,
 * and getMotorState returns what the last complete exchange brought back. A test therefore has to
 * call run between setting a command and looking for its effect. The last test checks that wrong
 * vector sizes end the process with a message.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MotorSerialChain.h"
#include "StandinMotors.h"
#include "serialDriverShim.h"
#include "stdoutToStderr.h"
#include "waitFor.h"

using w6standin::MotorFault;
using w6standin::SerialDriverShim;
using w6standin::StandinMotors;

namespace {

// About 0.00038 rad. Positions are truncated to whole counts on the wire, so they can come back
// off by up to this much.
constexpr double kCount = 6.2832 / 16384.0;  // one rotor count

class MotorSerialChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fatal failures here keep the test body from running, so no chain is opened without the
        // shim or the motors.
        ASSERT_TRUE(SerialDriverShim::loaded()) << "run under LD_PRELOAD of the serial-driver shim";
        ASSERT_TRUE(motors.start());
    }
    std::unique_ptr<MotorSerialChain> build(MotorType type = MOTOR_TYPE_0) {
        testing::internal::CaptureStdout();
        auto chain = std::make_unique<MotorSerialChain>(motors.devicePath(), 3,
                                                        std::vector<int>{4, 5, 6}, type);
        testing::internal::GetCapturedStdout();
        return chain;
    }
    void run(MotorSerialChain &chain) {
        testing::internal::CaptureStdout();
        chain.run();
        testing::internal::GetCapturedStdout();
    }

    // Being a fixture member, this outlives the chains, which are locals of the test bodies and
    // use its device path.
    StandinMotors motors{{4, 5, 6}};
    const std::vector<double> zeros = std::vector<double>(3, 0.0);
};

TEST_F(MotorSerialChainTest, StatesAreZeroBeforeTheFirstGoodExchange) {
    motors.setRotorPosition(5, 1.0);
    auto chain = build();
    // One vector starts with the wrong size and a stray 7.0, the others empty: the call must
    // resize and overwrite whatever it is given.
    std::vector<double> q(1, 7.0), qd, qdd, tau;
    chain->getMotorState(q, qd, qdd, tau);
    EXPECT_EQ(q, zeros);
    EXPECT_EQ(qd, zeros);
    EXPECT_EQ(qdd, zeros);
    EXPECT_EQ(tau, zeros);
    run(*chain);
    chain->getMotorState(q, qd, qdd, tau);
    EXPECT_NEAR(q[1], 1.0, kCount);
    EXPECT_EQ(qdd[1], 105.0);  // raw counts, as the motor reports them
}

TEST_F(MotorSerialChainTest, RotorCommandsGoOutUnscaledByAnyGear) {
    auto chain = build();
    chain->setMotorCmd({0.5, 1.0, -1.5}, {1.0, 0.0, -2.0}, {0.25, 0.0, 0.0}, {1.0, 1.0, 1.0},
                       {0.5, 0.5, 0.5});
    run(*chain);
    run(*chain);
    const auto sent = motors.commands();
    // Two cycles of three commands, so index 3 is motor 4 in the second cycle. Its counts are 1.0
    // * 128 = 128, 0.25 * 256 = 64 and 0.5 * 1024 = 512.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[3].id, 4);
    EXPECT_EQ(sent[3].mode, 10);
    EXPECT_EQ(sent[3].W, 128);
    EXPECT_EQ(sent[3].T, 64);
    EXPECT_EQ(sent[3].K_W, 512);  // type 0: 1024 per unit
    std::vector<double> q, qd, qdd, tau;
    chain->getMotorState(q, qd, qdd, tau);
    EXPECT_NEAR(q[0], 0.5, kCount);
    EXPECT_NEAR(q[2], -1.5, kCount);
    EXPECT_DOUBLE_EQ(qd[2], -2.0);
}

TEST_F(MotorSerialChainTest, TypeOneUsesItsRateAndDampingScale) {
    struct Case {
        MotorType type;
        int divisor;
        int16_t kw;
    };
    for (const Case &c : {Case{MOTOR_TYPE_1, 4, 256}, Case{MOTOR_TYPE_0, 5, 512}}) {
        SCOPED_TRACE(c.type);
        // The log would otherwise still hold the three commands of the previous case. The previous
        // chain is already gone, as it lives inside the loop body.
        motors.clearLog();
        auto chain = build(c.type);
        chain->setMotorCmd(zeros, zeros, zeros, zeros, {0.5, 0.5, 0.5});
        run(*chain);
        EXPECT_EQ(SerialDriverShim::customDivisor(), c.divisor);
        ASSERT_EQ(motors.commandCount(), 3u);
        EXPECT_EQ(motors.commands()[0].K_W, c.kw);
    }
}

TEST_F(MotorSerialChainTest, OneSilentMotorFreezesEveryState) {
    auto chain = build();
    chain->setMotorCmd({0.1, 0.2, 0.3}, zeros, zeros, {1.0, 1.0, 1.0}, zeros);
    run(*chain);
    std::vector<double> before, qd, qdd, tau;
    chain->getMotorState(before, qd, qdd, tau);
    motors.setFault(6, MotorFault::Silent);
    chain->setMotorCmd({0.4, 0.5, 0.6}, zeros, zeros, {1.0, 1.0, 1.0}, zeros);
    run(*chain);
    std::vector<double> after;
    chain->getMotorState(after, qd, qdd, tau);
    EXPECT_EQ(after, before);  // also for the motors that answered
    // Motor 4 did receive and follow the new command; it is the reported state that stays at the
    // old cycle.
    EXPECT_NEAR(motors.rotorPosition(4), 0.4, kCount);
}

TEST_F(MotorSerialChainTest, CommandsAndStatesMeetTheBusThreadSafely) {
    auto chain = build();
    std::atomic<bool> stop{false};
    std::atomic<int> cycles{0};
    testing::internal::CaptureStdout();
    std::thread bus([&] {
        while (!stop) {
            chain->run();
            ++cycles;
        }
    });
    std::vector<double> q, qd, qdd, tau;
    for (int i = 0; i < 200; ++i) {
        const double v = 0.001 * i;
        chain->setMotorCmd({v, v, v}, zeros, zeros, {1.0, 1.0, 1.0}, zeros);
        chain->getMotorState(q, qd, qdd, tau);
        ASSERT_EQ(q.size(), 3u);
    }
    // The cycle running now may have started before the last command; the
    // one after it carries that command.
    const int afterLast = cycles.load() + 2;
    EXPECT_TRUE(waitFor([&] { return cycles.load() >= afterLast; }));
    stop = true;
    // The bus thread must have stopped before the capture ends and the final state is read. The
    // last command was 0.001 * 199 = 0.199.
    bus.join();
    testing::internal::GetCapturedStdout();
    chain->getMotorState(q, qd, qdd, tau);
    EXPECT_NEAR(q[0], 0.199, kCount);
}

TEST(MotorSerialChainDeathTest, SizesAreChecked) {
    // This style starts the test program anew for the child and runs this test up to the death
    // statement, so the child does not inherit a process with running threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            stdoutToStderr();
            MotorSerialChain chain("/dev/null", 2, {1, 2, 3}, MOTOR_TYPE_0);
        },
        testing::ExitedWithCode(255),
        "\\[ERROR\\] MotorSerialChain::MotorSerialChain, the size of motorID is 3 but not 2\\.\n");

    StandinMotors motors({1, 2});
    ASSERT_TRUE(motors.start());
    const std::vector<double> two(2, 0.0), three(3, 0.0);
    struct Case {
        int wrong;
        const char *line;
    };
    const Case cases[] = {
        {0, "the size of q is 3, but not 2\n"},   {1, "the size of qd is 3, but not 2\n"},
        {2, "the size of tau is 3, but not 2\n"}, {3, "the size of kp is 3, but not 2\n"},
        {4, "the size of kd is 3, but not 2\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EXIT(
            {
                stdoutToStderr();
                MotorSerialChain chain(motors.devicePath(), 2, {1, 2}, MOTOR_TYPE_0);
                const auto &v = [&](int k) -> const std::vector<double> & {
                    return k == c.wrong ? three : two;
                };
                chain.setMotorCmd(v(0), v(1), v(2), v(3), v(4));
            },
            testing::ExitedWithCode(255),
            std::string("\\[ERROR\\] MotorSerialChain::setMotorCmd, ") + c.line);
    }
}

}  // namespace
