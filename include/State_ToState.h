#ifndef W6_STATE_TO_STATE_H
#define W6_STATE_TO_STATE_H

#include <memory>

#include <string>

#include "FSMState.h"

class StateLabelSource;  // private to the states
class JointSpaceTraj;

// State 8, "To saved position": a joint-space move from the commanded joint
// vector to the one saved under the label taken at entry. Prints its arrival
// once, then hands back to joint-space control; requests are ignored until
// then. A label the table lacks moves nothing and hands back at the first check.
// While it waits for a typed label it holds the arm and takes requests as a
// move state does.
class State_ToState : public FSMState {
public:
    explicit State_ToState(CtrlComponents *ctrlComp);
    ~State_ToState() override;
    State_ToState(const State_ToState &) = delete;
    State_ToState &operator=(const State_ToState &) = delete;

    void enter() override;
    void run() override;
    void exit() override;
    ArmFSMStateName checkChange(int cmd) override;

protected:
    JointSpaceTraj *_jointTraj;  // owned
    bool _reached = false;       // the trajectory reported its end in this cycle
    bool _reachedBefore = false;
    std::string _goalLabel;
    bool _goalMissing = false;  // no usable saved posture: hold, then hand back

    // Sets up the move once the label is there; false while waiting for it.
    bool _setUp();
    std::unique_ptr<StateLabelSource> _labelSource;  // owned
    bool _waiting = false;
};

#endif  // W6_STATE_TO_STATE_H
