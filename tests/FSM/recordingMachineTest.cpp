// The label-taking states inside the real state machine, on its own thread:
// requests from the panel, labels from its last datagram, and the files that
// the visits leave behind.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "FiniteStateMachine.h"
#include "State_JointSpace.h"
#include "State_SaveState.h"
#include "State_Teach.h"
#include "State_TeachRepeat.h"
#include "labelRig.h"
#include "waitFor.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Forwards to a state and logs the name of every state entered.
class Tracked : public BaseState {
public:
    // The base gets the inner state's number and text, so the machine sees the wrapper as that
    // state. The pointers are borrowed: state, list and mutex must outlive the wrapper.
    Tracked(BaseState *inner, std::vector<std::string> *entered, std::mutex *mutex)
        : BaseState(inner->stateEnum(), inner->stateText()),
          _inner(inner),
          _entered(entered),
          _mutex(mutex) {}
    // The name is logged only after the inner entry has returned, so a test that finds "teach" in
    // the list knows teach's entry is complete. The machine's thread writes the list while the
    // test thread reads it, hence the lock.
    void enter() override {
        _inner->enter();
        std::lock_guard<std::mutex> lock(*_mutex);
        _entered->push_back(_stateText);
    }
    void run() override { _inner->run(); }
    void exit() override { _inner->exit(); }
    ArmFSMStateName checkChange(int cmd) override { return _inner->checkChange(cmd); }

private:
    BaseState *_inner;
    std::vector<std::string> *_entered;
    std::mutex *_mutex;
};

TEST(RecordingMachineTest, SaveTeachAndReplayThroughTheMachine) {
    LabelRig r;
    trajectoryClock = nullptr;  // the machine runs on its own cycles
    const Vec6 start = vec6(0.1, 1.2, -1.0, 0.2, 0.3, 0.4);
    r.commandQ(start);
    r.rig.state.qFiltered = r.rig.cmd.q;
    r.rig.io.setFollowCommand(true);

    State_JointSpace jointSpace(&r.rig.comp);
    State_SaveState save(&r.rig.comp);
    State_Teach teach(&r.rig.comp);
    State_TeachRepeat repeat(&r.rig.comp);
    std::mutex mutex;
    std::vector<std::string> entered;
    Tracked tJoint(&jointSpace, &entered, &mutex), tSave(&save, &entered, &mutex),
        tTeach(&teach, &entered, &mutex), tRepeat(&repeat, &entered, &mutex);
    // Waits until the states entered so far are `visits`.
    auto visited = [&](const std::vector<std::string> &visits) {
        // The whole list must match, so an extra, missing or misordered state keeps this false
        // until waitFor gives up.
        return waitFor([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return entered == visits;
        });
    };
    const std::string joint = "joint space control";
    auto request = [&](int n) {
        r.panel->feed("k" + std::to_string(n));
        r.panel->feed("");
    };

    CaptureStdout();
    {
        // The inner scope destroys the machine before the captured output and the recording are
        // read below. The states and the rig are declared outside it and so outlive the machine.
        FiniteStateMachine fsm({&tJoint, &tSave, &tTeach, &tRepeat}, r.panel, 0, 0.002);
        // The label is set before the request, because the state takes it while being entered.
        r.giveLabel("home");
        request(9);
        ASSERT_TRUE(visited({joint, "save state", joint}));
        // Saved off the state machine's thread.
        EXPECT_TRUE(waitFor([&] { return readText(r.posturesFile()).rfind("home, ", 0) == 0; }));

        r.giveLabel("wave");
        request(10);
        ASSERT_TRUE(visited({joint, "save state", joint, "teach"}));
        // Read after teach's entry was logged, so the 50 further exchanges fall within the teach
        // visit. They back the minimum of 50 recorded lines checked at the end.
        const size_t begun = r.rig.io.exchanges();
        ASSERT_TRUE(r.rig.io.waitForExchanges(begun + 50));
        request(2);
        ASSERT_TRUE(visited({joint, "save state", joint, "teach", joint}));

        // No new label is given, so "wave" still stands. No request ends the replay either: the
        // machine returns to joint space by itself.
        request(11);
        ASSERT_TRUE(visited({joint, "save state", joint, "teach", joint, "teach repeat", joint}));
    }
    const std::string out = GetCapturedStdout();
    const std::vector<std::string> switches = {
        "Switched from joint space control to save state",
        "Switched from save state to joint space control",
        "Switched from joint space control to teach",
        "Switched from teach to joint space control",
        "Switched from joint space control to teach repeat",
        "Switched from teach repeat to joint space control",
    };
    // Each search starts at the previous match, so the lines must appear in this order.
    size_t at = 0;
    for (const std::string &line : switches) {
        at = out.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << "\n" << out;
        if (at == std::string::npos) break;
    }
    // Teach-repeat played what teach wrote when the machine left it.
    CSVTool recording(r.recordingFile("wave"), READ_WRITE);
    // The replay is expected to end by asking for the first index past the recording: with 60
    // lines, 0 to 59 exist and the output must hold "No such label: 60".
    size_t lines = 0;
    while (recording.lineAt(lines) != nullptr) ++lines;
    EXPECT_GE(lines, 50u);
    EXPECT_NE(out.find("[ERROR] No such label: " + std::to_string(lines) + "\n"), std::string::npos)
        << out;
}

}  // namespace
