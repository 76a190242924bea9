/*
 * Plays trajectories prepared in a manager that is handed in, and answers REQUEST_NEXT with a
 * successor chosen at construction. Nothing is planned on entry; leaving restarts the manager, so
 * a later entry begins from the start.
 */
#include "State_Dance.h"

#include <iostream>
#include <utility>

#include "TrajectoryManager.h"

State_Dance::State_Dance(CtrlComponents *ctrlComp, TrajectoryManager *manager,
                         ArmFSMStateName stateEnum, ArmFSMStateName successor,
                         std::string stateText)
    : State_Trajectory(ctrlComp, stateEnum, std::move(stateText)) {
    // The base's own manager goes first, or it would leak.
    delete _manager;
    _manager = manager;  // the state's from now on, released with it
    _successorState = successor;
}

void State_Dance::exit() { _manager->restartTraj(); }

bool State_Dance::_setTraj() { return true; }

ArmFSMStateName State_Dance::checkChange(int cmd) {
    if (_collisionTest()) {
        std::cout << "[STATE] Collision detected" << std::endl;
        return ArmFSMStateName::STATE_JOINT_SPACE;
    }
    // A refused trajectory leaves before the command is looked at.
    if (_refused) return ArmFSMStateName::STATE_JOINT_SPACE;
    switch (cmd) {
        case ArmFSMStateName::STATE_PASSIVE:
        case ArmFSMStateName::STATE_JOINT_SPACE:
        case ArmFSMStateName::STATE_BACK_TO_START:
            return static_cast<ArmFSMStateName>(cmd);
        case ArmFSMStateName::REQUEST_NEXT:
            return _successorState;
        default:
            return _stateEnum;
    }
}
