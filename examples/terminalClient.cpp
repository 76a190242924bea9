// The terminal client: a person runs it beside a controller host whose
// command source is the UDP receiver, and drives the controller from the
// keyboard. Every reading sends one command datagram; the move, save,
// to-saved, teach and teach-repeat states ask for their posture or label
// first. Ctrl-C ends it.
//
//   terminal_client [--receiver-port N] [--own-port N]
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BrantelKeyboardUDPSend.h"

namespace {

std::atomic<bool> gStop{false};

void requestStop(int) { gStop = true; }

struct Binding {
    const char *key;
    int state;
    const char *what;
};

// One key for every state number the client passes on: the key the host
// binds to that state, so that one key map serves both terminals.
constexpr Binding kBindings[] = {
    {"1", 1, "passive"},
    {"2", 2, "joint space control"},
    {"3", 3, "cartesian space control"},
    {"4", 4, "move joint (asks for a posture)"},
    {"5", 5, "move line (asks for a posture)"},
    {"6", 6, "move circle (asks for two postures)"},
    {"-", 7, "state 7 (host-built: dance)"},
    {"0", 8, "to saved position (asks for a label)"},
    {"9", 9, "save state (asks for a label)"},
    {"7", 10, "teach (asks for a name)"},
    {"8", 11, "teach repeat (asks for a name)"},
    {"=", 12, "arm calibration"},
    {"n", 13, "state 13"},
    {"m", 14, "state 14"},
    {"`", 23, "back to start"},
    {"j", 24, "state 24"},
    {"k", 25, "state 25"},
    {"]", 26, "next"},
};

void printUsage() { std::printf("usage: terminal_client [--receiver-port N] [--own-port N]\n"); }

bool parsePort(const char *text, unsigned int &port) {
    char *end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value == 0 || value > 65535) return false;
    port = static_cast<unsigned int>(value);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    unsigned int receiverPort = UDP_CMD_CONTROLLER_PORT;
    unsigned int ownPort = UDP_CMD_CLIENT_PORT;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--receiver-port") == 0 && hasValue &&
            parsePort(argv[i + 1], receiverPort)) {
            ++i;
        } else if (std::strcmp(argv[i], "--own-port") == 0 && hasValue &&
                   parsePort(argv[i + 1], ownPort)) {
            ++i;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            printUsage();
            return 0;
        } else {
            std::printf("[ERROR] terminal_client: bad argument '%s'\n", argv[i]);
            printUsage();
            return 2;
        }
    }

    std::printf("Keys:\n");
    for (const Binding &b : kBindings) std::printf("  %-2s %s\n", b.key, b.what);
    std::printf("  q a w s e d r f t g y h, up, down: values 1 to 14 (jogging)\n");
    std::printf("  Ctrl-C: quit\n");
    std::fflush(stdout);

    // Installed before the client, whose own handlers restore the terminal
    // first and then hand the signal on to these.
    signal(SIGINT, requestStop);
    signal(SIGTERM, requestStop);

    std::vector<std::unique_ptr<StateAction>> actions;
    std::vector<KeyAction *> events;
    for (const Binding &b : kBindings) {
        actions.push_back(std::make_unique<StateAction>(b.key, b.state, KeyPress::KEY_PRESS));
        events.push_back(actions.back().get());
    }
    {
        BrantelKeyboardUDPSend client(events, EmptyAction(0), 1, 0.002, "127.0.0.1", receiverPort,
                                      ownPort);
        while (!gStop) usleep(50000);
    }
    return 0;
}
