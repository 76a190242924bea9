/*
 * Holds the arm at one posture for a given time, while the gripper may move linearly from its
 * start to its end position. One of the setStop() overloads has to run first; each getJointCmd()
 * then advances the clock once through _runClock() and returns true as soon as the hold time has
 * passed.
 */
#include <cmath>
#include <iostream>

#include "ArmDynKineModel.h"
#include "Trajectory.h"

StopForTime::StopForTime(CtrlComponents *ctrlComp) : Trajectory(ctrlComp) {}

StopForTime::StopForTime(ArmDynKineModel *armModel) : Trajectory(armModel) {}

StopForTime::StopForTime(ArmDynKineModel *armModel, CSVTool *csvTool)
    : Trajectory(armModel, csvTool) {}

void StopForTime::setStop(Vec6 q, double time) {
    if (!(q.allFinite() && std::isfinite(time) && time >= 0.0)) {
        // A hold at NaN, or one that never ends: refused.
        std::cout
            << "[ERROR] StopForTime::setStop, the joint vector or the time is not a finite number;"
               " the hold is not changed"
            << std::endl;
        _setCorrectly = false;
        return;
    }
    _startQ = q;
    _endQ = q;
    _startHomo = _armModel->forwardKinematics(q, ArmDynKineModel::FLANGE_INDEX);
    _endHomo = _startHomo;
    _pathTime = time;
}

// For an unknown label _lookUpPosture() has already cleared _setCorrectly, so returning here
// leaves the earlier hold as it was.
void StopForTime::setStop(std::string label, double time) {
    Vec6 q;
    if (!_lookUpPosture(label, q, nullptr)) return;
    setStop(q, time);
}

bool StopForTime::getJointCmd(Vec6 &q, Vec6 &qd) {
    _runClock();
    q = _startQ;
    qd.setZero();
    return _reachedEnd;
}

bool StopForTime::getJointCmd(Vec6 &q, Vec6 &qd, double &gripperQ, double &gripperQd) {
    getJointCmd(q, qd);
    if (_pathTime > 0.0) {
        // Start 0, end -1, _elapsed 0.5 and _pathTime 2 give a position of -0.25 and a speed of
        // -0.5.
        gripperQ = _startGripperQ + (_endGripperQ - _startGripperQ) * _elapsed / _pathTime;
        gripperQd = (_endGripperQ - _startGripperQ) / _pathTime;
    } else {
        // A hold of no duration: the gripper is where it is going, at rest.
        gripperQ = _reachedEnd ? _endGripperQ : _startGripperQ;
        gripperQd = 0.0;
    }
    return _reachedEnd;
}
