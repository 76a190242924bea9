#include "State_Trajectory.h"

#include <cmath>
#include <iostream>
#include <utility>

#include "IOInterface.h"
#include "Trajectory.h"
#include "TrajectoryManager.h"

State_Trajectory::State_Trajectory(CtrlComponents *ctrlComp, ArmFSMStateName stateEnum,
                                   std::string stateText)
    : FSMState(ctrlComp, stateEnum, std::move(stateText)),
      _manager(new TrajectoryManager(ctrlComp)),
      _toStartTraj(new JointSpaceTraj(ctrlComp)) {}

State_Trajectory::~State_Trajectory() {
    delete _manager;
    delete _toStartTraj;
    for (JointSpaceTraj *traj : _trajList) delete traj;
}

void State_Trajectory::enter() {
    _startReached = false;
    _finished = false;
    // A list that cannot be played (a saved posture missing, not finite or
    // out of the joints' range; an empty host list) has been reported by
    // the set-up, the manager or getStartQ: the arm holds where it is
    // commanded and control goes back to joint-space control.
    _refused = !_setTraj() || _manager->empty();
    _manager->restartTraj();
    _lowCmd->setControlGain();
    _lowCmd->setZeroDq();
    _lowCmd->setZeroTau();
    const Vec6 startQ = _manager->getStartQ();
    // The gripper holds its angle during the move to the start.
    const double gripperQ = _lowState->q.at(_lowState->q.size() - 1);
    _qCmd = _lowCmd->getQ();
    _qPast = _qCmd;
    if (_refused) {
        _qdCmd.setZero();
        _gripperQCmd = gripperQ;
        _gripperQdCmd = 0.0;
        return;
    }
    _toStartTraj->setJointTraj(_lowCmd->getQ(), startQ, 0.5);
    _toStartTraj->_startGripperQ = gripperQ;
    _toStartTraj->_endGripperQ = gripperQ;
}

void State_Trajectory::run() {
    if (_refused) {
        // No motion: the commanded posture and gripper angle, at rest.
        _qdCmd.setZero();
        _gripperQdCmd = 0.0;
    } else if (_startReached) {
        _finished = _manager->getJointCmd(_qCmd, _qdCmd, _gripperQCmd, _gripperQdCmd);
    } else {
        _startReached = _toStartTraj->getJointCmd(_qCmd, _qdCmd, _gripperQCmd, _gripperQdCmd);
    }
    _armCtrl();
    _gripperCmd();
    _gripperCtrl();
    _sendRecv();
}

void State_Trajectory::exit() {
    _manager->restartTraj();
    _manager->emptyTraj();
    for (JointSpaceTraj *traj : _trajList) delete traj;
    _trajList.clear();
}

bool State_Trajectory::_setTraj() {
    struct Leg {
        const char *start;
        const char *end;
        double gripperStart;
        double gripperEnd;
    };
    const double closed = -kPi / 3.0;
    const Leg legs[] = {
        {"001", "002", 0.0, closed},
        {"002", "001", closed, 0.0},
        {"001", "003", 0.0, closed},
        {"003", "001", closed, 0.0},
    };
    for (const Leg &leg : legs) {
        JointSpaceTraj *traj = new JointSpaceTraj(_ctrlComp);
        _trajList.push_back(traj);
        traj->setJointTraj(std::string(leg.start), std::string(leg.end), 0.5);
        traj->_startGripperQ = leg.gripperStart;
        traj->_endGripperQ = leg.gripperEnd;
        if (!_manager->addTrajectory(traj)) return false;
    }
    return _manager->setLoop(0.5);
}

ArmFSMStateName State_Trajectory::checkChange(int cmd) {
    if (_collisionTest()) {
        std::cout << "[STATE] Collision detected" << std::endl;
        return ArmFSMStateName::STATE_JOINT_SPACE;
    }
    if (_refused) return ArmFSMStateName::STATE_JOINT_SPACE;
    if (_finished) {
        std::cout << "Finished current trajectory" << std::endl;
        return ArmFSMStateName::STATE_JOINT_SPACE;
    }
    switch (cmd) {
        case ArmFSMStateName::STATE_PASSIVE:
        case ArmFSMStateName::STATE_JOINT_SPACE:
        case ArmFSMStateName::STATE_BACK_TO_START:
            return static_cast<ArmFSMStateName>(cmd);
        case ArmFSMStateName::REQUEST_NEXT:
            return ArmFSMStateName::STATE_BACK_TO_START;
        default:
            return _stateEnum;
    }
}
