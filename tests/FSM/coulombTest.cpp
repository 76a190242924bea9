// The Coulomb direction memories are shared by every state and never reset,
// so this sequence needs a process of its own: it starts from a library that
// has just been loaded.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "buildSettings.h"
#include "stateRig.h"

namespace {

// The Coulomb part of the torque the pipeline sent for joint i.
double coulombPart(StateRig &rig, const ProbeState &p, int i) {
    const Vec6 ff = rig.gravityAndVelocityTorque(p._qCmd, p._qdCmd);
    const double viscous = p._qdCmd[i] * buildSettings::jointViscous[i];
    return rig.cmd.tau[static_cast<size_t>(i)] - ff[i] - viscous;
}

TEST(CoulombMemoryTest, DirectionIsRememberedAcrossCyclesAndStates) {
    StateRig rig;
    ProbeState first(&rig.comp);
    ProbeState second(&rig.comp);  // another state: the memory is shared
    const Vec6 q = vec6(0.1, 1.0, -1.0, 0.2, 0.3, 0.4);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Step {
        ProbeState *state;
        double qd;  // joint 2's commanded velocity
        double expectedDirection;
    };
    const Step steps[] = {
        {&first, 0.0, 0},  // never moved since loading: no Coulomb term
        {&second, 0.0, 0},      {&first, -0.2, -1},
        {&first, 0.0, -1},                          // zero velocity: the last direction stays
        {&second, 0.0, -1},                         // ... also in another state
        {&second, nan, -1},                         // not a number keeps it too
        {&second, 0.3, +1},     {&first, inf, +1},  // infinite is not finite: kept
        {&first, -inf, +1},     {&first, 0.0, +1},
        {&second, -1e-300, -1},
    };
    int n = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(n++);
        s.state->_qCmd = q;
        s.state->_qdCmd = Vec6::Zero();
        s.state->_qdCmd[1] = s.qd;
        s.state->_armCtrl();
        EXPECT_EQ(ProbeState::coulombDirection()[1], s.expectedDirection);
        if (std::isfinite(s.qd)) {
            EXPECT_NEAR(coulombPart(rig, *s.state, 1),
                        s.expectedDirection * buildSettings::jointCoulomb[1], 1e-12);
        }
        // The joints that were never commanded to move carry no Coulomb term.
        for (int i : {0, 2, 3, 4, 5}) {
            EXPECT_EQ(ProbeState::coulombDirection()[i], 0);
            // (a non-finite velocity leaves no finite torque to look at)
            if (std::isfinite(s.qd)) {
                EXPECT_NEAR(coulombPart(rig, *s.state, i), 0.0, 1e-12);
            }
        }
    }
    // The gripper's memory is separate and also starts at 0.
    EXPECT_EQ(ProbeState::gripperCoulombDirection(), 0);
    rig.state.userValue.gripperValue = 0;
    first._gripperCmd();
    first._gripperCtrl();
    EXPECT_EQ(rig.cmd.tau[6], 0.0);  // no error, no velocity, no direction yet
    rig.state.userValue.gripperValue = -1;
    first._gripperCmd();
    first._gripperCtrl();
    rig.state.userValue.gripperValue = 0;
    second._gripperCmd();
    second._gripperQCmd = 0;
    second._gripperCtrl();
    EXPECT_NEAR(rig.cmd.tau[6], -buildSettings::gripperCoulomb, 1e-12);
    EXPECT_EQ(ProbeState::coulombDirection()[1], -1);  // joint memory untouched
}

}  // namespace
