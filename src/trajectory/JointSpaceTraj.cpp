/*
 * Plans motions in joint space through two, three or more way points and samples them as joint
 * angles and rates. Each set-up checks its points, stores a polynomial in s in _pathCoef and ends
 * in _finishSetUp, which fixes the end poses, the duration and the quintic time law. Both
 * getJointCmd overloads go through _runPath, which advances the clock, turns time into s and
 * evaluates the polynomial. The limits taken from the arm model in _initLimits serve the way point
 * checks, the duration rule and the checks on each arm command.
 */
#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

#include "ArmDynKineModel.h"
#include "CSVTool.h"
#include "Trajectory.h"
#include "armLayout.h"
#include "diagnostics.h"

JointSpaceTraj::JointSpaceTraj(CtrlComponents *ctrlComp) : Trajectory(ctrlComp) { _initLimits(); }

JointSpaceTraj::JointSpaceTraj(ArmDynKineModel *armModel) : Trajectory(armModel) { _initLimits(); }

JointSpaceTraj::JointSpaceTraj(ArmDynKineModel *armModel, CSVTool *csvTool)
    : Trajectory(armModel, csvTool) {
    _initLimits();
}

void JointSpaceTraj::_initLimits() {
    _jointNum = _armModel->_dof;
    _jointQMax = _armModel->_jointQMax;
    _jointQMin = _armModel->_jointQMin;
    _jointSpeedMax = _armModel->_jointSpeedMax;
    _s = _ds = 0.0;
    _a3 = _a4 = _a5 = 0.0;
    _pathOrder = 0;
    // Until a set-up succeeds the path is a single zero coefficient, so there is always something
    // to evaluate.
    _pathCoef.assign(1, Vec6::Zero());
}

bool JointSpaceTraj::_checkJointAngleValid(double angle, int i) {
    // A margin of 0.01 tolerates rounding at the limits: with a maximum of 2.0, 2.005 passes and
    // 2.02 does not. NaN passes too, as both comparisons are false, so the set-ups test for finite
    // values separately.
    if (angle < _jointQMin[i] - 0.01 || angle > _jointQMax[i] + 0.01) {
        std::cout << "[ERROR] The No." << i << " term of joint angle: " << angle
                  << " does not between [" << _jointQMin[i] << ", " << _jointQMax[i] << "]"
                  << std::endl;
        return false;
    }
    return true;
}

// Goes through all joints without stopping at the first bad one, so that each gets its message.
// The bound n keeps the index inside both the model's joints and Vec6.
bool JointSpaceTraj::_checkAngleValid(const Vec6 &q, int k) {
    bool valid = true;
    const int n = std::min(_jointNum, static_cast<int>(ARM_JOINT_NUM));
    for (int i = 0; i < n; ++i) {
        if (!_checkJointAngleValid(q(i), i)) {
            std::cout << "[ERROR] The No." << k << " way point: " << std::endl;
            _setCorrectly = false;
            valid = false;
        }
    }
    return valid;
}

void JointSpaceTraj::_generateA345() { _quinticCoefficients(_pathTime, _a3, _a4, _a5); }

// Fills the ends, their poses and the duration once the path is known.
void JointSpaceTraj::_finishSetUp(double speed, bool pathTimeRule, double pathTime) {
    if (_hasKinematics) {
        _startHomo = _armModel->forwardKinematics(_startQ, ArmDynKineModel::FLANGE_INDEX);
        _endHomo = _armModel->forwardKinematics(_endQ, ArmDynKineModel::FLANGE_INDEX);
    }
    if (pathTimeRule) {
        // The fastest joint reaches speed times its limit at mid-time: the
        // quintic's peak rate is 15 / (8 T).
        _pathTime = 0.0;
        const int n = std::min(_jointNum, static_cast<int>(ARM_JOINT_NUM));
        for (int i = 0; i < n; ++i) {
            // Example: a travel of 1.6 with a limit of 3 and speed 0.5 gives 15 * 1.6 / (8 * 3 *
            // 0.5) = 2.0, and the peak rate is then 1.5, half the limit. The largest such time
            // wins, so the other joints stay below their share.
            const double t =
                15.0 * std::fabs(_endQ(i) - _startQ(i)) / (8.0 * _jointSpeedMax[i] * speed);
            _pathTime = std::max(_pathTime, t);
        }
    } else {
        _pathTime = pathTime;
    }
    // Depends on _pathTime, so it has to follow both branches.
    _generateA345();
    _started = false;
    _reachedEnd = false;
}

