#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ControllerRecords.h"
#include "IOUDP.h"
#include "LowlevelState.h"
#include "ScriptedPanel.h"
#include "StandinBoard.h"
#include "stdoutToStderr.h"
#include "udpPeer.h"
#include "unreadStdout.h"
#include "waitFor.h"

using w6standin::CalibrationAnswer;
using w6standin::StandinBoard;
using namespace std::chrono_literals;

namespace {

const char *kTimeOut = "[WARNING] UDPPort::recv, unblock version, wait time out\n";
const char *kRefused =
    "[WARNING] IOUDP::sendRecv, a state reply with a non-finite or impossible value, the previous "
    "state is kept";
constexpr double kUnset = -123.0;  // entries the link must not write

struct Joint {
    float tau, dq, ddq, q;
};

// The board's state datagram, decoded independently of the link.
std::vector<Joint> decodeState(const std::vector<uint8_t> &bytes) {
    std::vector<Joint> joints(bytes.size() / 16);
    for (size_t i = 0; i < joints.size(); ++i) {
        std::memcpy(&joints[i], bytes.data() + 16 * i, 16);
    }
    return joints;
}

// Datagrams the board sent (false) or received (true), in order.
std::vector<std::vector<uint8_t>> datagrams(const StandinBoard &board, bool fromController) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto &d : board.log()) {
        if (d.fromController == fromController) {
            out.push_back(d.bytes);
        }
    }
    return out;
}

// The board's replies so far, once there are at least `count` of them.
std::vector<std::vector<uint8_t>> waitSent(const StandinBoard &board, size_t count) {
    const auto end = std::chrono::steady_clock::now() + 2s;
    auto sent = datagrams(board, false);
    while (sent.size() < count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
        sent = datagrams(board, false);
    }
    return sent;
}

LowlevelState makeState() {
    LowlevelState s;
    for (auto *v : {&s.q, &s.dq, &s.ddq, &s.tau, &s.qFiltered, &s.dqFiltered, &s.tauFiltered}) {
        v->assign(7, kUnset);
    }
    return s;
}

// The board on a free port of its own, and the link built against it.
class IOUDPTest : public ::testing::Test {
protected:
    void startBoard(int motors) {
        w6standin::BoardOptions options;
        options.motorCount = motors;
        startBoard(options);
    }
    void startBoard(w6standin::BoardOptions options) {
        // The link's cases read back the positions they set: a weightless arm
        // stays where it is put.
        options.gravity = false;
        options.boardPort = 0;
        options.controllerPort = ownPort;
        board = std::make_unique<StandinBoard>(options);
        ASSERT_TRUE(board->start());
    }
    // Builds the link, returning what it printed.
    std::string connect(CmdPanel *panel = nullptr, const char *address = "127.0.0.1") {
        testing::internal::CaptureStdout();
        io = std::make_unique<IOUDP>(panel, address, board->port(), ownPort);
        return testing::internal::GetCapturedStdout();
    }
    std::string exchange() {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(io->sendRecv(&cmd, &state));
        return testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        io.reset();
        if (board) {
            board->stop();
        }
    }

    uint16_t ownPort = freeUdpPort();
    std::unique_ptr<StandinBoard> board;
    std::unique_ptr<IOUDP> io;
    // The helper's command and filters; the state is this test's own, every
    // entry unset and no filter, so that a test sees what the link wrote.
    ControllerRecords records{nullptr, nullptr, 0.002};
    LowlevelCmd &cmd = records.cmd;
    LowlevelState state = makeState();
};

}  // namespace

