// One send_recv round trip of the motor library on the motor stand-in's pty
// (median and 99th percentile).
// Run under the serial-driver shim: LD_PRELOAD=<build>/standins/lib/libw6_serial_shim.so
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "StandinMotors.h"
#include "motor_ctrl.h"

namespace {

void BM_SendRecv(benchmark::State &state) {
    w6standin::StandinMotors motors({0});
    if (!motors.start()) {
        state.SkipWithError("no pty");
        return;
    }
    // A non-const local, so data() yields a writable char * into a buffer that outlives the call.
    std::string path = motors.devicePath();
    const int fd = open_set(path.data());
    if (fd < 0) {
        state.SkipWithError("open_set failed (run under the serial-driver shim)");
        return;
    }
    MOTOR_send cmd;
    MOTOR_recv reply;
    std::memset(&cmd, 0, sizeof cmd);
    std::memset(&reply, 0, sizeof reply);
    cmd.mode = 10;
    // Runs once, ahead of the loop, so its cost is in none of the samples.
    modify_data(&cmd);
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (send_recv(fd, &cmd, &reply) != 11) state.SkipWithError("incomplete exchange");
        // The clock is read while the argument is evaluated, before push_back runs, so growth of
        // the vector stays out of the sample.
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    close_serial(fd);
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    // With 200 samples the median is us[100], the upper of the two middle values, and the 99th
    // percentile is us[198]. A single sample gives index 0 for both.
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}
BENCHMARK(BM_SendRecv)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
