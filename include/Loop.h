#ifndef W6_LOOP_H
#define W6_LOOP_H

#include <sys/timerfd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include <boost/function.hpp>

#include "diagnostics.h"

// Sleeps out the rest of a period measured from the latest start(). The
// period is measured on the monotonic clock and slept in slices of at most
// 2 ms on a monotonic timer descriptor, the last ones halved, so the wait ends
// within about a microsecond of the period's end. Belongs to the thread of its
// loop alone.
class AbsoluteTimer {
public:
    explicit AbsoluteTimer(double waitTime);
    ~AbsoluteTimer();
    AbsoluteTimer(const AbsoluteTimer &) = delete;
    AbsoluteTimer &operator=(const AbsoluteTimer &) = delete;

    // Marks the start of a period.
    void start();
    // Sleeps until the period since start() is over and starts the next one;
    // false (nothing slept) when the period was already over, with a warning
    // that repeats once per stretch.
    bool wait();

private:
    void _updateWaitTime(double waitTimeS);

    int _timerFd;
    uint64_t _expirations = 0;
    double _waitTime;         // s
    double _startTime = 0.0;  // s, monotonic clock
    double _leftTime = 0.0;   // s
    double _sliceTime = 0.0;  // s
    struct itimerspec _timerSpec {};
    WarningLimiter _overrunWarning;  // the stretch ends after a second on time
};

// A named periodic thread: one functionCB() per cycle, then the rest of the
// period on an AbsoluteTimer. Counts the cycles whose work overran the period
// and reports the overrun rate at shutdown. Must not be destroyed from its
// own thread.
class Loop {
public:
    // bindCPU above 0 binds the thread to that CPU once it has started.
    // A period that is not a number from 0 to one hour (kMaxPeriod) is a
    // configuration error: the process ends with a message and exit code -1.
    Loop(std::string name, float period, int bindCPU = -1);
    virtual ~Loop();
    Loop(const Loop &) = delete;
    Loop &operator=(const Loop &) = delete;

    static constexpr float kMaxPeriod = 3600.0f;  // s

    void start();
    // Stops and joins the thread (the cycle in progress, with its wait, ends
    // first), then prints the report line.
    void shutdown();
    virtual void functionCB() = 0;

protected:
    // For derived destructors whose members the cycle uses: stops a running
    // loop while those members still exist; the base destructor then does
    // not shut down a second time.
    void _shutdownBeforeDestroy();

private:
    void entryFunc();

    std::string _name;
    float _period;  // s; 0: no wait between cycles
    int _bindCPU;
    std::string _timeOutLine;  // built once: the overrun path allocates nothing
    bool _bindCPUValid = false;
    std::atomic<bool> _isRunning{false};
    std::thread _thread;
    size_t _runTimes = 0;      // written by the loop thread only
    size_t _timeOutTimes = 0;  // written by the loop thread only
    AbsoluteTimer *_timer;     // owned
    bool _shutDownByDerived = false;
    WarningLimiter _timeOutWarning;  // used by the loop thread only
};

typedef boost::function<void()> Callback;

// The periodic thread whose cycle is a stored callback, usually
// boost::bind(&Owner::_staticBody, ownerPointer).
class LoopFunc : public Loop {
public:
    LoopFunc(std::string name, float period, const Callback &cb);
    LoopFunc(std::string name, float period, int bindCPU, const Callback &cb);
    // Shuts a running loop down before the callback is released.
    ~LoopFunc() override;

    void functionCB() override;

private:
    boost::function<void()> _fp;
};

#endif  // W6_LOOP_H
