/*
 * Stores the commanded joint angles and the flange pose computed from them under a typed label.
 * enter tries once and run retries while no label has come; after that checkChange moves on to
 * joint-space control.
 */
#include "State_SaveState.h"

#include <memory>

#include "ArmDynKineModel.h"
#include "CSVTool.h"
#include "stateLabel.h"

State_SaveState::State_SaveState(CtrlComponents *ctrlComp)
    : FSMState(ctrlComp, ArmFSMStateName::STATE_SAVE, "save state"),
      _savedPostures(ctrlComp->savedPostures),
      _labelSource(
          std::make_unique<StateLabelSource>(ctrlComp, "Type in the label of this state: ")) {}

// Defined here because unique_ptr needs the complete StateLabelSource to delete it.
State_SaveState::~State_SaveState() = default;

void State_SaveState::enter() {
    _labelSource->begin();
    _waiting = !_save();
}

bool State_SaveState::_save() {
    std::string label;
    if (!_labelSource->take(label)) return false;
    const Vec6 q = _lowCmd->getQ();  // the commanded posture, not the measured one
    const HomoMat T = _armModel->forwardKinematics(q, ArmDynKineModel::FLANGE_INDEX);
    // A label the table refuses has been reported by it; the file stays as it is.
    if (_savedPostures->modifyLineDirect(label, true, q, T)) {
        _savedPostures->saveFileInBackground();
    }
    // True means a label was taken, not that it was stored: a refused label also ends the state.
    return true;
}

void State_SaveState::run() {
    if (!_waiting) return;
    _waiting = !_save();
    if (_waiting) _holdPosition();
}

void State_SaveState::exit() { _labelSource->abandon(); }

ArmFSMStateName State_SaveState::checkChange(int cmd) {
    if (_waiting) return _moveStateChange(cmd, false);
    return ArmFSMStateName::STATE_JOINT_SPACE;
}
