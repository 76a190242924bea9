#ifndef W6_WALL_CLOCK_H
#define W6_WALL_CLOCK_H

#include <sys/time.h>
#include <time.h>

#include <cstdint>

// Seconds of the wall clock, from gettimeofday: the microseconds are summed
// as a 64-bit integer first, then scaled.
inline double gettimeofdaySeconds() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    const int64_t us = static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
    return static_cast<double>(us) * 1e-6;
}

// Seconds of the monotonic clock, for measuring periods: a step of the wall
// clock (an NTP correction, an operator) neither stretches nor cuts them.
inline double monotonicSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const int64_t ns = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return static_cast<double>(ns) * 1e-9;
}

// The clock of the trajectories and the S-curve profile. The product always
// reads the wall clock; tests point it at a clock of their own to step time
// exactly, and set it back to gettimeofdaySeconds afterwards.
using ClockFunction = double (*)();
inline ClockFunction trajectoryClock = gettimeofdaySeconds;

inline double trajectoryTimeNow() { return trajectoryClock(); }

#endif  // W6_WALL_CLOCK_H
