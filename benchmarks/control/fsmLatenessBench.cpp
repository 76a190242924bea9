// Wake-up lateness of the state machine's loop at a 2 ms period with a
// state that does nothing: how late each cycle starts after the period of
// the previous one has run out.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>

#include "CmdPanel.h"
#include "FiniteStateMachine.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kPeriod = 0.002;  // s
constexpr size_t kCycles = 1500;   // about 3 s

// A panel without input: every request is the empty one.
class SilentPanel : public CmdPanel {
public:
    SilentPanel() : CmdPanel({}, EmptyAction(0), 1, kPeriod) {}

protected:
    void _read() override {}
};

// Notes the start of each of its runs; nothing else.
class StampState : public BaseState {
public:
    StampState() : BaseState(STATE_PASSIVE, "passive") { _stamps.reserve(kCycles); }
    void enter() override {}
    void run() override {
        if (_stamps.size() < kCycles) {
            _stamps.push_back(Clock::now());
            if (_stamps.size() == kCycles) {
                std::lock_guard<std::mutex> lock(_m);
                _full = true;
                _cv.notify_all();
            }
        }
    }
    void exit() override {}
    ArmFSMStateName checkChange(int) override { return STATE_PASSIVE; }

    void waitFull() {
        std::unique_lock<std::mutex> lock(_m);
        _cv.wait(lock, [&] { return _full; });
    }
    const std::vector<Clock::time_point> &stamps() const { return _stamps; }

private:
    std::vector<Clock::time_point> _stamps;
    std::mutex _m;
    std::condition_variable _cv;
    bool _full = false;
};

void BM_FsmWakeUpLateness(benchmark::State &state) {
    std::vector<double> lateUs;
    for (auto _ : state) {
        SilentPanel panel;
        StampState stamp;
        const auto t0 = Clock::now();
        {
            FiniteStateMachine fsm({&stamp}, &panel, 0, kPeriod);
            stamp.waitFull();
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        const auto &s = stamp.stamps();
        for (size_t i = 1; i < s.size(); ++i) {
            const double gapUs = std::chrono::duration<double, std::micro>(s[i] - s[i - 1]).count();
            lateUs.push_back(gapUs - kPeriod * 1e6);
        }
    }
    std::sort(lateUs.begin(), lateUs.end());
    auto at = [&](double q) {
        return lateUs[std::min(lateUs.size() - 1, static_cast<size_t>(q * lateUs.size()))];
    };
    state.counters["cycles"] = static_cast<double>(lateUs.size());
    state.counters["late_median_us"] = at(0.5);
    state.counters["late_p99_us"] = at(0.99);
    state.counters["late_max_us"] = lateUs.back();
    state.counters["late_min_us"] = lateUs.front();
}

BENCHMARK(BM_FsmWakeUpLateness)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
