#ifndef W6_WARNING_STRETCH_H
#define W6_WARNING_STRETCH_H

// Repeats a fault cycle after cycle for a stretch of real time and checks
// what a WarningLimiter let through: the first line once, then only count
// lines of that line, at most one for every second of the stretch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace warningstretch {

struct Stretch {
    std::vector<std::string> lines;
    double seconds = 0.0;
    size_t cycles = 0;
};

// Runs `cycle` once a millisecond until `duration` has passed, standard
// output captured.
inline Stretch repeatFor(std::chrono::milliseconds duration, const std::function<void()> &cycle) {
    Stretch s;
    testing::internal::CaptureStdout();
    const auto t0 = std::chrono::steady_clock::now();
    auto now = t0;
    while (now - t0 < duration) {
        cycle();
        ++s.cycles;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now = std::chrono::steady_clock::now();
    }
    s.seconds = std::chrono::duration<double>(now - t0).count();
    std::istringstream out(testing::internal::GetCapturedStdout());
    for (std::string line; std::getline(out, line);) s.lines.push_back(line);
    return s;
}

// The count of a summary line of `first`, or 0 when `line` is not one.
inline size_t summaryCount(const std::string &line, const std::string &first) {
    const std::string head = first + " (";
    const std::string tail = " more since the last report)";
    if (line.size() <= head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return 0;
    return std::strtoul(line.c_str() + head.size(), nullptr, 10);
}

// A stretch of at least a second: the first line, then one count line per
// second at most, at least one, counting no more occurrences than there were.
inline void expectFirstLineThenCounts(const Stretch &s, const std::string &first) {
    ASSERT_GE(s.seconds, 1.0);
    ASSERT_FALSE(s.lines.empty());
    EXPECT_EQ(s.lines.front(), first);
    size_t counted = 0;
    for (size_t k = 1; k < s.lines.size(); ++k) {
        const size_t n = summaryCount(s.lines[k], first);
        EXPECT_GT(n, 0u) << s.lines[k];
        counted += n;
    }
    const size_t summaries = s.lines.size() - 1;
    EXPECT_GE(summaries, 1u);
    EXPECT_LE(static_cast<double>(summaries), s.seconds);
    EXPECT_LT(counted, s.cycles);
}

}  // namespace warningstretch

#endif  // W6_WARNING_STRETCH_H
