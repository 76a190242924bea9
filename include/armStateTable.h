#ifndef W6_ARM_STATE_TABLE_H
#define W6_ARM_STATE_TABLE_H

#include <array>
#include <cstddef>
#include <string_view>

#include "BaseState.h"

// What a state's entry reads from a command: the payload of a command
// datagram, or what the terminal entry asks for.
enum class EntryTakes {
    NOTHING,
    ONE_POSTURE,   // a target posture
    TWO_POSTURES,  // a middle and an end posture
    LABEL,         // the label of a saved posture
    RECORDING      // the name of a recorded trajectory
};

// One state number: its display name (empty for the host's states, which
// the host names), the key that the command receiver gives its number and
// that the host binds to it (empty: none), and what its entry reads.
struct ArmStateRow {
    ArmFSMStateName state;
    const char *name;
    const char *key;
    EntryTakes takes;
};

// Every state number that a request may carry: the receiver, the terminal
// client, the move states and the host all read them from here.
inline constexpr std::array<ArmStateRow, 18> ARM_STATE_TABLE = {{
    {STATE_PASSIVE, "passive", "1", EntryTakes::NOTHING},
    {STATE_JOINT_SPACE, "joint space control", "2", EntryTakes::NOTHING},
    {STATE_CARTESIAN_SPACE, "cartesian space control", "3", EntryTakes::NOTHING},
    {STATE_MOVE_JOINT, "move joint control", "4", EntryTakes::ONE_POSTURE},
    {STATE_MOVE_LINE, "move line control", "5", EntryTakes::ONE_POSTURE},
    {STATE_MOVE_CIRCLE, "move circle control", "6", EntryTakes::TWO_POSTURES},
    {STATE_HOST_7, "", "-", EntryTakes::NOTHING},
    {STATE_TO_SAVED, "To saved position", "0", EntryTakes::LABEL},
    {STATE_SAVE, "save state", "9", EntryTakes::LABEL},
    {STATE_TEACH, "teach", "7", EntryTakes::RECORDING},
    {STATE_TEACH_REPEAT, "teach repeat", "8", EntryTakes::RECORDING},
    {STATE_CALIBRATION, "arm calibration", "=", EntryTakes::NOTHING},
    {STATE_TRAJECTORY, "", "", EntryTakes::NOTHING},
    {STATE_HOST_14, "", "", EntryTakes::NOTHING},
    {STATE_BACK_TO_START, "back to start", "`", EntryTakes::NOTHING},
    {STATE_HOST_24, "", "", EntryTakes::NOTHING},
    {STATE_HOST_25, "", "", EntryTakes::NOTHING},
    {REQUEST_NEXT, "", "]", EntryTakes::NOTHING},
}};

// The row of a state number; null for a number that is not in the table.
constexpr const ArmStateRow *armStateRow(int state) {
    for (const ArmStateRow &row : ARM_STATE_TABLE) {
        if (row.state == state) return &row;
    }
    return nullptr;
}

// The key of a state number ("" when it has none).
constexpr const char *armStateKey(int state) {
    const ArmStateRow *row = armStateRow(state);
    return row ? row->key : "";
}

// The state number of a key (exact comparison); STATE_NONE for none.
constexpr ArmFSMStateName armStateOfKey(std::string_view key) {
    for (const ArmStateRow &row : ARM_STATE_TABLE) {
        if (!key.empty() && key == row.key) return row.state;
    }
    return STATE_NONE;
}

// What the entry of a state number reads (NOTHING for a number not in the table).
constexpr EntryTakes armStateTakes(int state) {
    const ArmStateRow *row = armStateRow(state);
    return row ? row->takes : EntryTakes::NOTHING;
}

// How many postures an entry reads: 0, 1 or 2.
constexpr size_t entryPostures(EntryTakes takes) {
    return takes == EntryTakes::ONE_POSTURE ? 1 : takes == EntryTakes::TWO_POSTURES ? 2 : 0;
}

// Whether an entry reads a text: a label or a recording name.
constexpr bool entryTakesText(EntryTakes takes) {
    return takes == EntryTakes::LABEL || takes == EntryTakes::RECORDING;
}

// For the operator's help: what an entry reads, "" for nothing.
constexpr const char *entryTakesHelp(EntryTakes takes) {
    switch (takes) {
        case EntryTakes::ONE_POSTURE:
            return "a target posture";
        case EntryTakes::TWO_POSTURES:
            return "a middle and an end posture";
        case EntryTakes::LABEL:
            return "a label";
        case EntryTakes::RECORDING:
            return "a recording name";
        default:
            return "";
    }
}

// The keys of the value numbers 1 to 14: the letters in pairs, an up and
// a down key for each of the six axis values, then the two arrow keys.
inline constexpr std::array<const char *, 14> VALUE_KEYS = {"q", "a", "w", "s", "e", "d",    "r",
                                                            "f", "t", "g", "y", "h", "down", "up"};
inline constexpr int VALUE_ARROW_DOWN = 13;
inline constexpr int VALUE_ARROW_UP = 14;

// The key of a value number ("" outside 1 to 14).
constexpr const char *valueKeyName(int value) {
    return value >= 1 && value <= static_cast<int>(VALUE_KEYS.size()) ? VALUE_KEYS[value - 1] : "";
}

// The value number of a key (exact comparison); 0 for none.
constexpr int valueNumberOfKey(std::string_view key) {
    for (size_t i = 0; i < VALUE_KEYS.size(); ++i) {
        if (key == VALUE_KEYS[i]) return static_cast<int>(i) + 1;
    }
    return 0;
}

#endif  // W6_ARM_STATE_TABLE_H
