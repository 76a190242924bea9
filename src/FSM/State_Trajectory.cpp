/*
 * Plays a fixed chain of joint-space legs between labelled poses, moving the gripper along with
 * the arm. Entry builds the legs and plans a lead-in from the joints commanded last to the
 * manager's start joints. Each cycle takes its command from the lead-in until that reports its
 * end, then from the manager. The finish flag set there makes checkChange() leave the state, and
 * exit() discards the legs because every entry builds them anew.
 */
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
    // Legs are left here only when the state is destroyed without exit(), which clears the list.
    for (JointSpaceTraj *traj : _trajList) delete traj;
}

void State_Trajectory::enter() {
    _setTraj();
    _startReached = false;
    _finished = false;
    _manager->restartTraj();
    _lowCmd->setControlGain();
    _lowCmd->setZeroDq();
    _lowCmd->setZeroTau();
    _toStartTraj->setJointTraj(_lowCmd->getQ(), _manager->getStartQ(), 0.5);
    // The gripper holds its angle during the move to the start.
    const double gripperQ = _lowState->q.at(_lowState->q.size() - 1);
    _toStartTraj->_startGripperQ = gripperQ;
    _toStartTraj->_endGripperQ = gripperQ;
    _qCmd = _lowCmd->getQ();
    _qPast = _qCmd;
}

void State_Trajectory::run() {
    if (_startReached) {
        _finished = _manager->getJointCmd(_qCmd, _qdCmd, _gripperQCmd, _gripperQdCmd);
    } else {
        // The cycle that ends the lead-in still sends the lead-in's command; the manager is first
        // asked in the next one.
        _startReached = _toStartTraj->getJointCmd(_qCmd, _qdCmd, _gripperQCmd, _gripperQdCmd);
    }
    _armCtrl();
    _gripperCmd();
    _gripperCtrl();
    _sendRecv();
}

void State_Trajectory::exit() {
    _manager->restartTraj();
    // The manager was handed these same pointers, so it is emptied before they are deleted.
    _manager->emptyTraj();
    for (JointSpaceTraj *traj : _trajList) delete traj;
    _trajList.clear();
}

void State_Trajectory::_setTraj() {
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
    // Each leg starts where the one before ended: 001, 002, 001, 003, 001, with the gripper at 0,
    // -1.047, 0, -1.047, 0.
    for (const Leg &leg : legs) {
        JointSpaceTraj *traj = new JointSpaceTraj(_ctrlComp);
        _trajList.push_back(traj);
        traj->setJointTraj(std::string(leg.start), std::string(leg.end), 0.5);
        traj->_startGripperQ = leg.gripperStart;
        traj->_endGripperQ = leg.gripperEnd;
        _manager->addTrajectory(traj);
    }
    _manager->setLoop(0.5);
}

ArmFSMStateName State_Trajectory::checkChange(int cmd) {
    // A collision or a finished run wins over cmd, which counts only when neither holds.
    if (_collisionTest()) {
        std::cout << "[STATE] Collision detected" << std::endl;
        return ArmFSMStateName::STATE_JOINT_SPACE;
    }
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
