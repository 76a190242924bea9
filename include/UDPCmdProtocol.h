#ifndef W6_UDP_CMD_PROTOCOL_H
#define W6_UDP_CMD_PROTOCOL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "armLayout.h"

// The command datagrams between a user program (or the terminal client) and
// the controller's receiver, on the loopback address. Numbers travel in the
// host's byte order, which must be little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the command datagrams are little-endian");

constexpr uint8_t SEND_CMD_HEAD_0 = 0xFE;
constexpr uint8_t SEND_CMD_HEAD_1 = 0xFF;
constexpr size_t SEND_CMD_LENGTH = 106;
constexpr size_t SEND_CMD_PAYLOAD_LENGTH = 96;
constexpr size_t SEND_CMD_POSTURE_NUM = 2 * POSTURE_LENGTH;  // two postures
constexpr size_t SEND_CMD_LABEL_FIELD =
    10;  // what the terminal client writes: 9 characters and NUL
constexpr size_t RECV_STATE_LENGTH = 162;
constexpr int UDP_CMD_CONTROLLER_PORT = 8081;  // the receiver binds this port
constexpr int UDP_CMD_CLIENT_PORT = 8082;      // the user program binds this port

#pragma pack(push, 1)

// One command: head 0xFE 0xFF, a state number, a value number (0: none), and
// a payload read either as twelve float64 (two postures roll, pitch, yaw, x,
// y, z) or as a label text ending at its first NUL. The members are unaligned:
// copy them into locals (or use the helpers below); never take their address
// or bind a reference to them (EXPECT_EQ(cmd.state, ...) does: copy first).
struct SendCmd {
    uint8_t head[2];
    int32_t state;
    int32_t value;
    union {
        double posture[SEND_CMD_POSTURE_NUM];
        char label[SEND_CMD_PAYLOAD_LENGTH];
    };
};

// The controller's answer to every reading; it sends it all zero and nothing
// reads its bytes.
struct RecvState {
    uint8_t data[RECV_STATE_LENGTH];
};

#pragma pack(pop)

static_assert(sizeof(SendCmd) == SEND_CMD_LENGTH, "SendCmd is 106 bytes on the wire");
static_assert(offsetof(SendCmd, state) == 2, "state at byte 2");
static_assert(offsetof(SendCmd, value) == 6, "value at byte 6");
static_assert(offsetof(SendCmd, posture) == 10, "payload at byte 10");
static_assert(sizeof(RecvState) == RECV_STATE_LENGTH, "RecvState is 162 bytes on the wire");

// Payload number i (0 to 11) of a command.
inline double sendCmdPosture(const SendCmd &cmd, size_t i) {
    double v = 0.0;
    if (i < SEND_CMD_POSTURE_NUM) {
        std::memcpy(&v, reinterpret_cast<const unsigned char *>(&cmd) + 10 + 8 * i, sizeof v);
    }
    return v;
}

inline void setSendCmdPosture(SendCmd &cmd, size_t i, double v) {
    if (i < SEND_CMD_POSTURE_NUM) {
        std::memcpy(reinterpret_cast<unsigned char *>(&cmd) + 10 + 8 * i, &v, sizeof v);
    }
}

// The label text: up to the first NUL, never beyond the 96 payload bytes.
inline std::string sendCmdLabel(const SendCmd &cmd) {
    const char *p = reinterpret_cast<const char *>(&cmd) + 10;
    size_t n = 0;
    while (n < SEND_CMD_PAYLOAD_LENGTH && p[n] != '\0') {
        ++n;
    }
    return std::string(p, n);
}

#endif  // W6_UDP_CMD_PROTOCOL_H
