#include "State_ToState.h"

#include <iostream>

#include "CSVTool.h"
#include "IOInterface.h"
#include "Trajectory.h"
#include "stateLabel.h"

State_ToState::State_ToState(CtrlComponents *ctrlComp)
    : FSMState(ctrlComp, ArmFSMStateName::STATE_TO_SAVED, "To saved position"),
      _jointTraj(new JointSpaceTraj(ctrlComp)) {}

State_ToState::~State_ToState() { delete _jointTraj; }

void State_ToState::enter() {
    _goalLabel = takeStateLabel(_ctrlComp, "Type in the label of goal: ");
    // The goal is looked up here rather than by the trajectory: a failed
    // look-up there would mark the trajectory as broken for every later entry.
    Vec6 goalQ;
    _goalMissing = !_ctrlComp->savedPostures->getLineDirect(_goalLabel, goalQ);
    if (!_goalMissing && !goalQ.allFinite()) {
        std::cout << "[ERROR] State_ToState::enter, the saved posture " << printableName(_goalLabel)
                  << " is not finite; the arm stays where it is" << std::endl;
        _goalMissing = true;
    }
    if (_goalMissing) {
        _qCmd = _lowCmd->getQ();
        _qdCmd.setZero();
    } else {
        _jointTraj->setJointTraj(_lowCmd->getQ(), goalQ, 0.3);
    }
    _lowCmd->setControlGain();
    _lowCmd->setZeroDq();
    _lowCmd->setZeroTau();
    _reached = false;
    _reachedBefore = false;
}

void State_ToState::run() {
    if (!_goalMissing) {
        _reached = _jointTraj->getJointCmd(_qCmd, _qdCmd);
        if (_reached && !_reachedBefore) {
            std::cout << "[State] Reached Goal State: " << _goalLabel << std::endl;
        }
        _reachedBefore = _reached;
    }
    _armCtrl();
    _gripperCmd();
    _gripperCtrl();
    _sendRecv();
}

void State_ToState::exit() {}

ArmFSMStateName State_ToState::checkChange(int /*cmd*/) {
    if (_collisionTest()) {
        std::cout << "[STATE] Collision detected" << std::endl;
        return ArmFSMStateName::STATE_JOINT_SPACE;
    }
    if (_reached || _goalMissing) return ArmFSMStateName::STATE_JOINT_SPACE;
    return ArmFSMStateName::STATE_TO_SAVED;
}
