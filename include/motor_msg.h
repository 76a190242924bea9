#ifndef W6_MOTOR_MSG_H
#define W6_MOTOR_MSG_H

/* Wire frames of the RS-485 bus motors: a 34-byte command frame and a
 * 78-byte reply frame, packed and little-endian, each ending in a CRC-32
 * over its 32-bit words. Plain C so that the motor library can share it. */

#include <stdint.h>

#if defined(__BYTE_ORDER__) && (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__)
#error "the motor frames are laid out for a little-endian host"
#endif

#pragma pack(push, 1)

typedef int16_t q15_t;

typedef union {
    int32_t L;
    uint8_t u8[4];
    uint16_t u16[2];
    uint32_t u32;
    float F;
} COMData32;

typedef struct {
    uint8_t start[2]; /* 0xFE, 0xEE */
    uint8_t motorID;
    uint8_t reserved;
} COMHead;

/* Command body, bytes 4-29 of the command frame. */
typedef struct {
    uint8_t mode;
    uint8_t ModifyBit;
    uint8_t ReadBit;
    uint8_t reserved;
    COMData32 Modify;
    q15_t T;     /* 256 counts per N·m */
    q15_t W;     /* 128 counts per rad/s */
    int32_t Pos; /* 16384 counts per turn */
    q15_t K_P;   /* 2048 counts per unit */
    q15_t K_W;   /* 1024 (type 0) or 512 (type 1) counts per unit */
    uint8_t LowHzMotorCmdIndex;
    uint8_t LowHzMotorCmdByte;
    COMData32 Res[1];
} MasterComdV3;

typedef struct {
    COMHead head;
    MasterComdV3 Mdata;
    COMData32 CRCdata; /* over bytes 0-27 (7 words) */
} MasterComdDataV3;

/* Reply body, bytes 4-73 of the reply frame. */
typedef struct {
    uint8_t mode;
    uint8_t ReadBit;
    int8_t Temp;
    uint8_t MError;
    COMData32 Read;
    int16_t T;
    int16_t W;
    float LW;
    int16_t W2;
    float LW2;
    int16_t Acc;
    int16_t OutAcc;
    int32_t Pos;
    int32_t Pos2;
    int16_t gyro[3];
    int16_t acc[3];
    int16_t Fgyro[3];
    int16_t Facc[3];
    int16_t Fmag[3];
    uint8_t Ftemp;
    int16_t Force16;
    int8_t Force8;
    uint8_t FError;
    int8_t Res[1];
} ServoComdV3;

typedef struct {
    COMHead head;
    ServoComdV3 Mdata;
    COMData32 CRCdata; /* over bytes 0-71 (18 words) */
} ServoComdDataV3;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(COMData32) == 4, "COMData32 is one word");
static_assert(sizeof(COMHead) == 4, "COMHead is 4 bytes");
static_assert(sizeof(MasterComdV3) == 26, "command body is 26 bytes");
static_assert(sizeof(MasterComdDataV3) == 34, "command frame is 34 bytes");
static_assert(sizeof(ServoComdV3) == 70, "reply body is 70 bytes");
static_assert(sizeof(ServoComdDataV3) == 78, "reply frame is 78 bytes");
#else
_Static_assert(sizeof(MasterComdDataV3) == 34, "command frame is 34 bytes");
_Static_assert(sizeof(ServoComdDataV3) == 78, "reply frame is 78 bytes");
#endif

#endif /* W6_MOTOR_MSG_H */
