#ifndef W6_MOTOR_CODEC_BRIDGE_H
#define W6_MOTOR_CODEC_BRIDGE_H

// The library's way into the controller's frame codec, compiled into the
// library: the frames go on the wire exactly as the controller encodes them
// (saturation included). Only frames and plain values cross, so the two
// families of records never meet in one translation unit. Not exported.

#include <cstdint>

#include "motor_msg.h"

namespace w6motor {

struct CommandValues {
    unsigned short id, mode;
    float T, W, Pos, K_P, K_W;
};

struct ReplyValues {
    unsigned char motor_id, mode;
    int Temp;
    unsigned char MError;
    float T, W, LW;
    int Acc;
    float Pos;
    float gyro[3], acc[3];
};

uint32_t frameCrc(const uint32_t *words, uint32_t count);
// Motor type 0, reserved word 0.
void encodeCommand(const CommandValues &values, MasterComdDataV3 &frame);
// False (and nothing written) when the frame's CRC does not match.
bool decodeReply(const ServoComdDataV3 &frame, ReplyValues &values);

}  // namespace w6motor

#endif  // W6_MOTOR_CODEC_BRIDGE_H
