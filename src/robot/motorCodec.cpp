#include "motorCodec.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kCrcPolynomial = 0x04C11DB7u;
constexpr double kTurn = 6.2832;            // 2π as the motors count it
constexpr double kCountsPerTurn = 16384.0;

// Truncation toward zero to int32. Out of range and NaN give INT32_MIN, the
// x86 result, instead of undefined behaviour.
int32_t truncToInt32(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(x);
}

// Low 16 bits of the truncated single-precision product.
int16_t scaleToQ15(float value, float scale) {
    const float scaled = value * scale;
    return static_cast<int16_t>(static_cast<uint16_t>(
        static_cast<uint32_t>(truncToInt32(static_cast<double>(scaled)))));
}

}  // namespace

uint32_t crc32_core(const uint32_t* ptr, uint32_t len) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < len; ++i) {
        const uint32_t data = ptr[i];
        for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
            const bool top = (crc & 0x80000000u) != 0;
            crc <<= 1;
            if (top) {
                crc ^= kCrcPolynomial;
            }
            if (data & bit) {
                crc ^= kCrcPolynomial;
            }
        }
    }
    return crc;
}

void encodeMotorSend(MOTOR_send& motor) {
    motor.hex_len = MOTOR_SEND_LENGTH;
    MasterComdDataV3& frame = motor.motor_send_data;

    frame.head.start[0] = 0xFE;
    frame.head.start[1] = 0xEE;
    frame.head.motorID = static_cast<uint8_t>(motor.id & 0xFF);
    frame.head.reserved = 0;

    frame.Mdata.mode = static_cast<uint8_t>(motor.mode & 0xFF);
    frame.Mdata.ModifyBit = 0xFF;
    frame.Mdata.ReadBit = 0;
    frame.Mdata.reserved = 0;
    frame.Mdata.Modify.u32 = 0;

    frame.Mdata.T = scaleToQ15(motor.T, 256.0f);
    frame.Mdata.W = scaleToQ15(motor.W, 128.0f);
    frame.Mdata.Pos = truncToInt32(static_cast<double>(motor.Pos) / kTurn * kCountsPerTurn);
    frame.Mdata.K_P = scaleToQ15(motor.K_P, 2048.0f);
    if (motor.motorType == 0) {
        frame.Mdata.K_W = scaleToQ15(motor.K_W, 1024.0f);
    } else if (motor.motorType == 1) {
        frame.Mdata.K_W = scaleToQ15(motor.K_W, 512.0f);
    }
    frame.Mdata.LowHzMotorCmdIndex = 0;
    frame.Mdata.LowHzMotorCmdByte = 0;
    frame.Mdata.Res[0].u32 = motor.Res;

    uint32_t words[MOTOR_SEND_CRC_WORDS];
    std::memcpy(words, &frame, sizeof(words));
    frame.CRCdata.u32 = crc32_core(words, MOTOR_SEND_CRC_WORDS);
}

bool decodeMotorRecv(MOTOR_recv& motor) {
    const ServoComdDataV3& frame = motor.motor_recv_data;

    uint32_t words[MOTOR_RECV_CRC_WORDS];
    std::memcpy(words, &frame, sizeof(words));
    if (crc32_core(words, MOTOR_RECV_CRC_WORDS) != frame.CRCdata.u32) {
        std::printf("[WARNING] Receive data CRC error\n");
        std::fflush(stdout);
        motor.correct = 0;
        return false;
    }

    motor.motor_id = frame.head.motorID;
    motor.mode = frame.Mdata.mode;
    motor.Temp = frame.Mdata.Temp;
    motor.MError = frame.Mdata.MError;
    motor.T = static_cast<float>(frame.Mdata.T) * 0.00390625f;
    motor.W = static_cast<float>(frame.Mdata.W) * 0.0078125f;
    motor.LW = frame.Mdata.LW;
    motor.Acc = frame.Mdata.Acc;
    motor.Pos = static_cast<float>(
        static_cast<double>(static_cast<float>(frame.Mdata.Pos)) * kTurn * 0.00006103515625);
    for (int k = 0; k < 3; ++k) {
        motor.gyro[k] = static_cast<float>(static_cast<double>(frame.Mdata.gyro[k]) * 0.00107993176);
        motor.acc[k] = static_cast<float>(static_cast<double>(frame.Mdata.acc[k]) * 0.0023911132);
    }
    motor.correct = 1;
    motor.Res = static_cast<uint8_t>(frame.Mdata.Res[0]);
    return true;
}
