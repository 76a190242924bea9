// The common per-cycle pipeline of the arm states: torque from the command as
// the state left it, then the clamps (which change the command itself), the
// gripper's command and its torque law, the feedback helper and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "buildSettings.h"
#include "stateRig.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr double kGripperMin = -1.0471975511965976;

double sign(double v) { return v > 0 ? 1.0 : -1.0; }

// Friction of the build for commanded velocities that are all non-zero.
Vec6 frictionFor(const Vec6 &qd) {
    Vec6 f;
    for (int i = 0; i < 6; ++i) {
        f[i] = sign(qd[i]) * buildSettings::jointCoulomb[i] + qd[i] * buildSettings::jointViscous[i];
    }
    return f;
}

class ArmPipelineTest : public testing::Test {
protected:
    void SetUp() override {
        // The gripper entries carry markers that the joint steps must not touch.
        rig.cmd.q[6] = 71;
        rig.cmd.dq[6] = 72;
        rig.cmd.tau[6] = 73;
    }

    Vec6 clampedQ(const Vec6 &q) const {
        Vec6 out;
        for (int i = 0; i < 6; ++i) {
            const size_t k = static_cast<size_t>(i);
            out[i] = std::clamp(q[i], rig.model._jointQMin[k], rig.model._jointQMax[k]);
        }
        return out;
    }
    Vec6 clampedQd(const Vec6 &qd) const {
        Vec6 out;
        for (int i = 0; i < 6; ++i) {
            const double v = rig.model._jointSpeedMax[static_cast<size_t>(i)];
            out[i] = std::clamp(qd[i], -v, v);
        }
        return out;
    }

    StateRig rig;
};

TEST_F(ArmPipelineTest, TorqueComesFromTheUnclampedCommandThenTheClampsApply) {
    struct Case {
        const char *name;
        Vec6 q;
        Vec6 qd;
        bool clamps;
    };
    const Case cases[] = {
        {"inside the limits", vec6(0.1, 1.0, -1.0, 0.2, 0.3, 0.4), vec6(0.2, -0.3, 0.1, 0.05, 0.5, -0.5), false},
        {"above upper limits", vec6(0.1, 3.5, 0.5, 0.2, 0.3, 0.4), vec6(0.2, 0.3, 0.1, 0.05, 0.5, -0.5), true},
        {"below lower limits", vec6(-3.0, 1.0, -3.0, -2.0, -2.0, -3.0), vec6(-0.2, 0.3, -0.1, 0.05, -0.5, -0.5), true},
        {"above the speed limits", vec6(0.1, 1.0, -1.0, 0.2, 0.3, 0.4), vec6(4.0, -5.0, 0.1, 7.0, 0.5, -3.2), true},
        {"both", vec6(2.7, -0.2, 0.1, 1.6, 1.56, 2.8), vec6(-4.0, 5.0, 0.1, 7.0, -3.5, 3.2), true},
    };
    ProbeState probe(&rig.comp);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        probe._qCmd = c.q;
        probe._qdCmd = c.qd;
        CaptureStdout();
        probe._armCtrl();
        EXPECT_EQ(GetCapturedStdout(), "");  // the clamps are silent

        const Vec6 expectedTau = rig.gravityAndVelocityTorque(c.q, c.qd) + frictionFor(c.qd);
        EXPECT_LT((firstSix(rig.cmd.tau) - expectedTau).norm(), 1e-12);
        EXPECT_EQ(probe._tauCmd, firstSix(rig.cmd.tau));

        const Vec6 q = clampedQ(c.q);
        const Vec6 qd = clampedQd(c.qd);
        EXPECT_EQ(firstSix(rig.cmd.q), q);
        EXPECT_EQ(firstSix(rig.cmd.dq), qd);
        // The clamped command is what the state goes on from next cycle.
        EXPECT_EQ(probe._qCmd, q);
        EXPECT_EQ(probe._qdCmd, qd);
        if (c.clamps) {
            // The torque of the clamped command is measurably different.
            const Vec6 tauOfClamped = rig.gravityAndVelocityTorque(q, qd) + frictionFor(qd);
            EXPECT_GT((tauOfClamped - expectedTau).norm(), 1e-6);
        }
        EXPECT_EQ(rig.cmd.q[6], 71);
        EXPECT_EQ(rig.cmd.dq[6], 72);
        EXPECT_EQ(rig.cmd.tau[6], 73);
    }
}

