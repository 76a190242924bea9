#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Loop.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

TEST(AbsoluteTimerTest, ZeroPeriodReturnsAtOnceAndPrintsNothing) {
    AbsoluteTimer timer(0.0);
    testing::internal::CaptureStdout();
    timer.start();
    std::this_thread::sleep_for(2ms);
    const auto t0 = Clock::now();
    EXPECT_TRUE(timer.wait());
    EXPECT_LT(secondsSince(t0), 0.5);  // no sleep at all; bound only against a hang
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Periods long beside the test's own work, so that a busy machine does not
// make them overrun.
TEST(AbsoluteTimerTest, WaitSleepsOutThePeriodFromStart) {
    const double period = 0.2;
    AbsoluteTimer timer(period);
    const auto t0 = Clock::now();
    timer.start();
    std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(timer.wait());
    // Lower bound only (the wall clock of the timer against the steady clock
    // of the test may differ by a few microseconds).
    EXPECT_GE(secondsSince(t0), period - 1e-4);
}

TEST(AbsoluteTimerTest, EachWaitStartsTheNextPeriodAtItsEnd) {
    const double period = 0.1;
    AbsoluteTimer timer(period);
    const auto t0 = Clock::now();
    timer.start();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(timer.wait());
    }
    EXPECT_GE(secondsSince(t0), 3 * period - 1e-4);
}

TEST(AbsoluteTimerTest, AnOverrunPrintsBothLinesOnceAndSleepsNothing) {
    AbsoluteTimer timer(0.005);
    timer.start();
    std::this_thread::sleep_for(8ms);
    testing::internal::CaptureStdout();
    const auto t0 = Clock::now();
    EXPECT_FALSE(timer.wait());
    // The start stays: without a new start() the period is still over.
    EXPECT_FALSE(timer.wait());
    const double waited = secondsSince(t0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(waited, 0.005);

    const std::string head =
        "[WARNING] The wait time 5ms of AbsoluteTimer is not enough!\n"
        "The program has already cost ";
    ASSERT_EQ(out.rfind(head, 0), 0u) << out;
    const double cost = std::strtod(out.c_str() + head.size(), nullptr);
    EXPECT_GE(cost, 8.0 - 0.1);
    EXPECT_NE(out.find("ms.\n"), std::string::npos);
    // The second overrun of the stretch is only counted.
    EXPECT_EQ(out.find("[WARNING]", head.size()), std::string::npos) << out;
}

TEST(AbsoluteTimerTest, AQuietSecondEndsTheStretchOfOverruns) {
    AbsoluteTimer timer(0.05);
    const std::string full = "[WARNING] The wait time 50ms of AbsoluteTimer is not enough!\n";
    auto overrun = [&timer] {
        timer.start();
        std::this_thread::sleep_for(60ms);
        EXPECT_FALSE(timer.wait());
    };
    testing::internal::CaptureStdout();
    overrun();
    overrun();  // counted
    // Waits on time for a little over a second: the stretch ends, the count
    // is reported, and the next overrun prints in full again.
    const auto t0 = Clock::now();
    timer.start();
    while (secondsSince(t0) < 1.05) EXPECT_TRUE(timer.wait());
    overrun();
    const std::string out = testing::internal::GetCapturedStdout();
    const size_t first = out.find(full);
    const size_t summary = out.find(
        "[WARNING] The wait time 50ms of AbsoluteTimer is not enough! (1 more since the "
        "last report)\n");
    const size_t again = out.rfind(full);
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(summary, std::string::npos) << out;
    EXPECT_LT(first, summary);
    EXPECT_LT(summary, again) << out;
    size_t costs = 0;
    for (size_t p = out.find("The program has already cost "); p != std::string::npos;
         p = out.find("The program has already cost ", p + 1)) {
        ++costs;
    }
    EXPECT_EQ(costs, 2u) << out;
}

}  // namespace
