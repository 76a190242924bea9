#include "State_Calibration.h"

#include "IOInterface.h"

State_Calibration::State_Calibration(CtrlComponents *ctrlComp)
    : FSMState(ctrlComp, ArmFSMStateName::STATE_CALIBRATION, "arm calibration") {}

// Waits for the link's calibration; its result is not used.
void State_Calibration::enter() { _ioInter->calibration(); }

// No exchange with the arm while calibrating.
void State_Calibration::run() {}

void State_Calibration::exit() {}

ArmFSMStateName State_Calibration::checkChange(int /*cmd*/) {
    return ArmFSMStateName::STATE_PASSIVE;
}