TEST_F(ArmPipelineTest, ClampsUseTheLimitCopiesOfConstructionInEitherOrder) {
    // Joint 1 with its limits given the wrong way round and a negative speed limit.
    rig.model._jointQMax[0] = -0.5;
    rig.model._jointQMin[0] = 0.5;
    rig.model._jointSpeedMax[0] = -1.0;
    ProbeState probe(&rig.comp);
    // Later changes of the model's limits do not reach the state.
    rig.model._jointQMax[0] = 100;
    rig.model._jointQMin[0] = -100;
    rig.model._jointSpeedMax[0] = 100;

    struct Case {
        double q, qd, expectedQ, expectedQd;
    };
    const Case cases[] = {
        {1.0, 3.0, 0.5, 1.0}, {-1.0, -3.0, -0.5, -1.0}, {0.2, 0.4, 0.2, 0.4}, {0.5, 1.0, 0.5, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.q);
        probe._qCmd = vec6(c.q, 1, -1, 0, 0, 0);
        probe._qdCmd = vec6(c.qd, 0.1, 0.1, 0.1, 0.1, 0.1);
        probe._armCtrl();
        EXPECT_EQ(rig.cmd.q[0], c.expectedQ);
        EXPECT_EQ(rig.cmd.dq[0], c.expectedQd);
    }
}

TEST_F(ArmPipelineTest, BadJointCountsAndShortVectorsThrowOutOfRange) {
    {
        ProbeState probe(&rig.comp);
        rig.comp.dof = 7;
        EXPECT_THROW(probe._armCtrl(), std::out_of_range);
        rig.comp.dof = 6;
        EXPECT_NO_THROW(probe._armCtrl());
    }
    {
        // A limit vector shorter than dof.
        rig.model._jointQMax.resize(3);
        ProbeState probe(&rig.comp);
        rig.comp.dof = 3;
        EXPECT_NO_THROW(probe._armCtrl());
        rig.comp.dof = 6;
        EXPECT_THROW(probe._armCtrl(), std::out_of_range);
    }
    {
        ProbeState probe(&rig.comp);
        rig.state.dq.assign(3, 0.0);  // no entry at the gripper's index of q
        EXPECT_THROW(probe._gripperCtrl(), std::out_of_range);
        rig.state.q.clear();
        EXPECT_THROW(probe._gripperCtrl(), std::out_of_range);
    }
}

// The gripper's torque law, independent of the state's own code.
double gripperTau(double qCmd, double qdCmd, double qMeasured, double dqMeasured, double direction) {
    const double f = direction * buildSettings::gripperCoulomb + buildSettings::gripperViscous * qdCmd;
    return std::clamp(25 * (qCmd - qMeasured) + 1.5 * (qdCmd - dqMeasured) + f, -8.0, 8.0);
}

TEST_F(ArmPipelineTest, GripperValueHeldAtMinusOneDrivesToTheLowerBoundAndStays) {
    ProbeState probe(&rig.comp);
    rig.state.q[6] = -0.3;
    rig.state.dq[6] = 0.1;
    rig.state.userValue.gripperValue = -1;
    rig.state.userValue.axisValues = vec6(1, 2, 3, 4, 5, 6);
    double expectedQ = 0;
    for (int cycle = 0; cycle < 2000; ++cycle) {  // 1309 cycles reach the bound
        rig.cmd.kp[6] = 99;
        rig.cmd.kd[6] = 98;
        probe._gripperCmd();
        probe._gripperCtrl();
        expectedQ = std::max(kGripperMin, expectedQ - 0.4 * 0.002);
        ASSERT_NEAR(rig.cmd.q[6], expectedQ, 1e-12) << "cycle " << cycle;
        ASSERT_NEAR(rig.cmd.dq[6], -0.4, 1e-12);
        ASSERT_NEAR(rig.cmd.tau[6], gripperTau(expectedQ, -0.4, -0.3, 0.1, -1), 1e-9);
        ASSERT_EQ(rig.cmd.kp[6], 0);
        ASSERT_EQ(rig.cmd.kd[6], 0);
    }
    EXPECT_EQ(probe._gripperQCmd, kGripperMin);
    EXPECT_EQ(ProbeState::gripperCoulombDirection(), -1);
    // _gripperCmd took all seven user values.
    EXPECT_EQ(probe._userValue.axisValues, vec6(1, 2, 3, 4, 5, 6));
    // The joints' entries are the gripper law's business no more than before.
    EXPECT_EQ(firstSix(rig.cmd.q), Vec6::Zero());
}

TEST_F(ArmPipelineTest, GripperStepScalesWithThePeriodAndTheVelocityDoesNot) {
    for (double period : {0.002, 0.01}) {
        SCOPED_TRACE(period);
        StateRig r(nullptr, period);
        ProbeState probe(&r.comp);
        EXPECT_DOUBLE_EQ(probe._gripperStep, 0.4 * period);
        probe._gripperQCmd = -0.5;
        r.state.userValue.gripperValue = 0.5;
        probe._gripperCmd();
        EXPECT_DOUBLE_EQ(probe._gripperQCmd, -0.5 + 0.5 * 0.4 * period);
        EXPECT_DOUBLE_EQ(probe._gripperQdCmd, 0.2);
    }
}

