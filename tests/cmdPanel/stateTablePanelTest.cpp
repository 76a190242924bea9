// The state table against what the receiver and the terminal client do with
// each state number: its key, whether the client passes it on, and what of
// its datagram the receiver echoes and keeps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BrantelKeyboardUDPRecv.h"
#include "BrantelKeyboardUDPSend.h"
#include "StandinUserProgram.h"
#include "armStateTable.h"
#include "countOf.h"
#include "waitFor.h"

using namespace std::chrono_literals;

namespace {

// The numbers around the table: every row, and numbers that are in none.
std::vector<int> numbersToTry() {
    std::vector<int> numbers = {-1, 0, 15, 22, 27, 100};
    for (const ArmStateRow &row : ARM_STATE_TABLE) numbers.push_back(row.state);
    return numbers;
}

}  // namespace

TEST(StateTableKeys, EveryKeyNamesOneNumberAndTheReceiverGivesIt) {
    std::set<std::string> keys;
    for (const ArmStateRow &row : ARM_STATE_TABLE) {
        if (!*row.key) continue;
        EXPECT_TRUE(keys.insert(row.key).second) << "key " << row.key << " twice";
        EXPECT_EQ(armStateOfKey(row.key), row.state) << row.key;
        EXPECT_EQ(valueNumberOfKey(row.key), 0) << row.key << " is a value key too";
    }
    for (int v = 1; v <= static_cast<int>(VALUE_KEYS.size()); ++v) {
        EXPECT_TRUE(keys.insert(valueKeyName(v)).second) << "value key " << valueKeyName(v);
        EXPECT_EQ(valueNumberOfKey(valueKeyName(v)), v);
        EXPECT_EQ(BrantelKeyboardUDPSend::valueOfKey(valueKeyName(v)), v);
    }
    for (int state : numbersToTry()) {
        for (int value : {0, 3, VALUE_ARROW_UP}) {
            const std::string stateKey = armStateKey(state);
            EXPECT_EQ(BrantelKeyboardUDPRecv::keyOf(state, value),
                      stateKey.empty() ? valueKeyName(value) : stateKey)
                << state << " " << value;
        }
    }
}

// The numbers a request can carry: the states 1 to 14 and 23 to 26.
TEST(StateTableKeys, TheClientPassesOnTheStateNumbersAndNoOther) {
    for (int state : numbersToTry()) {
        const bool stateNumber = (state >= 1 && state <= 14) || (state >= 23 && state <= 26);
        EXPECT_EQ(BrantelKeyboardUDPSend::isPassedOn(state), stateNumber) << state;
    }
}

// Each number's datagram, in turn, with a payload of its own: the receiver
// echoes the postures or the label that the row says the entry reads, and
// keeps the payload exactly then.
TEST(StateTableReceiver, EchoesAndKeepsWhatEachEntryReads) {
    w6standin::StandinUserProgram user(0);
    BrantelKeyboardUDPRecv recv({}, EmptyAction(STATE_NONE), 1, 0.002, 0, user.ownPort());
    user.setReceiverPort(static_cast<uint16_t>(recv.ownPort()));

    for (int state : numbersToTry()) {
        if (state == STATE_NONE) continue;  // the kept command's number already
        SCOPED_TRACE(state);
        const EntryTakes takes = armStateTakes(state);
        const std::string label = "row" + std::to_string(state);
        std::vector<double> postures;
        for (size_t i = 0; i < SEND_CMD_POSTURE_NUM; ++i) postures.push_back(state + 0.01 * i);
        const std::vector<uint8_t> datagram = entryTakesText(takes)
                                                  ? w6standin::labelDatagram(state, label)
                                                  : w6standin::commandDatagram(state, 0, postures);
        const SendCmd before = recv.keptCmd();

        testing::internal::CaptureStdout();
        ASSERT_TRUE(user.send(datagram));
        const bool kept = waitFor(
            [&] {
                const int32_t s = recv.keptCmd().state;
                return s == state;
            },
            3000ms);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(kept) << out;

        EXPECT_EQ(countOf(out, "_sendCmd:\n"), entryPostures(takes)) << out;
        EXPECT_EQ(countOf(out, "state: " + label + "\n"), entryTakesText(takes) ? 1u : 0u) << out;
        const SendCmd after = recv.keptCmd();
        const uint8_t *payload = reinterpret_cast<const uint8_t *>(&after) + 10;
        const bool payloadSent =
            std::memcmp(payload, datagram.data() + 10, SEND_CMD_PAYLOAD_LENGTH) == 0;
        const bool payloadKept =
            std::memcmp(payload, reinterpret_cast<const uint8_t *>(&before) + 10,
                        SEND_CMD_PAYLOAD_LENGTH) == 0;
        EXPECT_EQ(payloadSent, takes != EntryTakes::NOTHING);
        EXPECT_EQ(payloadKept, takes == EntryTakes::NOTHING);
    }
}
