#ifndef W6_TESTS_LABEL_RIG_H
#define W6_TESTS_LABEL_RIG_H

// The rig of the states that take a label or a name at entry: a scripted
// panel (which the link owns, as a host's link does) that hands the label
// over both ways a build takes it, a saved-postures table in a scratch
// directory, and a stepped trajectory clock.

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CSVTool.h"
#include "ScriptedPanel.h"
#include "stateLabel.h"
#include "stateRig.h"
#include "tempDir.h"
#include "waitFor.h"
#include "wallClock.h"

inline double &steppedNow() {
    static double now = 1000.0;
    return now;
}
inline double steppedClock() { return steppedNow(); }

inline std::string readText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Seven value bindings, so every exchange copies seven (zero) user values,
// and key "k<n>" for the request n of every state number.
inline ScriptedPanel *makeLabelPanel() {
    std::vector<KeyAction *> bindings;
    for (int n = 1; n <= 26; ++n)
        bindings.push_back(new StateAction("k" + std::to_string(n), n, KeyPress::KEY_PRESS));
    const char *keys[] = {"q", "a", "w", "s", "e", "d", "r", "f", "t", "g", "y", "h", "u", "j"};
    for (int i = 0; i < 7; ++i)
        bindings.push_back(new ValueAction(keys[2 * i], keys[2 * i + 1], 1.0, 0.0));
    ScriptedPanel *panel = new ScriptedPanel(bindings, EmptyAction(0), 1, 0.002);
    for (KeyAction *b : bindings) delete b;
    return panel;
}

class LabelRig {
public:
    LabelRig() : panel(makeLabelPanel()), rig(panel) {
        if (!temp.ok()) std::abort();
        dir = temp.path();
        rig.comp.recordDirectory = dir + "/";
        postures = new CSVTool(posturesFile(), CREATE);
        rig.comp.savedPostures = postures;
        savedClock = trajectoryClock;
        trajectoryClock = steppedClock;
    }
    ~LabelRig() {
        trajectoryClock = savedClock;
        delete postures;
    }
    LabelRig(const LabelRig &) = delete;
    LabelRig &operator=(const LabelRig &) = delete;

    std::string posturesFile() const { return dir + "/postures.csv"; }
    std::string recordingFile(const std::string &name) const {
        return dir + "/Traj_" + name + ".csv";
    }

    // The label the next entry takes, in whichever family the test is built.
    void giveLabel(const std::string &label) {
        panel->setSendCmdLabel(9, label);
        panel->setTypedLine(label);
    }
    void savePosture(const std::string &label, const Vec6 &q) {
        postures->modifyLineDirect(label, true, q, rig.model.forwardKinematics(q, 6));
    }
    // Sets the commanded joint positions, as a previous state leaves them.
    void commandQ(const Vec6 &q) {
        for (size_t i = 0; i < 6; ++i) rig.cmd.q[i] = q[static_cast<Eigen::Index>(i)];
    }
    // The arm stands at q and is commanded there: a stiff command at q is then
    // no step from where the arm is.
    void placeArm(const Vec6 &q) {
        commandQ(q);
        for (size_t i = 0; i < 6; ++i) rig.state.q[i] = q[static_cast<Eigen::Index>(i)];
    }
    // One control cycle of a state driven without the machine: the clock
    // moves one period, then run() and the check with `request`.
    ArmFSMStateName cycle(BaseState &state, int request = 0) {
        steppedNow() += rig.comp.controlPeriod;
        state.run();
        return state.checkChange(request);
    }

    ScriptedPanel *panel;  // owned by rig.io
    StateRig rig;
    CSVTool *postures;
    TempDir temp{"w6_states"};
    std::string dir;
    ClockFunction savedClock;
};

// A label-taking state (save, to saved posture, teach, teach repeat) whose
// entry's label or name the test can wait for: there at once in the SDK
// family; in the KEYBOARD family once the prompt, on a thread of its own,
// has returned. The state takes it in its next cycle.
template <class State>
class LabelProbe : public State {
public:
    using State::State;
    // Taken already by the entry, or there for the next cycle.
    bool labelReady() const { return !this->_waiting || this->_labelSource->ready(); }
    void enterAndWaitForLabel() {
        this->enter();
        EXPECT_TRUE(waitFor([&] { return labelReady(); }));
    }
};

inline Vec6 sentQ(const RecordingIO::SentCommand &c) { return firstSix(c.q); }
inline Vec6 sentDq(const RecordingIO::SentCommand &c) { return firstSix(c.dq); }

#endif  // W6_TESTS_LABEL_RIG_H
