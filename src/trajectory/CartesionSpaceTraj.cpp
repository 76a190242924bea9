/*
 * Plans motions between postures held as Vec6, orientation in the first three components and
 * position in the last three, and samples them over time. A set-up call stores the path in
 * _pathCoef as a polynomial in s, derives _pathTime from the speeds and then the quintic
 * coefficients that turn elapsed time into s. The command calls advance the clock and evaluate
 * that path, so a set-up has to come first: the constructors leave the path empty. For an arc the
 * set-up also stores a circle, and getCartesionCmdMoveC replaces the straight path's position with
 * a point on it.
 */
#include <algorithm>
#include <cmath>
#include <iostream>

#include "ArmDynKineModel.h"
#include "Trajectory.h"
#include "mathTools.h"

CartesionSpaceTraj::CartesionSpaceTraj(CtrlComponents *ctrlComp) : Trajectory(ctrlComp) { _arm(); }

CartesionSpaceTraj::CartesionSpaceTraj(ArmDynKineModel *armModel) : Trajectory(armModel) { _arm(); }

CartesionSpaceTraj::CartesionSpaceTraj(ArmDynKineModel *armModel, CSVTool *csvTool)
    : Trajectory(armModel, csvTool) {
    _arm();
}

void CartesionSpaceTraj::_arm() {
    _radius = 0.0;
    _s = _ds = 0.0;
    _a3 = _a4 = _a5 = 0.0;
    _pathOrder = 0;
    _pathCoef.clear();
    _pathCoef.reserve(3);
    _center.setZero();
    _arcAngle = 0.0;
    _circleX.setZero();
    _circleY.setZero();
    _circleN.setZero();
}

// The index k only names the posture in the message, 0 being the start; the joint solution itself
// is discarded.
bool CartesionSpaceTraj::_checkPostureValid(const Vec6 &posture, int k) {
    Vec6 q;
    if (!_armModel->invKinematics(homoMatrixPosture(posture), Vec6::Zero(), q, true)) {
        std::cout << "[ERROR] The No." << k << " posture do not have ik solution!" << std::endl;
        return false;
    }
    return true;
}

// As for the joint-space trajectory: a set-up that is not finite is refused
// and holds its start posture for no time (when that is finite).
bool CartesionSpaceTraj::_refusedAsNotFinite(bool finite, const Vec6 &startPosture) {
    if (finite) return false;
    std::cout << "[ERROR] CartesionSpaceTraj::setCartesionTraj, a target or a speed is not a "
                 "finite number; the trajectory holds its start"
              << std::endl;
    _setCorrectly = false;
    // A finite start becomes a constant path: order 0, one coefficient, no duration. Otherwise
    // there is nothing finite to hold, so the earlier path and its timing stay as they were.
    if (startPosture.allFinite()) {
        _pathOrder = 0;
        _pathCoef.assign(1, startPosture);
        _pathTime = 0.0;
        _quinticCoefficients(_pathTime, _a3, _a4, _a5);
        _started = false;
        _reachedEnd = false;
    }
    return true;
}

void CartesionSpaceTraj::setCartesionTraj(Vec6 startPosture, Vec6 endPosture, double oriSpeed,
                                          double posSpeed) {
    _checkPostureValid(startPosture, 0);
    _checkPostureValid(endPosture, 1);
    if (_refusedAsNotFinite(startPosture.allFinite() && endPosture.allFinite() &&
                                _isPositiveFinite(oriSpeed) && _isPositiveFinite(posSpeed),
                            startPosture))
        return;
    _pathOrder = 1;
    // Read as start + s * (end - start): s = 0 gives the start, s = 1 the end.
    _pathCoef.assign({startPosture, Vec6(endPosture - startPosture)});
    const Vec6 delta = endPosture - startPosture;
    _pathTime = 0.0;
    for (int k = 0; k < 6; ++k) {
        // The component that needs longest sets the duration for all six. A turn of 0.5 at
        // oriSpeed 1 needs 0.5, a shift of 0.6 at posSpeed 0.3 needs 2, so _pathTime is 2. The
        // speeds apply to each component, not to the length of the vector.
        _pathTime = std::max(_pathTime, std::fabs(delta(k)) / (k < 3 ? oriSpeed : posSpeed));
    }
    _quinticCoefficients(_pathTime, _a3, _a4, _a5);
    _started = false;
    _reachedEnd = false;
}

