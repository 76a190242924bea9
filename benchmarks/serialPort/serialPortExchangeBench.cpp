// One motor exchange on the motor stand-in's pty, and the line set-up that
// runs before each (resetSerial with unchanged settings), to show its share.
// Run under the serial-driver shim: LD_PRELOAD=<build>/standins/lib/libw6_serial_shim.so
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "SerialPort.h"
#include "StandinMotors.h"

namespace {

// Median and 99th percentile of the iterations, in microseconds.
void reportPercentiles(benchmark::State &state, std::vector<double> &us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

template <typename F>
void timed(benchmark::State &state, F &&body) {
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        us.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    reportPercentiles(state, us);
}

struct Rig {
    Rig() {
        motors.start();
        std::fflush(stdout);
        port =
            std::make_unique<SerialPort>(motors.devicePath(), 78, SerialPort::MOTOR_TYPE0_BAUDRATE,
                                         SerialPort::MOTOR_TIMEOUT_US);
    }
    w6standin::StandinMotors motors{{0}};
    std::unique_ptr<SerialPort> port;
};

void BM_MotorExchange(benchmark::State &state) {
    Rig rig;
    MOTOR_send s;
    s.mode = 10;
    MOTOR_recv r;
    timed(state, [&] {
        if (!rig.port->sendRecv(&s, &r)) state.SkipWithError("motor did not answer");
    });
}
BENCHMARK(BM_MotorExchange)->UseRealTime();

void BM_LineSetup(benchmark::State &state) {
    Rig rig;
    timed(state, [&] {
        rig.port->resetSerial(78, SerialPort::MOTOR_TYPE0_BAUDRATE, SerialPort::MOTOR_TIMEOUT_US,
                              NO);
    });
}
BENCHMARK(BM_LineSetup)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
