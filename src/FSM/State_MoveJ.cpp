#include "State_MoveJ.h"

#include <iostream>

#include "ArmDynKineModel.h"
#include "IOInterface.h"
#include "cartesianTools.h"

namespace {
constexpr double kSpeedFraction = 0.3;
}  // namespace

State_MoveJ::State_MoveJ(CtrlComponents *ctrlComp)
    : FSMState(ctrlComp, ArmFSMStateName::STATE_MOVE_JOINT, "move joint control"),
      _jointTraj(new JointSpaceTraj(ctrlComp)),
      _rowSource(ctrlComp,
                 MoveRowRequest{1, "Type in the posture of end of arm: ", "roll pitch yaw x y z"}) {
}

State_MoveJ::~State_MoveJ() { delete _jointTraj; }

void State_MoveJ::enter() {
    _rowSource.beginEntry();
    while (!_tryEntry()) {
    }
    _jointTraj->setJointTraj(_lowCmd->getQ(), _goalQueue.front(), kSpeedFraction);
    _goalQueue.pop_front();
    _finished = false;
    _reached = false;
    _reachedBefore = false;
    _lowCmd->setControlGain();
    _lowCmd->setZeroDq();
    _lowCmd->setZeroTau();
    _lowCmd->setQ(_lowCmd->getQ());
}

bool State_MoveJ::_tryEntry() {
    _goalQueue.clear();
    std::vector<std::vector<double>> rows;
    if (!_rowSource.takeRows(rows)) return false;
    for (size_t k = 0; k < rows.size(); ++k) {
        if (rows[k].size() != 6) {
            std::cout << "[ERROR] Please input as required" << std::endl;
            return false;
        }
        _goalQueue.push_back(Vec6::Zero());
        const Vec6 posture = Eigen::Map<const Vec6>(rows[k].data());
        if (!_armModel->invKinematics(homoMatrixPosture(posture), firstJoints(_lowState->q),
                                      _goalQueue.back(), true)) {
            std::cout << "[ERROR] The " << (k + 1)
                      << " line posture do not in work space, please reenter" << std::endl;
            return false;
        }
    }
    return !_goalQueue.empty();
}

void State_MoveJ::run() {
    _reached = _jointTraj->getJointCmd(_qCmd, _qdCmd);
    if (_reached && !_reachedBefore) {
        if (_goalQueue.empty()) {
            _finished = true;
            std::cout << "[State] Reached Goal State: " << _jointTraj->_endQ.transpose()
                      << std::endl;
        } else {
            _jointTraj->setJointTraj(_lowCmd->getQ(), _goalQueue.front(), kSpeedFraction);
            _goalQueue.pop_front();
        }
    }
    _reachedBefore = _reached;
    _armCtrl();
    _gripperCmd();
    _gripperCtrl();
    _sendRecv();
}

void State_MoveJ::exit() {}

ArmFSMStateName State_MoveJ::checkChange(int cmd) { return _moveStateChange(cmd, _finished); }
