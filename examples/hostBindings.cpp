/*
 * Turns the rows of the state table that have a key into one list, the joint and gripper value
 * keys into another, and builds both the key actions and the operator's help from them. Each list
 * is made once, on first use, and shared by every HostBindings. The constructor and describe()
 * leave out the same target-taking states, so the help names just the keys that are bound. The
 * actions stay owned by the HostBindings object; events() lends raw pointers that dangle once it
 * is gone.
 */
#include "hostBindings.h"

#include "BaseState.h"
#include "armLayout.h"
#include "armStateTable.h"

namespace {
// A held value key moves its value at this rate: the states scale it.
constexpr double kValueRate = 1.0;

// The host's own words on a state it binds: the name of a state that it
// builds itself, and a remark on where the request is served.
struct HostNote {
    int state;
    const char *name;  // null: the state's display name
    const char *note;  // null: none
};
constexpr HostNote kHostNotes[] = {
    {STATE_HOST_7, "dance", "from joint space control"},
    {STATE_CALIBRATION, nullptr, "from passive"},
    {STATE_BACK_TO_START, nullptr, "the saved posture startFlat"},
    {REQUEST_NEXT, "next: trajectory from joint space control", "saved 001, 002, 003"},
};

// A note's name replaces the table's, while its remark is added after the help for what the state
// takes at entry. With help "a label" and note "from passive" the result ends in " (a label, from
// passive)"; with neither, no brackets appear.
std::string describeState(const ArmStateRow &row) {
    std::string what = row.name;
    std::string remarks = entryTakesHelp(row.takes);
    for (const HostNote &n : kHostNotes) {
        if (n.state != row.state) continue;
        if (n.name) what = n.name;
        if (n.note) remarks += (remarks.empty() ? "" : ", ") + std::string(n.note);
    }
    return remarks.empty() ? what : what + " (" + remarks + ")";
}
}  // namespace

const std::vector<HostStateKey> &hostStateKeys() {
    static const std::vector<HostStateKey> keys = [] {
        std::vector<HostStateKey> list;
        for (const ArmStateRow &row : ARM_STATE_TABLE) {
            // The test reads the key's first character, so a row without a key needs an empty
            // string here, not a null pointer.
            if (!*row.key) continue;
            list.push_back(
                {row.key, row.state, describeState(row), row.takes != EntryTakes::NOTHING});
        }
        return list;
    }();
    return keys;
}

const std::vector<HostValueKeys> &hostValueKeys() {
    static const std::vector<HostValueKeys> keys = [] {
        std::vector<HostValueKeys> list;
        for (int j = 1; j <= static_cast<int>(ARM_JOINT_NUM); ++j) {
            // Odd value numbers go up and even ones down: joint 1 gets 1 and 2, joint 6 gets 11
            // and 12.
            list.push_back({valueKeyName(2 * j - 1), valueKeyName(2 * j)});
        }
        // The gripper's pair must stay last, because describe() finds it at index ARM_JOINT_NUM.
        list.push_back({valueKeyName(VALUE_ARROW_UP), valueKeyName(VALUE_ARROW_DOWN)});
        return list;
    }();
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
    std::string axisKeys;
    const std::vector<HostValueKeys> &values = hostValueKeys();
    for (size_t j = 0; j < ARM_JOINT_NUM; ++j) {
        axisKeys += std::string(j ? " " : "") + values[j].up + "/" + values[j].down;
    }
    text += "  " + axisKeys + "  values 1 to 6 up/down (joints, or x y z rx ry rz)\n";
    text += "  " + std::string(values[ARM_JOINT_NUM].up) + "/" + values[ARM_JOINT_NUM].down +
            "  the gripper\n";
    return text;
}
