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
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

/* 24 MHz: 4 800 000 baud is divisor 5, 6 000 000 divisor 4. */
#define SHIM_BAUD_BASE 24000000

/* The test thread reads back what a port's own thread set: one lock for
 * the records, and the real functions looked up once. */
static pthread_mutex_t shimLock = PTHREAD_MUTEX_INITIALIZER;
static struct serial_struct shimState = {.baud_base = SHIM_BAUD_BASE};
static int shimGets = 0;
static int shimSets = 0;
static struct termios shimTermios;
static int shimTermiosSets = 0;
static atomic_int shimFailReads = 0;

typedef int (*ioctl_fn)(int, unsigned long, ...);
typedef int (*tcsetattr_fn)(int, int, const struct termios *);
typedef ssize_t (*read_fn)(int, void *, size_t);

static pthread_once_t realOnce = PTHREAD_ONCE_INIT;
static ioctl_fn realIoctl;
static tcsetattr_fn realTcsetattr;
static read_fn realRead;

static void findReal(void) {
    *(void **)&realIoctl = dlsym(RTLD_NEXT, "ioctl");
    *(void **)&realTcsetattr = dlsym(RTLD_NEXT, "tcsetattr");
    *(void **)&realRead = dlsym(RTLD_NEXT, "read");
}

/* Unix98 pty slaves have majors 136 to 143. */
static int isPtySlave(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
    return major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);

    if ((request == TIOCGSERIAL || request == TIOCSSERIAL) && isPtySlave(fd)) {
        struct serial_struct *s = (struct serial_struct *)arg;
        pthread_mutex_lock(&shimLock);
        if (request == TIOCGSERIAL) {
            *s = shimState;
            ++shimGets;
        } else {
            shimState.flags = s->flags;
            shimState.custom_divisor = s->custom_divisor;
            ++shimSets;
        }
        pthread_mutex_unlock(&shimLock);
        return 0;
    }
    pthread_once(&realOnce, findReal);
    return realIoctl(fd, request, arg);
}

int tcsetattr(int fd, int action, const struct termios *t) {
    pthread_once(&realOnce, findReal);
    if (isPtySlave(fd)) {
        pthread_mutex_lock(&shimLock);
        shimTermios = *t;
        ++shimTermiosSets;
        pthread_mutex_unlock(&shimLock);
    }
    return realTcsetattr(fd, action, t);
}

/* Takes one of the failures asked for, if any is left. */
static int takeFailure(void) {
    int left = atomic_load(&shimFailReads);
    while (left > 0)
        if (atomic_compare_exchange_weak(&shimFailReads, &left, left - 1)) return 1;
    return 0;
}

ssize_t read(int fd, void *buf, size_t count) {
    pthread_once(&realOnce, findReal);
    if (atomic_load(&shimFailReads) > 0 && isPtySlave(fd) && takeFailure()) {
        errno = EIO;
        return -1;
    }
    return realRead(fd, buf, count);
}

static int locked(const int *value) {
    pthread_mutex_lock(&shimLock);
    const int v = *value;
    pthread_mutex_unlock(&shimLock);
    return v;
}

/* What the tests read back, through dlsym. */
int w6shim_flags(void) { return locked(&shimState.flags); }
int w6shim_custom_divisor(void) { return locked(&shimState.custom_divisor); }
int w6shim_baud_base(void) { return SHIM_BAUD_BASE; }
int w6shim_gets(void) { return locked(&shimGets); }
int w6shim_sets(void) { return locked(&shimSets); }
int w6shim_termios_sets(void) { return locked(&shimTermiosSets); }
void w6shim_termios(struct termios *out) {
    pthread_mutex_lock(&shimLock);
    *out = shimTermios;
    pthread_mutex_unlock(&shimLock);
}
void w6shim_fail_reads(int count) { atomic_store(&shimFailReads, count); }
void w6shim_reset(void) {
    pthread_mutex_lock(&shimLock);
    memset(&shimState, 0, sizeof shimState);
    shimState.baud_base = SHIM_BAUD_BASE;
    shimGets = shimSets = shimTermiosSets = 0;
    pthread_mutex_unlock(&shimLock);
    atomic_store(&shimFailReads, 0);
}
