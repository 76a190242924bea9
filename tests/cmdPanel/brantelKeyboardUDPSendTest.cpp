/*
 * Drives a BrantelKeyboardUDPSend over loopback, with keys typed into a pseudo-terminal that
 * serves as its standard input. The client's readings send datagrams; a receiver thread records
 * them and, if asked to, answers, and the tests decode the records to check state, value and
 * payload. The recorded list is shared between that thread and the test under a mutex. Fixture
 * tests call start() themselves, and those that type keys note the datagram count first, so that
 * only later datagrams are judged.
 */
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BrantelKeyboardUDPSend.h"
#include "ptyStdin.h"
#include "udpPeer.h"
#include "waitFor.h"

namespace {

using namespace std::chrono_literals;

// A receiver of the test's own: records every datagram and answers each with
// a 162-byte record, as the controller's receiver does (unless silent).
class RecordingReceiver {
public:
    explicit RecordingReceiver(bool answer) : _answer(answer) {
        _thread = std::thread([this] {
            std::vector<uint8_t> got;
            while (!_stop) {
                // receive gives up after a short wait, so _stop is looked at again even when no
                // datagram comes. Otherwise the join in the destructor could hang.
                if (!_peer.receive(got, 20)) continue;
                {
                    // The lock ends before the answer is sent, so a test reading the list does not
                    // wait for a send. A _clientPort of 0 means that no one to answer has been
                    // named yet.
                    std::lock_guard<std::mutex> lock(_mutex);
                    _datagrams.push_back(got);
                }
                if (_answer && _clientPort != 0) {
                    _peer.sendTo(_clientPort, std::vector<uint8_t>(RECV_STATE_LENGTH, 0));
                }
            }
        });
    }
    // _stop must be set before the join, or the loop would not end. The body runs before the
    // members are destroyed, so the thread cannot touch a peer, mutex or list that is gone.
    ~RecordingReceiver() {
        _stop = true;
        _thread.join();
    }
    uint16_t port() const { return _peer.port(); }
    void answerTo(uint16_t clientPort) { _clientPort = clientPort; }
    std::vector<std::vector<uint8_t>> datagrams() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _datagrams;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _datagrams.size();
    }

private:
    UdpPeer _peer;
    bool _answer;
    std::atomic<uint16_t> _clientPort{0};
    std::atomic<bool> _stop{false};
    std::mutex _mutex;
    std::vector<std::vector<uint8_t>> _datagrams;
    std::thread _thread;
};

struct Sent {
    int32_t state = 0, value = 0;
    std::vector<uint8_t> payload;
};

// Splits the 106 bytes: head 0xFE 0xFF, state at byte 2, value at byte 6, then 96 bytes of
// payload. memcpy is used because those offsets are not aligned. On a wrong size the check fails
// and a default Sent with an empty payload comes back.
Sent decode(const std::vector<uint8_t> &d) {
    Sent s;
    EXPECT_EQ(d.size(), SEND_CMD_LENGTH);
    if (d.size() != SEND_CMD_LENGTH) return s;
    EXPECT_EQ(d[0], 0xFE);
    EXPECT_EQ(d[1], 0xFF);
    std::memcpy(&s.state, d.data() + 2, 4);
    std::memcpy(&s.value, d.data() + 6, 4);
    s.payload.assign(d.begin() + 10, d.end());
    return s;
}

// Number i takes bytes 8 * i to 8 * i + 7, so i may run from 0 to 11: number 11 ends at byte 95,
// the last of the payload.
double payloadNumber(const Sent &s, size_t i) {
    double v;
    std::memcpy(&v, s.payload.data() + 8 * i, 8);
    return v;
}

bool allZero(const std::vector<uint8_t> &bytes) {
    for (uint8_t b : bytes) {
        if (b != 0) return false;
    }
    return true;
}

class UDPSendTest : public testing::Test {
protected:
    // The order matters: the receiver must exist before its port is asked for, answerTo comes
    // before the client so that its first datagram is answered, and the capture starts before the
    // client can print.
    void start(bool answer = true) {
        ASSERT_TRUE(pty.ok());
        receiver = std::make_unique<RecordingReceiver>(answer);
        ownPort = freeUdpPort();
        if (answer) receiver->answerTo(ownPort);
        testing::internal::CaptureStdout();
        client = std::make_unique<BrantelKeyboardUDPSend>(
            std::vector<KeyAction *>{&moveJ, &moveC, &toState, &save, &seven, &twentyFour},
            EmptyAction(0), 1, 0.002, "127.0.0.1", receiver->port(), ownPort);
    }
    void TearDown() override {
        // The client goes first, so that what it prints while stopping still falls into the
        // capture.
        client.reset();
        printed += testing::internal::GetCapturedStdout();
    }

    // Every datagram after the n-th, once `more` further ones have come.
    std::vector<Sent> collect(size_t more) {
        const size_t from = receiver->count();
        EXPECT_TRUE(waitFor([&] { return receiver->count() >= from + more; }));
        std::vector<Sent> out;
        const auto all = receiver->datagrams();
        for (size_t i = from; i < all.size(); ++i) out.push_back(decode(all[i]));
        return out;
    }

