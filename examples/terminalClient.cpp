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

#include "BrantelKeyboardUDPRecv.h"
#include "BrantelKeyboardUDPSend.h"

namespace {

std::atomic<bool> gStop{false};

void requestStop(int) { gStop = true; }

struct StateKey {
    int state;
    const char *what;
};

// The states the client requests. Each one's key is the key that the
// receiver gives its number, which the host binds to that state; numbers the
// receiver gives no key (13, 14, 24, 25) would reach no state and get none.
constexpr StateKey kStates[] = {
    {1, "passive"},
    {2, "joint space control"},
    {3, "cartesian space control"},
    {4, "move joint (asks for a posture)"},
    {5, "move line (asks for a posture)"},
    {6, "move circle (asks for two postures)"},
    {7, "state 7 (host-built: dance)"},
    {8, "to saved position (asks for a label)"},
    {9, "save state (asks for a label)"},
    {10, "teach (asks for a name)"},
    {11, "teach repeat (asks for a name)"},
    {12, "arm calibration"},
    {23, "back to start"},
    {26, "next"},
};

// The value keys, as the host binds them: an up and a down key per joint,
// which cartesian space control reads as an axis of the end of the arm.
struct JogKey {
    const char *keys;
    const char *cartesian;
};
constexpr JogKey kJogKeys[] = {{"q/a", "x"},    {"w/s", "y"},     {"e/d", "z"},
                               {"r/f", "roll"}, {"t/g", "pitch"}, {"y/h", "yaw"}};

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
    for (const StateKey &k : kStates) {
        std::printf("  %-2s %s\n", BrantelKeyboardUDPRecv::keyOf(k.state, 0).c_str(), k.what);
    }
    for (size_t j = 0; j < sizeof kJogKeys / sizeof kJogKeys[0]; ++j) {
        std::printf("  %s joint %zu up/down (cartesian space control: %s)\n", kJogKeys[j].keys,
                    j + 1, kJogKeys[j].cartesian);
    }
    std::printf("  up/down arrows: the gripper\n");
    std::printf("  Ctrl-C: quit\n");
    std::fflush(stdout);

    // Installed before the client, whose own handlers restore the terminal
    // first and then hand the signal on to these.
    signal(SIGINT, requestStop);
    signal(SIGTERM, requestStop);

    std::vector<std::unique_ptr<StateAction>> actions;
    std::vector<KeyAction *> events;
    for (const StateKey &k : kStates) {
        actions.push_back(std::make_unique<StateAction>(BrantelKeyboardUDPRecv::keyOf(k.state, 0),
                                                        k.state, KeyPress::KEY_PRESS));
        events.push_back(actions.back().get());
    }
    {
        BrantelKeyboardUDPSend client(events, EmptyAction(0), 1, 0.002, "127.0.0.1", receiverPort,
                                      ownPort);
        while (!gStop) usleep(50000);
    }
    return 0;
}