TEST_F(IOUDPTest, HandshakeAndDatagramSizesFollowTheMotorCount) {
    struct Case {
        int motors;
        const char *line;
        size_t joints;
    };
    const Case cases[] = {
        {8, "[STATE] The arm has brantel gripper\n", 7},
        {7, "[STATE] The arm does not have brantel gripper\n", 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.motors);
        startBoard(c.motors);
        EXPECT_EQ(connect(), c.line);
        EXPECT_EQ(io->motorNum(), static_cast<size_t>(c.motors));
        EXPECT_EQ(io->jointNum(), c.joints);
        // Two status requests of one byte each, two replies: 2 and count + 2 bytes.
        auto in = datagrams(*board, true);
        auto out = datagrams(*board, false);
        ASSERT_EQ(in.size(), 2u);
        EXPECT_EQ(in[0], std::vector<uint8_t>{0x02});
        EXPECT_EQ(in[1], std::vector<uint8_t>{0x02});
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].size(), 2u);
        EXPECT_EQ(out[1].size(), static_cast<size_t>(c.motors) + 2);

        for (size_t i = 0; i < 7; ++i) {
            cmd.tau[i] = 0.5 + static_cast<double>(i);
            cmd.dq[i] = -0.25 * static_cast<double>(i);
            cmd.q[i] = 0.1 * static_cast<double>(i);
            cmd.kp[i] = 20.0 + static_cast<double>(i);
            cmd.kd[i] = 6000.0;
        }
        board->clearLog();
        EXPECT_EQ(exchange(), "");
        in = datagrams(*board, true);
        out = datagrams(*board, false);
        ASSERT_EQ(in.size(), 1u);
        EXPECT_EQ(in[0].size(), 20 * c.joints);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].size(), 16 * c.joints);

        // The board got the command fields in order tau, dq, q, kp, kd.
        const auto got = board->lastCommand();
        for (size_t i = 0; i < c.joints; ++i) {
            EXPECT_FLOAT_EQ(got[i].tau, static_cast<float>(cmd.tau[i]));
            EXPECT_FLOAT_EQ(got[i].dq, static_cast<float>(cmd.dq[i]));
            EXPECT_FLOAT_EQ(got[i].q, static_cast<float>(cmd.q[i]));
            EXPECT_FLOAT_EQ(got[i].kp, static_cast<float>(cmd.kp[i]));
            EXPECT_FLOAT_EQ(got[i].kd, static_cast<float>(cmd.kd[i]));
        }
        // The state record holds the board's reply, and only for its joints.
        const auto reply = decodeState(out[0]);
        for (size_t i = 0; i < 7; ++i) {
            if (i < c.joints) {
                EXPECT_EQ(state.tau[i], static_cast<double>(reply[i].tau));
                EXPECT_EQ(state.dq[i], static_cast<double>(reply[i].dq));
                EXPECT_EQ(state.ddq[i], static_cast<double>(reply[i].ddq));
                EXPECT_EQ(state.q[i], static_cast<double>(reply[i].q));
            } else {
                EXPECT_EQ(state.q[i], kUnset);
                EXPECT_EQ(state.tau[i], kUnset);
            }
        }
        TearDown();
        state = makeState();
    }
}

TEST_F(IOUDPTest, UnknownMotorCountsDriveNoJoint) {
    // 200 motors do not fit the receive buffer: the list is read as far as it goes.
    for (int motors : {5, 0, 200}) {
        SCOPED_TRACE(motors);
        startBoard(motors);
        const std::string out = connect();
        EXPECT_EQ(
            out.rfind("[ERROR] The arm only has " + std::to_string(motors) + " motors can work\n",
                      0),
            0u)
            << out;
        EXPECT_EQ(io->jointNum(), 0u);
        const size_t commandsBefore = board->commands();
        EXPECT_EQ(exchange(), "");
        EXPECT_EQ(board->commands(), commandsBefore);
        EXPECT_EQ(state.q[0], kUnset);
        EXPECT_EQ(state.qFiltered[0], kUnset);  // copies of the untouched values
        TearDown();
    }
}

TEST_F(IOUDPTest, BoardAddressIsASettingOfTheLink) {
    // A board at another loopback address: the link asks it, and takes its answers.
    w6standin::BoardOptions options;
    options.address = "127.0.0.2";
    startBoard(options);
    EXPECT_EQ(connect(nullptr, "127.0.0.2"), "[STATE] The arm has brantel gripper\n");
    EXPECT_EQ(board->statusRequests(), 2u);
    EXPECT_EQ(exchange(), "");
    EXPECT_EQ(board->commands(), 1u);
    EXPECT_EQ(state.q[0], static_cast<double>(static_cast<float>(board->joints()[0].q)));
}

