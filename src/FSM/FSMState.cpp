/*
 * Supplies the shared control steps that arm states build their cycles from. A state sets _qCmd
 * and _qdCmd, _armCtrl adds torque and clamps, _gripperCmd and _gripperCtrl do the same for the
 * gripper, and _sendRecv makes the last corrections before the exchange with the arm. Corrected
 * values are copied back into the state's own command, so a state that integrates _qCmd continues
 * from the corrected value.
 */
#include "FSMState.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "ArmDynKineModel.h"
#include "IOInterface.h"
#include "armLayout.h"
#include "buildSettings.h"

// Last nonzero direction of motion per joint. Being static, it survives a change of state, so the
// friction torque does not drop out at the switch.
Vec6 FSMState::_coulombDirection = Vec6::Zero();
double FSMState::_gripperCoulombDirection = 0.0;

namespace {

Vec6 fromArray(const double (&values)[ARM_JOINT_NUM]) {
    Vec6 v;
    for (size_t i = 0; i < ARM_JOINT_NUM; ++i) v[static_cast<Eigen::Index>(i)] = values[i];
    return v;
}

// +1 or -1 for a usable velocity; 0 when the remembered direction should stay.
double directionOf(double velocity) {
    if (velocity == 0.0 || !std::isfinite(velocity)) return 0.0;
    return velocity > 0.0 ? 1.0 : -1.0;
}

}  // namespace

FSMState::FSMState(CtrlComponents *ctrlComp, ArmFSMStateName stateEnum, std::string stateText)
    : BaseState(stateEnum, std::move(stateText)),
      _gripperStep(buildSettings::gripperStepRate * ctrlComp->controlPeriod),
      _gripperViscous(buildSettings::gripperViscous),
      _gripperCoulomb(buildSettings::gripperCoulomb),
      _ctrlComp(ctrlComp),
      _ioInter(ctrlComp->ioInterface),
      _lowCmd(ctrlComp->lowlevelCmd),
      _lowState(ctrlComp->lowlevelState),
      _armModel(ctrlComp->dynKineModel),
      _coulombCoef(fromArray(buildSettings::jointCoulomb)),
      _viscousCoef(fromArray(buildSettings::jointViscous)),
      _kpFeedback(fromArray(buildSettings::feedbackKp).asDiagonal()),
      _jointQMax(_armModel->_jointQMax),
      _jointQMin(_armModel->_jointQMin),
      _jointSpeedMax(_armModel->_jointSpeedMax) {
    // A model without a speed limit for a joint (0) leaves its steps unlimited.
    for (size_t k = 0; k < ARM_JOINT_NUM && k < _jointSpeedMax.size(); ++k) {
        // Largest position change per cycle: a limit of 3 rad/s at a 0.002 s period gives 0.006
        // rad times the margin. fabs accepts a limit stored as negative.
        const double step =
            kStepSpeedMargin * std::fabs(_jointSpeedMax[k]) * ctrlComp->controlPeriod;
        if (step > 0.0) _maxStep[static_cast<Eigen::Index>(k)] = step;
    }
}

ArmFSMStateName FSMState::checkChange(int /*cmd*/) { return ArmFSMStateName::STATE_NONE; }

// A dof below six makes the loops using this count skip the remaining joints; a value outside the
// range throws before it can be used as a bound.
size_t FSMState::_jointCount() const {
    const int dof = _ctrlComp->dof;
    if (dof < 0 || dof > static_cast<int>(ARM_JOINT_NUM)) {
        throw std::out_of_range("FSMState: dof must lie in [0, 6]");
    }
    return static_cast<size_t>(dof);
}

void FSMState::_armCtrl() {
    // The torque comes from the command as the state left it; the clamps
    // then change the command itself, so the next cycle starts from the bound.
    _tauDynForward();
    _tauFriction();
    _jointPosProtect();
    _jointSpeedProtect();
    _lowCmd->setQ(_qCmd);
    _lowCmd->setQd(_qdCmd);
    _lowCmd->setTau(_tauCmd);
}

void FSMState::_tauDynForward() {
    _qddCmd.setZero();
    _tauCmd = _armModel->invDynamics(_qCmd, _qdCmd, _qddCmd, Vec6::Zero());
}

// Adds to the torque already in _tauCmd, so it must follow _tauDynForward, which overwrites it. At
// zero velocity the Coulomb term keeps its last sign: slowing from 0.5 to 0 leaves plus the
// coefficient, while the viscous term becomes 0.
void FSMState::_tauFriction() {
    const size_t n = _jointCount();
    for (size_t k = 0; k < n; ++k) {
        const Eigen::Index i = static_cast<Eigen::Index>(k);
        const double dir = directionOf(_qdCmd[i]);
        if (dir != 0.0) _coulombDirection[i] = dir;
        _tauCmd[i] += _coulombDirection[i] * _coulombCoef[i] + _qdCmd[i] * _viscousCoef[i];
    }
}

void FSMState::_jointPosProtect() {
    const size_t n = _jointCount();
    for (size_t k = 0; k < n; ++k) {
        const Eigen::Index i = static_cast<Eigen::Index>(k);
        const double a = _jointQMax.at(k);
        const double b = _jointQMin.at(k);
        // Ordering the two bounds first keeps the call valid when the model stores them swapped;
        // std::clamp with low above high is undefined.
        _qCmd[i] = std::clamp(_qCmd[i], std::min(a, b), std::max(a, b));
    }
}

void FSMState::_jointSpeedProtect() {
    const size_t n = _jointCount();
    for (size_t k = 0; k < n; ++k) {
        const Eigen::Index i = static_cast<Eigen::Index>(k);
        const double v = std::fabs(_jointSpeedMax.at(k));
        _qdCmd[i] = std::clamp(_qdCmd[i], -v, v);
    }
}

