// The command receiver against the stand-in user program on loopback: the
// key table, what is kept of each datagram, what is refused, and that only
// loopback can reach it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BrantelKeyboardUDPRecv.h"
#include "StandinUserProgram.h"
#include "stdoutToStderr.h"
#include "waitFor.h"

using namespace std::chrono_literals;
using w6standin::commandDatagram;
using w6standin::labelDatagram;

namespace {

constexpr int kPressed2 = 2;
constexpr int kRepeated2 = 20;
// Doubles as the request of the EmptyAction and as what getState(0) gives for an empty queue, so
// no binding may use it: a test could not tell such a request from nothing.
constexpr int kNone = 0;

// A receiver on a free port and a user program that talks to it. Bindings:
// "2" pressed and "2" repeated give distinct requests; one value on up/down.
struct Link {
    // Each end needs the other's port, so the user program is built first, with receiver port 0.
    // The receiver then gets user.ownPort() as its peer, picks a free port because it is passed 0
    // for its own, and setReceiverPort completes the circle. Nothing user sends can arrive before
    // that last step.
    Link()
        : pressed("2", kPressed2, KeyPress::KEY_PRESS),
          repeated("2", kRepeated2, KeyPress::KEY_REPEAT),
          value("up", "down", 1.0, 0.0),
          user(0) {
        recv = std::make_unique<BrantelKeyboardUDPRecv>(
            std::vector<KeyAction *>{&pressed, &repeated, &value}, EmptyAction(kNone), 1, 0.002, 0,
            user.ownPort());
        user.setReceiverPort(static_cast<uint16_t>(recv->ownPort()));
    }
    // A datagram the receiver refuses still ends its wait: the kept command
    // is read again at once. Used to take readings without waiting 500 ms.
    void nudge() { user.send(std::vector<uint8_t>(4, 0)); }
    // The next request other than kNone, which an empty queue also reads
    // as; kNone on time-out.
    int nextRequest() {
        // Each getState call in the poll takes an entry off the queue, so empty entries on the way
        // are dropped and the request found is consumed. The result of waitFor is not needed: on
        // time-out state still holds kNone from the last poll.
        int state = kNone;
        waitFor([&] { return (state = recv->getState(0)) != kNone; }, 3000ms);
        return state;
    }
    int32_t keptState() {
        const SendCmd c = recv->keptCmd();
        return c.state;
    }

    // The receiver is given pointers to these actions and exchanges datagrams with user, so recv
    // is declared last: members are destroyed in reverse order, and it goes first while the rest
    // still exists.
    StateAction pressed, repeated;
    ValueAction value;
    w6standin::StandinUserProgram user;
    std::unique_ptr<BrantelKeyboardUDPRecv> recv;
};

}  // namespace

TEST(BrantelKeyboardUDPRecvKeys, StateNumberFirstThenValueNumber) {
    struct Case {
        int32_t state, value;
        const char *key;
    };
    // The state decides where it has a key of its own: {3, 1} gives "3" and the value 1 is
    // ignored. {13, 1} and {24, 14} have states without a key, so the value gives "q" and "up".
    // With neither matching, as in {25, 0}, {0, 15} or {-1, -1}, the key is empty.
    const Case cases[] = {
        {1, 0, "1"},    {2, 0, "2"},  {3, 1, "3"},     {4, 0, "4"},   {5, 0, "5"},  {6, 0, "6"},
        {7, 0, "-"},    {8, 0, "0"},  {9, 0, "9"},     {10, 0, "7"},  {11, 0, "8"}, {12, 0, "="},
        {23, 0, "`"},   {26, 0, "]"}, {0, 1, "q"},     {0, 2, "a"},   {0, 3, "w"},  {0, 4, "s"},
        {0, 5, "e"},    {0, 6, "d"},  {0, 7, "r"},     {0, 8, "f"},   {0, 9, "t"},  {0, 10, "g"},
        {0, 11, "y"},   {0, 12, "h"}, {0, 13, "down"}, {0, 14, "up"}, {13, 1, "q"}, {14, 2, "a"},
        {24, 14, "up"}, {25, 0, ""},  {0, 0, ""},      {0, 15, ""},   {-1, -1, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BrantelKeyboardUDPRecv::keyOf(c.state, c.value), c.key)
            << c.state << " " << c.value;
    }
}

