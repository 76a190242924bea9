// The common per-cycle pipeline of the arm states: torque from the command as
// the state left it, then the clamps (which change the command itself), the
// gripper's command and its torque law, the feedback helper and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "FiniteStateMachine.h"
#include "ScriptedPanel.h"
#include "State_JointSpace.h"
#include "State_Passive.h"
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
        f[i] =
            sign(qd[i]) * buildSettings::jointCoulomb[i] + qd[i] * buildSettings::jointViscous[i];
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
        {"inside the limits", vec6(0.1, 1.0, -1.0, 0.2, 0.3, 0.4),
         vec6(0.2, -0.3, 0.1, 0.05, 0.5, -0.5), false},
        {"above upper limits", vec6(0.1, 3.5, 0.5, 0.2, 0.3, 0.4),
         vec6(0.2, 0.3, 0.1, 0.05, 0.5, -0.5), true},
        {"below lower limits", vec6(-3.0, 1.0, -3.0, -2.0, -2.0, -3.0),
         vec6(-0.2, 0.3, -0.1, 0.05, -0.5, -0.5), true},
        {"above the speed limits", vec6(0.1, 1.0, -1.0, 0.2, 0.3, 0.4),
         vec6(4.0, -5.0, 0.1, 7.0, 0.5, -3.2), true},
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
        {1.0, 3.0, 0.5, 1.0},
        {-1.0, -3.0, -0.5, -1.0},
        {0.2, 0.4, 0.2, 0.4},
        {0.5, 1.0, 0.5, 1.0},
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
double gripperTau(double qCmd, double qdCmd, double qMeasured, double dqMeasured,
                  double direction) {
    const double f =
        direction * buildSettings::gripperCoulomb + buildSettings::gripperViscous * qdCmd;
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

// The last line of defence before the link: whatever a state computed, no
// entry that is not finite is ever sent.
TEST(CommandHoldTest, ANonFiniteEntryHoldsItsLastFiniteCommandWithZeroSpeed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    enum Field { Q, DQ, TAU, KP, KD };
    struct Case {
        const char *name;
        Field field;
        double value;
    };
    const Case cases[] = {{"q NaN", Q, nan},     {"q +inf", Q, inf},   {"dq -inf", DQ, -inf},
                          {"tau NaN", TAU, nan}, {"kp +inf", KP, inf}, {"kd NaN", KD, nan}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LowlevelCmd cmd;
        std::vector<double> *fields[] = {&cmd.q, &cmd.dq, &cmd.tau, &cmd.kp, &cmd.kd};
        // Entry k of field f: a value of its own, so that a mix-up shows.
        auto fill = [&](double base) {
            for (int f = Q; f <= KD; ++f) {
                fields[f]->resize(7);
                for (size_t k = 0; k < 7; ++k)
                    (*fields[f])[k] = base + 10.0 * f + 0.1 * static_cast<double>(k);
            }
        };
        CaptureStdout();
        fill(1.0);
        EXPECT_TRUE(cmd.holdNonFinite().none());  // all finite: sent as it is, and remembered
        fill(2.0);
        (*fields[c.field])[2] = c.value;  // joint 3
        (*fields[c.field])[6] = c.value;  // and the gripper
        const auto held = cmd.holdNonFinite();
        GetCapturedStdout();
        EXPECT_EQ(held.to_ulong(), (1ul << 2) | (1ul << 6));
        for (size_t k = 0; k < 7; ++k) {
            SCOPED_TRACE(k);
            const bool isHeld = k == 2 || k == 6;
            const double base = isHeld ? 1.0 : 2.0;  // held: the previous command
            EXPECT_EQ(cmd.q[k], base + 0.1 * static_cast<double>(k));
            EXPECT_EQ(cmd.dq[k], isHeld ? 0.0 : base + 10.0 + 0.1 * static_cast<double>(k));
            EXPECT_EQ(cmd.tau[k], base + 20.0 + 0.1 * static_cast<double>(k));
            EXPECT_EQ(cmd.kp[k], base + 30.0 + 0.1 * static_cast<double>(k));
            EXPECT_EQ(cmd.kd[k], base + 40.0 + 0.1 * static_cast<double>(k));
        }
    }
}

TEST(CommandHoldTest, AnEntryNeverSentFiniteIsSentLimpAndTheWarningComesOncePerStretch) {
    LowlevelCmd cmd;
    for (auto *v : {&cmd.q, &cmd.dq, &cmd.tau, &cmd.kp, &cmd.kd}) v->assign(7, 5.0);
    cmd.q[0] = std::nan("");
    CaptureStdout();
    for (int cycle = 0; cycle < 50; ++cycle) {
        cmd.q[0] = std::nan("");
        EXPECT_EQ(cmd.holdNonFinite().to_ulong(), 1ul);
        EXPECT_EQ(cmd.q[0], 0.0);
        EXPECT_EQ(cmd.dq[0], 0.0);
        EXPECT_EQ(cmd.tau[0], 0.0);
        EXPECT_EQ(cmd.kp[0], 0.0);
        EXPECT_EQ(cmd.kd[0], 0.0);
    }
    cmd.q[0] = 0.5;
    EXPECT_TRUE(cmd.holdNonFinite().none());
    cmd.tau[4] = std::nan("");
    EXPECT_EQ(cmd.holdNonFinite().to_ulong(), 1ul << 4);
    const std::string out = GetCapturedStdout();
    const std::string warning =
        "[WARNING] LowlevelCmd: a command entry is not finite, its joint holds the last finite "
        "command";
    // Two stretches: two warnings in full, and the count of the first.
    EXPECT_EQ(out,
              warning + "\n" + warning + " (49 more since the last report)\n" + warning + "\n");
}

// One board reply with NaN positions, speeds and torques while passive, and
// another in joint-space control: what the passive state copies and what the
// joint-space state computes from it never reaches the arm as a NaN, and both
// states go on normally once good replies are back.
TEST(NonFiniteReplyTest, NoNonFiniteEntryIsEverSentAndTheStatesRecover) {
    StateRig rig;
    const std::set<size_t> badReplies = {3, 4, 7, 15};  // exchanges whose reply is all NaN
    auto measuredAt = [](size_t exchange) {
        std::vector<double> q(7);
        for (size_t i = 0; i < 7; ++i)
            q[i] = 0.05 * static_cast<double>(i) + 0.001 * static_cast<double>(exchange);
        q[1] += 1.0;  // joint 2 lives in [0, pi]
        q[2] -= 1.0;  // joint 3 in [-2.9, 0]
        q[6] = -0.2;  // the gripper
        return q;
    };
    rig.state.q = measuredAt(0);
    rig.io.setScript([&](size_t exchange, const LowlevelCmd &, RecordingIO::Measured &m) {
        const double nan = std::nan("");
        const bool bad = badReplies.count(exchange) != 0;
        m.q = bad ? std::vector<double>(7, nan) : measuredAt(exchange);
        m.dq.assign(7, bad ? nan : 0.0);
        m.tau.assign(7, bad ? nan : 0.0);
    });
    State_Passive passive(&rig.comp);
    State_JointSpace jointSpace(&rig.comp);

    rig.io.setUserValues({1, 0, 0, 0, 0, 0, 0});  // joint 1 jogs up in joint space
    CaptureStdout();
    passive.enter();
    for (int c = 0; c < 8; ++c) passive.run();  // the last one reads the NaN reply of exchange 7
    passive.exit();
    jointSpace.enter();
    for (int c = 0; c < 20; ++c) jointSpace.run();
    const std::string out = GetCapturedStdout();

    const auto sent = rig.io.sent();
    ASSERT_EQ(sent.size(), 28u);
    for (size_t k = 0; k < sent.size(); ++k) {
        for (const auto *v : {&sent[k].q, &sent[k].dq, &sent[k].tau, &sent[k].kp, &sent[k].kd}) {
            for (size_t i = 0; i < v->size(); ++i) {
                ASSERT_TRUE(std::isfinite((*v)[i])) << "exchange " << k << ", entry " << i;
            }
        }
    }
    // Passive: cycles 4, 5 and 8 read a NaN reply and hold the positions of
    // the cycle before; the others follow the arm.
    for (size_t k : {4u, 5u}) {
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(sent[k].q[i], measuredAt(2)[i]) << k;
    }
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sent[6].q[i], measuredAt(5)[i]);
        EXPECT_EQ(sent[7].q[i], measuredAt(6)[i]);
        EXPECT_EQ(sent[7].kp[i], 0.0);
        EXPECT_EQ(sent[7].kd[i], buildSettings::passiveKd);
    }
    // Joint space starts from the held positions of passive's last cycle and
    // jogs joint 1 on through the NaN reply of exchange 15.
    const double step = 0.3 * rig.comp.controlPeriod;
    for (size_t k = 8; k < sent.size(); ++k) {
        SCOPED_TRACE(k);
        const double cycles = static_cast<double>(k - 7);
        EXPECT_NEAR(sent[k].q[0], measuredAt(6)[0] + cycles * step, 1e-12);
        EXPECT_NEAR(sent[k].dq[0], 0.3, 1e-12);
        for (size_t i = 1; i < 6; ++i) EXPECT_EQ(sent[k].q[i], measuredAt(6)[i]);
        EXPECT_EQ(sent[k].kp[0], buildSettings::jointKp[0]);
    }
    // The gripper read NaN at the entry of joint space: it held its last
    // finite command, and its own law took over with the next good reply.
    EXPECT_EQ(sent[8].kp[6], 0.0);
    EXPECT_EQ(sent[8].kd[6], 0.0);
    EXPECT_NEAR(sent.back().q[6], 0.0, 1e-12);  // held, then no gripper value
    const double law = 25.0 * (0.0 - measuredAt(0)[6]) +
                       ProbeState::gripperCoulombDirection() * buildSettings::gripperCoulomb;
    EXPECT_NEAR(sent.back().tau[6], std::clamp(law, -8.0, 8.0), 1e-12);
    const std::string warning = "[WARNING] LowlevelCmd: a command entry is not finite";
    size_t warnings = 0;
    for (size_t pos = out.find(warning); pos != std::string::npos; pos = out.find(warning, pos + 1))
        ++warnings;
    EXPECT_GE(warnings, 3u) << out;  // one per stretch, at least three stretches
}