    // Types the key of a prompting state, then the answers once the terminal
    // is in line mode (all at once: a refused answer is asked for again at
    // once, too briefly to watch the mode switch), and gives the first
    // datagram with that state.
    Sent answerPrompt(const std::string &key, int state, const std::vector<std::string> &answers) {
        // Noted before the key is typed, so that a datagram with the same state from an earlier
        // prompt is not taken for this one.
        const size_t from = receiver->count();
        pty.type(key);
        if (!answers.empty()) {
            // Typed before line mode is on, the answers would be read as key presses. An empty
            // list means that the state has no prompt, and the mode is then not watched.
            EXPECT_TRUE(pty.waitForCanonical(true, 5000ms));
            std::string typed;
            for (const std::string &a : answers) typed += a;
            pty.type(typed);
            EXPECT_TRUE(pty.waitForCanonical(false, 5000ms));
        }
        Sent found;
        EXPECT_TRUE(waitFor([&] {
            const auto all = receiver->datagrams();
            for (size_t i = from; i < all.size(); ++i) {
                const Sent s = decode(all[i]);
                if (s.state == state) {
                    found = s;
                    return true;
                }
            }
            return false;
        }));
        return found;
    }

    // Each call closes the running capture, adds it to printed and opens a new one. The result is
    // therefore everything since start(), and TearDown still finds a capture to close.
    std::string output() {
        printed += testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return printed;
    }

    PtyStdin pty;  // first: standard input is restored after the client is gone
    StateAction moveJ{"m", 4, KeyPress::KEY_PRESS};
    StateAction moveC{"c", 6, KeyPress::KEY_PRESS};
    StateAction toState{"o", 8, KeyPress::KEY_PRESS};
    StateAction save{"v", 9, KeyPress::KEY_PRESS};
    StateAction seven{"7", 7, KeyPress::KEY_PRESS};
    StateAction twentyFour{"x", 24, KeyPress::KEY_PRESS};
    uint16_t ownPort = 0;
    std::unique_ptr<RecordingReceiver> receiver;
    std::unique_ptr<BrantelKeyboardUDPSend> client;
    std::string printed;
};

TEST_F(UDPSendTest, NoKeySendsStateZeroValueZeroAndAZeroPayload) {
    start();
    for (const Sent &s : collect(3)) {
        EXPECT_EQ(s.state, 0);
        EXPECT_EQ(s.value, 0);
        EXPECT_TRUE(allZero(s.payload));
    }
}

TEST_F(UDPSendTest, AValueKeySendsItsNumberUntilAReadingWithoutIt) {
    start();
    collect(1);
    // Every datagram since the key, none missed between two looks.
    const size_t from = receiver->count();
    pty.type("q");
    ASSERT_TRUE(waitFor([&] {
        const auto all = receiver->datagrams();
        for (size_t i = from; i < all.size(); ++i) {
            if (decode(all[i]).value == 1) return true;
        }
        return false;
    }));
    const std::vector<Sent> after = collect(3);
    // The key was typed once and is not held, so by the last of three further datagrams the number
    // must be back to 0.
    EXPECT_EQ(after.back().value, 0);
    EXPECT_EQ(after.back().state, 0);
}

TEST_F(UDPSendTest, ValueKeysAreCaseSensitive) {
    start();
    collect(1);
    const size_t from = receiver->count();
    pty.type("QUA");
    // Called for the wait alone: six further datagrams leave room for the three keys to be read.
    // Without regard to case, "Q" and "A" would have given 1 and 2.
    collect(6);
    const auto all = receiver->datagrams();
    for (size_t i = from; i < all.size(); ++i) EXPECT_EQ(decode(all[i]).value, 0);
}

TEST(UDPSendTables, ValueKeysAndStatesPassedOn) {
    const std::vector<std::pair<std::string, int>> table = {
        {"q", 1}, {"a", 2},  {"w", 3},  {"s", 4},  {"e", 5},     {"d", 6},   {"r", 7}, {"f", 8},
        {"t", 9}, {"g", 10}, {"y", 11}, {"h", 12}, {"down", 13}, {"up", 14}, {"Q", 0}, {"x", 0}};
    for (const auto &[key, value] : table)
        EXPECT_EQ(BrantelKeyboardUDPSend::valueOfKey(key), value) << key;
    // The numbers sit on the edges of what is passed on: 14 is and 15 is not, 22 is not and 23 is,
    // 26 is and 27 is not.
    for (int s : {1, 14, 23, 26}) EXPECT_TRUE(BrantelKeyboardUDPSend::isPassedOn(s)) << s;
    for (int s : {0, 15, 22, 27, -1}) EXPECT_FALSE(BrantelKeyboardUDPSend::isPassedOn(s)) << s;
}

