#ifndef W6_TESTS_CLOCK_STEP_SHIM_H
#define W6_TESTS_CLOCK_STEP_SHIM_H

// A test that steps its process's wall clock runs itself again in a child
// with the clock-step shim (tests/loop/clockStepShim.c) preloaded; the child
// finds the shim's step function, the parent does not. The test target
// defines W6_CLOCK_STEP_SHIM as the shim's path.
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "waitFor.h"

extern char **environ;

using StepWallClock = void (*)(long long ns);

// The shim's step (ns, negative: back), or null outside the shim.
inline StepWallClock shimStep() {
    return reinterpret_cast<StepWallClock>(dlsym(RTLD_DEFAULT, "w6ShimStepWallClock"));
}

// Runs the current test again in a child process with the shim preloaded;
// the child's exit status, bounded in time.
inline int rerunUnderShim() {
    using namespace std::chrono_literals;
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

#endif  // W6_TESTS_CLOCK_STEP_SHIM_H
