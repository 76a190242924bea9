// Runs the motor stand-in until interrupted: standin_motors [count] [link path].
// Prints the device path to open, then answers as motors 0 .. count - 1.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "StandinMotors.h"

namespace {
// The handler only stores to this flag, which is all a signal handler may portably do; main polls
// it and does the real shutdown.
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
// A frame carries one byte of motor id: ids 0 to 255.
constexpr int kMaxMotors = 256;

void printUsage() {
    std::cout << "usage: standin_motors [COUNT] [LINK]   COUNT motors (default 1, at most "
              << kMaxMotors
              << ") answer on a pseudo-terminal;\n"
                 "                                       LINK: a symbolic link made to it"
              << std::endl;
}

// The program's wrong argument, or "" when the arguments are good.
std::string readArguments(int argc, char **argv, int &count, std::string &link) {
    if (argc > 3) return "too many arguments";
    for (int i = 1; i < argc; ++i) {
        // Checked before the count is parsed, so "-3" is reported as an unknown option, not as a
        // bad count.
        if (argv[i][0] == '-') return std::string("unknown option '") + argv[i] + "'";
    }
    if (argc > 1) {
        char *end = nullptr;
        const long value = std::strtol(argv[1], &end, 10);
        // No digits leaves end at the start, and "4x" leaves it on the 'x'. An overflowing number
        // saturates in strtol and fails the range test: 256 passes, 257 does not.
        if (end == argv[1] || *end != '\0' || value < 1 || value > kMaxMotors) {
            return std::string("'") + argv[1] + "' is not a motor count (1 to " +
                   std::to_string(kMaxMotors) + ")";
        }
        count = static_cast<int>(value);
    }
    // Without a first or second argument, count and link keep the values the caller gave them.
    if (argc > 2) link = argv[2];
    return "";
}
}  // namespace

int main(int argc, char **argv) {
    // Looked for first, since readArguments refuses anything that starts with '-'.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help") {
            printUsage();
            return 0;
        }
    }
    int count = 1;
    std::string link;
    const std::string why = readArguments(argc, argv, count, link);
    if (!why.empty()) {
        std::cout << "[ERROR] standin_motors: " << why << std::endl;
        printUsage();
        return 2;
    }
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) {
        ids.push_back(i);
    }
    w6standin::StandinMotors motors(ids, link);
    if (!motors.start()) {
        std::cout << "standin_motors: cannot open a pseudo-terminal" << std::endl;
        return 1;
    }
    // From here an interrupt ends the loop below instead of the process, so motors.stop() gets to
    // run.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // endl flushes, so a program reading this through a pipe gets the path at once.
    std::cout << motors.devicePath() << std::endl;
    while (!stopRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    motors.stop();
    return 0;
}
