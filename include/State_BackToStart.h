#ifndef W6_STATE_BACK_TO_START_H
#define W6_STATE_BACK_TO_START_H

#include "State_Trajectory.h"

// State 23, "back to start": one joint-space move from the commanded
// positions to the saved posture "startFlat", the gripper going to 0; hands
// back to joint-space control when it arrives.
class State_BackToStart : public State_Trajectory {
public:
    explicit State_BackToStart(CtrlComponents *ctrlComp);

protected:
    bool _setTraj() override;
};

#endif  // W6_STATE_BACK_TO_START_H
