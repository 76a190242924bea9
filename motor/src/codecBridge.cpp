/*
 * Adapts the controller codec's record-based calls to plain frames and values. Encoding and
 * decoding each fill a local record, run the codec on it and copy the outcome out, so nothing is
 * kept between calls.
 */
#include "codecBridge.h"

#include <cstring>

#include "motorCodec.h"

namespace w6motor {

uint32_t frameCrc(const uint32_t *words, uint32_t count) { return crc32_core(words, count); }

void encodeCommand(const CommandValues &values, MasterComdDataV3 &frame) {
    MOTOR_send record;
    // CommandValues has no counterpart for motorType and Res, so both are fixed here before the
    // record is encoded.
    record.motorType = 0;
    record.id = values.id;
    record.mode = values.mode;
    record.T = values.T;
    record.W = values.W;
    record.Pos = values.Pos;
    record.K_P = values.K_P;
    record.K_W = values.K_W;
    record.Res = 0;
    encodeMotorSend(record);
    frame = record.motor_send_data;
}

bool decodeReply(const ServoComdDataV3 &frame, ReplyValues &values) {
    MOTOR_recv record;
    record.motor_recv_data = frame;
    if (!decodeMotorRecv(record)) {
        return false;
    }
    values.motor_id = record.motor_id;
    values.mode = record.mode;
    values.Temp = record.Temp;
    values.MError = record.MError;
    values.T = record.T;
    values.W = record.W;
    values.LW = record.LW;
    values.Acc = record.Acc;
    values.Pos = record.Pos;
    std::memcpy(values.gyro, record.gyro, sizeof values.gyro);
    std::memcpy(values.acc, record.acc, sizeof values.acc);
    return true;
}

}  // namespace w6motor
