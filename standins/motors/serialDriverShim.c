/* Loaded with LD_PRELOAD under the tests: a pseudo-terminal refuses the
 * serial driver's requests, so this answers TIOCGSERIAL and TIOCSSERIAL for
 * pty descriptors as a USB adapter's driver would, and records what was set.
 * It also records the terminal settings asked for (a pty forces 8 data bits
 * and no parity, so reading them back would not show what was asked), and
 * can fail the next reads of a pty, which a real pty never does.
 * Every other call, and every other descriptor, goes to the real function. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/serial.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

/* 24 MHz: 4 800 000 baud is divisor 5, 6 000 000 divisor 4. */
#define SHIM_BAUD_BASE 24000000

static struct serial_struct shimState = {.baud_base = SHIM_BAUD_BASE};
static int shimGets = 0;
static int shimSets = 0;
static struct termios shimTermios;
static int shimTermiosSets = 0;
static int shimFailReads = 0;

/* Unix98 pty slaves have majors 136 to 143. */
static int isPtySlave(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
    return major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

typedef int (*ioctl_fn)(int, unsigned long, ...);

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);

    if ((request == TIOCGSERIAL || request == TIOCSSERIAL) && isPtySlave(fd)) {
        struct serial_struct *s = (struct serial_struct *)arg;
        if (request == TIOCGSERIAL) {
            *s = shimState;
            ++shimGets;
        } else {
            shimState.flags = s->flags;
            shimState.custom_divisor = s->custom_divisor;
            ++shimSets;
        }
        return 0;
    }
    static ioctl_fn realIoctl = 0;
    if (!realIoctl) realIoctl = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    return realIoctl(fd, request, arg);
}

typedef int (*tcsetattr_fn)(int, int, const struct termios *);

int tcsetattr(int fd, int action, const struct termios *t) {
    static tcsetattr_fn realTcsetattr = 0;
    if (!realTcsetattr) realTcsetattr = (tcsetattr_fn)dlsym(RTLD_NEXT, "tcsetattr");
    if (isPtySlave(fd)) {
        shimTermios = *t;
        ++shimTermiosSets;
    }
    return realTcsetattr(fd, action, t);
}

typedef ssize_t (*read_fn)(int, void *, size_t);

ssize_t read(int fd, void *buf, size_t count) {
    static read_fn realRead = 0;
    if (!realRead) realRead = (read_fn)dlsym(RTLD_NEXT, "read");
    if (shimFailReads > 0 && isPtySlave(fd)) {
        --shimFailReads;
        errno = EIO;
        return -1;
    }
    return realRead(fd, buf, count);
}

/* What the tests read back, through dlsym. */
int w6shim_flags(void) { return shimState.flags; }
int w6shim_custom_divisor(void) { return shimState.custom_divisor; }
int w6shim_baud_base(void) { return SHIM_BAUD_BASE; }
int w6shim_gets(void) { return shimGets; }
int w6shim_sets(void) { return shimSets; }
int w6shim_termios_sets(void) { return shimTermiosSets; }
void w6shim_termios(struct termios *out) { *out = shimTermios; }
void w6shim_fail_reads(int count) { shimFailReads = count; }
void w6shim_reset(void) {
    memset(&shimState, 0, sizeof shimState);
    shimState.baud_base = SHIM_BAUD_BASE;
    shimGets = shimSets = shimTermiosSets = shimFailReads = 0;
}
