// One control cycle of the serial link: IOSER::sendRecv of the eight motors
// on the motor stand-in's pty (median and 99th percentile).
// Run under the serial-driver shim: LD_PRELOAD=<build>/standins/lib/libw6_serial_shim.so
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "ControllerRecords.h"
#include "IOSER.h"
#include "StandinMotors.h"

namespace {

void BM_IOSERSendRecv(benchmark::State &state) {
    w6standin::StandinMotors motors({0, 1, 2, 3, 4, 5, 6, 7});
    if (!motors.start()) {
        state.SkipWithError("no pty");
        return;
    }
    // The link's start-up lines are not the benchmark's output.
    std::ostringstream quiet;
    auto *old = std::cout.rdbuf(quiet.rdbuf());
    IOSER io(nullptr, motors.devicePath());
    std::cout.rdbuf(old);

    ControllerRecords records(&io, nullptr, 0.002);
    LowlevelCmd &cmd = records.cmd;
    LowlevelState &st = records.state;
    cmd.kd.assign(7, 1.0);

    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!io.sendRecv(&cmd, &st)) state.SkipWithError("a motor did not answer");
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}
BENCHMARK(BM_IOSERSendRecv)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