// A board that keeps its last command must be left with a limp arm: when the
// state machine stops in joint-space control, its last exchange carries the
// passive state's command.
TEST(MachineStopTest, TheLastCommandSentIsThePassiveOne) {
    StateRig rig;
    const std::vector<double> measured = {0.1, 1.2, -0.8, 0.3, -0.2, 0.4, -0.3};
    rig.io.setMeasuredQ(measured);
    rig.state.q = measured;
    rig.io.setUserValues({-1, 0, 0, 0, 0, 0, 0});  // joint 1 jogs down at -0.3 rad/s
    State_JointSpace jointSpace(&rig.comp);
    State_Passive passive(&rig.comp);
    ScriptedPanel panel({}, EmptyAction(ArmFSMStateName::STATE_NONE), 1, rig.comp.controlPeriod);

    CaptureStdout();
    size_t beforeStop = 0;
    {
        FiniteStateMachine fsm({&jointSpace, &passive}, &panel, 0, rig.comp.controlPeriod);
        ASSERT_TRUE(rig.io.waitForExchanges(10));
        fsm.stop();
        beforeStop = rig.io.sent().size();
    }
    GetCapturedStdout();

    const auto sent = rig.io.sent();
    ASSERT_EQ(sent.size(), beforeStop);  // nothing after the stop
    ASSERT_GE(sent.size(), 11u);
    // Joint-space control before the stop: full gains and the jog's speed.
    const auto &jog = sent[sent.size() - 2];
    EXPECT_EQ(jog.kp[0], buildSettings::jointKp[0]);
    EXPECT_NEAR(jog.dq[0], -0.3, 1e-12);
    // The last one: limp joints that follow the arm.
    const auto &last = sent.back();
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(last.q[i], measured[i]);
        EXPECT_EQ(last.dq[i], 0.0);
        EXPECT_EQ(last.tau[i], 0.0);
        EXPECT_EQ(last.kp[i], 0.0);
        EXPECT_EQ(last.kd[i], buildSettings::passiveKd);
    }
}

}  // namespace
