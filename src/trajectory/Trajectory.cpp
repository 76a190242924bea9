/*
 * Supplies what the concrete trajectories share: defined starting values, a clock, and the
 * polynomials for timing and path. A derived getJointCmd() calls _runClock() once per command and
 * then works from _elapsed and _reachedEnd. The base versions of the command methods leave their
 * outputs alone and return _reachedEnd. A failed set-up is remembered in _setCorrectly, which
 * TrajectoryManager checks before it accepts a trajectory.
 */
#include "Trajectory.h"

#include <iostream>

#include "ArmDynKineModel.h"
#include "CSVTool.h"
#include "armLayout.h"
#include "wallClock.h"

namespace {
// Everything that the set-ups fill later starts at zero, so that an
// unconfigured trajectory holds defined values.
void clearTimesAndPoses(Trajectory &t) {
    t._clockStart = t._clockNow = t._pathTime = t._elapsed = 0.0;
    t._startQ.setZero();
    t._endQ.setZero();
    t._startHomo.setIdentity();
    t._endHomo.setIdentity();
    t._startGripperQ = t._endGripperQ = 0.0;
}
}  // namespace

// ctrlComp and its dynKineModel must not be null, as both are dereferenced here. _dof is read
// through _armModel, so the class has to declare _armModel first.
Trajectory::Trajectory(CtrlComponents *ctrlComp)
    : _ctrlComp(ctrlComp),
      _armModel(ctrlComp->dynKineModel),
      _csvTool(ctrlComp->savedPostures),
      _started(false),
      _reachedEnd(false),
      _ikFailed(false),
      _setCorrectly(true),
      _dof(static_cast<std::size_t>(_armModel->_dof)),
      _hasKinematics(true) {
    clearTimesAndPoses(*this);
}

Trajectory::Trajectory(ArmDynKineModel *armModel) : Trajectory(armModel, nullptr) {}

Trajectory::Trajectory(ArmDynKineModel *armModel, CSVTool *csvTool)
    : _ctrlComp(nullptr),
      _armModel(armModel),
      _csvTool(csvTool),
      _started(false),
      _reachedEnd(false),
      _ikFailed(false),
      _setCorrectly(true),
      _dof(static_cast<std::size_t>(armModel->_dof)),
      _hasKinematics(armModel->_dof == static_cast<int>(ARM_JOINT_NUM)) {
    clearTimesAndPoses(*this);
}

bool Trajectory::getJointCmd(Vec6 &, Vec6 &) { return _reachedEnd; }

bool Trajectory::getJointCmd(Vec6 &, Vec6 &, double &, double &) { return _reachedEnd; }

bool Trajectory::getCartesionCmd(Vec6, Vec6 &, Vec6 &) { return _reachedEnd; }

void Trajectory::_runClock() {
    if (trajectoryClock != nullptr) {
        _clockNow = trajectoryClock();
    } else if (_ctrlComp != nullptr && _ctrlComp->controlPeriod > 0.0) {
        // One control period per command: a late cycle slows the motion
        // rather than making it jump, and no clock step reaches it.
        _clockNow = _started ? _clockNow + _ctrlComp->controlPeriod : 0.0;
    } else {
        _clockNow = monotonicSeconds();  // no control period known: at least never stepped
    }
    if (!_started) {
        _started = true;
        _clockStart = _clockNow;
    }
    const double t = _clockNow - _clockStart;
    // The comparison is strict, so the end point itself is still commanded. With _pathTime 1 and a
    // period of 0.25, the calls see t = 0, 0.25, 0.5, 0.75 and 1; the sixth sees 1.25, reports the
    // end and has _elapsed clamped to 1.
    _reachedEnd = t > _pathTime;
    _elapsed = _reachedEnd ? _pathTime : t;
}

// Coefficients of s(t) = a3 t^3 + a4 t^4 + a5 t^5, which goes from 0 to 1 in time T with no speed
// or acceleration at either end. T = 2 gives 1.25, -0.9375 and 0.1875, and s(2) = 10 - 15 + 6 = 1.
// For T = 0 the zeros avoid a division by zero and s stays 0.
void Trajectory::_quinticCoefficients(double T, double &a3, double &a4, double &a5) {
    if (T == 0.0) {
        a3 = a4 = a5 = 0.0;
        return;
    }
    a3 = 10.0 / (T * T * T);
    a4 = -15.0 / (T * T * T * T);
    a5 = 6.0 / (T * T * T * T * T);
}

// Fits c0 + c1 s + c2 s^2 for each joint through start at s = 0, middle at s = middleS and end at
// s = 1. middleS must differ from 0 and 1, or two rows of A coincide and the system has no unique
// solution. Joint values 0, 1, 0 with middleS 0.5 give the coefficients 0, 4, -4.
void Trajectory::_parabolaCoefficients(const Vec6 &start, const Vec6 &middle, double middleS,
                                       const Vec6 &end, std::vector<Vec6> &coef) {
    Mat3 A;
    A << 1, 0, 0, 1, middleS, middleS * middleS, 1, 1, 1;
    Eigen::Matrix<double, 3, 6> B;
    B.row(0) = start.transpose();
    B.row(1) = middle.transpose();
    B.row(2) = end.transpose();
    const Eigen::Matrix<double, 3, 6> C = A.partialPivLu().solve(B);
    coef.assign(3, Vec6::Zero());
    for (int k = 0; k < 3; ++k) coef[k] = C.row(k).transpose();
}

// Needs at least one coefficient. ds is the rate of s in time, which turns the slope along the
// path into joint speed. With coefficients 0, 4, -4 and s = 0.5, q is 1 and qd is 0.
void Trajectory::_evaluatePath(const std::vector<Vec6> &coef, double s, double ds, Vec6 &q,
                               Vec6 &qd) {
    q = coef[0];
    qd.setZero();
    double sPow = 1.0;  // s^(k-1)
    for (std::size_t k = 1; k < coef.size(); ++k) {
        // The slope term needs s^(k-1), so it has to be added before sPow is raised to s^k for the
        // position.
        qd += static_cast<double>(k) * sPow * coef[k];
        sPow *= s;
        q += sPow * coef[k];
    }
    qd *= ds;
}

bool Trajectory::_lookUpPosture(const std::string &label, Vec6 &q, HomoMat *homo) {
    bool found = false;
    if (_csvTool == nullptr) {
        std::cout << "[ERROR] No saved-postures table for the label: " << label << std::endl;
    } else if (homo != nullptr) {
        found = _csvTool->getLineDirect(label, q, *homo);
    } else {
        found = _csvTool->getLineDirect(label, q);
    }
    if (!found) _setCorrectly = false;
    return found;
}
