#ifndef W6_STATE_MOVE_J_H
#define W6_STATE_MOVE_J_H

#include <memory>

#include <list>
#include <vector>

#include "FSMState.h"
#include "Trajectory.h"

class MoveRowSource;  // private to the states

// State 4, "move joint control": moves the arm in joint space to the joint
// vectors of one or more goal postures of the flange, one segment after the
// other; after the last goal it has finished and the machine returns to
// joint-space control. Until goals have passed the checks the state waits,
// holding the arm where it was commanded last, and requests are taken as
// usual.
class State_MoveJ : public FSMState {
public:
    explicit State_MoveJ(CtrlComponents *ctrlComp);
    ~State_MoveJ() override;
    State_MoveJ(const State_MoveJ &) = delete;
    State_MoveJ &operator=(const State_MoveJ &) = delete;

    void enter() override;
    void run() override;
    void exit() override;
    ArmFSMStateName checkChange(int cmd) override;

protected:
    // One attempt of the entry when rows have come; false while the state
    // still waits for goals that pass.
    bool _tryEntry();
    // The accepted goals: the first segment starts.
    void _startGoals();

    JointSpaceTraj *_jointTraj;  // owned
    bool _reached = false;
    bool _reachedBefore = false;
    bool _finished = false;
    std::list<Vec6> _goalQueue;
    std::unique_ptr<MoveRowSource> _rowSource;  // owned
    bool _waiting = false;                      // no goals accepted yet in this entry
};

#endif  // W6_STATE_MOVE_J_H
