// One IOROS::sendRecv (seven publishes and one spinOnce) against the
// simulated arm on a master of its own, paced at the 2 ms control period.
// Reports the median and 99th percentile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "ControllerRecords.h"
#include "IOROS.h"
#include "rosRig.h"

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

void BM_IOROSSendRecv(benchmark::State &st) {
    rosrig::Master master;
    if (!master.up()) {
        st.SkipWithError("rosmaster did not answer");
        return;
    }
    rosrig::Child sim({W6_SIM_ARM, "--q", "0,0.6,-0.8,0.2,0,0,0"});
    int argc = 1;
    char name[] = "iorosBench";
    char *argv[] = {name, nullptr};
    ros::init(argc, argv, "ioros_bench", ros::init_options::NoSigintHandler);
    std::vector<double> us;
    {
        IOROS io(nullptr);
        ControllerRecords records(&io, nullptr, 0.002);
        LowlevelCmd &cmd = records.cmd;
        LowlevelState &state = records.state;
        cmd.q = {0, 0.6, -0.8, 0.2, 0, 0, 0};
        cmd.kp = {80, 200, 200, 15, 15, 15, 0};
        cmd.kd = {5, 10, 10, 2, 2, 2, 0};
        us.reserve(1 << 16);
        for (auto _ : st) {
            const auto t0 = std::chrono::steady_clock::now();
            io.sendRecv(&cmd, &state);
            const auto t1 = std::chrono::steady_clock::now();
            const double s = std::chrono::duration<double>(t1 - t0).count();
            st.SetIterationTime(s);
            if (us.size() < us.capacity()) us.push_back(s * 1e6);
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(2));
        }
    }
    st.counters["median_us"] = percentile(us, 0.5);
    st.counters["p99_us"] = percentile(us, 0.99);
    st.counters["max_us"] = us.empty() ? 0.0 : *std::max_element(us.begin(), us.end());
    ros::shutdown();
}

}  // namespace

// One run: a ROS node cannot be started again in the same process.
BENCHMARK(BM_IOROSSendRecv)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
