#ifndef W6_STATE_PASSIVE_H
#define W6_STATE_PASSIVE_H

#include "FSMState.h"

// State 1, "passive": the motors hold no position, only velocity damping acts,
// and the commanded positions follow the measured ones. The gripper's entries
// keep what the previous state wrote last.
class State_Passive : public FSMState {
public:
    explicit State_Passive(CtrlComponents *ctrlComp);
    void enter() override;
    void run() override;
    void exit() override;
    ArmFSMStateName checkChange(int cmd) override;
};

#endif  // W6_STATE_PASSIVE_H
