/*
 * Moves the end pose along a straight line while turning it about a fixed axis, both given
 * relative to the start frame. The set-up splits each displacement into a length and a direction,
 * plans an S-curve for each and lets the slower one drive both. _getEndTraj then scales both
 * displacements by that curve's value and returns the pose and its twist in base coordinates.
 */
#include <iostream>

#include "ArmDynKineModel.h"
#include "EndHomoTraj.h"
#include "mathTools.h"

EndLineTraj::EndLineTraj(CtrlComponents *ctrlComp)
    : EndHomoTraj(ctrlComp), _posSCurve(), _rotSCurve() {
    _posSCurve.restart();
    _rotSCurve.restart();
}

EndLineTraj::EndLineTraj(ArmDynKineModel *armModel)
    : EndHomoTraj(armModel), _posSCurve(), _rotSCurve() {
    _posSCurve.restart();
    _rotSCurve.restart();
}

void EndLineTraj::setEndLineTraj(HomoMat startHomo, Vec3 deltaPos, Vec3 deltaRot, double posSpeed,
                                 double oriSpeed) {
    if (!(startHomo.allFinite() && deltaPos.allFinite() && deltaRot.allFinite() &&
          _isPositiveFinite(posSpeed) && _isPositiveFinite(oriSpeed))) {
        // It would command NaN or jump to the end: plan no motion instead.
        std::cout << "[ERROR] EndLineTraj::setEndLineTraj, a target or a speed is not a finite "
                     "number; the trajectory holds its start"
                  << std::endl;
        _setCorrectly = false;
        deltaPos.setZero();
        deltaRot.setZero();
        posSpeed = oriSpeed = 1.0;
    }
    _posLength = deltaPos.norm();
    _rotAngle = deltaRot.norm();
    // A zero displacement keeps its zero vector as direction, which avoids dividing by a zero
    // norm.
    _posDirection = deltaPos.squaredNorm() > 0.0 ? Vec3(deltaPos / deltaPos.norm()) : deltaPos;
    _rotAxis = deltaRot.squaredNorm() > 0.0 ? Vec3(deltaRot / deltaRot.norm()) : deltaRot;
    _deltaPos.setZero();
    _deltaRot.setZero();
    _linVel.setZero();
    _angVel.setZero();

    _posSCurve.setSCurve(_posLength, posSpeed, 10.0, 20.0);
    _rotSCurve.setSCurve(_rotAngle, oriSpeed, 8.0, 16.0);
    // The longer profile drives both parts, so they start and stop together.
    _sCurve = _posSCurve.getT() > _rotSCurve.getT() ? &_posSCurve : &_rotSCurve;
    _pathTime = _sCurve->getT();

    _startHomo = startHomo;
    // Multiplying on the right applies the displacement in the start frame's own axes.
    _endHomo = startHomo * homoMatrix(deltaPos, deltaRot);
    if (_setCorrectly) _setCorrectly = _solveEnds();
    _started = false;
    _reachedEnd = false;
}

void EndLineTraj::setEndLineTraj(std::string label, Vec3 deltaPos, Vec3 deltaRot, double posSpeed,
                                 double oriSpeed) {
    Vec6 q;
    HomoMat startHomo;
    if (!_lookUpPosture(label, q, &startHomo)) return;
    setEndLineTraj(startHomo, deltaPos, deltaRot, posSpeed, oriSpeed);
}

bool EndLineTraj::_getEndTraj(HomoMat &homo, Vec6 &twist) {
    _runClock();
    const double s = _sCurve->gets(_elapsed);
    const double ds = _sCurve->getDs(_elapsed);
    _deltaPos = s * _posLength * _posDirection;
    _linVel = ds * _posLength * _posDirection;
    _deltaRot = s * _rotAngle * _rotAxis;
    // Because the axis stays fixed during the motion, the rate of the rotation vector is itself
    // the angular velocity.
    _angVel = ds * _rotAngle * _rotAxis;
    homo = _startHomo * homoMatrix(_deltaPos, _deltaRot);
    // The rates above are in the start frame; the twist is in base coordinates.
    const Mat3 startRot = _startHomo.block<3, 3>(0, 0);
    _jacobianPointTwist(homo, startRot * _angVel, startRot * _linVel, twist);
    return _reachedEnd;
}
