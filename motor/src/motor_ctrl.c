#include "motor_ctrl.h"

#include <math.h>
#include <string.h>
#include <sys/time.h>

/* The library packs and checks the frames itself: it shares the frame
 * header with the controller and nothing else. Only motor type 0 (damping
 * 1024 counts per unit) and a zero reserved word. */

#define CRC_POLYNOMIAL 0x04C11DB7u
#define TURN 6.2832 /* 2π as the motors count it */
#define COUNTS_PER_TURN 16384.0
#define COMMAND_CRC_WORDS 7
#define REPLY_CRC_WORDS 18

/* The single-precision product, truncated toward zero into a 16-bit field and
 * saturated there: a value beyond the field's range goes out as its bound. */
static q15_t scaleToQ15(float value, float scale) {
    const double x = (double)(value * scale);
    if (x >= 32767.0) return INT16_MAX;
    if (x <= -32768.0) return INT16_MIN;
    return (q15_t)x;
}

/* Position counts, truncated toward zero; 0 (and no target) when the count
 * does not fit the field, so that no far-off target goes out stiff. */
static int positionCounts(float pos, int32_t *counts) {
    const double x = (double)pos / TURN * COUNTS_PER_TURN;
    if (!(x > -2147483649.0 && x < 2147483648.0)) {
        *counts = 0;
        return 0;
    }
    *counts = (int32_t)x;
    return 1;
}

static uint32_t frameCrc(const void *frame, uint32_t words) {
    uint32_t buf[REPLY_CRC_WORDS];
    memcpy(buf, frame, words * sizeof(uint32_t));
    return crc32_core(buf, words);
}

long long getSystemTime(void) {
    struct timeval tv;
    gettimeofday(&tv, NULL);
    return (long long)tv.tv_sec * 1000000LL + tv.tv_usec;
}

uint32_t crc32_core(uint32_t *ptr, uint32_t len) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < len; ++i) {
        const uint32_t data = ptr[i];
        for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
            const int top = (crc & 0x80000000u) != 0;
            crc <<= 1;
            if (top) crc ^= CRC_POLYNOMIAL;
            if (data & bit) crc ^= CRC_POLYNOMIAL;
        }
    }
    return crc;
}

int modify_data(MOTOR_send *motor_s) {
    MasterComdDataV3 *frame = &motor_s->motor_send_data;
    motor_s->hex_len = (int)sizeof(MasterComdDataV3);

    frame->head.start[0] = 0xFE;
    frame->head.start[1] = 0xEE;
    frame->head.motorID = (uint8_t)(motor_s->id & 0xFF);
    frame->head.reserved = 0;
    frame->Mdata.mode = (uint8_t)(motor_s->mode & 0xFF);
    frame->Mdata.ModifyBit = 0xFF;
    frame->Mdata.ReadBit = 0;
    frame->Mdata.reserved = 0;
    frame->Mdata.Modify.u32 = 0;

    /* A motor told to go nowhere it can reach is let go: no stiffness,
     * damping or torque, and 0 in place of a value that is no number. */
    int32_t counts = 0;
    const int posOk = isfinite(motor_s->Pos) && positionCounts(motor_s->Pos, &counts);
    const int limp = !posOk || !isfinite(motor_s->W) || !isfinite(motor_s->T) ||
                     !isfinite(motor_s->K_P) || !isfinite(motor_s->K_W);
    frame->Mdata.T = limp ? 0 : scaleToQ15(motor_s->T, 256.0f);
    frame->Mdata.W = isfinite(motor_s->W) ? scaleToQ15(motor_s->W, 128.0f) : 0;
    frame->Mdata.Pos = counts;
    frame->Mdata.K_P = limp ? 0 : scaleToQ15(motor_s->K_P, 2048.0f);
    frame->Mdata.K_W = limp ? 0 : scaleToQ15(motor_s->K_W, 1024.0f);
    frame->Mdata.LowHzMotorCmdIndex = 0;
    frame->Mdata.LowHzMotorCmdByte = 0;
    frame->Mdata.Res[0].u32 = 0;
    frame->CRCdata.u32 = frameCrc(frame, COMMAND_CRC_WORDS);
    return 0;
}

int extract_data(MOTOR_recv *motor_r) {
    const ServoComdDataV3 *frame = &motor_r->motor_recv_data;
    /* Also refused: a frame changed after send_recv checked it. */
    if (motor_r->correct == 0 || frameCrc(frame, REPLY_CRC_WORDS) != frame->CRCdata.u32) {
        return 1;
    }
    motor_r->motor_id = frame->head.motorID;
    motor_r->mode = frame->Mdata.mode;
    motor_r->Temp = frame->Mdata.Temp;
    motor_r->MError = frame->Mdata.MError;
    motor_r->T = (float)frame->Mdata.T * 0.00390625f;
    motor_r->W = (float)frame->Mdata.W * 0.0078125f;
    motor_r->LW = frame->Mdata.LW;
    motor_r->Acc = frame->Mdata.Acc;
    motor_r->Pos = (float)((double)(float)frame->Mdata.Pos * TURN * 0.00006103515625);
    for (int k = 0; k < 3; ++k) {
        motor_r->gyro[k] = (float)((double)frame->Mdata.gyro[k] * 0.00107993176);
        motor_r->acc[k] = (float)((double)frame->Mdata.acc[k] * 0.0023911132);
    }
    return 0;
}
