#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Loop.h"
#include "wallClock.h"

namespace {
constexpr double kMaxSlice = 0.002;  // s: the longest single sleep
constexpr double kStopBelow = 1e-6;  // s: what is left when the wait ends
}  // namespace

AbsoluteTimer::AbsoluteTimer(double waitTime)
    : _timerFd(timerfd_create(CLOCK_MONOTONIC, 0)), _waitTime(waitTime) {}

AbsoluteTimer::~AbsoluteTimer() {
    if (_timerFd >= 0) {
        close(_timerFd);
    }
}

void AbsoluteTimer::start() { _startTime = monotonicSeconds(); }

bool AbsoluteTimer::wait() {
    if (_waitTime == 0.0) {
        return true;
    }

    _leftTime = _waitTime - (monotonicSeconds() - _startTime);
    if (_leftTime < 0.0) {
        char line[96];
        std::snprintf(line, sizeof line,
                      "[WARNING] The wait time %gms of AbsoluteTimer is not enough!",
                      1000.0 * _waitTime);
        if (_overrunWarning.warn(line)) {
            std::printf("The program has already cost %gms.\n",
                        1000.0 * (monotonicSeconds() - _startTime));
            std::fflush(stdout);
        }
        return false;
    }
    _overrunWarning.quiet();

    while (true) {
        _leftTime = _waitTime - (monotonicSeconds() - _startTime);
        if (_leftTime < kStopBelow) {
            break;
        }
        _sliceTime = _leftTime < kMaxSlice ? _leftTime / 2.0 : kMaxSlice;
        _updateWaitTime(_sliceTime);
    }

    start();
    return true;
}

void AbsoluteTimer::_updateWaitTime(double waitTimeS) {
    _timerSpec.it_interval.tv_sec = static_cast<time_t>(waitTimeS);
    _timerSpec.it_interval.tv_nsec = static_cast<long>(std::fmod(waitTimeS, 1.0) * 1e9);
    _timerSpec.it_value = _timerSpec.it_interval;

    // Sleep the slice on the descriptor; should the descriptor be missing or
    // fail, sleep it with nanosleep instead of spinning on the clock.
    if (_timerFd >= 0 && timerfd_settime(_timerFd, 0, &_timerSpec, nullptr) == 0) {
        ssize_t n;
        do {
            n = read(_timerFd, &_expirations, sizeof _expirations);
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof _expirations)) {
            return;
        }
    }
    struct timespec slice = _timerSpec.it_value;
    while (nanosleep(&slice, &slice) != 0 && errno == EINTR) {
    }
}