TEST_F(UDPSendTest, MoveJointAsksForOnePostureAndSendsItsSixNumbers) {
    start();
    collect(1);
    const Sent s = answerPrompt("m", 4, {"0.1 0.2 0.3 0.4 0.5 0.6\n\n"});
    // Plain equality would fail here: 0.1 * 3 gives 0.30000000000000004, not the double nearest to
    // the typed 0.3. EXPECT_DOUBLE_EQ allows a difference of four units in the last place.
    for (size_t i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(payloadNumber(s, i), 0.1 * double(i + 1));
    const std::string out = output();
    EXPECT_NE(out.find("[MoveJ] Type in the posture of end of arm: \nroll pitch yaw x y z\n"),
              std::string::npos)
        << out;
}

TEST_F(UDPSendTest, AShortOrNonFiniteRowIsRefusedAndAskedAgain) {
    start();
    collect(1);
    const size_t from = receiver->count();
    // An empty line ends an answer. Five numbers, a nan and no numbers at all are each refused,
    // which makes the three errors counted below; only the fourth answer is sent.
    const Sent s =
        answerPrompt("m", 4, {"1 2 3 4 5\n\n", "1 2 nan 4 5 6\n\n", "\n", "1 2 3 4 5 6\n\n"});
    EXPECT_DOUBLE_EQ(payloadNumber(s, 5), 6.0);
    const auto all = receiver->datagrams();
    size_t moves = 0;
    for (size_t i = from; i < all.size(); ++i) moves += decode(all[i]).state == 4;
    EXPECT_EQ(moves, 1u);  // nothing was sent for the refused answers
    const std::string out = output();
    size_t errors = 0;
    for (size_t p = out.find("[ERROR] "); p != std::string::npos; p = out.find("[ERROR] ", p + 1))
        ++errors;
    EXPECT_EQ(errors, 3u) << out;
}

TEST_F(UDPSendTest, MoveCircleNeedsTwoRows) {
    start();
    collect(1);
    // The first answer has a single row and is refused. The second gives twelve numbers, which
    // fill the 96 bytes of the payload.
    const Sent s = answerPrompt("c", 6, {"1 2 3 4 5 6\n\n", "1 2 3 4 5 6\n7 8 9 10 11 12\n\n"});
    for (size_t i = 0; i < 12; ++i) EXPECT_DOUBLE_EQ(payloadNumber(s, i), double(i + 1));
    const std::string out = output();
    EXPECT_NE(
        out.find(
            "[MoveC] Type in the posture of arm: \nroll pitch yaw x y z\nroll pitch yaw x y z\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("[ERROR] "), std::string::npos);
}

TEST_F(UDPSendTest, ALabelTravelsWithItsNul) {
    start();
    collect(1);
    const Sent s = answerPrompt("v", 9, {"home\n"});
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(s.payload.data()), 4), "home");
    EXPECT_EQ(s.payload[4], 0);
    EXPECT_NE(output().find("[SaveState] Type in the label of this state:\n"), std::string::npos);
}

TEST_F(UDPSendTest, ALabelOfTenCharactersIsRefused) {
    start();
    collect(1);
    // Nine characters and the NUL make ten bytes, which is accepted; "abcdefghij" would need
    // eleven.
    const Sent s = answerPrompt("o", 8, {"abcdefghij\n", "abcdefghi\n"});
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(s.payload.data())), "abcdefghi");
    EXPECT_NE(output().find("[ERROR] "), std::string::npos);
}

TEST_F(UDPSendTest, StatesWithoutAPromptSendAZeroPayload) {
    start();
    collect(1);
    for (const auto &[key, state] : std::vector<std::pair<std::string, int>>{{"7", 7}, {"x", 24}}) {
        const Sent s = answerPrompt(key, state, {});
        EXPECT_TRUE(allZero(s.payload)) << state;
    }
    EXPECT_EQ(output().find("Type in"), std::string::npos);
}

// Bound to 127.0.0.1 alone: the same port on another address stays free,
// which a socket bound on every interface would not leave it.
TEST_F(UDPSendTest, TheSocketIsBoundOnLoopbackOnly) {
    start();
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in other{};
    other.sin_family = AF_INET;
    other.sin_port = htons(ownPort);
    inet_pton(AF_INET, "127.0.0.2", &other.sin_addr);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&other), sizeof other), 0);
    close(fd);
}

// Each reading waits 500 ms for an answer in vain: the first time-out is
// printed in full, the later ones only as a count once a second.
TEST_F(UDPSendTest, NoReceiverWarnsOnceThenCountsTheTimeOuts) {
    start(false);
    const std::string line = "[WARNING] UDPPort::recv, unblock version, wait time out";
    const std::string summary = line + " (";
    std::string out;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (out.find(summary) == std::string::npos && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(100ms);
        out = output();
    }
    // Equal results from find and rfind mean one occurrence at most, and the next check rules out
    // none. The summary has " (" where the full warning has its newline, so it is not counted
    // here.
    EXPECT_EQ(out.find(line + "\n"), out.rfind(line + "\n")) << out;  // in full once
    EXPECT_NE(out.find(line + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" more since the last report)\n", out.find(summary)), std::string::npos)
        << out;
    EXPECT_GE(receiver->count(), 3u);  // and a datagram every reading all the while
}

}  // namespace