void CartesionSpaceTraj::setCartesionTraj(Vec6 startPosture, Vec6 middlePosture, double middleS,
                                          Vec6 endPosture, double oriSpeed, double posSpeed) {
    _checkPostureValid(startPosture, 0);
    _checkPostureValid(middlePosture, 1);
    _checkPostureValid(endPosture, 2);
    // At middleS 0 or 1 (or not a number) the parabola's system is singular.
    const bool finite = startPosture.allFinite() && middlePosture.allFinite() &&
                        endPosture.allFinite() && _isPositiveFinite(oriSpeed) &&
                        _isPositiveFinite(posSpeed) && middleS > 0.0 && middleS < 1.0;
    if (_refusedAsNotFinite(finite, startPosture)) return;
    _pathOrder = 2;
    _parabolaCoefficients(startPosture, middlePosture, middleS, endPosture, _pathCoef);
    // Each component's travel through the middle posture at its own speed,
    // as for the straight set-up.
    _pathTime = 0.0;
    for (int k = 0; k < 6; ++k) {
        // Summing both legs keeps a detour from counting as no travel: from 0 over 0.3 back to 0
        // gives 0.6, where end minus start would give 0.
        const double travel = std::fabs(endPosture(k) - middlePosture(k)) +
                              std::fabs(middlePosture(k) - startPosture(k));
        _pathTime = std::max(_pathTime, travel / (k < 3 ? oriSpeed : posSpeed));
    }
    _quinticCoefficients(_pathTime, _a3, _a4, _a5);
    _started = false;
    _reachedEnd = false;
}

