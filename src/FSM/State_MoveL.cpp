#include "State_MoveL.h"

#include <iostream>

State_MoveL::State_MoveL(CtrlComponents *ctrlComp)
    : CartesianMoveState(
          ctrlComp, ArmFSMStateName::STATE_MOVE_LINE, "move line control",
          MoveRowRequest{1, "Type in the posture of end of arm: ", "roll pitch yaw x y z"}) {}

bool State_MoveL::_setUp(const std::vector<std::vector<double>> &rows) {
    if (rows.empty()) return false;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].size() != 6) {
            std::cout << "[ERROR] Please input as required" << std::endl;
            return false;
        }
        if (!_reachable(rows[i])) {
            std::cout << "[ERROR] The " << (i + 1)
                      << " line posture do not in work space, please reenter" << std::endl;
            return false;
        }
    }
    _goalQueue.assign(rows.begin(), rows.end());
    _cmdPosture = Eigen::Map<const Vec6>(_goalQueue.front().data());
    _qPast = _lowCmd->getQ();
    _qdPast.setZero();
    const Vec6 start = _commandedPosture();
    _prevPosture = start;
    _cartesianTraj->setCartesionTraj(start, _cmdPosture, _oriSpeed, _posSpeed);
    _goalQueue.pop_front();
    return true;
}

bool State_MoveL::_trajectoryCommand() {
    return _cartesianTraj->getCartesionCmd(_prevPosture, _cmdPosture, _twist);
}

void State_MoveL::_onReachTest(bool holds) {
    _reached = holds;
    if (!_reached || _reachedBefore) return;
    if (_goalQueue.empty()) {
        _finished = true;
        _printReached();
        return;
    }
    _cmdPosture = Eigen::Map<const Vec6>(_goalQueue.front().data());
    _cartesianTraj->setCartesionTraj(_commandedPosture(), _cmdPosture, _oriSpeed, _posSpeed);
    _goalQueue.pop_front();
}

ArmFSMStateName State_MoveL::checkChange(int cmd) { return _moveStateChange(cmd, _finished); }
