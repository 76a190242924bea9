#ifndef W6_MOTOR_CODEC_H
#define W6_MOTOR_CODEC_H

#include <cstddef>
#include <cstdint>

#include "motor_msg.h"

// Frame lengths on the bus.
constexpr int MOTOR_SEND_LENGTH = static_cast<int>(sizeof(MasterComdDataV3));  // 34
constexpr int MOTOR_RECV_LENGTH = static_cast<int>(sizeof(ServoComdDataV3));   // 78
constexpr uint32_t MOTOR_SEND_CRC_WORDS = 7;
constexpr uint32_t MOTOR_RECV_CRC_WORDS = 18;

// One motor's command: the physical values and the frame built from them.
// The frame comes first so that the record's first bytes are the frame's.
struct MOTOR_send {
    MasterComdDataV3 motor_send_data{};
    int motorType = 0;  // 0 or 1: damping scale 1024 or 512
    int hex_len = MOTOR_SEND_LENGTH;
    unsigned short id = 0;
    unsigned short mode = 0;  // the controller sends 10
    float T = 0.0f;           // rotor torque, N·m
    float W = 0.0f;           // rotor speed, rad/s
    float Pos = 0.0f;         // rotor position, rad
    float K_P = 0.0f;
    float K_W = 0.0f;
    uint32_t Res = 0;  // copied into the frame unchanged
};

// One motor's reply: the frame as received and the values decoded from it.
struct MOTOR_recv {
    ServoComdDataV3 motor_recv_data{};
    int motorType = 0;
    int hex_len = MOTOR_RECV_LENGTH;
    uint8_t correct = 0;  // 1 after a reply whose CRC matched
    uint8_t motor_id = 0;
    uint8_t mode = 0;
    int Temp = 0;
    uint8_t MError = 0;
    float T = 0.0f;  // rotor torque, N·m
    float W = 0.0f;  // rotor speed, rad/s
    float LW = 0.0f;
    int Acc = 0;       // raw counts
    float Pos = 0.0f;  // rotor position, rad
    float gyro[3] = {0.0f, 0.0f, 0.0f};
    float acc[3] = {0.0f, 0.0f, 0.0f};
    uint8_t Res = 0;  // reply byte 73, outside the CRC
};

// CRC-32/MPEG-2 over `len` 32-bit words, each fed from its most significant bit.
uint32_t crc32_core(const uint32_t *ptr, uint32_t len);

// Fills the command frame from the record's physical values; sets hex_len to 34.
// A torque, speed or gain beyond its field's range is saturated to the
// field's bound of its sign. A record whose position, speed, torque or gains
// are not all finite, or whose position count does not fit its field, is
// sent limp: zero stiffness, damping and torque, and 0 in place of each such
// value; a warning marks the first such frame of a stretch, which lasts until
// every motor sent limp has had a sound command again.
void encodeMotorSend(MOTOR_send &motor);

// Checks the reply frame's CRC. On a match fills the physical values and sets
// correct = 1; on a mismatch warns, sets correct = 0 and keeps the previous
// values. The warning prints for the first bad frame of a stretch, then at
// most one count line a second; the stretch ends after a second without one.
// Every thread that decodes keeps its own stretch.
bool decodeMotorRecv(MOTOR_recv &motor);

#endif  // W6_MOTOR_CODEC_H
