/*
 * C-linkage entry points that carry motor commands and replies between plain structs and the
 * w6motor codec. Encoding fills the struct's own frame buffer; decoding reports 0 on success and 1
 * on refusal.
 */
#include "motor_ctrl.h"

#include <sys/time.h>

#include <cstring>

#include "codecBridge.h"

extern "C" {

long long getSystemTime(void) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // Microseconds since the epoch: 2 s and 5 us give 2000005. Widening comes before the
    // multiplication so that a 32-bit time_t cannot overflow.
    return static_cast<long long>(tv.tv_sec) * 1000000LL + tv.tv_usec;
}

uint32_t crc32_core(uint32_t *ptr, uint32_t len) { return w6motor::frameCrc(ptr, len); }

int modify_data(MOTOR_send *motor_s) {
    motor_s->hex_len = static_cast<int>(sizeof(MasterComdDataV3));
    const w6motor::CommandValues values{motor_s->id,  motor_s->mode, motor_s->T,  motor_s->W,
                                        motor_s->Pos, motor_s->K_P,  motor_s->K_W};
    w6motor::encodeCommand(values, motor_s->motor_send_data);
    return 0;
}

int extract_data(MOTOR_recv *motor_r) {
    if (motor_r->correct == 0) {
        return 1;
    }
    // Decoding into a local leaves the caller's fields untouched on failure.
    w6motor::ReplyValues v{};
    if (!w6motor::decodeReply(motor_r->motor_recv_data, v)) {
        return 1;  // the frame was changed after its check
    }
    motor_r->motor_id = v.motor_id;
    motor_r->mode = v.mode;
    motor_r->Temp = v.Temp;
    motor_r->MError = v.MError;
    motor_r->T = v.T;
    motor_r->W = v.W;
    motor_r->LW = v.LW;
    motor_r->Acc = v.Acc;
    motor_r->Pos = v.Pos;
    std::memcpy(motor_r->gyro, v.gyro, sizeof motor_r->gyro);
    std::memcpy(motor_r->acc, v.acc, sizeof motor_r->acc);
    return 0;
}

}  // extern "C"
