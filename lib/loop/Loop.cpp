#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <utility>

#include "Loop.h"

namespace {
constexpr int kCpuSetCpus = 1024;  // CPUs in the affinity set (128 bytes)

// A period that no wait can keep (not a number, infinite, negative or longer
// than an hour) would hang the loop's shutdown: refused at construction.
float checkedPeriod(const std::string &name, float period) {
    if (!(period >= 0.0f && period <= Loop::kMaxPeriod)) {
        std::ostringstream line;
        line << "[ERROR] Loop " << name << ": the period must lie between 0 and "
             << Loop::kMaxPeriod << " s, but it is " << period << " s";
        exitWithError(line.str());
    }
    return period;
}
}  // namespace

Loop::Loop(std::string name, float period, int bindCPU)
    : _name(std::move(name)),
      _period(checkedPeriod(_name, period)),
      _bindCPU(bindCPU),
      _timeOutLine("[WARNING] Loop " + _name + " time out."),
      _timer(new AbsoluteTimer(static_cast<double>(period))) {}

Loop::~Loop() {
    if (!_shutDownByDerived) {
        shutdown();
    }
    delete _timer;
}

void Loop::start() {
    if (_isRunning) {
        printf("[Error] Loop %s is already running.\n", _name.c_str());
        return;
    }

    printf("[Loop Start] named: %s, period: %d(ms), ", _name.c_str(),
           static_cast<int>(static_cast<double>(_period) * 1000.0));
    if (_bindCPU < 1) {
        _bindCPUValid = false;
        printf("cpu unspecified\n");
    } else {
        _bindCPUValid = true;
        printf("run at cpu: %d \n", _bindCPU);
    }
    fflush(stdout);

    _isRunning = true;
    _thread = std::thread(&Loop::entryFunc, this);

    if (_bindCPUValid) {
        cpu_set_t cpuset;
        static_assert(sizeof(cpu_set_t) * 8 >= kCpuSetCpus, "a set of 1024 CPUs");
        CPU_ZERO(&cpuset);
        if (_bindCPU < kCpuSetCpus) {
            CPU_SET(_bindCPU, &cpuset);
        }
        if (pthread_setaffinity_np(_thread.native_handle(), sizeof(cpu_set_t), &cpuset) != 0) {
            printf("Error: Set affinity failed.\n");
            fflush(stdout);
        }
    }
}

void Loop::shutdown() {
    if (!_isRunning) {
        printf("[Warning] Loop %s shutdown nothing.\n", _name.c_str());
        fflush(stdout);
        return;
    }
    _isRunning = false;
    if (_thread.joinable()) {
        _thread.join();
    }

    // Shut down before the first cycle began: no cycle overran.
    const double rate = _runTimes == 0 ? 0.0
                                       : static_cast<double>(_timeOutTimes) * 100.0 /
                                             static_cast<double>(_runTimes);
    std::cout << "[REPORT] The time out rate of thread " << _name << " is " << rate << "%"
              << std::endl;
}

void Loop::_shutdownBeforeDestroy() {
    if (_isRunning) {
        shutdown();
        _shutDownByDerived = true;
    }
}

void Loop::entryFunc() {
    while (_isRunning) {
        _timer->start();
        ++_runTimes;
        functionCB();
        if (_timer->wait()) {
            _timeOutWarning.quiet();
        } else {
            ++_timeOutTimes;
            _timeOutWarning.warn(_timeOutLine);
        }
    }
    printf("[Loop End] named: %s\n", _name.c_str());
    fflush(stdout);
}

LoopFunc::LoopFunc(std::string name, float period, const Callback &cb)
    : Loop(std::move(name), period, -1), _fp(cb) {}

LoopFunc::LoopFunc(std::string name, float period, int bindCPU, const Callback &cb)
    : Loop(std::move(name), period, bindCPU), _fp(cb) {}

LoopFunc::~LoopFunc() { _shutdownBeforeDestroy(); }

void LoopFunc::functionCB() { _fp(); }
