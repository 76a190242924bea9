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
#include "armLayout.h"
#include "armStateTable.h"

namespace {

std::atomic<bool> gStop{false};

void requestStop(int) { gStop = true; }

// What the help says of a state with a key; the host's states have no
// display name in the table.
std::string describeState(const ArmStateRow &row) {
    std::string what = row.name;
    if (row.state == STATE_HOST_7) what = "state 7 (host-built: dance)";
    if (row.state == REQUEST_NEXT) what = "next";
    if (row.takes != EntryTakes::NOTHING) {
        what += std::string(" (asks for ") + entryTakesHelp(row.takes) + ")";
    }
    return what;
}

// The value keys, as the host binds them: an up and a down key per joint,
// which cartesian space control reads as an axis of the end of the arm.
constexpr const char *kCartesianAxes[] = {"x", "y", "z", "roll", "pitch", "yaw"};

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
    // The states the client requests: those the receiver gives a key, which
    // the host binds to that state; the others would reach no state.
    for (const ArmStateRow &row : ARM_STATE_TABLE) {
        if (*row.key) std::printf("  %-2s %s\n", row.key, describeState(row).c_str());
    }
    for (int j = 1; j <= static_cast<int>(ARM_JOINT_NUM); ++j) {
        std::printf("  %s/%s joint %d up/down (cartesian space control: %s)\n",
                    valueKeyName(2 * j - 1), valueKeyName(2 * j), j, kCartesianAxes[j - 1]);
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
    for (const ArmStateRow &row : ARM_STATE_TABLE) {
        if (!*row.key) continue;
        actions.push_back(std::make_unique<StateAction>(row.key, row.state, KeyPress::KEY_PRESS));
        events.push_back(actions.back().get());
    }
    {
        BrantelKeyboardUDPSend client(events, EmptyAction(0), 1, 0.002, "127.0.0.1", receiverPort,
                                      ownPort);
        while (!gStop) usleep(50000);
    }
    return 0;
}