TEST_F(IOUDPTest, MotorsWithoutCommunicationAreNamed) {
    startBoard(8);
    board->setMotorCommunicates(3, false);
    board->setMotorCommunicates(7, false);
    EXPECT_EQ(connect(),
              "[STATE] The arm has brantel gripper\n"
              "[ERROR] The No.3 joint of arm cannot communicate\n"
              "[ERROR] The No.7 joint of arm cannot communicate\n");
    EXPECT_EQ(io->jointNum(), 7u);
}

TEST_F(IOUDPTest, SilentBoardAtStartUpIsAskedAgain) {
    startBoard(8);
    board->ignoreStatusRequests(2);
    const std::string out = connect();
    // Each attempt times out; the repeat is counted, not printed.
    EXPECT_EQ(out, std::string(kTimeOut) + "[STATE] The arm has brantel gripper\n");
    EXPECT_EQ(board->statusRequests(), 4u);
}

TEST_F(IOUDPTest, StrayDatagramDuringHandshakeIsNotTakenForTheAnswer) {
    startBoard(8);
    board->ignoreStatusRequests(1);
    std::string out;
    std::thread builder([&] { out = connect(); });
    ASSERT_TRUE(board->waitForStatusRequests(1, 2000ms));
    // From the board's port, of another length, with a count that is not the board's.
    board->sendToController({0x55, 0x07, 0x01, 0x01, 0x01});
    builder.join();
    EXPECT_EQ(out,
              "[WARNING] UDPPort::recv, unblock version, received 5 bytes, but not 2 bytes, cut to "
              "2 bytes\n"
              "[STATE] The arm has brantel gripper\n");
    EXPECT_EQ(io->motorNum(), 8u);
    EXPECT_EQ(board->statusRequests(), 3u);
}

