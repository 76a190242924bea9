#ifndef W6_TRAJECTORY_MANAGER_H
#define W6_TRAJECTORY_MANAGER_H

#include <vector>

#include "CtrlComponents.h"
#include "Trajectory.h"
#include "mathTypes.h"

class ArmDynKineModel;
class CSVTool;

// Plays a list of joint trajectories one after the other. Each trajectory must
// be set up correctly and start within 0.05 rad per joint of where the
// previous one ends; a trajectory that breaks the list is reported and
// refused (the list stays as it was), as is loop mode on an empty list, and
// the accessors of an empty list report it and give NaN. In loop mode the list
// starts again after its last trajectory, closed by a return trajectory of
// the manager's own when the ends do not meet.
class TrajectoryManager {
public:
    explicit TrajectoryManager(CtrlComponents *ctrlComp);
    explicit TrajectoryManager(ArmDynKineModel *armModel);
    TrajectoryManager(ArmDynKineModel *armModel, CSVTool *csvTool);
    ~TrajectoryManager();
    TrajectoryManager(const TrajectoryManager &) = delete;
    TrajectoryManager &operator=(const TrajectoryManager &) = delete;

    // False when the trajectory was refused.
    bool addTrajectory(Trajectory *traj);
    // False when the list is empty or the return trajectory was refused.
    bool setLoop(double speed);
    bool empty() const { return _trajVec.empty(); }
    void restartTraj();
    void emptyTraj();
    Vec6 getStartQ();
    Vec6 getEndQ();
    HomoMat getEndHomo();
    // True once the whole list has been played (never in loop mode).
    bool getJointCmd(Vec6 &q, Vec6 &qd);
    bool getJointCmd(Vec6 &q, Vec6 &qd, double &gripperQ, double &gripperQd);

private:
    bool _continuous(const Vec6 &endQ, const Vec6 &startQ) const;
    bool _advance(bool ended);

    CtrlComponents *_ctrlComp;           // not owned; null when built from a model
    JointSpaceTraj *_loopTraj;           // owned: the return trajectory of loop mode
    std::vector<Trajectory *> _trajVec;  // not owned (except _loopTraj once added)
    int _trajID;
    double _jointTolerance;  // rad
    bool _trajCorrect;
    bool _loop;
};

#endif  // W6_TRAJECTORY_MANAGER_H
