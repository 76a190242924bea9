// The terminal client's key list, as its user sees it: every state key it
// lists is a key the receiver turns into that state's request, and every
// joint has its value keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BrantelKeyboardUDPRecv.h"
#include "hostProcess.h"
#include "udpPeer.h"
#include "waitFor.h"

using namespace std::chrono_literals;

TEST(TerminalClientKeys, EveryListedKeyReachesAStateAndEveryJointHasItsKeys) {
    const std::string outFile = "/tmp/w6_terminal_client_keys_" + std::to_string(getpid());
    HostProcess client(W6_TERMINAL_CLIENT,
                       {"--receiver-port", std::to_string(freeUdpPort()), "--own-port",
                        std::to_string(freeUdpPort())},
                       outFile);
    ASSERT_TRUE(client.started());
    const bool listed =
        waitFor([&] { return client.output().find("Ctrl-C: quit") != std::string::npos; }, 5000ms);
    client.signal(SIGTERM);
    int status = 0;
    EXPECT_TRUE(client.wait(5000ms, status));
    const std::string out = client.output();
    unlink(outFile.c_str());
    ASSERT_TRUE(listed) << out;

    // The state lines come first, one key and its state each; then the joints.
    std::istringstream lines(out.substr(out.find("Keys:\n") + 6));
    std::set<std::string> listedKeys;
    std::vector<std::string> jointLines;
    for (std::string line; std::getline(lines, line) && line.find("Ctrl-C") == std::string::npos;) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (line.find("gripper") != std::string::npos) continue;
        if (line.find(" up/down") != std::string::npos) {
            jointLines.push_back(line);
        } else {
            listedKeys.insert(key);
        }
    }
    std::set<std::string> stateKeys;
    for (int32_t state = 1; state <= 30; ++state) {
        const std::string key = BrantelKeyboardUDPRecv::keyOf(state, 0);
        if (!key.empty()) stateKeys.insert(key);
    }
    EXPECT_EQ(listedKeys, stateKeys) << out;

    // Joint j moves with the receiver's keys of values 2j-1 (up) and 2j (down).
    ASSERT_EQ(jointLines.size(), 6u) << out;
    for (int j = 1; j <= 6; ++j) {
        const std::string keys = BrantelKeyboardUDPRecv::keyOf(0, 2 * j - 1) + "/" +
                                 BrantelKeyboardUDPRecv::keyOf(0, 2 * j);
        EXPECT_EQ(jointLines[j - 1].find("  " + keys + " joint " + std::to_string(j) + " "), 0u)
            << jointLines[j - 1];
    }
}
