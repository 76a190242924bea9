#ifndef W6_STATE_TRAJECTORY_H
#define W6_STATE_TRAJECTORY_H

#include <string>
#include <vector>

#include "FSMState.h"

class JointSpaceTraj;
class TrajectoryManager;

// Plays a list of joint-space trajectories through a trajectory manager,
// after a move from the commanded positions to the list's first position.
// Its own list, built anew on every entry, is a demonstration loop between
// the saved postures "001", "002" and "003" with the gripper opening and
// closing; it never ends by itself. The host gives its number and name.
// A list that cannot be played is reported at entry; the arm then holds
// its commanded posture and control goes back to joint-space control.
class State_Trajectory : public FSMState {
public:
    State_Trajectory(CtrlComponents *ctrlComp, ArmFSMStateName stateEnum, std::string stateText);
    ~State_Trajectory() override;
    State_Trajectory(const State_Trajectory &) = delete;
    State_Trajectory &operator=(const State_Trajectory &) = delete;

    void enter() override;
    void run() override;
    void exit() override;
    ArmFSMStateName checkChange(int cmd) override;

protected:
    // Fills the manager's list; called on every entry. False when a
    // trajectory of the list was refused.
    virtual bool _setTraj();

    TrajectoryManager *_manager;   // owned
    JointSpaceTraj *_toStartTraj;  // owned: the move to the list's first position
    bool _startReached = false;
    bool _finished = false;                   // the manager played its list to the end
    bool _refused = false;                    // this visit's list cannot be played
    std::vector<JointSpaceTraj *> _trajList;  // owned: this visit's trajectories
};

#endif  // W6_STATE_TRAJECTORY_H
