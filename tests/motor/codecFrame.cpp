/*
 * Copies a plain command into the codec's record, lets encodeMotorSend pack it, and returns the 34
 * frame bytes by value.
 */
#include "codecFrame.h"

#include <cstring>

#include "motorCodec.h"

namespace codecframe {

std::array<uint8_t, 34> encode(const Command &c) {
    MOTOR_send m;
    m.id = c.id;
    m.mode = c.mode;
    m.T = c.T;
    m.W = c.W;
    m.Pos = c.Pos;
    m.K_P = c.K_P;
    m.K_W = c.K_W;
    encodeMotorSend(m);
    std::array<uint8_t, 34> bytes;
    std::memcpy(bytes.data(), &m.motor_send_data, bytes.size());
    return bytes;
}

}  // namespace codecframe
