/*
 * Jogs the joints by integrating the user's axis values into the commanded angles. Entry starts
 * from the last command, so the arm does not jump, and the shared steps then clamp and send the
 * result. As the clamped angle is written back to _qCmd, pushing against a limit builds up no
 * hidden offset.
 */
#include "State_JointSpace.h"

#include <iostream>

#include "buildSettings.h"

State_JointSpace::State_JointSpace(CtrlComponents *ctrlComp)
    : FSMState(ctrlComp, ArmFSMStateName::STATE_JOINT_SPACE, "joint space control"),
      _jointStep(buildSettings::jointJogRate * ctrlComp->controlPeriod) {}

void State_JointSpace::enter() {
    _qCmd = _lowCmd->getQ();
    _qdCmd = _lowCmd->getQd();
    std::cout << "joint space q:";
    for (int i = 0; i < static_cast<int>(ARM_JOINT_NUM); ++i) std::cout << ' ' << _qCmd[i];
    std::cout << std::endl;
    _lowCmd->setQ(_qCmd);
    _lowCmd->setZeroDq();
    _lowCmd->setControlGain();
    // The gripper starts from its measured position, the last entry of q.
    _gripperQCmd = _lowState->q.at(_lowState->q.size() - 1);
}

void State_JointSpace::run() {
    _userValue = _lowState->userValue;
    const size_t n = _jointCount();
    for (size_t k = 0; k < n; ++k) {
        const Eigen::Index i = static_cast<Eigen::Index>(k);
        _qCmd[i] += _userValue.axisValues[i] * _jointStep;
        // The period cancels: an axis value of 0.5 gives half the jog rate, whatever the cycle
        // time.
        _qdCmd[i] = _userValue.axisValues[i] * _jointStep / _ctrlComp->controlPeriod;
    }
    _armCtrl();
    _gripperCmd();
    _gripperCtrl();
    _sendRecv();
}

void State_JointSpace::exit() {}

ArmFSMStateName State_JointSpace::checkChange(int cmd) {
    switch (cmd) {
        case ArmFSMStateName::STATE_PASSIVE:
        case ArmFSMStateName::STATE_CARTESIAN_SPACE:
        case ArmFSMStateName::STATE_MOVE_JOINT:
        case ArmFSMStateName::STATE_MOVE_LINE:
        case ArmFSMStateName::STATE_MOVE_CIRCLE:
        case ArmFSMStateName::STATE_HOST_7:
        case ArmFSMStateName::STATE_TO_SAVED:
        case ArmFSMStateName::STATE_SAVE:
        case ArmFSMStateName::STATE_TEACH:
        case ArmFSMStateName::STATE_TEACH_REPEAT:
        case ArmFSMStateName::STATE_BACK_TO_START:
            return static_cast<ArmFSMStateName>(cmd);
        // REQUEST_NEXT is translated, not cast, because it leads to a state with a different
        // number.
        case ArmFSMStateName::REQUEST_NEXT:
            return ArmFSMStateName::STATE_TRAJECTORY;
        default:
            return ArmFSMStateName::STATE_JOINT_SPACE;
    }
}
