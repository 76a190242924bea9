// Runs the stand-in controller board on loopback until SIGINT or SIGTERM.
//   standin_board [--motors N] [--port P] [--controller-port P] [--quiet]
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "StandinBoard.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

// A whole decimal number within [low, high], or false.
bool parseNumber(const char *text, long low, long high, long &value) {
    char *end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}
}  // namespace

int main(int argc, char **argv) {
    w6standin::BoardOptions options;
    options.echo = true;
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        long value = 0;
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--motors") == 0 && hasValue) {
            // Parsed wide, so that a count the board cannot represent is refused by name.
            ok = parseNumber(argv[++i], -1000000, 1000000, value);
            options.motorCount = static_cast<int>(value);
        } else if (std::strcmp(argv[i], "--port") == 0 && hasValue) {
            ok = parseNumber(argv[++i], 0, 65535, value);
            options.boardPort = static_cast<uint16_t>(value);
        } else if (std::strcmp(argv[i], "--controller-port") == 0 && hasValue) {
            ok = parseNumber(argv[++i], 1, 65535, value);
            options.controllerPort = static_cast<uint16_t>(value);
        } else if (std::strcmp(argv[i], "--quiet") == 0) {
            options.echo = false;
        } else {
            ok = false;
        }
    }
    if (!ok) {
        std::printf("usage: %s [--motors N] [--port P] [--controller-port P] [--quiet]\n", argv[0]);
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    w6standin::StandinBoard board(options);
    if (!board.start()) {
        return 1;
    }
    std::printf("[BOARD] stand-in controller board with %d motors on %s:%u\n", options.motorCount,
                options.address.c_str(), static_cast<unsigned>(board.port()));
    std::fflush(stdout);
    while (!stopRequested) {
        usleep(50000);
    }
    board.stop();
    std::printf("[BOARD] stopped after %zu commands\n", board.commands());
    return 0;
}
