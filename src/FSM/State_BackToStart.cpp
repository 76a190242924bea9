/*
 * Plans one joint move to the pose named startFlat, starting from the commanded angles so that the
 * command does not jump, while the gripper goes from its measured position to 0.
 */
#include "State_BackToStart.h"

#include "Trajectory.h"
#include "TrajectoryManager.h"

State_BackToStart::State_BackToStart(CtrlComponents *ctrlComp)
    : State_Trajectory(ctrlComp, ArmFSMStateName::STATE_BACK_TO_START, "back to start") {}

bool State_BackToStart::_setTraj() {
    JointSpaceTraj *traj = new JointSpaceTraj(_ctrlComp);
    _trajList.push_back(traj);
    traj->setJointTraj(_lowCmd->getQ(), std::string("startFlat"), 0.3);
    traj->_startGripperQ = _lowState->q.at(_lowState->q.size() - 1);
    traj->_endGripperQ = 0.0;
    return _manager->addTrajectory(traj);
}
