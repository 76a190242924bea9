#ifndef W6_STATE_DANCE_H
#define W6_STATE_DANCE_H

#include <string>

#include "State_Trajectory.h"

// Plays a trajectory manager that the host has filled, looped or not; a
// played non-looped list holds its end until a request arrives. The state
// takes the manager over (the trajectories inside stay the host's) and
// keeps its list across visits. Request 26 leads to `successor`.
class State_Dance : public State_Trajectory {
public:
    State_Dance(CtrlComponents *ctrlComp, TrajectoryManager *manager, ArmFSMStateName stateEnum,
                ArmFSMStateName successor, std::string stateText);

    void exit() override;
    ArmFSMStateName checkChange(int cmd) override;

protected:
    bool _setTraj() override;
};

#endif  // W6_STATE_DANCE_H