void CartesionSpaceTraj::setCartesionTrajMoveC(Vec6 startPosture, Vec6 middlePosture,
                                               Vec6 endPosture, double oriSpeed, double posSpeed) {
    _checkPostureValid(startPosture, 0);
    _checkPostureValid(middlePosture, 1);
    _checkPostureValid(endPosture, 2);
    if (_refusedAsNotFinite(startPosture.allFinite() && middlePosture.allFinite() &&
                                endPosture.allFinite() && _isPositiveFinite(oriSpeed) &&
                                _isPositiveFinite(posSpeed),
                            startPosture))
        return;
    const Vec3 p1 = startPosture.tail<3>(), p2 = middlePosture.tail<3>(), p3 = endPosture.tail<3>();

    // Centre: on the plane of the three points and on the bisector planes of
    // p1p2 and p1p3; Cramer's rule on the 3x3 system.
    Mat3 M;
    M.row(0) = (p2 - p1).cross(p3 - p1).transpose();
    M.row(1) = (p2 - p1).transpose();
    M.row(2) = (p3 - p1).transpose();
    // A centre c equally far from p1 and p2 satisfies (p2 - p1).c = (|p2|^2 - |p1|^2) / 2, and
    // likewise for p3; the first entry puts c on the plane through p1.
    const Vec3 b(M.row(0).dot(p1), 0.5 * (p2.squaredNorm() - p1.squaredNorm()),
                 0.5 * (p3.squaredNorm() - p1.squaredNorm()));
    const double det = M.determinant();
    for (int c = 0; c < 3; ++c) {
        Mat3 Mc = M;
        Mc.col(c) = b;
        // The determinant equals the squared length of the cross product in row 0, so it vanishes
        // for points on one line. The division then yields a value that is not finite, which the
        // isfinite test further down turns into a refusal.
        _center(c) = Mc.determinant() / det;
    }
    _radius = (p1 - _center).norm();

    // This normal points against the right-handed axis of travel, which is why _circleY is X cross
    // N and not N cross X. For (1,0,0), (0,1,0), (-1,0,0) the normal is (0,0,-1), X is (1,0,0) and
    // Y is (0,1,0), so a growing angle leaves the start towards the middle point.
    _circleN = (p3 - p2).cross(p2 - p1);
    if (_circleN.norm() > 0.0) _circleN /= _circleN.norm();
    _circleX = p1 - _center;
    if (_circleX.norm() > 0.0) _circleX /= _circleX.norm();
    _circleY = _circleX.cross(_circleN);

    const Vec3 d1 = p1 - _center, d2 = p2 - _center, d3 = p3 - _center;
    double alpha1 = std::acos(d1.dot(d2) / (d1.norm() * d2.norm()));
    // acos only yields 0 to pi. The sign against the normal tells whether the step goes the long
    // way round: a step of 270 degrees comes out of acos as 90 and is restored as 360 - 90.
    if (_circleN.dot(d2.cross(d1)) <= 0.0) alpha1 = 2.0 * kPi - alpha1;
    double alpha2 = std::acos(d2.dot(d3) / (d2.norm() * d3.norm()));
    if (_circleN.dot(d3.cross(d2)) <= 0.0) alpha2 = 2.0 * kPi - alpha2;
    _arcAngle = alpha1 + alpha2;
    // Collinear or coincident positions have no circle; _radius stays not
    // finite for the caller to see.
    if (_refusedAsNotFinite(std::isfinite(_radius) && std::isfinite(_arcAngle), startPosture))
        return;

    _pathOrder = 1;
    // For an arc the orientation follows this straight path; getCartesionCmdMoveC overwrites the
    // position part.
    _pathCoef.assign({startPosture, Vec6(endPosture - startPosture)});
    const Vec6 delta = endPosture - startPosture;
    _pathTime = 0.0;
    for (int k = 0; k < 3; ++k) _pathTime = std::max(_pathTime, std::fabs(delta(k)) / oriSpeed);
    // The position's share of the time is the arc length over posSpeed: an angle of pi on radius
    // 0.2 at speed 0.1 takes about 6.28.
    _pathTime = std::max(_pathTime, std::fabs(_arcAngle) * _radius / posSpeed);
    _quinticCoefficients(_pathTime, _a3, _a4, _a5);
    _started = false;
    _reachedEnd = false;
}

bool CartesionSpaceTraj::getCartesionCmd(Vec6 endPosture, Vec6 &posture, Vec6 &postureVel) {
    _runClock();
    if (_reachedEnd) {
        // The final posture is the caller's argument, not a stored one, so it has to match the end
        // given to the set-up.
        posture = endPosture;
        postureVel.setZero();
        return _reachedEnd;
    }
    const double t = _elapsed;
    const double t2 = t * t, t3 = t2 * t;
    // With no power of t below the third, the motion starts with zero rate and zero acceleration.
    // _ds is the time derivative of this line and has to change with it.
    _s = _a3 * t3 + _a4 * t3 * t + _a5 * t3 * t2;
    _ds = 3.0 * _a3 * t2 + 4.0 * _a4 * t3 + 5.0 * _a5 * t3 * t;
    _evaluatePath(_pathCoef, _s, _ds, posture, postureVel);
    return _reachedEnd;
}

bool CartesionSpaceTraj::getCartesionCmdMoveC(Vec6 endPosture, Vec6 &posture, Vec6 &postureVel) {
    getCartesionCmd(endPosture, posture, postureVel);
    // A refused arc holds its start posture.
    if (_reachedEnd || _pathOrder == 0) return _reachedEnd;
    // The angle on the arc runs linearly in time.
    const double theta = _pathTime > 0.0 ? (_elapsed / _pathTime) * _arcAngle : 0.0;
    const double omega = _pathTime > 0.0 ? _arcAngle / _pathTime : 0.0;
    const Vec3 p =
        _center + _radius * std::cos(theta) * _circleX + _radius * std::sin(theta) * _circleY;
    posture.tail<3>() = p;
    // The position comes first in the product because _circleN opposes the axis of travel;
    // swapping the factors would reverse the velocity.
    postureVel.tail<3>() = (p - _center).cross(omega * _circleN);
    return _reachedEnd;
}
