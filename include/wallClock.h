#ifndef W6_WALL_CLOCK_H
#define W6_WALL_CLOCK_H

#include <sys/time.h>
#include <cstdint>

// Seconds of the wall clock, from gettimeofday: the microseconds are summed
// as a 64-bit integer first, then scaled.
inline double gettimeofdaySeconds() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    const int64_t us = static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
    return static_cast<double>(us) * 1e-6;
}

// The clock of the trajectories and the S-curve profile. The product always
// reads the wall clock; tests point it at a clock of their own to step time
// exactly, and set it back to gettimeofdaySeconds afterwards.
using ClockFunction = double (*)();
inline ClockFunction trajectoryClock = gettimeofdaySeconds;

inline double trajectoryTimeNow() { return trajectoryClock(); }

#endif  // W6_WALL_CLOCK_H
