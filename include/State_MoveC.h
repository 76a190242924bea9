#ifndef W6_STATE_MOVE_C_H
#define W6_STATE_MOVE_C_H

#include "State_MoveL.h"

// Radius check of the circle move: at most 0.75 m and a normal number (finite,
// neither zero nor subnormal).
bool circleRadiusAccepted(double radius);

// State 6, "move circle control": the arc from the current pose through a
// middle posture to an end posture.
class State_MoveC : public CartesianMoveState {
public:
    explicit State_MoveC(CtrlComponents *ctrlComp);
    ArmFSMStateName checkChange(int cmd) override;

protected:
    bool _setUp(const std::vector<std::vector<double>> &rows) override;
    bool _trajectoryCommand() override;
    void _onReachTest(bool holds) override;

    Vec6 _midPosture = Vec6::Zero();
    Vec6 _endPosture = Vec6::Zero();
};

#endif  // W6_STATE_MOVE_C_H
