/*
 * Jogs the flange by moving a target pose with the user's axis values and solving for joint angles
 * that reach it. A solution is adopted only after its forward kinematics agree with the target;
 * otherwise joints and target both return to the last accepted cycle. Either way the cycle ends by
 * sending a command, so the arm is held while a jog is refused.
 */
#include "State_Cartesian.h"

#include <cstdio>

#include "ArmDynKineModel.h"
#include "IOInterface.h"
#include "cartesianTools.h"

// The limits are strict, with rotation tighter near the base axis: norms 0.015 and 0.01 pass away
// from it and fail close to it.
bool cartesianJogAccepted(double rNorm, double pNorm, bool nearAxis) {
    const double rotTolerance = nearAxis ? 0.01 : 0.02;
    const double posTolerance = 0.05;
    return rNorm < rotTolerance && pNorm < posTolerance;
}

State_Cartesian::State_Cartesian(CtrlComponents *ctrlComp)
    : FSMState(ctrlComp, ArmFSMStateName::STATE_CARTESIAN_SPACE, "cartesian space control"),
      _posStep(0.1 * ctrlComp->controlPeriod),
      _oriStep(0.1 * ctrlComp->controlPeriod) {}

void State_Cartesian::enter() {
    _qPast = _lowCmd->getQ();
    _qdPast.setZero();
    _endHomoCmd = _armModel->forwardKinematics(_qPast, ArmDynKineModel::FLANGE_INDEX);
    // Gives _rollBack a valid pose from the first cycle on.
    _endHomoAccepted = _endHomoCmd;
    _lowCmd->setControlGain();
}

void State_Cartesian::run() {
    _userValue = _lowState->userValue;
    const Vec6 &uv = _userValue.axisValues;
    _endHomoCmd.block<3, 1>(0, 3) += _posStep * uv.head<3>();
    // Multiplying from the left turns the target about the base axes, not the flange's own. An
    // axis value of 1 at a 0.002 s period adds 0.0002 rad.
    _endHomoCmd.block<3, 3>(0, 0) =
        rpyToRotMat(uv[3] * _oriStep, uv[4] * _oriStep, uv[5] * _oriStep) *
        _endHomoCmd.block<3, 3>(0, 0);

    const Vec3 w = _armModel->forwardKinematics(_lowCmd->getQ(), 4).block<3, 1>(0, 3);
    const bool nearAxis = nearBaseAxis(w.x() * w.x() + w.y() * w.y(), CARTESIAN_JOG_NEAR_AXIS_SQ);

    bool solved = true;
    if (nearAxis) {
        // Near the axis inverse kinematics is skipped; the flag makes quadprogArea rely on
        // integration alone and is passed on, inverted, to solveQP.
        _armModel->_ikValid = false;
        quadprogArea();
    } else if (_armModel->invKinematics(_endHomoCmd, _qPast, _qCmd, false)) {
        _armModel->_ikValid = true;
        quadprogArea();
    } else {
        _ikWarning.warn("[ERROR!] Can not found result by ik!");
        _rollBack();
        solved = false;
    }

    if (solved) {
        _ikWarning.clear();
        const HomoMat T = _armModel->forwardKinematics(_qCmd, ArmDynKineModel::FLANGE_INDEX);
        const double rNorm = (T.block<3, 3>(0, 0) - _endHomoCmd.block<3, 3>(0, 0)).norm();
        const double pNorm = (T.block<3, 1>(0, 3) - _endHomoCmd.block<3, 1>(0, 3)).norm();
        char line[96];
        std::snprintf(line, sizeof line, " R.norm:%gP.norm:%g", rNorm, pNorm);
        _normLine.warn(line);
        // A NaN norm fails the comparison and rolls back like a miss.
        if (cartesianJogAccepted(rNorm, pNorm, nearAxis)) {
            _qpWarning.clear();
            _qPast = _qCmd;
            _qdPast = _qdCmd;
            _endHomoAccepted = _endHomoCmd;
        } else {
            _qpWarning.warn("[ERROR!] Can not found result by quadprog!");
            _rollBack();
        }
    }

    _armCtrl();
    _gripperCmd();
    _gripperCtrl();
    _sendRecv();
}

// Resetting the target too keeps a held jog from pushing it ever further out of reach, so
// reversing the jog responds at once.
void State_Cartesian::_rollBack() {
    _qCmd = _qPast;
    _qdCmd.setZero();
    _qdPast.setZero();
    _endHomoCmd = _endHomoAccepted;
}

void State_Cartesian::quadprogArea() {
    const double dt = _ctrlComp->controlPeriod;
    const Vec6 &uv = _userValue.axisValues;
    _oriVel = _oriStep * uv.tail<3>() / dt;
    _posVel = _posStep * uv.head<3>() / dt;

    _endHomoMeasured =
        _armModel->forwardKinematics(firstJoints(_lowState->q), ArmDynKineModel::FLANGE_INDEX);
    _endVecCmd << rotMatToSo3(_endHomoCmd.block<3, 3>(0, 0)), _endHomoCmd.block<3, 1>(0, 3);
    _endVecMeasured << rotMatToSo3(_endHomoMeasured.block<3, 3>(0, 0)),
        _endHomoMeasured.block<3, 1>(0, 3);
    _poseGain << 0.1, 0.1, 0.1, 1.0, 1.0, 1.0;

    // The jog and the pose feedback move the flange; the velocity problem
    // wants the twist of the model's Jacobian point.
    Vec6 flangeTwist;
    flangeTwist << _oriVel, _posVel;
    flangeTwist += _poseGain.cwiseProduct(_endVecCmd - _endVecMeasured);
    _twist = jacobianPointTwist(*_armModel, _endHomoCmd, flangeTwist);

    // True only with the jog axes at rest; pose feedback does not count.
    const bool slowAll = _oriVel.norm() == 0.0 && _posVel.norm() == 0.0;
    _armModel->solveQP(_twist, _qPast, _qdCmd, dt, !_armModel->_ikValid, slowAll);
    if (_armModel->_ikValid) {
        // _qCmd still holds the inverse kinematics solution here. Its small share pulls out
        // integration drift: 1.000 integrated and 1.010 solved give 1.00001.
        _qCmd = 0.999 * (_qPast + _qdCmd * dt) + 0.001 * _qCmd;
    } else {
        _qCmd = _qPast + _qdCmd * dt;
    }
}

void State_Cartesian::exit() { _normLine.clear(); }

// A teaching command is not listed and so keeps this state; joint space accepts it.
ArmFSMStateName State_Cartesian::checkChange(int cmd) {
    switch (cmd) {
        case ArmFSMStateName::STATE_PASSIVE:
        case ArmFSMStateName::STATE_JOINT_SPACE:
        case ArmFSMStateName::STATE_MOVE_JOINT:
        case ArmFSMStateName::STATE_MOVE_LINE:
        case ArmFSMStateName::STATE_MOVE_CIRCLE:
        case ArmFSMStateName::STATE_SAVE:
        case ArmFSMStateName::STATE_BACK_TO_START:
            return static_cast<ArmFSMStateName>(cmd);
        default:
            return ArmFSMStateName::STATE_CARTESIAN_SPACE;
    }
}
