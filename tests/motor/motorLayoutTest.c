/* A C host compiled against the motor library's header: the header's own
 * static asserts pin the record layouts at compile time; this checks the
 * same offsets again at run time, and that the plain functions link and
 * encode the first example frame. Exit code 0 when every check holds. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "motor_ctrl.h"

static int passed = 0;
static int failed = 0;

static void check(int ok, const char *what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAILED: %s\n", what);
    }
}

#define OFFSET(type, field, at) check(offsetof(type, field) == (at), #type "." #field " at " #at)

int main(void) {
    check(sizeof(MOTOR_send) == 72, "sizeof(MOTOR_send) == 72");
    OFFSET(MOTOR_send, motor_send_data, 0);
    OFFSET(MOTOR_send, hex_len, 36);
    OFFSET(MOTOR_send, send_time, 40);
    OFFSET(MOTOR_send, id, 48);
    OFFSET(MOTOR_send, mode, 50);
    OFFSET(MOTOR_send, T, 52);
    OFFSET(MOTOR_send, W, 56);
    OFFSET(MOTOR_send, Pos, 60);
    OFFSET(MOTOR_send, K_P, 64);
    OFFSET(MOTOR_send, K_W, 68);
    check(sizeof(MOTOR_recv) == 160, "sizeof(MOTOR_recv) == 160");
    OFFSET(MOTOR_recv, motor_recv_data, 0);
    OFFSET(MOTOR_recv, hex_len, 80);
    OFFSET(MOTOR_recv, resv_time, 88);
    OFFSET(MOTOR_recv, correct, 96);
    OFFSET(MOTOR_recv, motor_id, 100);
    OFFSET(MOTOR_recv, mode, 101);
    OFFSET(MOTOR_recv, Temp, 104);
    OFFSET(MOTOR_recv, MError, 108);
    OFFSET(MOTOR_recv, T, 112);
    OFFSET(MOTOR_recv, W, 116);
    OFFSET(MOTOR_recv, LW, 120);
    OFFSET(MOTOR_recv, Acc, 124);
    OFFSET(MOTOR_recv, Pos, 128);
    OFFSET(MOTOR_recv, gyro, 132);
    OFFSET(MOTOR_recv, acc, 144);

    MOTOR_send s;
    memset(&s, 0, sizeof s);
    s.mode = 10;
    check(modify_data(&s) == 0, "modify_data returns 0");
    check(s.hex_len == 34, "modify_data sets hex_len 34");
    const unsigned char *b = (const unsigned char *)&s.motor_send_data;
    const unsigned char crc[4] = {0x0C, 0x50, 0xF8, 0x9A};
    check(b[0] == 0xFE && b[1] == 0xEE && b[4] == 10 && b[5] == 0xFF, "head, mode and modify bit");
    check(memcmp(b + 30, crc, 4) == 0, "CRC bytes 0C 50 F8 9A");

    MOTOR_recv r;
    memset(&r, 0, sizeof r);
    r.T = 1.5f;
    check(extract_data(&r) == 1 && r.T == 1.5f, "extract_data refuses an unchecked reply");
    check(getSystemTime() > 0, "getSystemTime");

    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
