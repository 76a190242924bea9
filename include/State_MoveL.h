#ifndef W6_STATE_MOVE_L_H
#define W6_STATE_MOVE_L_H

#include <memory>

#include <list>
#include <vector>

#include "FSMState.h"
#include "Trajectory.h"
#include "diagnostics.h"

class MoveRowSource;  // private to the states

// Reach test of the line and circle moves: the trajectory has ended and the
// commanded joints meet the commanded posture (inclusive bounds 0.01 on the
// rotation, 0.003 m on the position).
bool cartesianMoveReached(bool trajReached, double rNorm, double pNorm);

struct CartesianMoveSteps;

// State 5, "move line control": straight segments from the current pose to
// each target posture in turn. A Cartesian-space trajectory gives the
// commanded posture and its rate; the velocity problem turns that rate and
// the pose error into joint speeds, which are integrated. Until targets have
// passed the checks the state waits, holding the arm where it was commanded
// last, and requests are taken as usual.
class State_MoveL : public FSMState {
public:
    explicit State_MoveL(CtrlComponents *ctrlComp);
    ~State_MoveL() override;
    State_MoveL(const State_MoveL &) = delete;
    State_MoveL &operator=(const State_MoveL &) = delete;

    void enter() override;
    void run() override;
    void exit() override;
    ArmFSMStateName checkChange(int cmd) override;

    // Adds the pose feedback to _twist and solves for _qdCmd and _qCmd.
    void quadprogArea();

protected:
    friend struct CartesianMoveSteps;
    // One attempt of the entry when rows have come; false while waiting.
    bool _setUp();

    double _posSpeed = 0.1;  // m/s
    double _oriSpeed = 0.1;  // rad/s
    Vec6 _prevPosture = Vec6::Zero();
    Vec6 _cmdPosture = Vec6::Zero();
    Vec6 _twist = Vec6::Zero();
    HomoMat _endHomoMeasured = HomoMat::Identity();
    Vec6 _trackGain = Vec6::Zero();
    Vec6 _poseError = Vec6::Zero();
    std::list<std::vector<double>> _goalQueue;  // targets not yet started
    CartesionSpaceTraj *_cartesianTraj;         // owned
    bool _trajReached = false;
    bool _reached = false;
    bool _reachedBefore = false;
    bool _finished = false;
    std::unique_ptr<MoveRowSource> _rowSource;  // owned
    bool _waiting = false;                      // no targets accepted yet in this entry
    WarningLimiter _normLine;                   // the per-cycle " R.norm:" line
};

#endif  // W6_STATE_MOVE_L_H