TEST(BrantelKeyboardUDPRecv, BindsTheLoopbackAddressOnly) {
    Link link;
    EXPECT_EQ(link.recv->ownAddress(), "127.0.0.1");
    // Any non-loopback address of this machine must not reach the receiver.
    ifaddrs *list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    std::string outside;
    for (ifaddrs *a = list; a != nullptr; a = a->ifa_next) {
        // ifa_addr may be null for an interface without an address, so that test must come before
        // sa_family is read.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        const auto *in = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        outside = text;
        break;
    }
    freeifaddrs(list);
    if (outside.empty()) GTEST_SKIP() << "no address outside loopback on this machine";

    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(link.recv->ownPort()));
    inet_pton(AF_INET, outside.c_str(), &to.sin_addr);
    const std::vector<uint8_t> d = commandDatagram(2, 0);
    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    close(fd);
    // The same datagram over loopback arrives; the one to the outside address never did.
    std::this_thread::sleep_for(50ms);
    // Had the datagram been taken, the kept state would be 2 by now. The state 3 sent next through
    // user shows that the receiver is reading, so this 0 does not come from a receiver that hears
    // nothing.
    EXPECT_EQ(link.keptState(), 0);
    link.user.send(commandDatagram(3, 0));
    EXPECT_TRUE(waitFor([&] { return link.keptState() == 3; }, 2000ms));
}

TEST(BrantelKeyboardUDPRecv, AnswersEveryReadingWithZeroStateDatagrams) {
    Link link;
    for (int i = 0; i < 3; ++i) link.nudge();
    EXPECT_TRUE(waitFor([&] { return link.user.states() >= 3; }, 3000ms));
    EXPECT_EQ(link.user.malformedStates(), 0u);
}

TEST(BrantelKeyboardUDPRecv, AStateCommandIsPressedOnceThenRepeated) {
    Link link;
    link.user.send(commandDatagram(2, 0));
    EXPECT_EQ(link.nextRequest(), kPressed2);
    // Without the nudge the next reading would wait 500 ms in vain and count as a release, and the
    // request after kPressed2 would not be the repeat.
    link.nudge();  // the same kept command read again
    EXPECT_EQ(link.nextRequest(), kRepeated2);
}

TEST(BrantelKeyboardUDPRecv, AValueCommandMovesItsValueUntilValueZero) {
    Link link;
    // Value 13 stands for "down", the second key of the action, so its speed of 1.0 shows up as
    // -1.0 in getDValues(). The nudges in the loop keep the readings coming, so that the press is
    // followed by repeats.
    link.user.send(commandDatagram(0, 13));
    // The first reading of "down" is a press, the following ones repeat it.
    EXPECT_TRUE(waitFor(
        [&] {
            link.nudge();
            return link.recv->getDValues().at(0) == -1.0;
        },
        3000ms));
    // State 0 with value 0 maps to the empty key, which releases "down" and brings the rate back
    // to 0.0. No nudge is needed, as this datagram itself ends the wait.
    link.user.send(commandDatagram(0, 0));
    EXPECT_TRUE(waitFor([&] { return link.recv->getDValues().at(0) == 0.0; }, 3000ms));
}

TEST(BrantelKeyboardUDPRecv, AStateOutsideTheTableFallsThroughToTheValue) {
    Link link;
    link.user.send(commandDatagram(13, 13));
    EXPECT_TRUE(waitFor(
        [&] {
            link.nudge();
            return link.recv->getDValues().at(0) == -1.0;
        },
        3000ms));
}

TEST(BrantelKeyboardUDPRecv, RefusedDatagramsKeepThePreviousCommand) {
    struct Case {
        const char *name;
        std::vector<uint8_t> datagram;
        const char *warning;
    };
    // Both refused datagrams carry state 3, which differs from the 2 kept before and the 9 sent
    // after. Each has a single defect: the two head bytes swapped, or the last of the 106 bytes
    // removed.
    std::vector<uint8_t> wrongHead = commandDatagram(3, 0);
    wrongHead[0] = 0xFF;
    wrongHead[1] = 0xFE;
    std::vector<uint8_t> shortOne = commandDatagram(3, 0);
    shortOne.pop_back();
    const Case cases[] = {
        {"wrong head", wrongHead, "[Warning] The received data is wrong from UDP \n"},
        {"105 bytes", shortOne, "received 105 bytes, but not 106 bytes"},
    };
    for (const Case &c : cases) {
        Link link;
        link.user.send(commandDatagram(2, 0));
        ASSERT_TRUE(waitFor([&] { return link.keptState() == 2; }, 2000ms));
        testing::internal::CaptureStdout();
        link.user.send(c.datagram);
        link.user.send(labelDatagram(9, "barrier"));  // read after the refused one
        const bool arrived = waitFor([&] { return link.keptState() == 9; }, 2000ms);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(arrived) << c.name;
        EXPECT_NE(out.find(c.warning), std::string::npos) << c.name << ": " << out;
        // Between the two, the refused datagram changed nothing: the state 3
        // never showed, as the reading order is the sending order.
        EXPECT_EQ(out.find("state: barrier"), out.rfind("state: "));
    }
}

