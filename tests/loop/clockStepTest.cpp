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
#include "waitFor.h"
#include "wallClock.h"

extern char **environ;

namespace {

using namespace std::chrono_literals;
using StepWallClock = void (*)(long long ns);

StepWallClock shimStep() {
    return reinterpret_cast<StepWallClock>(dlsym(RTLD_DEFAULT, "w6ShimStepWallClock"));
}

double realtimeSeconds() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs the current test again in a child process with the shim preloaded;
// the child's exit status, bounded in time.
int rerunUnderShim() {
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::string exe = "/proc/self/exe";
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + W6_CLOCK_STEP_SHIM,
                                    "ASAN_OPTIONS=verify_asan_link_order=0"};
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        if (var.rfind("LD_PRELOAD=", 0) != 0 && var.rfind("ASAN_OPTIONS=", 0) != 0)
            env.push_back(var);
    }
    std::vector<char *> envp;
    for (std::string &var : env) envp.push_back(var.data());
    envp.push_back(nullptr);
    char *argv[] = {exe.data(), filter.data(), nullptr};

    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    const bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30s);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
