#ifndef W6_MOTOR_CTRL_H
#define W6_MOTOR_CTRL_H

/* The motor library: drive the RS-485 bus motors one frame at a time
 * through a serial device.
 *
 *   fd = open_set("/dev/ttyUSB0");
 *   per motor and cycle: fill id, mode, T, W, Pos, K_P, K_W of a MOTOR_send
 *       -> modify_data -> send_recv -> extract_data
 *   close_serial(fd);
 *
 * Ending the host process is part of this library's contract: open_set ends
 * it (exit code -1) when the device cannot be opened, and send_recv ends it
 * when a read from the device fails. A host that must outlive its adapter
 * checks the device itself before it calls them.
 *
 * The records below use the platform's natural alignment; their byte
 * offsets are part of the interface and are pinned at the end. They differ
 * from the controller library's records of the same names, and the two
 * headers never meet in one program. No global state: calls on different
 * descriptors are independent, calls on one descriptor must not overlap. */

#include <stddef.h>
#include <stdint.h>

#include "motor_msg.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    MasterComdDataV3 motor_send_data; /* the 34-byte command frame */
    int hex_len;                      /* bytes to write; modify_data sets 34 */
    long long send_time;              /* last successful write, microseconds since the epoch */
    unsigned short id;
    unsigned short mode;
    float T;   /* rotor torque command, N·m */
    float W;   /* rotor speed command, rad/s */
    float Pos; /* rotor position command, rad */
    float K_P;
    float K_W;
} MOTOR_send;

typedef struct {
    ServoComdDataV3 motor_recv_data; /* the 78-byte reply frame */
    int hex_len;                     /* bytes to read; send_recv sets 78 */
    long long resv_time;             /* last reply with the right head and length */
    int correct;                     /* 1 when the last reply's CRC matched */
    unsigned char motor_id;
    unsigned char mode;
    int Temp;
    unsigned char MError;
    float T; /* rotor torque, N·m */
    float W; /* rotor speed, rad/s */
    float LW;
    int Acc;   /* raw counts */
    float Pos; /* rotor position, rad */
    float gyro[3];
    float acc[3];
} MOTOR_recv;

/* Opens the device and sets it up for 4 800 000 baud (the driver's custom
 * divisor) and 78-byte replies. Returns the descriptor, or the negative
 * result of the driver request when its settings cannot be read. */
int open_set(char *dev_name);
/* 1 for a successful write plus 10 for a reply with the right head and
 * length (11, 10, 1 or 0); the CRC result is in motor_r->correct. */
int send_recv(int fd, MOTOR_send *motor_s, MOTOR_recv *motor_r);
/* Writes the command frame without waiting for a reply: 0, or 1 on a write error. */
int broadcast(int fd, MOTOR_send *motor_s);
int close_serial(int fd);
long long getSystemTime(void); /* wall clock, microseconds */
uint32_t crc32_core(uint32_t *ptr, uint32_t len);
/* Builds the command frame from id, mode, T, W, Pos, K_P, K_W; returns 0. */
int modify_data(MOTOR_send *motor_s);
/* Decodes the reply when correct is set (0); else 1, and nothing changes. */
int extract_data(MOTOR_recv *motor_r);

#ifdef __cplusplus
}
#define W6_MOTOR_ASSERT static_assert
#else
#define W6_MOTOR_ASSERT _Static_assert
#endif

W6_MOTOR_ASSERT(sizeof(MOTOR_send) == 72, "MOTOR_send is 72 bytes");
W6_MOTOR_ASSERT(offsetof(MOTOR_send, motor_send_data) == 0, "MOTOR_send.motor_send_data");
W6_MOTOR_ASSERT(offsetof(MOTOR_send, hex_len) == 36, "MOTOR_send.hex_len");
W6_MOTOR_ASSERT(offsetof(MOTOR_send, send_time) == 40, "MOTOR_send.send_time");
W6_MOTOR_ASSERT(offsetof(MOTOR_send, id) == 48, "MOTOR_send.id");
W6_MOTOR_ASSERT(offsetof(MOTOR_send, mode) == 50, "MOTOR_send.mode");
W6_MOTOR_ASSERT(offsetof(MOTOR_send, T) == 52, "MOTOR_send.T");
W6_MOTOR_ASSERT(offsetof(MOTOR_send, W) == 56, "MOTOR_send.W");
W6_MOTOR_ASSERT(offsetof(MOTOR_send, Pos) == 60, "MOTOR_send.Pos");
W6_MOTOR_ASSERT(offsetof(MOTOR_send, K_P) == 64, "MOTOR_send.K_P");
W6_MOTOR_ASSERT(offsetof(MOTOR_send, K_W) == 68, "MOTOR_send.K_W");

W6_MOTOR_ASSERT(sizeof(MOTOR_recv) == 160, "MOTOR_recv is 160 bytes");
W6_MOTOR_ASSERT(offsetof(MOTOR_recv, motor_recv_data) == 0, "MOTOR_recv.motor_recv_data");
W6_MOTOR_ASSERT(offsetof(MOTOR_recv, hex_len) == 80, "MOTOR_recv.hex_len");
W6_MOTOR_ASSERT(offsetof(MOTOR_recv, resv_time) == 88, "MOTOR_recv.resv_time");
W6_MOTOR_ASSERT(offsetof(MOTOR_recv, correct) == 96, "MOTOR_recv.correct");
W6_MOTOR_ASSERT(offsetof(MOTOR_recv, motor_id) == 100, "MOTOR_recv.motor_id");
W6_MOTOR_ASSERT(offsetof(MOTOR_recv, mode) == 101, "MOTOR_recv.mode");
W6_MOTOR_ASSERT(offsetof(MOTOR_recv, Temp) == 104, "MOTOR_recv.Temp");
W6_MOTOR_ASSERT(offsetof(MOTOR_recv, MError) == 108, "MOTOR_recv.MError");
W6_MOTOR_ASSERT(offsetof(MOTOR_recv, T) == 112, "MOTOR_recv.T");
W6_MOTOR_ASSERT(offsetof(MOTOR_recv, W) == 116, "MOTOR_recv.W");
W6_MOTOR_ASSERT(offsetof(MOTOR_recv, LW) == 120, "MOTOR_recv.LW");
W6_MOTOR_ASSERT(offsetof(MOTOR_recv, Acc) == 124, "MOTOR_recv.Acc");
W6_MOTOR_ASSERT(offsetof(MOTOR_recv, Pos) == 128, "MOTOR_recv.Pos");
W6_MOTOR_ASSERT(offsetof(MOTOR_recv, gyro) == 132, "MOTOR_recv.gyro");
W6_MOTOR_ASSERT(offsetof(MOTOR_recv, acc) == 144, "MOTOR_recv.acc");

#undef W6_MOTOR_ASSERT

#endif /* W6_MOTOR_CTRL_H */
