#ifndef W6_STATE_CARTESIAN_H
#define W6_STATE_CARTESIAN_H

#include "FSMState.h"
#include "diagnostics.h"
#include "mathTypes.h"

// Tolerances of the check that the joints found reach the commanded pose:
// strict, rotation 0.01 near the base axis and 0.02 away from it, position 0.05.
bool cartesianJogAccepted(double rNorm, double pNorm, bool nearAxis);

// State 3, "cartesian space control": the first three user values move the
// commanded flange position along base x, y, z, the last three turn its
// orientation about base x, y, z. Each cycle the commanded pose goes through
// the inverse kinematics and the velocity problem; joints that miss it roll
// the command back to the last accepted one. Near the base axis the velocity
// problem works alone, with joint 1 slowed.
class State_Cartesian : public FSMState {
public:
    explicit State_Cartesian(CtrlComponents *ctrlComp);
    void enter() override;
    void run() override;
    void exit() override;
    ArmFSMStateName checkChange(int cmd) override;

    // The twist of this cycle and the velocity problem; sets _qdCmd and _qCmd.
    void quadprogArea();

protected:
    void _rollBack();

    double _posStep;  // m per cycle per unit of user value
    double _oriStep;  // rad per cycle per unit of user value
    Vec3 _oriVel = Vec3::Zero();
    Vec3 _posVel = Vec3::Zero();
    Vec6 _twist = Vec6::Zero();
    HomoMat _endHomoCmd = HomoMat::Identity();
    HomoMat _endHomoAccepted = HomoMat::Identity();
    HomoMat _endHomoMeasured = HomoMat::Identity();
    Vec6 _endVecCmd = Vec6::Zero();
    Vec6 _endVecMeasured = Vec6::Zero();
    Vec6 _poseGain = Vec6::Zero();

    // A jog held into an unreachable region fails in every cycle.
    WarningLimiter _ikWarning;
    WarningLimiter _qpWarning;
    // The per-cycle " R.norm:" line, so that a slow output cannot hold up the cycle.
    WarningLimiter _normLine;
};

#endif  // W6_STATE_CARTESIAN_H