// A target or a speed that is not a finite number would command NaN, never
// end or end at once with a jump: such a set-up is refused and the
// trajectory holds its start for no time (when the start is finite; else it
// is left as it was).
bool JointSpaceTraj::_refusedAsNotFinite(bool finite, const Vec6 &startQ) {
    if (finite) return false;
    std::cout << "[ERROR] JointSpaceTraj::setJointTraj, a target or the speed is not a finite "
                 "number; the trajectory holds its start"
              << std::endl;
    _setCorrectly = false;
    if (startQ.allFinite()) {
        _pathOrder = 0;
        _pathCoef.assign(1, startQ);
        _startQ = startQ;
        _endQ = startQ;
        // The speed of 0 is never divided by here, because the duration rule is switched off.
        _finishSetUp(0.0, false, 0.0);
    }
    return true;
}

void JointSpaceTraj::setJointTraj(Vec6 startQ, Vec6 endQ, double speed) {
    _checkAngleValid(startQ, 0);
    _checkAngleValid(endQ, 1);
    if (_refusedAsNotFinite(startQ.allFinite() && endQ.allFinite() && _isPositiveFinite(speed),
                            startQ))
        return;
    _pathOrder = 1;
    // Read as start + s * (end - start), so s = 0 and s = 1 give the two way points.
    _pathCoef.assign({startQ, Vec6(endQ - startQ)});
    _startQ = startQ;
    _endQ = endQ;
    _finishSetUp(speed, true, 0.0);
}

void JointSpaceTraj::setJointTraj(Vec6 startQ, std::string endLabel, double speed) {
    Vec6 endQ;
    // A label that cannot be looked up ends the call before the stored path is touched.
    if (!_lookUpPosture(endLabel, endQ, nullptr)) return;
    setJointTraj(startQ, endQ, speed);
}

void JointSpaceTraj::setJointTraj(std::string startLabel, std::string endLabel, double speed) {
    if (!_setCorrectly) return;
    Vec6 startQ, endQ;
    if (!_lookUpPosture(startLabel, startQ, nullptr)) return;
    if (!_lookUpPosture(endLabel, endQ, nullptr)) return;
    setJointTraj(startQ, endQ, speed);
}

void JointSpaceTraj::setJointTraj(Vec6 startQ, Vec6 middleQ, double middleS, Vec6 endQ,
                                  double speed) {
    _checkAngleValid(startQ, 0);
    _checkAngleValid(middleQ, 1);
    _checkAngleValid(endQ, 2);
    // At middleS 0 or 1 (or not a number) the parabola's system is singular.
    const bool finite = startQ.allFinite() && middleQ.allFinite() && endQ.allFinite() &&
                        _isPositiveFinite(speed) && middleS > 0.0 && middleS < 1.0;
    if (_refusedAsNotFinite(finite, startQ)) return;
    _pathOrder = 2;
    _parabolaCoefficients(startQ, middleQ, middleS, endQ, _pathCoef);
    _startQ = startQ;
    _endQ = endQ;
    _finishSetUp(speed, true, 0.0);
}

void JointSpaceTraj::setJointTraj(std::string startLabel, std::string middleLabel, double middleS,
                                  std::string endLabel, double speed) {
    if (!_setCorrectly) return;
    Vec6 startQ, middleQ, endQ;
    if (!_lookUpPosture(startLabel, startQ, nullptr)) return;
    if (!_lookUpPosture(middleLabel, middleQ, nullptr)) return;
    if (!_lookUpPosture(endLabel, endQ, nullptr)) return;
    setJointTraj(startQ, middleQ, middleS, endQ, speed);
}

