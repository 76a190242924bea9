#ifndef W6_STATE_MOVE_J_H
#define W6_STATE_MOVE_J_H

#include <list>
#include <vector>

#include "FSMState.h"
#include "MoveRowSource.h"
#include "Trajectory.h"

// State 4, "move joint control": moves the arm in joint space to the joint
// vectors of one or more goal postures of the flange, one segment after the
// other; after the last goal it has finished and the machine returns to
// joint-space control. enter() returns only once the goals have passed.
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
    // One attempt of the entry; false when its rows were refused.
    bool _tryEntry();

    JointSpaceTraj *_jointTraj;  // owned
    bool _reached = false;
    bool _reachedBefore = false;
    bool _finished = false;
    std::list<Vec6> _goalQueue;
    MoveRowSource _rowSource;
};

#endif  // W6_STATE_MOVE_J_H