TEST(BrantelKeyboardUDPRecv, ALongerDatagramIsCutToTheCommand) {
    Link link;
    std::vector<uint8_t> longOne = commandDatagram(3, 0);
    // The 106 bytes of the command are followed by 34 bytes of 0xAB, which must neither get the
    // datagram refused nor be read as the next one.
    longOne.resize(140, 0xAB);
    link.user.send(longOne);
    EXPECT_TRUE(waitFor([&] { return link.keptState() == 3; }, 2000ms));
}

TEST(BrantelKeyboardUDPRecv, AMoveCommandIsEchoedAndKeptWhole) {
    Link link;
    testing::internal::CaptureStdout();
    const std::vector<double> postures{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 1, 2, 3, 4, 5, 6};
    const std::vector<uint8_t> d = commandDatagram(4, 7, postures);
    link.user.send(d);
    const bool arrived = waitFor([&] { return link.keptState() == 4; }, 2000ms);
    // The capture ends before the first ASSERT, since a failing ASSERT returns at once and would
    // leave stdout captured for the tests that follow.
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(arrived);
    // The echo is searched for the first posture only, while the memcmp below covers all 106
    // bytes: head, state 4, value 7 and both postures.
    EXPECT_NE(out.find("_sendCmd:\n 0.1 0.2 0.3 0.4 0.5 0.6\n"), std::string::npos) << out;
    const SendCmd kept = link.recv->keptCmd();
    EXPECT_EQ(std::memcmp(&kept, d.data(), SEND_CMD_LENGTH), 0);
}

TEST(BrantelKeyboardUDPRecv, ACircleCommandEchoesBothPostures) {
    Link link;
    testing::internal::CaptureStdout();
    link.user.send(commandDatagram(6, 0, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 1, 2, 3, 4, 5, 6}));
    const bool arrived = waitFor([&] { return link.keptState() == 6; }, 2000ms);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(arrived);
    EXPECT_NE(out.find("_sendCmd:\n 0.1 0.2 0.3 0.4 0.5 0.6\n_sendCmd:\n 1 2 3 4 5 6\n"),
              std::string::npos)
        << out;
}

TEST(BrantelKeyboardUDPRecv, ALabelIsKeptOverALaterKeyCommand) {
    Link link;
    testing::internal::CaptureStdout();
    link.user.send(labelDatagram(9, "home"));
    const bool arrived = waitFor([&] { return link.keptState() == 9; }, 2000ms);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(arrived);
    EXPECT_NE(out.find("state: home\n"), std::string::npos) << out;

    // Sent without a payload of its own, this command replaces the state and the value but leaves
    // the label of the earlier datagram in the kept payload.
    link.user.send(commandDatagram(2, 5));
    ASSERT_TRUE(waitFor([&] { return link.keptState() == 2; }, 2000ms));
    const SendCmd kept = link.recv->keptCmd();
    // Copied out first because EXPECT_EQ binds references to its arguments, and a four-byte number
    // at byte 6 of the datagram layout is not aligned for that.
    const int32_t value = kept.value;
    EXPECT_EQ(value, 5);
    EXPECT_EQ(sendCmdLabel(kept), "home");
}

TEST(BrantelKeyboardUDPRecv, ALabelWithoutNulEndsAtThePayload) {
    Link link;
    testing::internal::CaptureStdout();
    // The label fills the payload to its last byte, so no terminator stops a reader: the echo and
    // sendCmdLabel both have to stop by length.
    link.user.send(labelDatagram(8, std::string(SEND_CMD_PAYLOAD_LENGTH, 'x')));
    const bool arrived = waitFor([&] { return link.keptState() == 8; }, 2000ms);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(arrived);
    EXPECT_NE(out.find("state: " + std::string(SEND_CMD_PAYLOAD_LENGTH, 'x') + "\n"),
              std::string::npos);
    EXPECT_EQ(sendCmdLabel(link.recv->keptCmd()).size(), SEND_CMD_PAYLOAD_LENGTH);
}

TEST(BrantelKeyboardUDPRecv, TakesASenderOnAnyLoopbackPort) {
    Link link;
    w6standin::StandinUserProgram other(static_cast<uint16_t>(link.recv->ownPort()));
    // The receiver was given the port of user, yet takes a command from a different one. Equal
    // ports would make the test prove nothing.
    ASSERT_NE(other.ownPort(), link.user.ownPort());
    other.send(commandDatagram(3, 0));
    EXPECT_TRUE(waitFor([&] { return link.keptState() == 3; }, 2000ms));
}

