#ifndef W6_STATE_CALIBRATION_H
#define W6_STATE_CALIBRATION_H

#include "FSMState.h"

// State 12, "arm calibration": asks the link to calibrate the motors' zero
// positions on entry, exchanges nothing with the arm, and hands over to
// passive after its first normal cycle.
class State_Calibration : public FSMState {
public:
    explicit State_Calibration(CtrlComponents *ctrlComp);
    void enter() override;
    void run() override;
    void exit() override;
    ArmFSMStateName checkChange(int cmd) override;
};

#endif  // W6_STATE_CALIBRATION_H