void FSMState::_gripperCmd() {
    _userValue = _lowState->userValue;
    _gripperQCmd += _userValue.gripperValue * _gripperStep;
    // Dividing the step by the period gives back the rate: a value of 0.5 commands half of
    // gripperStepRate.
    _gripperQdCmd = _userValue.gripperValue * _gripperStep / _ctrlComp->controlPeriod;
}

void FSMState::_gripperCtrl() {
    _gripperQCmd = std::clamp(_gripperQCmd, buildSettings::gripperQMin, buildSettings::gripperQMax);

    const double dir = directionOf(_gripperQdCmd);
    if (dir != 0.0) _gripperCoulombDirection = dir;
    const double friction =
        _gripperCoulombDirection * _gripperCoulomb + _gripperViscous * _gripperQdCmd;

    // The measured gripper is the last entry; an empty record throws.
    const size_t k = _lowState->q.size() - 1;
    const double qg = _lowState->q.at(k);
    const double dqg = _lowState->dq.at(k);

    // The position and velocity loop is closed here and sent as torque; friction is added before
    // the clamp so that the limit covers the sum.
    _gripperTauCmd = buildSettings::gripperKpLaw * (_gripperQCmd - qg) +
                     buildSettings::gripperKdLaw * (_gripperQdCmd - dqg) + friction;
    _gripperTauCmd =
        std::clamp(_gripperTauCmd, -buildSettings::gripperTauLimit, buildSettings::gripperTauLimit);

    _lowCmd->setGripperZeroGain();
    _lowCmd->setGripperQ(_gripperQCmd);
    _lowCmd->setGripperQd(_gripperQdCmd);
    _lowCmd->setGripperTau(_gripperTauCmd);
}

void FSMState::_qdFeedBack() {
    constexpr double twoPi = 2.0 * kPi;
    Vec6 e;
    for (int i = 0; i < static_cast<int>(ARM_JOINT_NUM); ++i) {
        e[i] =
            std::fmod(_qCmd[i], twoPi) - std::fmod(_lowState->q.at(static_cast<size_t>(i)), twoPi);
    }
    _qdCmd += _kpFeedback * e;
}

bool FSMState::_collisionTest() { return false; }

// The order decides: a collision wins over a finished move, and a finished move wins over the
// incoming command. Commands outside the list keep the present state.
ArmFSMStateName FSMState::_moveStateChange(int cmd, bool finished) {
    if (_collisionTest()) {
        std::cout << "[STATE] Collision detected" << std::endl;
        return ArmFSMStateName::STATE_JOINT_SPACE;
    }
    if (finished) return ArmFSMStateName::STATE_JOINT_SPACE;
    switch (cmd) {
        case ArmFSMStateName::STATE_PASSIVE:
        case ArmFSMStateName::STATE_JOINT_SPACE:
        case ArmFSMStateName::STATE_CARTESIAN_SPACE:
        case ArmFSMStateName::STATE_MOVE_JOINT:
        case ArmFSMStateName::STATE_MOVE_LINE:
        case ArmFSMStateName::STATE_MOVE_CIRCLE:
        case ArmFSMStateName::STATE_SAVE:
        case ArmFSMStateName::STATE_BACK_TO_START:
            return static_cast<ArmFSMStateName>(cmd);
        default:
            return _stateEnum;
    }
}

void FSMState::_sendRecv() {
    // Non-finite entries are dealt with first, so that limitStep works on numbers. Copying the
    // held value into _qCmd stops a NaN from feeding the next cycle's sum.
    const std::bitset<ARM_RECORD_NUM> held = _lowCmd->holdNonFinite();
    if (held.any()) {
        for (size_t k = 0; k < ARM_JOINT_NUM; ++k) {
            if (!held[k]) continue;
            const Eigen::Index i = static_cast<Eigen::Index>(k);
            _qCmd[i] = _lowCmd->q[k];
            _qdCmd[i] = 0.0;
        }
        if (held[ARM_GRIPPER_INDEX]) {
            _gripperQCmd = _lowCmd->q[ARM_GRIPPER_INDEX];
            _gripperQdCmd = 0.0;
        }
    }
    const std::bitset<ARM_RECORD_NUM> limited = _lowCmd->limitStep(_maxStep, _lowState->q);
    for (size_t k = 0; k < ARM_JOINT_NUM; ++k) {
        // Without this a state would keep integrating ahead of the limited command.
        if (limited[k]) _qCmd[static_cast<Eigen::Index>(k)] = _lowCmd->q[k];
    }
    _ioInter->sendRecv(_lowCmd, _lowState);
}

// Takes the last command as the target, not the measurement, so the arm does not sag by its
// tracking error each cycle.
void FSMState::_holdPosition() {
    _qCmd = _lowCmd->getQ();
    _qdCmd.setZero();
    _lowCmd->setControlGain();
    _armCtrl();
    _gripperCmd();
    _gripperCtrl();
    _sendRecv();
}

// Once replies are too old, the command is set to the last measured angles, so a returning link
// does not meet a distant old target. The exchange still runs here, and true tells the caller so.
bool FSMState::holdIfLinkLost() {
    if (_ioInter->replyAge() <= kLinkLostAfter) return false;
    const size_t n = _jointCount();
    for (size_t k = 0; k < n; ++k) {
        _lowCmd->q.at(k) = _lowState->q.at(k);
        _lowCmd->dq.at(k) = 0.0;
    }
    _sendRecv();
    return true;
}
