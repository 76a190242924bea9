// A step of the wall clock must not stop a periodic thread: the timer measures
// its periods on the monotonic clock. The test runs itself again with a small
// library preloaded (clockStepShim.c) that steps this process's wall clock
// back, as an NTP correction or an operator would step the machine's.
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Loop.h"
#include "clockStepShim.h"
#include "waitFor.h"
#include "wallClock.h"

namespace {

using namespace std::chrono_literals;

double realtimeSeconds() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

TEST(LoopClockStepTest, AWallClockStepBackDoesNotStopTheLoop) {
    const StepWallClock step = shimStep();
    if (step == nullptr) {
        ASSERT_EQ(rerunUnderShim(), 0) << "the run under the clock-step shim failed";
        return;
    }

    std::atomic<int> cycles{0};
    testing::internal::CaptureStdout();
    {
        LoopFunc loop("Stepped", 0.002f, -1, [&cycles] { ++cycles; });
        loop.start();
        ASSERT_TRUE(waitFor([&] { return cycles >= 20; }));

        const double wallBefore = gettimeofdaySeconds();
        const double realtimeBefore = realtimeSeconds();
        step(-5'000'000'000LL);
        // The shim does step both forms of the wall clock.
        EXPECT_LT(gettimeofdaySeconds(), wallBefore - 4.9);
        EXPECT_LT(realtimeSeconds(), realtimeBefore - 4.9);

        // Timed on the wall clock, the cycle under way would now wait 5 s.
        const int at = cycles;
        EXPECT_TRUE(waitFor([&] { return cycles >= at + 50; }, 1000ms))
            << "cycles after the step: " << cycles - at;
    }
    testing::internal::GetCapturedStdout();
}

}  // namespace
