#include "motorCodec.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "diagnostics.h"

namespace {

constexpr uint32_t kCrcPolynomial = 0x04C11DB7u;
constexpr double kTurn = 6.2832;  // 2π as the motors count it
constexpr double kCountsPerTurn = 16384.0;

// Truncation toward zero, saturated to [lo, hi] by sign. Values inside the
// range truncate exactly as a plain cast; the caller sees to it that x is
// finite.
template <typename Int>
Int truncSaturated(double x) {
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    return static_cast<Int>(std::clamp(x, lo, hi));
}

// The single-precision product, truncated toward zero into a 16-bit field.
int16_t scaleToQ15(float value, float scale) {
    return truncSaturated<int16_t>(static_cast<double>(value * scale));
}

// The position's count, truncated toward zero; false (and 0) when the count
// does not fit the field, a non-finite position included.
bool positionCounts(float pos, int32_t &counts) {
    constexpr double lo = static_cast<double>(std::numeric_limits<int32_t>::min()) - 1.0;
    constexpr double hi = static_cast<double>(std::numeric_limits<int32_t>::max()) + 1.0;
    const double x = static_cast<double>(pos) / kTurn * kCountsPerTurn;
    const bool fits = x > lo && x < hi;
    counts = fits ? static_cast<int32_t>(x) : 0;
    return fits;
}

// Motors whose last command was sent limp, by the low byte of their id: the
// warning's stretch lasts until every one of them is commanded finitely again.
// The encoder runs on the thread that exchanges the frames, so each thread
// keeps its own.
struct LimpFrames {
    std::bitset<256> motors;
    WarningLimiter warning;
};
thread_local LimpFrames limpFrames;

// A frame that fails its CRC cannot be trusted to name its motor: one stretch
// for every bad reply decoded on this thread.
thread_local WarningLimiter crcWarning;

void noteLimp(uint8_t motor, bool limp, bool farTarget) {
    if (limp) {
        limpFrames.motors.set(motor);
        char line[128];
        std::snprintf(line, sizeof line,
                      "[WARNING] encodeMotorSend, motor %u: %s, the frame is sent limp",
                      static_cast<unsigned>(motor),
                      farTarget ? "the position target is beyond the frame's range"
                                : "a command value is not finite");
        limpFrames.warning.warn(line);
    } else if (limpFrames.motors.test(motor)) {
        limpFrames.motors.reset(motor);
        if (limpFrames.motors.none()) limpFrames.warning.clear();
    }
}

}  // namespace

uint32_t crc32_core(const uint32_t *ptr, uint32_t len) {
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

void encodeMotorSend(MOTOR_send &motor) {
    motor.hex_len = MOTOR_SEND_LENGTH;
    MasterComdDataV3 &frame = motor.motor_send_data;

    frame.head.start[0] = 0xFE;
    frame.head.start[1] = 0xEE;
    frame.head.motorID = static_cast<uint8_t>(motor.id & 0xFF);
    frame.head.reserved = 0;

    frame.Mdata.mode = static_cast<uint8_t>(motor.mode & 0xFF);
    frame.Mdata.ModifyBit = 0xFF;
    frame.Mdata.ReadBit = 0;
    frame.Mdata.reserved = 0;
    frame.Mdata.Modify.u32 = 0;

    // A motor told to go nowhere finite, or farther than the position field
    // reaches, is let go: no stiffness, damping or torque, and no non-finite
    // count in any field. A non-finite gain is treated the same way.
    int32_t counts = 0;
    const bool posFits = positionCounts(motor.Pos, counts);
    const bool nonFinite = !std::isfinite(motor.Pos) || !std::isfinite(motor.W) ||
                           !std::isfinite(motor.T) || !std::isfinite(motor.K_P) ||
                           !std::isfinite(motor.K_W);
    const bool limp = nonFinite || !posFits;
    noteLimp(frame.head.motorID, limp, !nonFinite);
    const auto finiteOrZero = [limp](float v) { return limp || !std::isfinite(v) ? 0.0f : v; };
    frame.Mdata.T = scaleToQ15(finiteOrZero(motor.T), 256.0f);
    frame.Mdata.W = scaleToQ15(std::isfinite(motor.W) ? motor.W : 0.0f, 128.0f);
    frame.Mdata.Pos = counts;
    frame.Mdata.K_P = scaleToQ15(finiteOrZero(motor.K_P), 2048.0f);
    if (motor.motorType == 0) {
        frame.Mdata.K_W = scaleToQ15(finiteOrZero(motor.K_W), 1024.0f);
    } else if (motor.motorType == 1) {
        frame.Mdata.K_W = scaleToQ15(finiteOrZero(motor.K_W), 512.0f);
    }
    frame.Mdata.LowHzMotorCmdIndex = 0;
    frame.Mdata.LowHzMotorCmdByte = 0;
    frame.Mdata.Res[0].u32 = motor.Res;

    uint32_t words[MOTOR_SEND_CRC_WORDS];
    std::memcpy(words, &frame, sizeof(words));
    frame.CRCdata.u32 = crc32_core(words, MOTOR_SEND_CRC_WORDS);
}

bool decodeMotorRecv(MOTOR_recv &motor) {
    const ServoComdDataV3 &frame = motor.motor_recv_data;

    uint32_t words[MOTOR_RECV_CRC_WORDS];
    std::memcpy(words, &frame, sizeof(words));
    if (crc32_core(words, MOTOR_RECV_CRC_WORDS) != frame.CRCdata.u32) {
        crcWarning.warn("[WARNING] Receive data CRC error");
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
    motor.Pos = static_cast<float>(static_cast<double>(static_cast<float>(frame.Mdata.Pos)) *
                                   kTurn * 0.00006103515625);
    for (int k = 0; k < 3; ++k) {
        motor.gyro[k] =
            static_cast<float>(static_cast<double>(frame.Mdata.gyro[k]) * 0.00107993176);
        motor.acc[k] = static_cast<float>(static_cast<double>(frame.Mdata.acc[k]) * 0.0023911132);
    }
    motor.correct = 1;
    motor.Res = static_cast<uint8_t>(frame.Mdata.Res[0]);
    crcWarning.quiet();
    return true;
}
