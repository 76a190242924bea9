#include "State_SaveState.h"

#include "ArmDynKineModel.h"
#include "CSVTool.h"
#include "stateLabel.h"

State_SaveState::State_SaveState(CtrlComponents *ctrlComp)
    : FSMState(ctrlComp, ArmFSMStateName::STATE_SAVE, "save state"),
      _savedPostures(ctrlComp->savedPostures) {}

void State_SaveState::enter() {
    const std::string label = takeStateLabel(_ctrlComp, "Type in the label of this state: ");
    const Vec6 q = _lowCmd->getQ();  // the commanded posture, not the measured one
    const HomoMat T = _armModel->forwardKinematics(q, ArmDynKineModel::FLANGE_INDEX);
    // A label the table refuses has been reported by it; the file stays as it is.
    if (_savedPostures->modifyLineDirect(label, true, q, T)) {
        _savedPostures->saveFileInBackground();
    }
}

void State_SaveState::run() {}

void State_SaveState::exit() {}

ArmFSMStateName State_SaveState::checkChange(int /*cmd*/) {
    return ArmFSMStateName::STATE_JOINT_SPACE;
}
