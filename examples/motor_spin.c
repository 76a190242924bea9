/* Drives one bus motor through the motor library: a slow position ramp,
 * printing every reply.  motor_spin DEVICE ID [STEPS]  (100 exchanges a second) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "motor_ctrl.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        printf("usage: %s DEVICE ID [STEPS]\n", argv[0]);
        return 2;
    }
    const int id = atoi(argv[2]);
    const int steps = argc > 3 ? atoi(argv[3]) : 500;
    const int fd = open_set(argv[1]);
    if (fd < 0) {
        return 1;
    }

    MOTOR_send cmd;
    MOTOR_recv reply;
    memset(&cmd, 0, sizeof cmd);
    memset(&reply, 0, sizeof reply);
    cmd.id = (unsigned short)id;
    cmd.mode = 10;
    cmd.K_P = 0.05f; /* soft: the rotor eases along the ramp */
    cmd.K_W = 0.02f;
    for (int i = 0; i < steps; ++i) {
        cmd.Pos = 0.01f * (float)i; /* 1 rad/s on the rotor */
        cmd.W = 1.0f;
        modify_data(&cmd);
        const int status = send_recv(fd, &cmd, &reply);
        if (extract_data(&reply) == 0) {
            printf("step %d status %d id %u pos %.4f speed %.3f torque %.3f temp %d\n", i, status,
                   (unsigned)reply.motor_id, reply.Pos, reply.W, reply.T, reply.Temp);
        } else {
            printf("step %d status %d no valid reply\n", i, status);
        }
        fflush(stdout);
        usleep(10000);
    }
    close_serial(fd);
    return 0;
}
