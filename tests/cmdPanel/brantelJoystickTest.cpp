#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BrantelJoystick.h"
#include "StandinRelay.h"
#include "udpPeer.h"
#include "waitFor.h"

namespace {

using namespace std::chrono_literals;

struct MaskCase {
    uint16_t mask;
    const char *key;  // "" : a reading without a key
};

class KeyOfMaskTest : public testing::TestWithParam<MaskCase> {};

TEST_P(KeyOfMaskTest, FirstMatchingRuleGivesTheKey) {
    EXPECT_EQ(BrantelJoystick::keyOfMask(GetParam().mask), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    RuleTable, KeyOfMaskTest,
    testing::Values(
        // Combinations: rules are tried in order, and bits 0, 1, 4, 5 block the arrows.
        MaskCase{0x0000, ""}, MaskCase{0x9000, "left"}, MaskCase{0x8001, "r1"},
        MaskCase{0x0009, "r1"}, MaskCase{0x0420, "l2_x"}, MaskCase{0x8002, ""},
        MaskCase{0x3000, "right"}, MaskCase{0x0011, ""}, MaskCase{0x0430, ""},
        MaskCase{0x8400, "left"}, MaskCase{0x0428, "l2_x"},
        // Every single bit.
        MaskCase{0x0001, "r1"}, MaskCase{0x0002, ""}, MaskCase{0x0004, ""},
        MaskCase{0x0008, "select"}, MaskCase{0x0010, "r2"}, MaskCase{0x0020, ""},
        MaskCase{0x0040, ""}, MaskCase{0x0080, ""}, MaskCase{0x0100, ""}, MaskCase{0x0200, ""},
        MaskCase{0x0400, ""}, MaskCase{0x0800, ""}, MaskCase{0x1000, "up"},
        MaskCase{0x2000, "right"}, MaskCase{0x4000, "down"}, MaskCase{0x8000, "left"}));

// The source against the stand-in relay, both on free loopback ports.
class JoystickRelayTest : public testing::Test {
protected:
    static constexpr int kUpPress = 4, kUpRepeat = 5, kLeftPress = 7, kLeftRepeat = 8;

    void SetUp() override {
        ASSERT_TRUE(relay.ok());
        testing::internal::CaptureStdout();  // the port's time-out warnings
        joystick = std::make_unique<BrantelJoystick>(
            std::vector<KeyAction *>{&upPress, &upRepeat, &leftPress, &leftRepeat}, EmptyAction(0),
            1, 0.002, "127.0.0.1", relay.port(), ownPort);
    }
    void TearDown() override {
        joystick.reset();
        testing::internal::GetCapturedStdout();
    }

    // Waits until the relay has seen `more` further requests: that many
    // readings have been taken since.
    void waitForReadings(size_t more, std::chrono::milliseconds timeout = 3000ms) {
        const size_t target = relay.requests() + more;
        ASSERT_TRUE(waitFor([&] { return relay.requests() >= target; }, timeout));
    }

    // The key requests queued so far (the queue holds each change of the
    // requested state, releases as 0, and gives 0 when empty).
    std::vector<int> drain() {
        std::vector<int> got;
        for (int i = 0; i < 256; ++i) {
            const int s = joystick->getState();
            if (s != 0) got.push_back(s);
        }
        return got;
    }

    static bool holds(const std::vector<int> &states, int state) {
        for (int s : states) {
            if (s == state) return true;
        }
        return false;
    }

    StateAction upPress{"up", kUpPress, KeyPress::KEY_PRESS};
    StateAction upRepeat{"up", kUpRepeat, KeyPress::KEY_REPEAT};
    StateAction leftPress{"left", kLeftPress, KeyPress::KEY_PRESS};
    StateAction leftRepeat{"left", kLeftRepeat, KeyPress::KEY_REPEAT};
    uint16_t ownPort = freeUdpPort();
    w6standin::StandinRelay relay{0, ownPort};
    std::unique_ptr<BrantelJoystick> joystick;
};

TEST_F(JoystickRelayTest, AHeldButtonPressesThenRepeats) {
    relay.setMask(0x1000);
    waitForReadings(4);
    const std::vector<int> got = drain();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], kUpPress);
    EXPECT_EQ(got[1], kUpRepeat);
}

// A lost radio link must not keep the arm jogging: the readings after the
// relay falls silent are releases, not repeats of the last buttons.
TEST_F(JoystickRelayTest, ASilentRelayReleasesTheButton) {
    relay.setMask(0x1000);
    waitForReadings(3);
    relay.setSilent(true);
    waitForReadings(2);  // the first silent reading has timed out by the second request
    drain();
    waitForReadings(1);
    EXPECT_FALSE(holds(drain(), kUpRepeat));

    relay.setSilent(false);  // the link comes back: the button counts again
    waitForReadings(3);
    EXPECT_TRUE(holds(drain(), kUpPress));
}

TEST_F(JoystickRelayTest, AShortReplyIsARelease) {
    relay.setShortReply(200);  // the mask bytes never arrive
    relay.setMask(0x1000);     // (set second: no full reply can carry it)
    waitForReadings(4);
    EXPECT_TRUE(drain().empty());
}

TEST_F(JoystickRelayTest, RepliesFromAnyoneButTheRelayAreIgnored) {
    relay.setSilent(true);
    UdpPeer stranger;
    std::vector<uint8_t> reply(w6standin::kRelayReplyBytes, 0);
    reply[w6standin::kRelayMaskOffset + 1] = 0x80;  // "left"
    for (int i = 0; i < 3; ++i) {
        stranger.sendTo(ownPort, reply);
        waitForReadings(1);
    }
    EXPECT_TRUE(drain().empty());
}

}  // namespace
