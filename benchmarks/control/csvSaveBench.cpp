// Saving a saved-postures table of 50 000 lines: the time the caller (the
// save state, on the state machine's thread) spends in saveFile, which
// writes the file itself, and in saveFileInBackground, which only copies the
// values and leaves the writing to the table's thread. Reports the median
// and worst call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "CSVTool.h"
#include "tempDir.h"

namespace {

constexpr int kLines = 50000;

struct Table {
    Table() {
        if (!temp.ok()) std::abort();
        dir = temp.path();
        table = new CSVTool(dir + "/postures.csv", EMPTY);
        std::vector<double> values(22);
        for (int k = 0; k < kLines; ++k) {
            for (size_t i = 0; i < values.size(); ++i) values[i] = 0.001 * k + 0.1 * i;
            table->modifyLine("posture" + std::to_string(k), values, true);
        }
    }
    ~Table() { delete table; }
    TempDir temp{"w6_csvsave"};
    std::string dir;
    CSVTool *table;
};

template <typename Save>
void measure(benchmark::State &bs, Save save) {
    Table t;
    std::vector<double> ms;
    for (auto _ : bs) {
        const auto t0 = std::chrono::steady_clock::now();
        save(*t.table);
        const auto t1 = std::chrono::steady_clock::now();
        bs.PauseTiming();
        t.table->waitForSaves();
        bs.ResumeTiming();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    bs.counters["median_ms"] = ms[ms.size() / 2];
    bs.counters["worst_ms"] = ms.back();
}

void BM_SaveFile(benchmark::State &bs) {
    measure(bs, [](CSVTool &t) { t.saveFile(); });
}
BENCHMARK(BM_SaveFile)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_SaveFileInBackground(benchmark::State &bs) {
    measure(bs, [](CSVTool &t) { t.saveFileInBackground(); });
}
BENCHMARK(BM_SaveFileInBackground)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