TEST_F(IOUDPTest, FirstExchangeWithoutReplyDecodesTheStatusBytes) {
    startBoard(8);
    connect();
    board->dropStateReplies(1);
    EXPECT_EQ(exchange(), kTimeOut);
    // _recvBuf still holds the motor list 20 08 01 01 01 01 01 01 01 01.
    const uint8_t list[8] = {0x20, 0x08, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
    float tau0, dq0;
    std::memcpy(&tau0, list, 4);
    std::memcpy(&dq0, list + 4, 4);
    EXPECT_EQ(state.tau[0], static_cast<double>(tau0));
    EXPECT_EQ(state.dq[0], static_cast<double>(dq0));
}

TEST_F(IOUDPTest, LostReplyRepeatsTheLastStateAndLateReplyIsPassedOver) {
    startBoard(8);
    connect();
    cmd.kp.assign(7, 50.0);
    cmd.kd.assign(7, 5.0);
    cmd.q.assign(7, 1.0);  // every joint moves: each reply differs from the last
    // From a cycle whose reply came in time (on a busy machine one may not).
    ASSERT_TRUE(waitFor([&] { return exchange().empty(); }, 5000ms));
    const std::vector<double> first = state.q;

    // Lost: the previous state again.
    board->dropStateReplies(1);
    EXPECT_EQ(exchange(), kTimeOut);
    EXPECT_EQ(state.q, first);

    // The board falls silent mid-run: every cycle times out on the same state
    // (counted, not printed again), and the link goes on sending.
    board->setSilent(true);
    const size_t commandsBefore = board->commands();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(exchange(), "");
        EXPECT_EQ(state.q, first);
    }
    ASSERT_TRUE(board->waitForCommands(commandsBefore + 3, 1000ms));
    board->setSilent(false);

    // Late: this cycle times out; the next one takes the late reply off the
    // socket before it sends, and decodes its own reply. The reply comes far
    // beyond the link's 10 ms, so that a busy machine cannot make it timely.
    board->clearLog();
    board->setReplyDelayUs(300000);
    EXPECT_EQ(exchange(), "");
    EXPECT_EQ(state.q, first);
    board->setReplyDelayUs(0);
    ASSERT_TRUE(waitFor([&] { return datagrams(*board, false).size() == 1; }, 1000ms));
    EXPECT_EQ(exchange(), "");
    const auto sent = waitSent(*board, 2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(decodeState(sent[0])[0].q, decodeState(sent[1])[0].q);
    EXPECT_EQ(state.q[0], static_cast<double>(decodeState(sent[1])[0].q));
}

// The age of the last reply tells a lost link, which the repeated state
// cannot: it grows while the board is silent (or answers nonsense) and starts
// again with the next sound reply.
TEST_F(IOUDPTest, TheReplyAgeGrowsWhileNoSoundReplyComes) {
    startBoard(8);
    connect();
    exchange();
    EXPECT_LT(io->replyAge(), 0.1);  // the exchange's own reply, a moment ago
    struct Case {
        const char *name;
        std::function<void()> fault;
    };
    const Case cases[] = {
        {"silent", [&] { board->setSilent(true); }},
        {"not finite", [&] { board->corruptStateReplies(12, std::nanf(""), 1000); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exchange();
        const double sound = io->replyAge();
        c.fault();
        ASSERT_TRUE(waitFor(
            [&] {
                exchange();
                return io->replyAge() > sound + 0.02;
            },
            2000ms));
        board->setSilent(false);
        board->corruptStateReplies(12, 0.0f, 0);
        ASSERT_TRUE(waitFor(
            [&] {
                exchange();
                return io->replyAge() < sound + 0.02;
            },
            2000ms));
    }
}

// Lag of the decoded state behind the command just sent, in cycles: every
// command carries its cycle number as joint 0's torque, and the board's joint
// model without gains reports that torque back.
class IOUDPLagTest : public IOUDPTest {
protected:
    void SetUp() override {
        startBoard(8);
        connect();
        cmd.kp.assign(7, 0.0);
        cmd.kd.assign(7, 0.0);
    }
    // Runs `cycles` exchanges at the control period; returns the lag of each.
    std::vector<long> run(int cycles) {
        std::vector<long> lags;
        auto next = std::chrono::steady_clock::now();
        for (int k = 0; k < cycles; ++k, ++_cycle) {
            // Alternating sign: the joint only trembles.
            cmd.tau[0] = (_cycle % 2 == 0 ? 1.0 : -1.0) * kTagStep * static_cast<double>(_cycle);
            io->sendRecv(&cmd, &state);
            lags.push_back(_cycle - std::lround(std::fabs(state.tau[0]) / kTagStep));
            next += 2ms;
            std::this_thread::sleep_until(next);
        }
        return lags;
    }
    static size_t behindMoreThanOne(const std::vector<long> &lags) {
        return static_cast<size_t>(
            std::count_if(lags.begin(), lags.end(), [](long l) { return l > 1; }));
    }

    static constexpr double kTagStep = 0.01;  // N·m per cycle
    long _cycle = 1;
};

TEST_F(IOUDPLagTest, AfterABoardPauseTheLinkCatchesUp) {
    EXPECT_EQ(behindMoreThanOne(run(50)), 0u);
    // 200 ms without reading: the commands queue at the board, which then
    // answers all of them at once.
    board->pauseFor(200ms);
    const auto resumed = std::chrono::steady_clock::now() + 200ms;
    while (std::chrono::steady_clock::now() < resumed + 20ms) {
        run(1);
    }
    // Lag back to one cycle at most (loaded machines aside: a tenth of the
    // cycles may see a late reply); reading one queued reply per cycle kept
    // it at the backlog's length for the rest of the run.
    const auto lags = run(150);
    EXPECT_LE(behindMoreThanOne(lags), lags.size() / 10);
    EXPECT_LE(lags.back(), 1);
}

TEST_F(IOUDPLagTest, DuplicatedRepliesDoNotBuildABacklog) {
    run(20);
    board->setDuplicateReplies(true);
    const auto during = run(250);  // 0.5 s of every reply twice
    board->setDuplicateReplies(false);
    const auto after = run(100);
    EXPECT_LE(behindMoreThanOne(during), during.size() / 10);
    EXPECT_LE(behindMoreThanOne(after), after.size() / 10);
    EXPECT_LE(after.back(), 1);
}

TEST_F(IOUDPTest, ImpossibleStatesAreRefusedAndThePreviousOneKept) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *name;
        size_t field;  // byte within joint 3's state: tau 0, dq 4, ddq 8, q 12
        float value;
        bool refused;
    };
    const Case cases[] = {
        {"NaN position", 12, kNaN, true},
        {"position of 1e30 rad", 12, 1e30f, true},
        {"position past one turn beyond the joint range", 12, -10.5f, true},
        {"position at the bound", 12, 9.99f, false},
        {"NaN speed", 4, kNaN, true},
        {"speed of 1e30 rad/s", 4, -1e30f, true},
        {"speed near the bound", 4, 99.0f, false},
        {"infinite torque", 0, kInf, true},
        {"torque of 1e30 N·m", 0, 1e30f, true},
        {"NaN acceleration", 8, kNaN, true},
        {"large finite acceleration", 8, 1e30f, false},
    };
    startBoard(8);
    connect();
    cmd.kp.assign(7, 50.0);
    cmd.q.assign(7, 1.0);  // the arm moves: a kept state differs from a fresh one
    exchange();
    std::string printed;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LowlevelState before = state;
        board->corruptStateReplies(16 * 3 + c.field, c.value, 3);
        if (!c.refused) {
            printed += exchange();
            float sent;
            std::memcpy(&sent, &datagrams(*board, false).back()[16 * 3 + c.field], 4);
            EXPECT_EQ(sent, c.value);
            const std::vector<double> *fields[] = {&state.tau, &state.dq, &state.ddq, &state.q};
            EXPECT_EQ((*fields[c.field / 4])[3], static_cast<double>(c.value));
            board->corruptStateReplies(0, 0, 0);
            printed += exchange();
            continue;
        }
        // Three such replies in a row: the state as it was, filtered copies included.
        for (int k = 0; k < 3; ++k) {
            printed += exchange();
        }
        for (auto field : {&LowlevelState::q, &LowlevelState::dq, &LowlevelState::ddq,
                           &LowlevelState::tau, &LowlevelState::qFiltered}) {
            EXPECT_EQ(state.*field, before.*field);
        }
        // A good reply again is taken.
        printed += exchange();
        EXPECT_NE(state.q, before.q);
        EXPECT_TRUE(std::isfinite(state.q[3]));
    }
    // Bad and good replies taking turns for well under a second: one line.
    EXPECT_EQ(printed, std::string(kRefused) + "\n");
}

