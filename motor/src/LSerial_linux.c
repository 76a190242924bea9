#include <fcntl.h>
#include <linux/serial.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "motor_ctrl.h"

#define BUS_RATE 4800000u
#define REPLY_BYTES ((int)sizeof(ServoComdDataV3)) /* 78 */
#define REPLY_WAIT_MS 50
#define INTER_BYTE_MS 100 /* VTIME 1: a tenth of a second */

/* One read; a failed read ends the process, as the library promises. */
static ssize_t readOrExit(int fd, uint8_t *buf, size_t n) {
    const ssize_t got = read(fd, buf, n);
    if (got < 0) {
        perror("recerive err");
        exit(-1);
    }
    return got;
}

static int readable(int fd, int timeoutMs) {
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

int open_set(char *dev_name) {
    const int fd = open(dev_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        perror("open serial error");
        exit(-1);
    }

    struct termios options;
    memset(&options, 0, sizeof options);
    tcgetattr(fd, &options);
    cfsetispeed(&options, B38400); /* the speed the custom divisor replaces */
    cfsetospeed(&options, B38400);
    tcsetattr(fd, TCSANOW, &options);

    struct serial_struct serial;
    memset(&serial, 0, sizeof serial);
    const int got = ioctl(fd, TIOCGSERIAL, &serial);
    if (got < 0) {
        perror("Ioctl error on getting serial configure");
        close(fd);
        return got;
    }
    serial.flags = ASYNC_SPD_CUST;
    serial.custom_divisor = (int)((unsigned int)serial.baud_base / BUS_RATE);
    if (ioctl(fd, TIOCSSERIAL, &serial) < 0) {
        perror("BAUD: error to set serial_struct%s\n");
    }

    options.c_cflag |= (CLOCAL | CREAD);
    options.c_cflag &= ~CSIZE;
    options.c_cflag |= CS8;
    options.c_cflag &= ~(PARENB | CSTOPB);
    options.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN);
    options.c_iflag |= IGNPAR;
    /* Binary frames: no byte may be translated or stripped on the way in. */
    options.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP);
    options.c_oflag &= ~OPOST;
    options.c_cc[VMIN] = REPLY_BYTES;
    options.c_cc[VTIME] = 1;
    tcflush(fd, TCIOFLUSH);
    tcsetattr(fd, TCSANOW, &options);
    return fd;
}

int broadcast(int fd, MOTOR_send *motor_s) {
    /* Never more than the frame: the record holds nothing to send past it. */
    if (motor_s->hex_len < 0 || motor_s->hex_len > (int)sizeof(MasterComdDataV3)) {
        errno = EINVAL;
        perror("write err");
        return 1;
    }
    const size_t n = (size_t)motor_s->hex_len;
    if (write(fd, &motor_s->motor_send_data, n) != (ssize_t)n) {
        perror("write err");
        return 1;
    }
    motor_s->send_time = getSystemTime();
    return 0;
}

int send_recv(int fd, MOTOR_send *motor_s, MOTOR_recv *motor_r) {
    int status = 0;
    /* Whatever is pending (a stray byte, a reply that came too late) would
     * shift every later reply: the exchange starts on an empty line. */
    tcflush(fd, TCIFLUSH);
    if (broadcast(fd, motor_s) == 0) {
        status += 1;
    }
    motor_r->hex_len = REPLY_BYTES;
    motor_r->correct = 0;

    uint8_t *frame = (uint8_t *)&motor_r->motor_recv_data;
    ssize_t got = 0;
    const int epfd = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event ev;
    memset(&ev, 0, sizeof ev);
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epfd < 0 || epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        puts("[ERROR] Serial communication: epoll set error!");
    }
    struct epoll_event ready;
    const int n = epfd < 0 ? -1 : epoll_wait(epfd, &ready, 1, REPLY_WAIT_MS);
    if (epfd >= 0) {
        close(epfd);
    }
    if (n <= 0) {
        puts("[ERROR] Serial communication: epoll wait error!");
    } else {
        got = readOrExit(fd, frame, (size_t)REPLY_BYTES);
        /* A driver may hand over a whole reply in pieces (a pty: 64 bytes a
         * read); the line's inter-byte time bounds the wait for the rest. */
        while (got > 0 && got < REPLY_BYTES && readable(fd, INTER_BYTE_MS)) {
            const ssize_t more = readOrExit(fd, frame + got, (size_t)(REPLY_BYTES - got));
            if (more == 0) {
                break;
            }
            got += more;
        }
    }

    if (got != REPLY_BYTES) {
        printf("[ERROR] The received message length is error: %d\n", (int)got);
    }
    if (got == REPLY_BYTES && frame[0] == 0xFE && frame[1] == 0xEE) {
        uint32_t words[18];
        memcpy(words, frame, sizeof words);
        if (crc32_core(words, 18) == motor_r->motor_recv_data.CRCdata.u32) {
            motor_r->correct = 1;
        }
        motor_r->resv_time = getSystemTime();
        status += 10;
    }
    return status;
}

int close_serial(int fd) { return close(fd); }
