#ifndef W6_STATE_JOINT_SPACE_H
#define W6_STATE_JOINT_SPACE_H

#include "FSMState.h"

// State 2, "joint space control": user value i jogs joint i + 1 at 0.3 rad/s
// per unit of value, the gripper value moves the gripper. Starts from the
// positions commanded last.
class State_JointSpace : public FSMState {
public:
    explicit State_JointSpace(CtrlComponents *ctrlComp);
    void enter() override;
    void run() override;
    void exit() override;
    ArmFSMStateName checkChange(int cmd) override;

private:
    double _jointStep;  // rad per cycle for a user value of 1
};

#endif  // W6_STATE_JOINT_SPACE_H