TEST_F(IOUDPTest, StrangerFloodWithAnUnreadOutputDoesNotStopTheCommands) {
    startBoard(8);
    connect();
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    // The link on a control thread of its own, as the state machine runs it.
    auto control = [&] {
        LowlevelCmd c = cmd;
        LowlevelState s = makeState();
        while (!stop.load()) {
            io->sendRecv(&c, &s);
            std::this_thread::sleep_for(2ms);
        }
        done = true;
    };
    UnreadStdout unread;
    ASSERT_TRUE(unread.ok());

    std::thread controller(control);
    UdpPeer stranger(0, "127.0.0.2");
    size_t flooded = 0;
    const size_t commandsBefore = board->commands();
    for (int burst = 0; burst < 100; ++burst) {  // 5 000 datagrams in 0.5 s
        for (int i = 0; i < 50; ++i) {
            flooded += stranger.sendTo(ownPort, std::vector<uint8_t>(112, 0x5A)) ? 1 : 0;
        }
        std::this_thread::sleep_for(5ms);
    }
    const bool flowing = waitFor([&] { return board->commands() >= commandsBefore + 300; }, 3000ms);

    // Unblock a writer that may be stuck on the full pipe, then stop.
    std::string printed;
    stop = true;
    EXPECT_TRUE(waitFor(
        [&] {
            printed = unread.drain();
            return done.load();
        },
        5000ms));
    controller.join();
    printed = unread.drain();

    EXPECT_GE(flooded, 4000u);
    EXPECT_TRUE(flowing) << "commands stopped at " << board->commands() - commandsBefore;
    // The flood was seen and told, in a line or three, not one per datagram.
    EXPECT_NE(printed.find("[WARNING] UDPPort::recv, dropped a datagram from 127.0.0.2:"),
              std::string::npos)
        << printed.substr(0, 500);
    EXPECT_LE(std::count(printed.begin(), printed.end(), '\n'), 8) << printed.substr(0, 2000);
}