TEST_F(ArmPipelineTest, GripperTorqueAndPositionClamps) {
    struct Case {
        const char *name;
        double priorValue;  // one cycle that sets the remembered direction
        double qCmd;        // then a cycle with gripper value 0 from this command
        double qMeasured;
        double dqMeasured;
        double expectedQ;
        double expectedTau;
    };
    const double cp = buildSettings::gripperCoulomb;
    const Case cases[] = {
        {"error of 1 rad is clamped to 8", -1, 0.0, -1.0, 0.0, 0.0, 8.0},
        {"error of -pi/3 is clamped to -8", 1, kGripperMin, 0.0, 0.0, kGripperMin, -8.0},
        {"small error, last direction +1", 1, -0.5, -0.45, 0.0, -0.5, 25 * -0.05 + cp},
        {"small error, last direction -1", -1, -0.5, -0.45, 0.2, -0.5, 25 * -0.05 - 1.5 * 0.2 - cp},
        {"command above 0 is held at 0", 1, 0.5, 0.0, 0.0, 0.0, cp},
        {"command below -pi/3 is held there", -1, -2.0, kGripperMin, 0.0, kGripperMin, -cp},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProbeState probe(&rig.comp);
        rig.state.userValue.gripperValue = c.priorValue;
        probe._gripperCmd();
        probe._gripperCtrl();
        EXPECT_EQ(ProbeState::gripperCoulombDirection(), c.priorValue);

        rig.state.userValue.gripperValue = 0;
        probe._gripperCmd();
        probe._gripperQCmd = c.qCmd;
        rig.state.q[6] = c.qMeasured;
        rig.state.dq[6] = c.dqMeasured;
        probe._gripperCtrl();
        EXPECT_EQ(rig.cmd.q[6], c.expectedQ);
        EXPECT_EQ(rig.cmd.dq[6], 0.0);
        EXPECT_NEAR(rig.cmd.tau[6], c.expectedTau, 1e-12);
        EXPECT_EQ(probe._gripperTauCmd, rig.cmd.tau[6]);
        // A zero velocity keeps the remembered direction.
        EXPECT_EQ(ProbeState::gripperCoulombDirection(), c.priorValue);
    }
}

TEST_F(ArmPipelineTest, GripperLawReadsTheLastEntryOfAnyMeasuredLength) {
    ProbeState probe(&rig.comp);
    rig.state.q.assign(3, 0.0);
    rig.state.dq.assign(3, 0.0);
    rig.state.q[2] = -1.0;  // the "gripper" of a three-entry record
    probe._gripperQCmd = 0;
    probe._gripperCtrl();
    EXPECT_EQ(rig.cmd.tau[6], 8.0);
}

TEST_F(ArmPipelineTest, VelocityFeedbackUsesTheWrappedPositionError) {
    struct Case {
        Vec6 qCmd;
        Vec6 qMeasured;
    };
    const double twoPi = 2 * M_PI;
    const Case cases[] = {
        {vec6(0.1, 0.2, -0.3, 0.4, 0.5, 0.6), vec6(0.05, 0.25, -0.3, 0.3, 0.5, 0.7)},
        {vec6(twoPi + 0.1, -twoPi - 0.2, 0, 0, 0, 0), vec6(0.05, -0.1, 0, 0, 0, 0)},
        // fmod keeps the dividend's sign: no wrap across zero.
        {vec6(-0.1, 0, 0, 0, 0, 0), vec6(twoPi - 0.1, 0, 0, 0, 0, 0)},
    };
    const Vec6 gains = vec6(30, 50, 50, 20, 20, 20);
    for (const Case &c : cases) {
        ProbeState probe(&rig.comp);
        for (int i = 0; i < 6; ++i) rig.state.q[static_cast<size_t>(i)] = c.qMeasured[i];
        probe._qCmd = c.qCmd;
        probe._qdCmd = vec6(1, 1, 1, 1, 1, 1);
        probe._qdFeedBack();
        for (int i = 0; i < 6; ++i) {
            const double e = std::fmod(c.qCmd[i], twoPi) - std::fmod(c.qMeasured[i], twoPi);
            EXPECT_NEAR(probe._qdCmd[i], 1 + gains[i] * e, 1e-12) << "joint " << i + 1;
        }
    }
    ProbeState probe(&rig.comp);
    EXPECT_NEAR(probe._qdCmd[0], 0, 0);  // the probe's command starts at zero
    probe._qCmd = vec6(-0.1, 0, 0, 0, 0, 0);
    rig.state.q[0] = twoPi - 0.1;
    probe._qdFeedBack();
    EXPECT_NEAR(probe._qdCmd[0], -30 * twoPi, 1e-9);
}

TEST_F(ArmPipelineTest, NoCollisionAndTheBaseAnswersNone) {
    ProbeState probe(&rig.comp);
    EXPECT_FALSE(probe._collisionTest());
    for (int cmd : {-1, 0, 1, 2, 12, 26}) {
        EXPECT_EQ(probe.FSMState::checkChange(cmd), ArmFSMStateName::STATE_NONE);
    }
    EXPECT_EQ(probe._kpFeedback, Mat6(vec6(30, 50, 50, 20, 20, 20).asDiagonal()));
}

}  // namespace
