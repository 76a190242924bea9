/*
 * Times the S-curve code in three ways: queries at given times, queries on the wall clock beside a
 * bare clock read, and planning. The given-time queries share one template, which plans a single
 * curve and cycles through a table of times prepared before the loop, so only the query and the
 * index step are timed. Each benchmark runs 15 repetitions and reports aggregates only, with the
 * slowest repetition added as "max".
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "SCurve.h"
#include "wallClock.h"

namespace {

double maxOf(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }

// Query times spread over all seven segments and past the end.
std::vector<double> queryTimes(const SCurve &c) {
    std::vector<double> times;
    // Steps of about 0.0175 T from 0 to 1.1 T: i = 57 gives 0.995 T and i = 58 gives 1.013 T, so
    // the last six queries lie past the end.
    for (int i = 0; i < 64; ++i) times.push_back(c.getT() * 1.1 * i / 63.0);
    return times;
}

template <double (SCurve::*Query)(double) const>
void queryAtTime(benchmark::State &state) {
    SCurve c;
    c.setSCurve(2.0, 1.0, 2.0, 8.0);
    const std::vector<double> times = queryTimes(c);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize((c.*Query)(times[i]));
        // The mask wraps 63 to 0 and works only while the table holds 64 entries, a power of two.
        i = (i + 1) & 63;
    }
}
BENCHMARK_TEMPLATE(queryAtTime, &SCurve::gets)
    ->Name("sCurveGets")
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("max", maxOf);
BENCHMARK_TEMPLATE(queryAtTime, &SCurve::getDs)
    ->Name("sCurveGetDs")
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("max", maxOf);
BENCHMARK_TEMPLATE(queryAtTime, &SCurve::getDDs)
    ->Name("sCurveGetDDs")
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("max", maxOf);

// On the wall clock: one gettimeofday per query once started.
void queryOnWallClock(benchmark::State &state) {
    SCurve c;
    c.setSCurve(2.0, 1.0, 2.0, 8.0);
    for (auto _ : state) benchmark::DoNotOptimize(c.gets());
}
BENCHMARK(queryOnWallClock)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("max", maxOf);

// The clock read alone, for comparison with the query above.
void wallClockRead(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(trajectoryTimeNow());
}
BENCHMARK(wallClockRead)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("max", maxOf);

void plan(benchmark::State &state) {
    SCurve c;
    double d = 1.0;
    for (auto _ : state) {
        c.setSCurve(d, 1.0, 2.0, 8.0);
        benchmark::DoNotOptimize(c._tEnd[6]);
        // The distance changes on every pass, climbing by 0.01 to about 3 and then restarting at
        // 0.5, so no two successive plans have the same input.
        d = d < 3.0 ? d + 0.01 : 0.5;
    }
}
BENCHMARK(plan)->Repetitions(15)->ReportAggregatesOnly(true)->ComputeStatistics("max", maxOf);

}  // namespace

BENCHMARK_MAIN();
