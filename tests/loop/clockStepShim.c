/* Test-only: preloaded into a test process (LD_PRELOAD), it lets the test
 * step the process's wall clock, gettimeofday and clock_gettime on
 * CLOCK_REALTIME, without touching the machine's. The monotonic clock
 * passes through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <sys/time.h>
#include <time.h>

static atomic_llong offsetNs;

typedef int (*ClockGettimeFn)(clockid_t, struct timespec *);
typedef int (*GettimeofdayFn)(struct timeval *, void *);

/* Adds ns to the wall clock of this process (negative: back). */
void w6ShimStepWallClock(long long ns) { atomic_fetch_add(&offsetNs, ns); }

static long long shifted(long long ns) { return ns + atomic_load(&offsetNs); }

int clock_gettime(clockid_t clock, struct timespec *ts) {
    static ClockGettimeFn real;
    if (!real) *(void **)&real = dlsym(RTLD_NEXT, "clock_gettime");
    const int result = real(clock, ts);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
        const long long ns = shifted((long long)ts->tv_sec * 1000000000LL + ts->tv_nsec);
        ts->tv_sec = (time_t)(ns / 1000000000LL);
        ts->tv_nsec = (long)(ns % 1000000000LL);
    }
    return result;
}

int gettimeofday(struct timeval *tv, void *tz) {
    static GettimeofdayFn real;
    if (!real) *(void **)&real = dlsym(RTLD_NEXT, "gettimeofday");
    const int result = real(tv, tz);
    if (result == 0) {
        const long long us = ((long long)tv->tv_sec * 1000000LL + tv->tv_usec) + shifted(0) / 1000;
        tv->tv_sec = (time_t)(us / 1000000LL);
        tv->tv_usec = (suseconds_t)(us % 1000000LL);
    }
    return result;
}
