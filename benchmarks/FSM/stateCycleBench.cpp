// One whole control cycle of joint-space control: the state's run() with the
// common pipeline (inverse dynamics, friction, clamps, gripper law) and an
// exchange with a link that does nothing. Reports the time per cycle, the
// worst cycle seen, and the heap allocations per cycle in steady state.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>

#include "ArmDynKineModel.h"
#include "ControllerRecords.h"
#include "State_JointSpace.h"
#include "heapAllocations.h"
#include "nullIO.h"

namespace {

void BM_JointSpaceCycle(benchmark::State &bs) {
    W6DynKineModel model(Vec3(0.1, 0, 0), 0.0, Vec3::Zero(), Mat3::Zero());
    NullIO io;
    ControllerRecords records(&io, &model, 0.002);
    LowlevelCmd &cmd = records.cmd;
    LowlevelState &lowState = records.state;
    cmd.q = {0.1, 1.2, -1.0, 0.2, 0.3, 0.4, -0.3};

    State_JointSpace jointSpace(&records.comp);
    std::cout.setstate(std::ios::failbit);  // the entry's position line
    jointSpace.enter();
    std::cout.clear();

    // Every joint and the gripper moving, reversing every 500 cycles.
    auto setValues = [&](double s) {
        lowState.userValue.axisValues << 0.5 * s, -0.4 * s, 0.3 * s, 0.6 * s, -0.5 * s, 0.2 * s;
        lowState.userValue.gripperValue = -0.5 * s;
    };
    for (int i = 0; i < 1000; ++i) {  // warm-up
        setValues(i / 500 % 2 ? -1.0 : 1.0);
        jointSpace.run();
    }

    // The counter must see allocations, or a zero below would mean nothing.
    const long probe = heapAllocations();
    double *sample = new double(1.0);
    benchmark::DoNotOptimize(sample);
    delete sample;
    if (heapAllocations() == probe) {
        bs.SkipWithError("the allocation counter is not in use");
        return;
    }

    const long allocationsBefore = heapAllocations();
    long cycles = 0;
    double worst = 0;
    for (auto _ : bs) {
        setValues(cycles / 500 % 2 ? -1.0 : 1.0);
        const auto t0 = std::chrono::steady_clock::now();
        jointSpace.run();
        const auto t1 = std::chrono::steady_clock::now();
        worst = std::max(worst, std::chrono::duration<double, std::micro>(t1 - t0).count());
        benchmark::DoNotOptimize(cmd.tau.data());
        ++cycles;
    }
    const long allocations = heapAllocations() - allocationsBefore;
    bs.counters["allocs_per_cycle"] =
        static_cast<double>(allocations) / static_cast<double>(cycles);
    bs.counters["worst_us"] = worst;
}
BENCHMARK(BM_JointSpaceCycle)->Repetitions(5)->ReportAggregatesOnly(false);

}  // namespace

BENCHMARK_MAIN();
