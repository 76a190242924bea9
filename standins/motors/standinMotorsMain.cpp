// Runs the motor stand-in until interrupted: standin_motors [count] [link path].
// Prints the device path to open, then answers as motors 0 .. count - 1.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "StandinMotors.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1;
    const std::string link = argc > 2 ? argv[2] : "";
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) {
        ids.push_back(i);
    }
    w6standin::StandinMotors motors(ids, link);
    if (!motors.start()) {
        std::cout << "standin_motors: cannot open a pseudo-terminal" << std::endl;
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::cout << motors.devicePath() << std::endl;
    while (!stopRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    motors.stop();
    return 0;
}
