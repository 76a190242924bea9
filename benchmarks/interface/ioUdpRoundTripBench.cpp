// One IOUDP::sendRecv round trip against the stand-in board on loopback:
// command datagram out, the board's joint model step, state datagram back,
// filters and the user-value copy. Reports the median and 99th percentile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "ControllerRecords.h"
#include "IOUDP.h"
#include "StandinBoard.h"

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    const size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[k];
}

void BM_IOUDPRoundTrip(benchmark::State &st) {
    w6standin::BoardOptions options;
    options.motorCount = static_cast<int>(st.range(0));
    options.boardPort = 0;  // free ports on both ends
    options.controllerPort = 0;
    w6standin::StandinBoard board(options);
    if (!board.start()) {
        st.SkipWithError("the stand-in board did not start");
        return;
    }
    IOUDP io(nullptr, "127.0.0.1", board.port(), board.controllerPort());
    ControllerRecords records(&io, nullptr, 0.002);
    LowlevelCmd &cmd = records.cmd;
    LowlevelState &state = records.state;
    cmd.kp.assign(7, 20.0);
    cmd.kd.assign(7, 6000.0);

    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        io.sendRecv(&cmd, &state);
        const auto t1 = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        st.SetIterationTime(s);
        if (us.size() < us.capacity()) {
            us.push_back(s * 1e6);
        }
        cmd.q[0] += 1e-4;
    }
    st.counters["median_us"] = percentile(us, 0.5);
    st.counters["p99_us"] = percentile(us, 0.99);
    st.counters["max_us"] = us.empty() ? 0.0 : *std::max_element(us.begin(), us.end());
    board.stop();
}

}  // namespace

BENCHMARK(BM_IOUDPRoundTrip)->Arg(8)->Arg(7)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
