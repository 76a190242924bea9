/*
 * Sets the command passive on entry, then keeps the commanded joint angles equal to the measured
 * ones while speed and torque stay zero.
 */
#include "State_Passive.h"

State_Passive::State_Passive(CtrlComponents *ctrlComp)
    : FSMState(ctrlComp, ArmFSMStateName::STATE_PASSIVE, "passive") {}

void State_Passive::enter() { _lowCmd->setPassive(); }

void State_Passive::run() {
    // Follow the arm, so the next state starts from where it is.
    Vec6 q;
    for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        // at() throws if the measured state holds fewer than ARM_JOINT_NUM joints, instead of
        // reading past it.
        q[static_cast<Eigen::Index>(i)] = _lowState->q.at(i);
    }
    _lowCmd->setQ(q);
    _lowCmd->setZeroDq();
    _lowCmd->setZeroTau();
    _sendRecv();
}

void State_Passive::exit() {}

ArmFSMStateName State_Passive::checkChange(int cmd) {
    switch (cmd) {
        // Other requests, such as the move states, leave the arm passive.
        case ArmFSMStateName::STATE_JOINT_SPACE:
        case ArmFSMStateName::STATE_CARTESIAN_SPACE:
        case ArmFSMStateName::STATE_CALIBRATION:
        case ArmFSMStateName::STATE_BACK_TO_START:
            return static_cast<ArmFSMStateName>(cmd);
        default:
            return ArmFSMStateName::STATE_PASSIVE;
    }
}
