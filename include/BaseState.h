#ifndef W6_BASE_STATE_H
#define W6_BASE_STATE_H

#include <string>
#include <utility>

// The numbers of the arm states. They are also the state requests that key
// bindings yield and the answers of checkChange. Display names as the states
// print them in the state machine's messages.
enum ArmFSMStateName : int {
    STATE_NONE = 0,             // default answer of checkChange
    STATE_PASSIVE = 1,          // "passive"
    STATE_JOINT_SPACE = 2,      // "joint space control"
    STATE_CARTESIAN_SPACE = 3,  // "cartesian space control"
    STATE_MOVE_JOINT = 4,       // "move joint control"
    STATE_MOVE_LINE = 5,        // "move line control"
    STATE_MOVE_CIRCLE = 6,      // "move circle control"
    STATE_HOST_7 = 7,           // a host-built state, reached by request 7 in joint space control
    STATE_TO_SAVED = 8,         // "To saved position"
    STATE_SAVE = 9,             // "save state"
    STATE_TEACH = 10,           // "teach"
    STATE_TEACH_REPEAT = 11,    // "teach repeat"
    STATE_CALIBRATION = 12,     // "arm calibration"
    STATE_TRAJECTORY = 13,      // host-built trajectory state, name given by the host
    STATE_HOST_14 = 14,         // host-built
    STATE_BACK_TO_START = 23,   // "back to start"
    STATE_HOST_24 = 24,         // host-built
    STATE_HOST_25 = 25,         // host-built
    REQUEST_NEXT = 26           // a request only: next
};

enum class FSMMode {
    NORMAL = 0,  // run the active state and ask it
    CHANGE = 1   // perform a pending change
};

// The interface of every state of the machine. The machine reads the number
// and the display name that the state was built with.
class BaseState {
public:
    BaseState(ArmFSMStateName stateEnum, std::string stateText)
        : _stateEnum(stateEnum), _stateText(std::move(stateText)) {}
    virtual ~BaseState() = default;

    virtual void enter() = 0;  // once, when the state becomes active
    virtual void run() = 0;    // once per control cycle while active
    virtual void exit() = 0;   // once, when the state is left
    // After run() in every normal cycle, with the channel's next request:
    // the number of the state that shall be active (its own number: stay).
    virtual ArmFSMStateName checkChange(int cmd) = 0;
    // Asked by the machine in place of run() in every cycle: true when the
    // state has held the arm instead (its link has lost the arm), so that
    // run() must not be called in this cycle. The base never holds.
    virtual bool holdIfLinkLost() { return false; }

    ArmFSMStateName stateEnum() const { return _stateEnum; }
    const std::string &stateText() const { return _stateText; }

protected:
    ArmFSMStateName _stateEnum;
    std::string _stateText;
};

#endif  // W6_BASE_STATE_H
