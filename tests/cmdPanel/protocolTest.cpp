/*
 * Checks that SendCmd matches the command datagram byte for byte in both directions, and where its
 * label ends. Two helpers write little-endian numbers without using the struct, so the layout is
 * tested independently; the match needs a little-endian host.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UDPCmdProtocol.h"

namespace {

// The unsigned cast keeps the two's complement bits: -13 becomes 0xFFFFFFF3, stored as F3 FF FF
// FF. The caller makes sure that four bytes fit at the offset.
void putLe32(std::vector<unsigned char> &b, size_t at, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<unsigned char>(u >> (8 * i));
    }
}

void putLe64(std::vector<unsigned char> &b, size_t at, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i) {
        b[at + i] = static_cast<unsigned char>(u >> (8 * i));
    }
}

// A datagram assembled byte by byte from the wire layout, read through the struct.
TEST(UDPCmdProtocolTest, TheStructReadsTheWireLayout) {
    std::vector<unsigned char> wire(SEND_CMD_LENGTH, 0);
    wire[0] = 0xFE;
    wire[1] = 0xFF;
    putLe32(wire, 2, 6);
    putLe32(wire, 6, -13);
    for (size_t i = 0; i < 12; ++i) {
        // The postures follow two head bytes and two 4-byte numbers: index 11 starts at 10 + 88 =
        // 98 and ends with byte 105.
        putLe64(wire, 10 + 8 * i, 0.1 * static_cast<double>(i + 1));
    }
    SendCmd cmd;
    std::memcpy(&cmd, wire.data(), sizeof cmd);
    EXPECT_EQ(cmd.head[0], 0xFE);
    EXPECT_EQ(cmd.head[1], 0xFF);
    // Copied out first: a reference to a packed member would be misaligned.
    const int32_t stateNumber = cmd.state;
    const int32_t valueNumber = cmd.value;
    EXPECT_EQ(stateNumber, 6);
    EXPECT_EQ(valueNumber, -13);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(sendCmdPosture(cmd, i), 0.1 * static_cast<double>(i + 1));
        const double direct = cmd.posture[i];
        EXPECT_EQ(direct, sendCmdPosture(cmd, i));
    }
    EXPECT_EQ(sendCmdPosture(cmd, 12), 0.0);  // past the payload: nothing read

    SendCmd back;
    // The memcmp below covers every byte, so those that no assignment writes must be zero, as in
    // wire.
    std::memset(&back, 0, sizeof back);
    std::memcpy(back.head, wire.data(), 2);
    back.state = 6;
    back.value = -13;
    for (size_t i = 0; i < 12; ++i) {
        setSendCmdPosture(back, i, 0.1 * static_cast<double>(i + 1));
    }
    EXPECT_EQ(std::memcmp(&back, wire.data(), SEND_CMD_LENGTH), 0);
}

TEST(UDPCmdProtocolTest, TheLabelEndsAtItsNulOrAtThePayloadEnd) {
    SendCmd cmd;
    std::memset(&cmd, 0, sizeof cmd);
    // Nine bytes take in the NUL and the junk behind it, which must not show up in the label.
    std::memcpy(cmd.label, "home\0junk", 9);
    EXPECT_EQ(sendCmdLabel(cmd), "home");

    std::memset(cmd.label, 'x', SEND_CMD_PAYLOAD_LENGTH);  // no NUL at all
    EXPECT_EQ(sendCmdLabel(cmd), std::string(SEND_CMD_PAYLOAD_LENGTH, 'x'));

    std::memset(cmd.label, 0, SEND_CMD_PAYLOAD_LENGTH);
    EXPECT_EQ(sendCmdLabel(cmd), "");
}

TEST(UDPCmdProtocolTest, TheStateDatagramIsPlainBytes) {
    RecvState s;
    std::memset(&s, 0, sizeof s);
    // With 162 bytes in all and an index 161 in data, no room is left for padding.
    EXPECT_EQ(sizeof s, 162u);
    EXPECT_EQ(s.data[161], 0);
}

}  // namespace