TEST_F(IOUDPTest, ShortRepliesRefreshOnlyTheirBytesAndLongOnesAreCut) {
    startBoard(8);
    connect();
    cmd.kp.assign(7, 50.0);
    cmd.q.assign(7, 1.0);
    exchange();
    const std::vector<double> before = state.q;

    board->setStateReplyLength(20);  // joint 0 and the torque of joint 1
    EXPECT_EQ(exchange(),
              "[WARNING] UDPPort::recv, unblock version, received 20 bytes, but not 112 bytes, a "
              "short datagram\n");
    EXPECT_NE(state.q[0], before[0]);
    EXPECT_EQ(state.q[1], before[1]);

    board->setStateReplyLength(300);
    board->clearLog();
    EXPECT_EQ(exchange(),
              "[WARNING] UDPPort::recv, unblock version, received 300 bytes, but not 112 bytes, "
              "cut to 112 bytes\n");
    const auto reply = decodeState(datagrams(*board, false).at(0));
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(state.q[i], static_cast<double>(reply[i].q));
    }
    // An empty datagram refreshes nothing (and is counted with the short one).
    board->setStateReplyLength(0);
    const std::vector<double> kept = state.q;
    EXPECT_EQ(exchange(), "");
    EXPECT_EQ(state.q, kept);
}

