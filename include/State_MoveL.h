#ifndef W6_STATE_MOVE_L_H
#define W6_STATE_MOVE_L_H

#include <list>
#include <vector>

#include "FSMState.h"
#include "MoveRowSource.h"
#include "Trajectory.h"

// Reach test of the line and circle moves: the trajectory has ended and the
// commanded joints meet the commanded posture (inclusive bounds 0.01 on the
// rotation, 0.003 m on the position).
bool cartesianMoveReached(bool trajReached, double rNorm, double pNorm);

// What the line and circle moves share: a Cartesian-space trajectory gives
// the commanded posture and its rate, the velocity problem turns that rate
// and the pose error into joint speeds, which are integrated. The derived
// states give the targets and what a reach means.
class CartesianMoveState : public FSMState {
public:
    CartesianMoveState(CtrlComponents *ctrlComp, ArmFSMStateName stateEnum, std::string stateText,
                       MoveRowRequest request);
    ~CartesianMoveState() override;
    CartesianMoveState(const CartesianMoveState &) = delete;
    CartesianMoveState &operator=(const CartesianMoveState &) = delete;

    void enter() override;
    void run() override;
    void exit() override;

    // Adds the pose feedback to _twist and solves for _qdCmd and _qCmd.
    void quadprogArea();

protected:
    // One attempt of the entry with the rows taken; false when refused.
    virtual bool _setUp(const std::vector<std::vector<double>> &rows) = 0;
    // This cycle's posture command and rate; true once the trajectory ended.
    virtual bool _trajectoryCommand() = 0;
    // What the reach test of this cycle means to the state.
    virtual void _onReachTest(bool holds) = 0;
    // The reachability check of a posture row from the measured joints.
    bool _reachable(const std::vector<double> &row);
    // The start posture of a segment: the pose of the joints commanded last.
    Vec6 _commandedPosture();
    void _printReached();

    double _posSpeed = 0.1;  // m/s
    double _oriSpeed = 0.1;  // rad/s
    Vec6 _prevPosture = Vec6::Zero();
    Vec6 _cmdPosture = Vec6::Zero();
    Vec6 _twist = Vec6::Zero();
    HomoMat _endHomoMeasured = HomoMat::Identity();
    Vec6 _trackGain = Vec6::Zero();
    Vec6 _poseError = Vec6::Zero();
    CartesionSpaceTraj *_cartesianTraj;  // owned
    bool _trajReached = false;
    bool _reached = false;
    bool _reachedBefore = false;
    bool _finished = false;
    MoveRowSource _rowSource;
};

// State 5, "move line control": straight segments from the current pose to
// each target posture in turn.
class State_MoveL : public CartesianMoveState {
public:
    explicit State_MoveL(CtrlComponents *ctrlComp);
    ArmFSMStateName checkChange(int cmd) override;

protected:
    bool _setUp(const std::vector<std::vector<double>> &rows) override;
    bool _trajectoryCommand() override;
    void _onReachTest(bool holds) override;

    std::list<std::vector<double>> _goalQueue;  // targets not yet started
};

#endif  // W6_STATE_MOVE_L_H