TEST(BrantelKeyboardUDPRecv, SilenceIsReportedOnceThenCounted) {
    Link link;
    testing::internal::CaptureStdout();
    std::this_thread::sleep_for(1700ms);  // three time-outs of 500 ms
    // Destroying the receiver ends its readings before the capture is closed, so no later time-out
    // is printed outside it.
    link.recv.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    // The text ends in a newline, so a time-out message that goes on with a count does not match.
    // The search from first + 1 thus looks for a second full warning only.
    const std::string line = "[WARNING] BrantelKeyboardUDPRecv::_read, wait time out\n";
    const size_t first = out.find(line);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(line, first + 1), std::string::npos) << out;
}

// A receiver whose bindings request the move-joint, move-line and save
// states, and move one value on q/a.
struct RequestLink {
    // The requests equal the datagram states here (4, 5 and 9), so a test can compare what
    // getState gives directly with the state it sent. The ports are exchanged as in Link.
    RequestLink()
        : moveJoint("4", 4, KeyPress::KEY_PRESS),
          moveLine("5", 5, KeyPress::KEY_PRESS),
          save("9", 9, KeyPress::KEY_PRESS),
          joint1("q", "a", 1.0, 0.0),
          user(0) {
        recv = std::make_unique<BrantelKeyboardUDPRecv>(
            std::vector<KeyAction *>{&moveJoint, &moveLine, &save, &joint1}, EmptyAction(kNone), 1,
            0.002, 0, user.ownPort());
        user.setReceiverPort(static_cast<uint16_t>(recv->ownPort()));
    }
    // Waits until the receiver has kept the datagram (all sent before it were read).
    bool kept(const std::vector<uint8_t> &d) {
        // The whole command is compared, so two datagrams with the same state but different
        // payloads are told apart, which a look at the state could not do.
        return waitFor(
            [&] {
                const SendCmd k = recv->keptCmd();
                return std::memcmp(&k, d.data(), SEND_CMD_LENGTH) == 0;
            },
            2000ms);
    }
    // Pops requests until the next one that is not the empty state; 0 on time-out.
    int nextRequest() {
        int s = kNone;
        waitFor(
            [&] {
                s = recv->getState(0);
                return s != kNone;
            },
            2000ms);
        return s;
    }

    StateAction moveJoint, moveLine, save;
    ValueAction joint1;
    w6standin::StandinUserProgram user;
    std::unique_ptr<BrantelKeyboardUDPRecv> recv;
};