void JointSpaceTraj::setJointTraj(std::vector<Vec6> stateQ, std::vector<double> stateS,
                                  double pathTime) {
    const std::size_t N = stateQ.size();
    std::ostringstream line;  // the message of a malformed call, which ends the process
    if (N != stateS.size()) {
        line << "[ERROR] JointSpaceTraj::setJointTraj, the size of stateQ is " << N
             << ", the size of stateS is " << stateS.size();
        exitWithError(line.str());
    }
    if (N < 2) {
        line << "[ERROR] JointSpaceTraj::setJointTraj, the size of stateQ is " << N
             << ", which cannot less than 2";
        exitWithError(line.str());
    }
    for (std::size_t i = 1; i < N; ++i) {
        // Written as a negated test so that NaN is rejected as well.
        if (!(stateS[i] >= 0.0 && stateS[i] <= 1.0)) {
            line << "[ERROR] JointSpaceTraj::setJointTraj, the No." << i << " term of stateS is "
                 << stateS[i] << ", does not belongs to [0, 1]";
            exitWithError(line.str());
        }
        // Strictly rising values keep the way points' s values distinct, without which the matrix
        // built below would be singular.
        if (!(stateS[i - 1] < stateS[i])) {
            line << "[ERROR] JointSpaceTraj::setJointTraj, the No." << i
                 << " term of stateS is not bigger than the past term " << stateS[i - 1];
            exitWithError(line.str());
        }
    }
    // A duration of zero is accepted here, unlike a speed of zero in the other set-ups. No speed
    // limit enters the duration, which is the caller's choice.
    bool finite = std::isfinite(pathTime) && pathTime >= 0.0;
    for (const Vec6 &q : stateQ) finite = finite && q.allFinite();
    if (_refusedAsNotFinite(finite, stateQ.front())) return;
    const int n = static_cast<int>(N);
    MatX A(n, n), B(n, static_cast<Eigen::Index>(ARM_JOINT_NUM));
    for (int i = 0; i < n; ++i) {
        // Each row holds the powers of one way point's s, so solving against the points gives one
        // coefficient per power. For s = 0, 0.5, 1 and a joint at 0, 1, 1 the coefficients are 0,
        // 3 and -2: at 0.5 that is 1.5 - 0.5 = 1.
        for (int k = 0; k < n; ++k) A(i, k) = std::pow(stateS[i], k);
        B.row(i) = stateQ[i].transpose();
    }
    const MatX C = A.partialPivLu().inverse() * B;
    // N way points fix a polynomial of degree N - 1, which passes through each of them.
    _pathOrder = n - 1;
    _pathCoef.assign(N, Vec6::Zero());
    for (int k = 0; k < n; ++k) _pathCoef[k] = C.row(k).transpose();
    _startQ = stateQ.front();
    _endQ = stateQ.back();
    _finishSetUp(0.0, false, pathTime);
}

void JointSpaceTraj::_runPath(Vec6 &q, Vec6 &qd) {
    _runClock();
    // At the end the stored target is returned exactly, free of the polynomial's rounding, and the
    // joints are at rest.
    if (_reachedEnd) {
        _s = 1.0;
        _ds = 0.0;
        q = _endQ;
        qd.setZero();
        return;
    }
    const double t = _elapsed;
    const double t2 = t * t, t3 = t2 * t;
    _s = _a3 * t3 + _a4 * t3 * t + _a5 * t3 * t2;
    // The time derivative of _s; _evaluatePath needs it to turn the path's slope into joint rates.
    _ds = 3.0 * _a3 * t2 + 4.0 * _a4 * t3 + 5.0 * _a5 * t3 * t;
    _evaluatePath(_pathCoef, _s, _ds, q, qd);
}

bool JointSpaceTraj::getJointCmd(Vec6 &q, Vec6 &qd) {
    _runPath(q, qd);
    const int n = std::min(_jointNum, static_cast<int>(ARM_JOINT_NUM));
    for (int i = 0; i < n; ++i) {
        if (!_checkJointAngleValid(q(i), i)) {
            // std::clamp requires its lower bound not to exceed the upper one, hence the sorting
            // of the two limits.
            const double lo = std::min(_jointQMin[i], _jointQMax[i]);
            const double hi = std::max(_jointQMin[i], _jointQMax[i]);
            // Only an angle beyond the 0.01 margin is pulled back, and then to the limit itself:
            // with a maximum of 2.0, 2.02 becomes 2.0 while 2.005 is passed on unchanged.
            q(i) = std::clamp(q(i), lo, hi);
            qd(i) = 0.0;
        }
        // Runs after the clamping, so a joint just stopped at its limit raises no speed warning.
        // The rate is reported but not reduced.
        if (std::fabs(qd(i)) > _jointSpeedMax[i]) {
            std::cout << "[WARNING] JointSpaceTraj::getJointCmd, the No." << i
                      << " joint's speed is " << qd(i) << ", which faster than "
                      << _jointSpeedMax[i] << std::endl;
        }
    }
    return _reachedEnd;
}

bool JointSpaceTraj::getJointCmd(Vec6 &q, Vec6 &qd, double &gripperQ, double &gripperQd) {
    _runPath(q, qd);
    if (!_reachedEnd) {
        // The gripper follows the same s as the arm, so both start and slow down together: from 0
        // to -1, s = 0.5 puts it at -0.5.
        gripperQ = _startGripperQ + (_endGripperQ - _startGripperQ) * _s;
        gripperQd = (_endGripperQ - _startGripperQ) * _ds;
    }
    return _reachedEnd;
}
