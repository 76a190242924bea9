// Runs the stand-in controller board on loopback until SIGINT or SIGTERM.
//   standin_board [--motors N] [--port P] [--controller-port P] [--quiet]
//                 [--joints Q1,Q2,...] [--print-joints MS] [--load KG] [--help]
// --joints sets the arm's positions (rad) before the first command; --load
// is the mass at the flange (default 0.2 kg, the example hosts' load);
// --print-joints prints them every MS milliseconds, for a person or a test
// watching the arm move.
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// Comma-separated finite numbers, at most kMaxJoints of them, or false.
bool parseJoints(const char *text, std::vector<double> &q) {
    q.clear();
    const char *at = text;
    while (true) {
        char *end = nullptr;
        const double v = std::strtod(at, &end);
        if (end == at || !std::isfinite(v) || q.size() == w6standin::kMaxJoints) return false;
        q.push_back(v);
        if (*end == '\0') return true;
        if (*end != ',') return false;
        at = end + 1;
    }
}

void printJoints(const w6standin::StandinBoard &board) {
    std::string line = "[BOARD] joints:";
    char number[32];
    for (const w6standin::JointModelState &joint : board.joints()) {
        std::snprintf(number, sizeof number, " %.4f", joint.q);
        line += number;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void printUsage(const char *program) {
    std::printf(
        "usage: %s [--motors N] [--port P] [--controller-port P] [--quiet]"
        " [--joints Q1,Q2,...] [--print-joints MS] [--load KG] [--help]\n",
        program);
}
}  // namespace

int main(int argc, char **argv) {
    w6standin::BoardOptions options;
    options.echo = true;
    std::vector<double> startJoints;
    long printEveryMs = 0;
    std::string why;  // the first wrong argument
    for (int i = 1; i < argc && why.empty(); ++i) {
        long value = 0;
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const bool takesValue = arg == "--motors" || arg == "--port" ||
                                arg == "--controller-port" || arg == "--joints" ||
                                arg == "--print-joints" || arg == "--load";
        if (arg == "--help") {
            printUsage(argv[0]);
            return 0;
        } else if (arg == "--quiet") {
            options.echo = false;
        } else if (!takesValue) {
            why = "unknown option '" + arg + "'";
        } else if (!hasValue) {
            why = "option " + arg + " needs an argument";
        } else {
            const char *text = argv[++i];
            bool ok = false;
            if (arg == "--motors") {
                // Parsed wide, so that a count the board cannot represent is refused by name.
                ok = parseNumber(text, -1000000, 1000000, value);
                options.motorCount = static_cast<int>(value);
            } else if (arg == "--port") {
                ok = parseNumber(text, 0, 65535, value);
                options.boardPort = static_cast<uint16_t>(value);
            } else if (arg == "--controller-port") {
                ok = parseNumber(text, 1, 65535, value);
                options.controllerPort = static_cast<uint16_t>(value);
            } else if (arg == "--joints") {
                ok = parseJoints(text, startJoints);
            } else if (arg == "--load") {
                std::vector<double> load;
                ok = parseJoints(text, load) && load.size() == 1 && load[0] >= 0.0;
                options.loadMass = ok ? load[0] : 0.0;
            } else {
                ok = parseNumber(text, 1, 3600000, printEveryMs);
            }
            if (!ok) why = "option " + arg + ": bad value '" + text + "'";
        }
    }
    if (!why.empty()) {
        std::printf("[ERROR] standin_board: %s\n", why.c_str());
        printUsage(argv[0]);
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    w6standin::StandinBoard board(options);
    if (!board.start()) {
        return 1;
    }
    board.setJointPositions(startJoints);
    std::printf("[BOARD] stand-in controller board with %d motors on %s:%u\n", options.motorCount,
                options.address.c_str(), static_cast<unsigned>(board.port()));
    std::fflush(stdout);
    using Clock = std::chrono::steady_clock;
    auto nextPrint = Clock::now();
    while (!stopRequested) {
        if (printEveryMs > 0 && Clock::now() >= nextPrint) {
            printJoints(board);
            nextPrint += std::chrono::milliseconds(printEveryMs);
        }
        usleep(printEveryMs > 0 && printEveryMs < 50 ? printEveryMs * 1000 : 50000);
    }
    board.stop();
    std::printf("[BOARD] stopped after %zu commands\n", board.commands());
    return 0;
}
