#ifndef W6_TESTS_STATE_RIG_H
#define W6_TESTS_STATE_RIG_H

// What a host builds for the arm states, sized as a host sizes it, with the
// recording link in place of a real one.

#include <memory>
#include <vector>

#include "ArmDynKineModel.h"
#include "ControllerRecords.h"
#include "FSMState.h"
#include "recordingIO.h"

struct StateRig : ControllerRecords {
    explicit StateRig(CmdPanel *panel = nullptr, double period = 0.002)
        : ControllerRecords(&io, &model, period),
          model(Vec3(0.1, 0, 0), 0.0, Vec3::Zero(), Mat3::Zero()),
          io(panel) {}

    // The feed-forward torque of the pipeline without friction.
    Vec6 gravityAndVelocityTorque(const Vec6 &q, const Vec6 &qd) {
        return model.invDynamics(q, qd, Vec6::Zero(), Vec6::Zero());
    }

    W6DynKineModel model;
    RecordingIO io;
};

// An arm state that only exposes the common pipeline, for tests of it.
class ProbeState : public FSMState {
public:
    explicit ProbeState(CtrlComponents *c) : FSMState(c, ArmFSMStateName::STATE_NONE, "probe") {}
    void enter() override {}
    void run() override {}
    void exit() override {}

    using FSMState::_armCtrl;
    using FSMState::_collisionTest;
    using FSMState::_coulombCoef;
    using FSMState::_gripperCmd;
    using FSMState::_gripperCoulomb;
    using FSMState::_gripperCtrl;
    using FSMState::_gripperQCmd;
    using FSMState::_gripperQdCmd;
    using FSMState::_gripperStep;
    using FSMState::_gripperTauCmd;
    using FSMState::_gripperViscous;
    using FSMState::_jointQMax;
    using FSMState::_jointQMin;
    using FSMState::_jointSpeedMax;
    using FSMState::_kpFeedback;
    using FSMState::_qCmd;
    using FSMState::_qdCmd;
    using FSMState::_qdFeedBack;
    using FSMState::_tauCmd;
    using FSMState::_userValue;
    using FSMState::_viscousCoef;

    static Vec6 coulombDirection() { return _coulombDirection; }
    static double gripperCoulombDirection() { return _gripperCoulombDirection; }
};

inline Vec6 vec6(double a, double b, double c, double d, double e, double f) {
    Vec6 v;
    v << a, b, c, d, e, f;
    return v;
}

inline Vec6 firstSix(const std::vector<double> &v) {
    Vec6 out;
    for (int i = 0; i < 6; ++i) out[i] = v.at(static_cast<size_t>(i));
    return out;
}

#endif  // W6_TESTS_STATE_RIG_H
