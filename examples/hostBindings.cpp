#include "hostBindings.h"

#include "BaseState.h"
#include "armLayout.h"

namespace {
// A held value key moves its value at this rate: the states scale it.
constexpr double kValueRate = 1.0;
}  // namespace

const std::vector<HostStateKey> &hostStateKeys() {
    static const std::vector<HostStateKey> keys = {
        {"1", STATE_PASSIVE, "passive", false},
        {"2", STATE_JOINT_SPACE, "joint space control", false},
        {"3", STATE_CARTESIAN_SPACE, "cartesian space control", false},
        {"4", STATE_MOVE_JOINT, "move joint control (a target posture)", true},
        {"5", STATE_MOVE_LINE, "move line control (a target posture)", true},
        {"6", STATE_MOVE_CIRCLE, "move circle control (a middle and an end posture)", true},
        {"-", STATE_HOST_7, "dance (from joint space control)", false},
        {"0", STATE_TO_SAVED, "to saved position (a label)", true},
        {"9", STATE_SAVE, "save state (a label)", true},
        {"7", STATE_TEACH, "teach (a name)", true},
        {"8", STATE_TEACH_REPEAT, "teach repeat (a name)", true},
        {"=", STATE_CALIBRATION, "arm calibration (from passive)", false},
        {"`", STATE_BACK_TO_START, "back to start (the saved posture startFlat)", false},
        {"]", REQUEST_NEXT, "next: trajectory from joint space control (saved 001, 002, 003)",
         false},
    };
    return keys;
}

const std::vector<HostValueKeys> &hostValueKeys() {
    static const std::vector<HostValueKeys> keys = {
        {"q", "a"}, {"w", "s"}, {"e", "d"}, {"r", "f"}, {"t", "g"}, {"y", "h"}, {"up", "down"}};
    static_assert(ARM_RECORD_NUM == 7, "one value per joint and one for the gripper");
    return keys;
}

HostBindings::HostBindings(bool withTargetStates) : _withTargetStates(withTargetStates) {
    for (const HostStateKey &k : hostStateKeys()) {
        if (k.needsTarget && !withTargetStates) continue;
        _states.push_back(std::make_unique<StateAction>(k.key, k.state, KeyPress::KEY_PRESS));
    }
    for (const HostValueKeys &k : hostValueKeys()) {
        _values.push_back(std::make_unique<ValueAction>(k.up, k.down, kValueRate, 0.0));
    }
}

std::vector<KeyAction *> HostBindings::events() const {
    std::vector<KeyAction *> events;
    for (const auto &s : _states) events.push_back(s.get());
    for (const auto &v : _values) events.push_back(v.get());
    return events;
}

EmptyAction HostBindings::empty() { return EmptyAction(STATE_NONE); }

std::string HostBindings::describe() const {
    std::string text = "Keys:\n";
    for (const HostStateKey &k : hostStateKeys()) {
        if (k.needsTarget && !_withTargetStates) continue;
        text += std::string("  ") + k.key + "  " + k.what + "\n";
    }
    text += "  q/a w/s e/d r/f t/g y/h  values 1 to 6 up/down (joints, or x y z rx ry rz)\n";
    text += "  up/down  the gripper\n";
    return text;
}
