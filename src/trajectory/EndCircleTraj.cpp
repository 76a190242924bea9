/*
 * Turns the start pose about an axis in space by a given angle, either carrying the orientation
 * round or keeping it fixed. The set-up builds a frame at the circle's centre with its z axis
 * along the turning axis, and _poseAt maps an angle to a pose through that frame. It also uses
 * _poseAt for the end pose, whose joint solution is sought before the motion runs. While running,
 * _getEndTraj scales the S-curve's value by the angle and returns the pose with the matching
 * twist.
 */
#include <cmath>
#include <iostream>

#include "ArmDynKineModel.h"
#include "EndHomoTraj.h"
#include "mathTools.h"

EndCircleTraj::EndCircleTraj(CtrlComponents *ctrlComp) : EndHomoTraj(ctrlComp) {
    _sCurve = new SCurve();
    _sCurve->restart();
}

EndCircleTraj::EndCircleTraj(ArmDynKineModel *armModel) : EndHomoTraj(armModel) {
    _sCurve = new SCurve();
    _sCurve->restart();
}

// The curve is allocated by this class's constructors and freed here; the base class constructors
// only set the pointer to null.
EndCircleTraj::~EndCircleTraj() { delete _sCurve; }

void EndCircleTraj::setEndRoundTraj(HomoMat startHomo, Vec3 axisPointFromStart, Vec3 axisDirection,
                                    double maxSpeed, double angle, bool keepOrientation) {
    if (!(startHomo.allFinite() && axisPointFromStart.allFinite() && axisDirection.allFinite() &&
          std::isfinite(angle) && _isPositiveFinite(maxSpeed))) {
        // It would command NaN or jump to the end: a turn by nothing about an
        // axis through the start instead.
        std::cout << "[ERROR] EndCircleTraj::setEndRoundTraj, a target or the speed is not a "
                     "finite number; the trajectory holds its start"
                  << std::endl;
        _setCorrectly = false;
        axisPointFromStart.setZero();
        axisDirection = Vec3::UnitZ();
        maxSpeed = 1.0;
        angle = 0.0;
        keepOrientation = true;
    }
    _maxSpeed = maxSpeed;
    _angle = angle;
    _keepOrientation = keepOrientation;
    _startRot = startHomo.block<3, 3>(0, 0);
    _theta = 0.0;
    _dTheta = 0.0;

    // The duration is read back from the curve, so the curve has to be set first.
    _sCurve->setSCurve(angle, maxSpeed, 1.0, 2.0);
    _pathTime = _sCurve->getT();

    _axis = axisDirection.squaredNorm() > 0.0 ? Vec3(axisDirection / axisDirection.norm())
                                              : axisDirection;
    const Vec3 &a = _axis;
    const Vec3 v = axisPointFromStart;
    const Vec3 p0 = startHomo.block<3, 1>(0, 3);
    // Removing the part of v along the axis puts the centre level with the start. With the start
    // at the origin, v = (0.1, 0, 0.3) and the axis along z, the centre is (0.1, 0, 0) and the
    // radius 0.1.
    _center = p0 + v - v.dot(a) * a;
    _radius = (p0 - _center).norm();

    // The frame's x axis points from the centre to the start position, so
    // that its z axis is the turning axis also when the given axis point is
    // not level with the start. w is the part of v across the axis.
    Vec3 w = v - v.dot(a) * a;
    if (w.squaredNorm() == 0.0 && a.squaredNorm() > 0.0) {
        // The start lies on the axis: any direction across it will do.
        int k = 0;
        for (int i = 1; i < 3; ++i)
            if (std::fabs(a(i)) < std::fabs(a(k))) k = i;
        // Crossing with the unit vector along the axis's smallest component keeps the result well
        // away from zero. For an axis along z, k stays 0 and w becomes (0, 1, 0).
        w = a.cross(Vec3::Unit(k));
    }
    const Vec3 e1 = w.squaredNorm() > 0.0 ? Vec3(-w / w.norm()) : Vec3(-w);
    Vec3 e2 = a.cross(-w);
    if (e2.squaredNorm() > 0.0) e2.normalize();
    const Vec3 e3 = e1.cross(e2);
    _circleFrame.setIdentity();
    _circleFrame.block<3, 1>(0, 0) = e1;
    _circleFrame.block<3, 1>(0, 1) = e2;
    _circleFrame.block<3, 1>(0, 2) = e3;
    _circleFrame.block<3, 1>(0, 3) = _center;
    // The start pose as seen from the circle's frame stays constant through the turn; rotating the
    // frame by theta and applying it gives the pose, and theta = 0 gives back startHomo.
    _startInFrame = homoMatrixInverse(_circleFrame) * startHomo;

    _startHomo = startHomo;
    // _poseAt reads the frame, centre, radius, start rotation and orientation flag, so all of them
    // have to be set by now.
    _endHomo = _poseAt(_angle);
    // After a refusal _solveEnds is skipped. When it runs, it also stores the start solution in
    // _qPast, from which getJointCmd begins its search.
    const bool solved = _setCorrectly && _solveEnds();
    if (!solved) {
        std::cout
            << "[ERROR] EndCircleTraj::setEndRoundTraj, do not have inverse kinematics result."
            << std::endl;
        _setCorrectly = false;
    }
    _started = false;
    _reachedEnd = false;
}

void EndCircleTraj::setEndRoundTraj(std::string label, Vec3 axisPointFromStart, Vec3 axisDirection,
                                    double maxSpeed, double angle, bool keepOrientation) {
    Vec6 q;
    HomoMat startHomo;
    if (!_lookUpPosture(label, q, &startHomo)) return;
    setEndRoundTraj(startHomo, axisPointFromStart, axisDirection, maxSpeed, angle, keepOrientation);
}

HomoMat EndCircleTraj::_poseAt(double theta) const {
    if (!_keepOrientation) {
        return _circleFrame * homoMatrix(Vec3::Zero().eval(), rotZ(theta)) * _startInFrame;
    }
    const Vec3 e1 = _circleFrame.block<3, 1>(0, 0), e2 = _circleFrame.block<3, 1>(0, 1);
    return homoMatrix(Vec3(_center + _radius * (std::cos(theta) * e1 + std::sin(theta) * e2)),
                      _startRot);
}

bool EndCircleTraj::_getEndTraj(HomoMat &homo, Vec6 &twist) {
    _runClock();
    if (_reachedEnd) {
        _theta = _angle;
        _dTheta = 0.0;
    } else {
        _theta = _sCurve->gets(_elapsed) * _angle;
        _dTheta = _sCurve->getDs(_elapsed) * _angle;
    }
    homo = _poseAt(_theta);
    const Vec3 e1 = _circleFrame.block<3, 1>(0, 0), e2 = _circleFrame.block<3, 1>(0, 1);
    // The derivative of the circle point in _poseAt, of size _radius times _dTheta: radius 0.1 at
    // rate 2 moves at 0.2. The axes are already in the start pose's base coordinates, so no
    // further rotation is needed.
    const Vec3 pDot = _radius * _dTheta * (-std::sin(_theta) * e1 + std::cos(_theta) * e2);
    const Vec3 omega = _keepOrientation ? Vec3::Zero().eval() : Vec3(_dTheta * _axis);
    _jacobianPointTwist(homo, omega, pDot, twist);
    return _reachedEnd;
}
