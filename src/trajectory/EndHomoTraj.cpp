#include "EndHomoTraj.h"

#include "ArmDynKineModel.h"

EndHomoTraj::EndHomoTraj(CtrlComponents *ctrlComp) : Trajectory(ctrlComp), _sCurve(nullptr) {
    _homoCmd.setIdentity();
    _twistCmd.setZero();
    _qPast.setZero();
}

EndHomoTraj::EndHomoTraj(ArmDynKineModel *armModel) : Trajectory(armModel), _sCurve(nullptr) {
    _homoCmd.setIdentity();
    _twistCmd.setZero();
    _qPast.setZero();
}

bool EndHomoTraj::_solveEnds() {
    if (!_armModel->invKinematics(_startHomo, Vec6::Zero(), _startQ, false)) return false;
    _qPast = _startQ;
    return _armModel->invKinematics(_endHomo, Vec6::Zero(), _endQ, false);
}

void EndHomoTraj::_jacobianPointTwist(const HomoMat &homo, const Vec3 &omega, const Vec3 &flangeVel,
                                      Vec6 &twist) const {
    // The Jacobian point sits on the last link, offset from the flange in the
    // flange's own axes.
    const Vec3 lever =
        homo.block<3, 3>(0, 0) * (_armModel->_endPosLocal - _armModel->_flangeOffset);
    twist.head<3>() = omega;
    twist.tail<3>() = flangeVel + omega.cross(lever);
}

bool EndHomoTraj::getJointCmd(Vec6 &q, Vec6 &qd) {
    // Once frozen, the target no longer moves.
    if (!_ikFailed) _reachedEnd = _getEndTraj(_homoCmd, _twistCmd);
    if (_armModel->invKinematics(_homoCmd, _qPast, q, false)) {
        _qPast = q;
        _ikWarning.quiet();
    } else {
        _ikWarning.warn("[ERROR] no ik solution");
        _ikFailed = true;
        q = _qPast;
    }
    // A frozen target does not move: neither do the joints.
    if (_ikFailed) {
        qd.setZero();
    } else {
        qd = _armModel->invDerivativeKinematice(q, _twistCmd);
    }
    return _reachedEnd;
}

bool EndHomoTraj::getJointCmd(Vec6 &q, Vec6 &qd, double &gripperQ, double &gripperQd) {
    getJointCmd(q, qd);
    if (_pathTime > 0.0) {
        gripperQ = (_endGripperQ - _startGripperQ) * _elapsed / _pathTime + _startGripperQ;
        gripperQd = (_endGripperQ - _startGripperQ) / _pathTime;
    } else {
        // A motion of no duration: the gripper is where it is going, at rest.
        gripperQ = _reachedEnd ? _endGripperQ : _startGripperQ;
        gripperQd = 0.0;
    }
    // Frozen with the arm: the gripper holds where the freeze found it.
    if (_ikFailed) gripperQd = 0.0;
    return _reachedEnd;
}
