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

// A clock that tests give the trajectories and the S-curve profile to step
// time exactly; they set it back to what it was afterwards. Left null (the
// product), a trajectory's time is advanced by its commands, one control
// period each (Trajectory::_runClock), so that neither a stalled cycle nor a
// step of the wall clock makes it jump; the S-curve profile's own queries
// then read the wall clock.
using ClockFunction = double (*)();
inline ClockFunction trajectoryClock = nullptr;

inline double trajectoryTimeNow() {
    return trajectoryClock != nullptr ? trajectoryClock() : gettimeofdaySeconds();
}

#endif  // W6_WALL_CLOCK_H
