// Runs the stand-in controller board on loopback until SIGINT or SIGTERM.
//   standin_board [--motors N] [--quiet]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "StandinBoard.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char** argv) {
    w6standin::BoardOptions options;
    options.echo = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--motors") == 0 && i + 1 < argc) {
            options.motorCount = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--quiet") == 0) {
            options.echo = false;
        } else {
            std::printf("usage: %s [--motors N] [--quiet]\n", argv[0]);
            return 2;
        }
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    w6standin::StandinBoard board(options);
    if (!board.start()) {
        return 1;
    }
    std::printf("[BOARD] stand-in controller board with %d motors on %s:%u\n", options.motorCount,
                options.address.c_str(), static_cast<unsigned>(options.boardPort));
    std::fflush(stdout);
    while (!stopRequested) {
        usleep(50000);
    }
    board.stop();
    std::printf("[BOARD] stopped after %zu commands\n", board.commands());
    return 0;
}
