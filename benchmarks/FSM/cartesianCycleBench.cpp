// One control cycle of the Cartesian jog (inverse-kinematics branch and
// near-axis branch) and of the move-line state, with the common pipeline and
// a link that does nothing. Reports the time per cycle, the worst cycle and
// the heap allocations per cycle counted around run() alone. The per-cycle
// norm line goes to /dev/null.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>

#include "ArmDynKineModel.h"
#include "CmdPanel.h"
#include "ControllerRecords.h"
#include "State_Cartesian.h"
#include "State_MoveL.h"
#include "heapAllocations.h"
#include "nullIO.h"
#include "wallClock.h"

namespace {

// A panel whose last command is a line target; no threads.
class LineTargetPanel : public CmdPanel {
public:
    LineTargetPanel() : CmdPanel({}, EmptyAction(0), 1, 0.002) {
        std::memset(&_cmd, 0, sizeof _cmd);
    }
    void setTarget(const Vec6 &posture) {
        _cmd.state = 5;
        for (int i = 0; i < 6; ++i) setSendCmdPosture(_cmd, static_cast<size_t>(i), posture[i]);
    }
    SendCmd getSendCmd() override { return _cmd; }

private:
    void _read() override {}
    SendCmd _cmd;
};

double &benchNow() {
    static double now = 0.0;
    return now;
}
double benchClock() { return benchNow(); }

struct Rig : ControllerRecords {
    explicit Rig(CmdPanel *panel, const Vec6 &q)
        : ControllerRecords(&io, &model, 0.002),
          model(Vec3(0.1, 0, 0), 0.0, Vec3::Zero(), Mat3::Zero()),
          io(panel) {
        for (int i = 0; i < 6; ++i)
            cmd.q[static_cast<size_t>(i)] = state.q[static_cast<size_t>(i)] = q[i];
    }
    // An ideal arm: measured where commanded.
    void follow() {
        for (size_t i = 0; i < 7; ++i) state.q[i] = cmd.q[i];
    }
    W6DynKineModel model;
    NullIO io;
};

struct NullOut {
    NullOut() : file("/dev/null"), saved(std::cout.rdbuf(file.rdbuf())) {}
    ~NullOut() { std::cout.rdbuf(saved); }
    std::ofstream file;
    std::streambuf *saved;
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

// `excluded` counts allocations of work done inside a cycle but not part of
// it (a new entry after a finished move).
template <class Cycle>
void measure(benchmark::State &bs, Cycle cycle, const long *excluded = nullptr) {
    long allocations = 0, cycles = 0;
    double worst = 0;
    for (auto _ : bs) {
        const long before = heapAllocations();
        const auto t0 = std::chrono::steady_clock::now();
        cycle(cycles);
        const auto t1 = std::chrono::steady_clock::now();
        allocations += heapAllocations() - before;
        worst = std::max(worst, std::chrono::duration<double, std::micro>(t1 - t0).count());
        ++cycles;
    }
    if (excluded != nullptr) allocations -= *excluded;
    bs.counters["allocs_per_cycle"] =
        static_cast<double>(allocations) / static_cast<double>(cycles);
    bs.counters["worst_us"] = worst;
}

void cartesianJog(benchmark::State &bs, const Vec6 &q) {
    if (!counterWorks(bs)) return;
    NullOut quiet;
    Rig rig(nullptr, q);
    State_Cartesian jog(&rig.comp);
    jog.enter();
    // Every axis moving, reversing every 250 cycles, so the jog stays near its start.
    auto step = [&](long i) {
        const double s = i / 250 % 2 ? -1.0 : 1.0;
        rig.state.userValue.axisValues << 0.3 * s, -0.2 * s, 0.2 * s, 0.3 * s, -0.3 * s, 0.2 * s;
        jog.run();
        rig.follow();
    };
    for (long i = 0; i < 1000; ++i) step(i);  // warm-up
    measure(bs, step);
}

void BM_CartesianJogCycleIK(benchmark::State &bs) {
    cartesianJog(bs, (Vec6() << 0.1, 1.2, -1.0, 0.2, 0.3, 0.4).finished());
}
void BM_CartesianJogCycleNearAxis(benchmark::State &bs) {
    cartesianJog(bs, (Vec6() << 0.1, 0.4, -0.5, 0.2, 0.15, 0.1).finished());
}

void BM_MoveLineCycle(benchmark::State &bs) {
    if (!counterWorks(bs)) return;
    NullOut quiet;
    const ClockFunction savedClock = trajectoryClock;
    trajectoryClock = benchClock;
    auto *panel = new LineTargetPanel;
    const Vec6 q = (Vec6() << 0.1, 1.2, -1.0, 0.2, 0.3, 0.4).finished();
    Rig rig(panel, q);
    const Vec6 home = homoToPosture(rig.model.forwardKinematics(q, 6));
    Vec6 away = home;
    away.tail<3>() += Vec3(0.05, -0.03, 0.04);
    State_MoveL line(&rig.comp);
    bool out = true;
    panel->setTarget(away);
    line.enter();
    // Back and forth between two postures; a finished segment is entered
    // again outside the counted run().
    auto step = [&](long) {
        line.run();
        rig.follow();
        benchNow() += 0.002;
        if (line.checkChange(0) == ArmFSMStateName::STATE_JOINT_SPACE) {
            out = !out;
            panel->setTarget(out ? away : home);
            line.enter();
        }
    };
    for (long i = 0; i < 1000; ++i) step(i);
    long entryAllocations = 0;
    measure(
        bs,
        [&](long) {
            line.run();
            rig.follow();
            benchNow() += 0.002;
            if (line.checkChange(0) == ArmFSMStateName::STATE_JOINT_SPACE) {
                bs.PauseTiming();
                const long before = heapAllocations();
                out = !out;
                panel->setTarget(out ? away : home);
                line.enter();
                entryAllocations += heapAllocations() - before;
                bs.ResumeTiming();
            }
        },
        &entryAllocations);
    trajectoryClock = savedClock;
}

BENCHMARK(BM_CartesianJogCycleIK)->Repetitions(3);
BENCHMARK(BM_CartesianJogCycleNearAxis)->Repetitions(3);
BENCHMARK(BM_MoveLineCycle)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