TEST_F(IOUDPTest, StatesFromAnyoneButTheBoardAreIgnored) {
    startBoard(8);
    connect();
    exchange();
    const std::vector<double> first = state.q;

    // A stranger offers a well-formed state datagram with q = 99 everywhere.
    std::vector<uint8_t> forged(112, 0);
    const float q99 = 99.0f;
    for (size_t i = 0; i < 7; ++i) {
        std::memcpy(forged.data() + 16 * i + 12, &q99, 4);
    }
    board->dropStateReplies(1);
    board->sendFromStranger(forged);
    const std::string out = exchange();
    EXPECT_NE(out.find("[WARNING] UDPPort::recv, dropped a datagram from 127.0.0.1:"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(kTimeOut), std::string::npos) << out;
    EXPECT_EQ(state.q, first);
}

TEST_F(IOUDPTest, FiltersSmoothTheMeasuredValues) {
    startBoard(8);
    connect();
    state.qFilter = &records.qFilter;
    state.dqFilter = &records.dqFilter;
    state.tauFilter = &records.tauFilter;
    const double w = records.qFilter.weight();
    cmd.kp.assign(7, 50.0);
    cmd.kd.assign(7, 1.0);
    cmd.q.assign(7, 1.0);
    std::vector<double> expected;
    for (int k = 0; k < 5; ++k) {
        exchange();
        if (k == 0) {
            expected = state.q;
        } else {
            for (size_t i = 0; i < 7; ++i) {
                expected[i] = (1 - w) * expected[i] + w * state.q[i];
            }
        }
        for (size_t i = 0; i < 7; ++i) {
            EXPECT_NEAR(state.qFiltered[i], expected[i], 1e-12);
        }
    }
    EXPECT_LT(state.qFiltered[0], state.q[0]);  // a rising signal lags behind
    EXPECT_NE(state.dqFiltered[0], kUnset);
    EXPECT_NE(state.tauFiltered[0], kUnset);
}

TEST_F(IOUDPTest, UserValuesComeFromThePanelInEveryExchange) {
    startBoard(8);
    std::vector<KeyAction *> seven, eight;
    std::vector<std::unique_ptr<ValueAction>> keep;
    for (int i = 0; i < 8; ++i) {
        keep.push_back(std::make_unique<ValueAction>(std::string(1, static_cast<char>('a' + i)),
                                                     std::string(1, static_cast<char>('A' + i)),
                                                     1.0, 0.0));
        eight.push_back(keep.back().get());
        if (i < 7) {
            seven.push_back(keep.back().get());
        }
    }
    auto *panel = new ScriptedPanel(seven, EmptyAction(1), 1, 0.002);
    connect(panel);  // the link owns the panel from here on
    panel->feed("c");
    panel->feed("c");  // held: a repeat moves the value
    panel->integrate();
    EXPECT_EQ(exchange(), "");
    EXPECT_DOUBLE_EQ(state.userValue.axisValues[2], 1.0);
    EXPECT_DOUBLE_EQ(state.userValue.axisValues[0], 0.0);
    panel->feed("");
    panel->integrate();
    exchange();
    EXPECT_DOUBLE_EQ(state.userValue.axisValues[2], 0.0);
    io.reset();

    connect(new ScriptedPanel(eight, EmptyAction(1), 1, 0.002));
    EXPECT_EQ(exchange(), "[ERROR] UserValue::setData, the size of rawDate is 8 but not 7\n");
}

TEST_F(IOUDPTest, CalibrationHasThreeOutcomes) {
    struct Case {
        CalibrationAnswer answer;
        bool result;
        std::string output;
        size_t calibrations;
    };
    const Case cases[] = {
        {CalibrationAnswer::Calibrated, true, "[STATE] The arm has been calibrated\n", 1},
        {CalibrationAnswer::ArmError, false,
         "[ERROR] Arm calibration error, an error caused by arm\n", 1},
        {CalibrationAnswer::Silent, false,
         std::string(kTimeOut) + "[ERROR] IOUDP::calibration, arm communication error\n", 1},
    };
    startBoard(8);
    connect();
    board->setJointPositions({0.5, -0.25, 0, 0, 0, 0, 0});
    for (const Case &c : cases) {
        board->setCalibrationAnswer(c.answer);
        board->clearLog();
        testing::internal::CaptureStdout();
        EXPECT_EQ(io->calibration(), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(board->calibrations(), c.calibrations);
        auto in = datagrams(*board, true);
        ASSERT_EQ(in.size(), 1u);
        EXPECT_EQ(in[0], std::vector<uint8_t>{0x01});
    }
    // The calibrated pose reads as zero on the board from then on.
    exchange();
    EXPECT_NEAR(state.q[0], 0.0, 1e-6);
    EXPECT_NEAR(state.q[1], 0.0, 1e-6);
}

TEST_F(IOUDPTest, SecondLinkOnTheOwnPortFailsLoudly) {
    startBoard(8);
    connect();
    EXPECT_EXIT(
        {
            stdoutToStderr();
            IOUDP(nullptr, "127.0.0.1", board->port(), ownPort);
        },
        testing::ExitedWithCode(255),
        "\\[ERROR\\] UDPPort::UDPPort, bind failed: Address already in use");
}

TEST(StandinBoard, RefusesAMotorCountItCannotRepresent) {
    for (int motors : {256, 300, -1}) {
        SCOPED_TRACE(motors);
        w6standin::BoardOptions options;
        options.motorCount = motors;
        options.boardPort = 0;
        StandinBoard board(options);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(board.start());
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[BOARD] cannot represent " + std::to_string(motors) +
                      " motors: the status reply holds 0 to 255\n");
        EXPECT_FALSE(board.running());
        EXPECT_FALSE(board.setMotorCount(motors));
    }
    StandinBoard board(255);
    EXPECT_TRUE(board.setMotorCount(0));
}

TEST(StandinBoard, TakesCommandsOnlyFromItsController) {
    UdpPeer controller;
    UdpPeer otherPort;  // the controller's address, another port
    UdpPeer otherAddress(0, "127.0.0.2");
    StandinBoard board(w6standin::boardOnFreePort(controller.port()));
    ASSERT_TRUE(board.start());
    const std::vector<uint8_t> command(140, 0);
    otherPort.sendTo(board.port(), command);
    otherAddress.sendTo(board.port(), command);
    otherAddress.sendTo(board.port(), {0x02});
    ASSERT_TRUE(waitFor([&] { return board.strangers() == 3; }, 1000ms));
    EXPECT_EQ(board.commands(), 0u);
    EXPECT_EQ(board.statusRequests(), 0u);
    EXPECT_TRUE(board.log().empty());
    std::vector<uint8_t> reply;
    EXPECT_FALSE(otherPort.receive(reply, 20));
    EXPECT_FALSE(controller.receive(reply, 0));

    controller.sendTo(board.port(), command);
    ASSERT_TRUE(controller.receive(reply, 1000));
    EXPECT_EQ(reply.size(), 112u);
    EXPECT_EQ(board.commands(), 1u);
}
