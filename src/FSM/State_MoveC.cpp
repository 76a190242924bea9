#include "State_MoveC.h"

#include <cmath>
#include <iostream>

bool circleRadiusAccepted(double radius) {
    return radius <= 0.75 && std::isnormal(std::fabs(radius));
}

State_MoveC::State_MoveC(CtrlComponents *ctrlComp)
    : CartesianMoveState(ctrlComp, ArmFSMStateName::STATE_MOVE_CIRCLE, "move circle control",
                         MoveRowRequest{2, "Type in the middle and end posture of arm: ",
                                        "roll pitch yaw x y z\nroll pitch yaw x y z"}) {}

bool State_MoveC::_setUp(const std::vector<std::vector<double>> &rows) {
    if (rows.size() != 2 || rows[0].size() != 6 || rows[1].size() != 6) {
        std::cout << "[ERROR] Please input as required" << std::endl;
        return false;
    }
    const bool middleOk = _reachable(rows[0]);
    const bool endOk = _reachable(rows[1]);
    if (!middleOk)
        std::cout << "The middle postures do not in work space, please reenter!" << std::endl;
    if (!endOk) std::cout << "The end postures do not in work space, please reenter!" << std::endl;
    if (!middleOk || !endOk) return false;

    _midPosture = Eigen::Map<const Vec6>(rows[0].data());
    _endPosture = Eigen::Map<const Vec6>(rows[1].data());
    _qPast = _lowCmd->getQ();
    _qdPast.setZero();
    const Vec6 start = _commandedPosture();
    _prevPosture = start;
    _cartesianTraj->setCartesionTrajMoveC(start, _midPosture, _endPosture, _oriSpeed, _posSpeed);
    const double radius = _cartesianTraj->_radius;
    if (!circleRadiusAccepted(radius)) {
        std::cout << "[ERROR] The diameter of the circle is wrong: " << radius << std::endl;
        return false;
    }
    return true;
}

bool State_MoveC::_trajectoryCommand() {
    return _cartesianTraj->getCartesionCmdMoveC(_prevPosture, _cmdPosture, _twist);
}

void State_MoveC::_onReachTest(bool holds) {
    if (holds) _reached = true;  // kept for the rest of this entry
    if (_reached && !_reachedBefore) {
        _finished = true;
        _printReached();
    }
}

ArmFSMStateName State_MoveC::checkChange(int cmd) { return _moveStateChange(cmd, _finished); }
