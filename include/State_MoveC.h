#ifndef W6_STATE_MOVE_C_H
#define W6_STATE_MOVE_C_H

#include <memory>

#include "State_MoveL.h"

class MoveRowSource;  // private to the states

// Radius check of the circle move: at most 0.75 m and a normal number (finite,
// neither zero nor subnormal).
bool circleRadiusAccepted(double radius);

// State 6, "move circle control": the arc from the current pose through a
// middle posture to an end posture, followed as the line move follows its
// segments, and waiting for its targets as the line move does.
class State_MoveC : public FSMState {
public:
    explicit State_MoveC(CtrlComponents *ctrlComp);
    ~State_MoveC() override;
    State_MoveC(const State_MoveC &) = delete;
    State_MoveC &operator=(const State_MoveC &) = delete;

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
    Vec6 _midPosture = Vec6::Zero();
    Vec6 _endPosture = Vec6::Zero();
    Vec6 _twist = Vec6::Zero();
    HomoMat _endHomoMeasured = HomoMat::Identity();
    Vec6 _trackGain = Vec6::Zero();
    Vec6 _poseError = Vec6::Zero();
    CartesionSpaceTraj *_cartesianTraj;  // owned
    bool _finished = false;
    bool _trajReached = false;
    bool _reached = false;
    bool _reachedBefore = false;
    std::unique_ptr<MoveRowSource> _rowSource;  // owned
    bool _waiting = false;                      // no targets accepted yet in this entry
    WarningLimiter _normLine;                   // the per-cycle " R.norm:" line
};

#endif  // W6_STATE_MOVE_C_H
