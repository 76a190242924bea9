#ifndef W6_HOST_BINDINGS_H
#define W6_HOST_BINDINGS_H

#include <memory>
#include <string>
#include <vector>

#include "CmdPanel.h"

// The host's key bindings, read from the state table: the keys are the names
// that the command receiver gives the numbers of a datagram, so one table
// serves the terminal keyboard and a user program alike: a state key for
// every state number with a key, and an up and a down key for each of the
// seven user values.
struct HostStateKey {
    std::string key;
    int state;
    std::string what;
    bool needsTarget;  // the state takes a posture, label or name at entry
};

const std::vector<HostStateKey> &hostStateKeys();

// Up and down keys of the six axis values, then of the gripper value.
struct HostValueKeys {
    const char *up;
    const char *down;
};
const std::vector<HostValueKeys> &hostValueKeys();

class HostBindings {
public:
    // withTargetStates false leaves out the states that take a target at
    // entry: with a source that cannot give one they would wait for ever.
    explicit HostBindings(bool withTargetStates);
    std::vector<KeyAction *> events() const;
    // The no-request state of the panel.
    static EmptyAction empty();
    // Lines for the operator: which key does what.
    std::string describe() const;

private:
    bool _withTargetStates;
    std::vector<std::unique_ptr<StateAction>> _states;
    std::vector<std::unique_ptr<ValueAction>> _values;
};

#endif  // W6_HOST_BINDINGS_H
