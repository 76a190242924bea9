// The teach and teach-repeat cycles with a link that does nothing, at an
// empty recording and after 300 000 samples (10 minutes at 2 ms); leaving
// teach, which tells its writer thread to finish the recording, and
// entering teach-repeat, which has the file read off the state machine's
// thread. Reports the median and worst cycle, heap allocations per cycle,
// the heap held per recorded sample, the time of the leave, of the writer and
// of the next entry, and the file size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "ArmDynKineModel.h"
#include "CSVTool.h"
#include "CmdPanel.h"
#include "ControllerRecords.h"
#include "State_Teach.h"
#include "State_TeachRepeat.h"
#include "heapAllocations.h"
#include "nullIO.h"
#include "tempDir.h"
#include "wallClock.h"

namespace {

constexpr long kCycles = 100000;  // measured cycles per run

// Answers every label request with a fixed name, from a datagram.
class NamePanel : public CmdPanel {
public:
    NamePanel() : CmdPanel({}, EmptyAction(0), 1, 0.002) {}
    SendCmd getSendCmd() override {
        SendCmd cmd;
        std::memset(&cmd, 0, sizeof cmd);
        std::memcpy(cmd.label, name.data(), name.size());
        return cmd;
    }
    std::string getString(std::string) override { return name; }
    std::string name = "bench";

protected:
    void _read() override {}
};

double &fakeNow() {
    static double now = 0.0;
    return now;
}
double fakeClock() { return fakeNow(); }

struct Rig : ControllerRecords {
    Rig()
        : ControllerRecords(&io, &model, 0.002),
          model(Vec3(0.1, 0, 0), 0.0, Vec3::Zero(), Mat3::Zero()),
          io(new NamePanel) {
        state.qFiltered = {0.1, 1.2, -1.0, 0.2, 0.3, 0.4, 0.0};
        cmd.q = state.qFiltered;
        if (!temp.ok()) std::abort();
        dir = temp.path();
        comp.recordDirectory = dir + "/";
        trajectoryClock = fakeClock;
    }
    ~Rig() { trajectoryClock = nullptr; }
    // A hand that moves a little every cycle.
    void guide(long k) {
        const long m = k % 2000;  // back and forth, no jump a replay would refuse
        const double s = 1e-4 * static_cast<double>(m < 1000 ? m : 2000 - m);
        for (size_t i = 0; i < 6; ++i) {
            state.qFiltered[i] = 0.1 * static_cast<double>(i) + s;
            state.dqFiltered[i] = 0.05;
        }
        state.qFiltered[1] += 1.0;
        state.qFiltered[2] -= 1.0;
    }
    W6DynKineModel model;
    NullIO io;
    TempDir temp{"w6_teachbench"};
    std::string dir;
};

struct CycleTimes {
    explicit CycleTimes(size_t n) { us.reserve(n); }
    void add(std::chrono::steady_clock::time_point t0, std::chrono::steady_clock::time_point t1) {
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    void report(benchmark::State &bs) {
        std::sort(us.begin(), us.end());
        bs.counters["median_us"] = us[us.size() / 2];
        bs.counters["p99_us"] = us[us.size() * 99 / 100];
        bs.counters["worst_us"] = us.back();
    }
    std::vector<double> us;
};

bool counterWorks(benchmark::State &bs) {
    const long probe = heapAllocations();
    double *sample = new double(1.0);
    benchmark::DoNotOptimize(sample);
    delete sample;
    if (heapAllocations() == probe) {
        bs.SkipWithError("the allocation counter is not in use");
        return false;
    }
    return true;
}

// Bytes handed out by malloc, mapped blocks (large vectors) included.
size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void silence() { std::cout.setstate(std::ios::failbit); }
void speak() { std::cout.clear(); }

// One teach cycle after `range(0)` samples have been recorded.
void BM_TeachCycle(benchmark::State &bs) {
    if (!counterWorks(bs)) return;
    Rig rig;
    State_Teach teach(&rig.comp);
    teach.enter();
    const long before = static_cast<long>(bs.range(0));
    const size_t heapBefore = heapInUse();
    const long allocsBefore = heapAllocations();
    for (long k = 0; k < before; ++k) {
        rig.guide(k);
        teach.run();
    }
    if (before > 0) {
        bs.counters["heap_bytes_per_sample"] =
            static_cast<double>(heapInUse() - heapBefore) / static_cast<double>(before);
        bs.counters["allocs_per_sample_filling"] =
            static_cast<double>(heapAllocations() - allocsBefore) / static_cast<double>(before);
    }
    CycleTimes times(kCycles);
    long k = before;
    const long allocations = heapAllocations();
    for (auto _ : bs) {
        rig.guide(k++);
        const auto t0 = std::chrono::steady_clock::now();
        teach.run();
        const auto t1 = std::chrono::steady_clock::now();
        times.add(t0, t1);
    }
    bs.counters["allocs_per_cycle"] =
        static_cast<double>(heapAllocations() - allocations) / static_cast<double>(times.us.size());
    times.report(bs);
}
BENCHMARK(BM_TeachCycle)->Arg(0)->Arg(300000)->Iterations(kCycles)->Unit(benchmark::kMicrosecond);

// One replay cycle at sample `range(0)` of a recording made by teach.
void BM_TeachRepeatCycle(benchmark::State &bs) {
    if (!counterWorks(bs)) return;
    Rig rig;
    const long at = static_cast<long>(bs.range(0));
    {
        State_Teach teach(&rig.comp);
        teach.enter();
        for (long k = 0; k < at + kCycles + 10; ++k) {
            rig.guide(k);
            teach.run();
        }
        teach.exit();
    }
    State_TeachRepeat repeat(&rig.comp);
    silence();
    repeat.enter();
    // The move to the first sample: its first command starts its clock, the
    // next one, far past its end, ends it. Then the samples before `at`.
    repeat.run();
    fakeNow() += 100.0;
    repeat.run();
    for (long k = 0; k < at; ++k) repeat.run();
    speak();
    CycleTimes times(kCycles);
    const long allocations = heapAllocations();
    for (auto _ : bs) {
        const auto t0 = std::chrono::steady_clock::now();
        repeat.run();
        const auto t1 = std::chrono::steady_clock::now();
        times.add(t0, t1);
    }
    bs.counters["allocs_per_cycle"] =
        static_cast<double>(heapAllocations() - allocations) / static_cast<double>(times.us.size());
    if (repeat.checkChange(0) != ArmFSMStateName::STATE_TEACH_REPEAT) {
        bs.SkipWithError("the replay ended before the measured cycles did");
        return;
    }
    times.report(bs);
}
BENCHMARK(BM_TeachRepeatCycle)
    ->Arg(0)
    ->Arg(300000)
    ->Iterations(kCycles)
    ->Unit(benchmark::kMicrosecond);

double msBetween(std::chrono::steady_clock::time_point t0,
                 std::chrono::steady_clock::time_point t1) {
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// Leaving teach after `range(0)` samples. The timed part is exit() on the
// state machine's thread; the writer's time (exit until the recording is on
// disk) and the next entry's (which leaves the last table for the next
// writer to free) are reported beside it.
void BM_TeachExit(benchmark::State &bs) {
    Rig rig;
    State_Teach teach(&rig.comp);
    const std::string file = rig.dir + "/Traj_bench.csv";
    const long samples = static_cast<long>(bs.range(0));
    double worstMs = 0.0, writerWorstMs = 0.0, enterWorstMs = 0.0;
    size_t heapAfter = 0, heapBefore = 0;
    for (auto _ : bs) {
        bs.PauseTiming();
        const auto e0 = std::chrono::steady_clock::now();
        teach.enter();
        enterWorstMs = std::max(enterWorstMs, msBetween(e0, std::chrono::steady_clock::now()));
        if (heapAfter == 0) heapBefore = heapInUse();
        for (long k = 0; k < samples; ++k) {
            rig.guide(k);
            teach.run();
        }
        bs.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        teach.exit();
        const auto t1 = std::chrono::steady_clock::now();
        bs.PauseTiming();
        State_Teach::waitForRecording(file);
        const auto t2 = std::chrono::steady_clock::now();
        bs.ResumeTiming();
        worstMs = std::max(worstMs, msBetween(t0, t1));
        writerWorstMs = std::max(writerWorstMs, msBetween(t0, t2));
        // The first table only: later writers also free the table before.
        if (heapAfter == 0) heapAfter = heapInUse();
    }
    struct stat st {};
    stat(file.c_str(), &st);
    bs.counters["worst_ms"] = worstMs;
    bs.counters["writer_worst_ms"] = writerWorstMs;
    bs.counters["enter_worst_ms"] = enterWorstMs;
    bs.counters["file_bytes"] = static_cast<double>(st.st_size);
    bs.counters["file_bytes_per_sample"] =
        static_cast<double>(st.st_size) / static_cast<double>(samples);
    bs.counters["table_heap_bytes_per_sample"] =
        static_cast<double>(heapAfter - heapBefore) / static_cast<double>(samples);
}
BENCHMARK(BM_TeachExit)->Arg(300000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Entering teach-repeat on a recording of `range(0)` samples: the file is
// read off the state machine's thread while run() holds the arm once per
// period. Reports the longest enter() or run() call (the longest the arm
// waits for a command beyond its period), the time until the recording is
// there, and the heap the replay holds per sample.
void BM_TeachRepeatEnter(benchmark::State &bs) {
    Rig rig;
    const long samples = static_cast<long>(bs.range(0));
    {
        State_Teach teach(&rig.comp);
        teach.enter();
        for (long k = 0; k < samples; ++k) {
            rig.guide(k);
            teach.run();
        }
        teach.exit();
    }
    State_TeachRepeat repeat(&rig.comp);
    double worstMs = 0.0, readWorstMs = 0.0, heapPerSample = 0.0;
    const auto period = std::chrono::microseconds(2000);
    for (auto _ : bs) {
        repeat.exit();
        const size_t heapBefore = heapInUse();
        const auto t0 = std::chrono::steady_clock::now();
        repeat.enter();
        auto t1 = std::chrono::steady_clock::now();
        worstMs = std::max(worstMs, msBetween(t0, t1));
        auto next = t0 + period;
        while (repeat.reading()) {
            std::this_thread::sleep_until(next);
            next += period;
            const auto c0 = std::chrono::steady_clock::now();
            repeat.run();
            t1 = std::chrono::steady_clock::now();
            worstMs = std::max(worstMs, msBetween(c0, t1));
        }
        readWorstMs = std::max(readWorstMs, msBetween(t0, t1));
        // The first entry only: later ones hand the last recording to their
        // reading thread to free.
        if (heapPerSample == 0.0)
            heapPerSample = (static_cast<double>(heapInUse()) - static_cast<double>(heapBefore)) /
                            static_cast<double>(samples);
    }
    bs.counters["worst_call_ms"] = worstMs;
    bs.counters["read_worst_ms"] = readWorstMs;
    bs.counters["heap_bytes_per_sample"] = heapPerSample;
}
BENCHMARK(BM_TeachRepeatEnter)
    ->Arg(300000)
    ->Arg(1800000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