const std::vector<double> kPostureA{0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
const std::vector<double> kPostureB{-0.1, -0.2, -0.3, 0.7, 0.8, 0.9};
const std::vector<double> kPostureC{1, 2, 3, 4, 5, 6};

// SendCmd has the byte layout of the datagram, so this compares every field at once, the numbers
// bit for bit. d must hold at least SEND_CMD_LENGTH bytes.
bool sameDatagram(const SendCmd &cmd, const std::vector<uint8_t> &d) {
    return std::memcmp(&cmd, d.data(), SEND_CMD_LENGTH) == 0;
}

TEST(BrantelKeyboardUDPRecv, ASenderThatFallsSilentIsAReleaseAfterOneWait) {
    RequestLink link;
    testing::internal::CaptureStdout();
    // One "joint 1 up" datagram, then nothing: the refused nudges make the
    // readings repeat it, so the value moves, until the sender stops.
    link.user.send(commandDatagram(0, 1));
    const bool moved = waitFor(
        [&] {
            link.user.send(std::vector<uint8_t>(4, 0));
            return link.recv->getDValues().at(0) == 1.0;
        },
        3000ms);
    // Nothing is sent while this waits. The next reading times out after 500 ms and counts as a
    // release, which brings the rate to 0.0 well within the 3 s.
    const bool stopped = waitFor([&] { return link.recv->getDValues().at(0) == 0.0; }, 3000ms);
    const double at = link.recv->getValues().at(0);
    link.recv.reset();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(moved);
    EXPECT_TRUE(stopped) << "joint 1 still moving, at " << at;
}

TEST(BrantelKeyboardUDPRecv, ANewPayloadIsANewRequest) {
    struct Case {
        const char *name;
        std::vector<uint8_t> first, second;
    };
    const Case cases[] = {
        {"save", labelDatagram(9, "alpha"), labelDatagram(9, "beta")},
        {"move joint", commandDatagram(4, 0, kPostureA), commandDatagram(4, 0, kPostureB)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RequestLink link;
        testing::internal::CaptureStdout();
        link.user.send(c.first);
        link.user.send(c.second);
        // Waiting for the second datagram before taking a request makes sure that both were read
        // and that the first is no longer the kept command. The checks below then show that
        // getSendCmd follows the request just taken, not the latest datagram.
        ASSERT_TRUE(link.kept(c.second));
        const int32_t state = c.first[2];
        EXPECT_EQ(link.nextRequest(), state);
        EXPECT_TRUE(sameDatagram(link.recv->getSendCmd(), c.first));
        EXPECT_EQ(link.nextRequest(), state);
        EXPECT_TRUE(sameDatagram(link.recv->getSendCmd(), c.second));
        link.recv.reset();
        testing::internal::GetCapturedStdout();
    }
}

TEST(BrantelKeyboardUDPRecv, AnEntryReadsTheDatagramOfItsOwnRequest) {
    RequestLink link;
    testing::internal::CaptureStdout();
    const std::vector<uint8_t> moveA = commandDatagram(4, 0, kPostureA);
    const std::vector<uint8_t> label = labelDatagram(9, "later");
    const std::vector<uint8_t> lineB = commandDatagram(5, 0, kPostureB);
    for (const auto &d : {moveA, label, lineB}) link.user.send(d);
    ASSERT_TRUE(link.kept(lineB));
    const std::vector<std::pair<int, std::vector<uint8_t>>> want = {
        {4, moveA}, {9, label}, {5, lineB}};
    for (const auto &w : want) {
        EXPECT_EQ(link.nextRequest(), w.first);
        EXPECT_TRUE(sameDatagram(link.recv->getSendCmd(), w.second)) << w.first;
    }

    // Asked again before the next request (an entry that waits for a better
    // target): a later datagram of the same state, never one of another.
    EXPECT_TRUE(sameDatagram(link.recv->getSendCmd(), lineB));
    // State 4 does not match the last request taken, 5, so getSendCmd stays with lineB even once
    // moveC is kept. lineC has state 5 and takes its place without another request being popped.
    const std::vector<uint8_t> moveC = commandDatagram(4, 0, kPostureC);
    link.user.send(moveC);
    ASSERT_TRUE(link.kept(moveC));
    EXPECT_TRUE(sameDatagram(link.recv->getSendCmd(), lineB));
    const std::vector<uint8_t> lineC = commandDatagram(5, 0, kPostureC);
    link.user.send(lineC);
    ASSERT_TRUE(link.kept(lineC));
    EXPECT_TRUE(sameDatagram(link.recv->getSendCmd(), lineC));
    link.recv.reset();
    testing::internal::GetCapturedStdout();
}

TEST(BrantelKeyboardUDPRecv, ALabelIsEchoedWithItsControlCharactersEscaped) {
    RequestLink link;
    testing::internal::CaptureStdout();
    // Holds an escape sequence that clears a terminal, a newline, a carriage return and a bell.
    // The echo must show them as plain text, or a label could wipe the screen or start a line of
    // its own. The kept command still has the raw bytes, as kept(d) compares them.
    const std::vector<uint8_t> d = labelDatagram(9, "a\x1b[2J\nb\r\x07");
    link.user.send(d);
    const bool arrived = link.kept(d);
    link.recv.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(arrived);
    EXPECT_NE(out.find("state: a\\x1b[2J\\nb\\x0d\\x07\n"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.find('\r'), std::string::npos);
}

TEST(BrantelKeyboardUDPRecvDeathTest, APortTakenAlreadyEndsTheProcess) {
    // A plain socket takes a loopback port; no thread runs when the child forks.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0, so the kernel picks a free port, and getsockname then tells which one
    // it was.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&own), sizeof own), 0);
    socklen_t len = sizeof own;
    getsockname(fd, reinterpret_cast<sockaddr *>(&own), &len);
    const unsigned int taken = ntohs(own.sin_port);
    // The statement runs in a child process, and EXPECT_EXIT matches its pattern against the
    // child's stderr only. stdoutToStderr() therefore has to come before the constructor, whose
    // message would otherwise be missed.
    EXPECT_EXIT(
        {
            stdoutToStderr();
            BrantelKeyboardUDPRecv second({}, EmptyAction(kNone), 1, 0.002, taken, taken + 1);
        },
        testing::ExitedWithCode(255),
        "\\[ERROR\\] BrantelKeyboardUDPRecv::BrantelKeyboardUDPRecv, bind failed: ");
    close(fd);
}
