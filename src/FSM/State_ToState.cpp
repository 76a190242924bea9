/*
 * Moves the arm to a saved posture chosen by its label. _setUp looks the label up and either
 * starts a joint trajectory or marks the goal as missing; run then follows the trajectory or holds
 * still. checkChange hands over to joint-space control on arrival, on a missing goal or on a
 * collision.
 */
#include "State_ToState.h"

#include <iostream>
#include <memory>

#include "CSVTool.h"
#include "IOInterface.h"
#include "Trajectory.h"
#include "diagnostics.h"
#include "stateLabel.h"

State_ToState::State_ToState(CtrlComponents *ctrlComp)
    : FSMState(ctrlComp, ArmFSMStateName::STATE_TO_SAVED, "To saved position"),
      _jointTraj(new JointSpaceTraj(ctrlComp)),
      _labelSource(std::make_unique<StateLabelSource>(ctrlComp, "Type in the label of goal: ")) {}

State_ToState::~State_ToState() { delete _jointTraj; }

void State_ToState::enter() {
    _reached = false;
    _reachedBefore = false;
    _goalMissing = false;
    _lowCmd->setControlGain();  // held or moved, the arm is commanded from the entry on
    _labelSource->begin();
    _waiting = !_setUp();
}

bool State_ToState::_setUp() {
    if (!_labelSource->take(_goalLabel)) return false;
    // The goal is looked up here rather than by the trajectory: a failed
    // look-up there would mark the trajectory as broken for every later entry.
    Vec6 goalQ;
    _goalMissing = !_ctrlComp->savedPostures->getLineDirect(_goalLabel, goalQ);
    // goalQ has no value until the look-up succeeds, so _goalMissing is tested first.
    if (!_goalMissing && !goalQ.allFinite()) {
        printLine("[ERROR] State_ToState::enter, the saved posture " + printableName(_goalLabel) +
                  " is not finite; the arm stays where it is");
        _goalMissing = true;
    }
    if (_goalMissing) {
        // run skips the trajectory for a missing goal, so the command it sends must be set here:
        // the present angles at zero speed.
        _qCmd = _lowCmd->getQ();
        _qdCmd.setZero();
    } else {
        _jointTraj->setJointTraj(_lowCmd->getQ(), goalQ, 0.3);
    }
    _lowCmd->setControlGain();
    _lowCmd->setZeroDq();
    _lowCmd->setZeroTau();
    // Also true for a missing goal: the label is used up, and the state ends instead of asking
    // again.
    return true;
}

void State_ToState::run() {
    if (_waiting) {
        _waiting = !_setUp();
        if (_waiting) {
            _holdPosition();
            return;
        }
    }
    if (!_goalMissing) {
        _reached = _jointTraj->getJointCmd(_qCmd, _qdCmd);
        // _reached may stay true for several cycles; the message belongs to the first.
        if (_reached && !_reachedBefore) {
            printLine("[State] Reached Goal State: " + printableName(_goalLabel));
        }
        _reachedBefore = _reached;
    }
    _armCtrl();
    _gripperCmd();
    _gripperCtrl();
    _sendRecv();
}

void State_ToState::exit() { _labelSource->abandon(); }

ArmFSMStateName State_ToState::checkChange(int cmd) {
    // Tested first, so no collision test runs before a label is taken.
    if (_waiting) return _moveStateChange(cmd, false);
    if (_collisionTest()) {
        std::cout << "[STATE] Collision detected" << std::endl;
        return ArmFSMStateName::STATE_JOINT_SPACE;
    }
    // Without _goalMissing here, a failed look-up would never leave this state, as _reached stays
    // false.
    if (_reached || _goalMissing) return ArmFSMStateName::STATE_JOINT_SPACE;
    return ArmFSMStateName::STATE_TO_SAVED;
}
