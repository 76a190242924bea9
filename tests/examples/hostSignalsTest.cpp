// The host's stop signals in one process: the first asks for a stop, the
// second ends the process at once, also when a keyboard panel's handler
// (which restores the terminal first) hands the signals on.
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Keyboard.h"
#include "hostSignals.h"
#include "ptyStdin.h"

namespace {

struct SecondSignalCase {
    int sig;
    bool keyboard;  // a keyboard panel on a terminal is up
};

class HostSecondSignal : public testing::TestWithParam<SecondSignalCase> {};

TEST_P(HostSecondSignal, EndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SecondSignalCase c = GetParam();
    EXPECT_EXIT(
        {
            PtyStdin pty;
            installStopSignals();
            std::unique_ptr<Keyboard> keyboard;
            if (c.keyboard)
                keyboard = std::make_unique<Keyboard>(std::vector<KeyAction *>{}, EmptyAction(0), 1,
                                                      0.002);
            raise(c.sig);
            if (!stopRequested()) _exit(3);  // the first signal must only ask
            raise(c.sig);
            _exit(4);  // still alive after the second
        },
        testing::KilledBySignal(c.sig), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostSecondSignal,
    testing::Values(SecondSignalCase{SIGINT, false}, SecondSignalCase{SIGINT, true},
                    SecondSignalCase{SIGTERM, true}, SecondSignalCase{SIGHUP, true},
                    SecondSignalCase{SIGQUIT, true}, SecondSignalCase{SIGQUIT, false}),
    [](const testing::TestParamInfo<SecondSignalCase> &c) {
        return std::string(strsignal(c.param.sig)).substr(0, 4) + std::to_string(c.param.sig) +
               (c.param.keyboard ? "Keyboard" : "NoPanel");
    });

}  // namespace
