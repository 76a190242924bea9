// Passive, joint-space and calibration states driven cycle by cycle against
// the recording link: what reached the arm, and the transitions they answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "State_Calibration.h"
#include "State_JointSpace.h"
#include "State_Passive.h"
#include "buildSettings.h"
#include "stateRig.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(ArmStateTransitionTest, AnswersFollowTheTable) {
    StateRig rig;
    State_Passive passive(&rig.comp);
    State_JointSpace jointSpace(&rig.comp);
    State_Calibration calibration(&rig.comp);
    // One state's expected answers: `own` is its number and the answer to a request it ignores,
    // `passesOn` holds the requests returned unchanged, and `always` counts only when
    // alwaysOwnAnswer is set.
    struct Row {
        FSMState *state;
        int own;
        std::set<int> passesOn;
        int next;  // what request 26 gives (own number: nothing)
        bool alwaysOwnAnswer;
        int always;
    };
    const Row rows[] = {
        {&passive, 1, {2, 3, 12, 23}, 1, false, 0},
        {&jointSpace, 2, {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 23}, 13, false, 0},
        {&calibration, 12, {}, 12, true, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.own);
        EXPECT_EQ(r.state->stateEnum(), r.own);
        // The range runs past both ends of the request numbers in the rows, so unknown and
        // negative requests are covered too. Later ifs override earlier ones: joint space gives 5
        // for request 5, 13 for 26 and 2 for 0, while calibration gives 1 whatever is asked.
        for (int cmd = -3; cmd <= 30; ++cmd) {
            int expected = r.own;
            if (r.passesOn.count(cmd)) expected = cmd;
            if (cmd == 26) expected = r.next;
            if (r.alwaysOwnAnswer) expected = r.always;
            EXPECT_EQ(r.state->checkChange(cmd), expected) << "request " << cmd;
        }
    }
    EXPECT_EQ(passive.stateText(), "passive");
    EXPECT_EQ(jointSpace.stateText(), "joint space control");
    EXPECT_EQ(calibration.stateText(), "arm calibration");
}

// A measured arm that drifts a little every exchange, so "the positions of
// the previous exchange" and "of this exchange" differ.
std::vector<double> measuredAt(size_t exchange) {
    // Exchange 0 gives joint 1 = 0.01, joint 2 = 1.02, joint 3 = -0.97 and gripper -0.2. Each
    // later exchange adds 0.001 to the joints and takes 0.001 from the gripper, so a value that is
    // one exchange stale shows up in an exact comparison.
    std::vector<double> q(7);
    for (size_t i = 0; i < 7; ++i) {
        q[i] = 0.01 * static_cast<double>(i + 1) + 0.001 * static_cast<double>(exchange);
    }
    q[1] += 1.0;                                          // joint 2 lives in [0, pi]
    q[2] -= 1.0;                                          // joint 3 in [-2.9, 0]
    q[6] = -0.2 - 0.001 * static_cast<double>(exchange);  // the gripper
    return q;
}

class ArmStatesTest : public testing::Test {
protected:
    // The record starts at measuredAt(0) and exchange k replaces it with measuredAt(k + 1). A
    // cycle that reads before it exchanges therefore works on measuredAt(k), which the expected
    // values below rely on.
    void SetUp() override {
        rig.state.q = measuredAt(0);
        rig.io.setScript([](size_t exchange, const LowlevelCmd &, RecordingIO::Measured &m) {
            m.q = measuredAt(exchange + 1);
        });
    }
    // Written to both the link and the state record, so the very next run() already sees the
    // values instead of waiting for an exchange to bring them.
    void setUserValues(const std::vector<double> &v) {
        rig.io.setUserValues(v);
        rig.state.userValue.setData(v);
    }
    StateRig rig;
};

TEST_F(ArmStatesTest, PassiveFollowsTheArmWithDampingOnlyAndLeavesTheGripperAlone) {
    State_Passive passive(&rig.comp);
    // Nonzero values go in for all seven motors first. The arm's zeros and its damping of 3 must
    // then come from passive itself, and the gripper's entries must come through untouched.
    rig.cmd.kp.assign(7, 50);
    rig.cmd.kd.assign(7, 60);
    rig.cmd.tau.assign(7, 1.5);
    rig.cmd.dq.assign(7, 0.5);
    rig.cmd.q[6] = -0.7;
    passive.enter();
    EXPECT_EQ(rig.io.exchanges(), 0u);
    const int cycles = 200;
    for (int c = 0; c < cycles; ++c) passive.run();
    const auto sent = rig.io.sent();
    ASSERT_EQ(sent.size(), static_cast<size_t>(cycles));
    for (size_t k = 0; k < sent.size(); ++k) {
        SCOPED_TRACE(k);
        const std::vector<double> measured = measuredAt(k);  // read by cycle k
        for (size_t i = 0; i < 6; ++i) {
            ASSERT_EQ(sent[k].q[i], measured[i]);
            ASSERT_EQ(sent[k].dq[i], 0);
            ASSERT_EQ(sent[k].tau[i], 0);
            ASSERT_EQ(sent[k].kp[i], 0);
            ASSERT_EQ(sent[k].kd[i], 3);
        }
        ASSERT_EQ(sent[k].q[6], -0.7);
        ASSERT_EQ(sent[k].dq[6], 0.5);
        ASSERT_EQ(sent[k].tau[6], 1.5);
        ASSERT_EQ(sent[k].kp[6], 50);
        ASSERT_EQ(sent[k].kd[6], 60);
    }
}

TEST_F(ArmStatesTest, JointSpaceStartsWhereThePassiveArmWasAndJogsOneJoint) {
    State_Passive passive(&rig.comp);
    State_JointSpace jointSpace(&rig.comp);
    passive.enter();
    for (int c = 0; c < 5; ++c) passive.run();
    // Passive's last cycle read the positions of exchange 4.
    const std::vector<double> start = measuredAt(4);
    const double gripperAtEntry = measuredAt(5)[6];  // the record after that exchange
    passive.exit();

    CaptureStdout();
    jointSpace.enter();
    std::ostringstream expected;
    expected << "joint space q:";
    for (size_t i = 0; i < 6; ++i) expected << ' ' << start[i];
    expected << '\n';
    EXPECT_EQ(GetCapturedStdout(), expected.str());
    // Entering writes the build's joint gains and zero joint velocities.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(rig.cmd.q[i], start[i]);
        EXPECT_EQ(rig.cmd.dq[i], 0);
        EXPECT_EQ(rig.cmd.kp[i], buildSettings::jointKp[i]);
        EXPECT_EQ(rig.cmd.kd[i], buildSettings::jointKd[i]);
    }
    // Drops passive's exchanges, so that index k below counts joint-space cycles from 0.
    rig.io.clearRecord();

    // User value 1 on the third axis for 100 cycles of 2 ms.
    setUserValues({0, 0, 1, 0, 0, 0, 0});
    for (int c = 0; c < 100; ++c) jointSpace.run();
    const auto sent = rig.io.sent();
    ASSERT_EQ(sent.size(), 100u);
    for (size_t k = 0; k < sent.size(); ++k) {
        SCOPED_TRACE(k);
        for (size_t i = 0; i < 6; ++i) {
            // A user value of 1 commands 0.3 rad/s, which is 0.0006 rad in a 2 ms cycle. The first
            // cycle already moves, hence k + 1, and 100 cycles add up to 0.06 rad.
            const double q =
                i == 2 ? start[2] + 0.3 * 0.002 * static_cast<double>(k + 1) : start[i];
            ASSERT_NEAR(sent[k].q[i], q, 1e-12);
            ASSERT_NEAR(sent[k].dq[i], i == 2 ? 0.3 : 0.0, 1e-15);
            ASSERT_EQ(sent[k].kp[i], buildSettings::jointKp[i]);
        }
        // Torque: the model's feed-forward at the command plus the friction.
        const Vec6 qCmd = firstSix(sent[k].q);
        const Vec6 qdCmd = firstSix(sent[k].dq);
        // Joint 3 moves upwards, so its Coulomb term is positive and a viscous term is added. The
        // other joints stand still, and their Coulomb sign is the direction last remembered. That
        // is read from ProbeState, because the accessor is static and not tied to this test's
        // state object.
        Vec6 tau = rig.gravityAndVelocityTorque(qCmd, qdCmd);
        tau[2] += buildSettings::jointCoulomb[2] + qdCmd[2] * buildSettings::jointViscous[2];
        for (int i = 0; i < 6; ++i) {
            if (i != 2)
                tau[i] += ProbeState::coulombDirection()[i] * buildSettings::jointCoulomb[i];
        }
        ASSERT_LT((firstSix(sent[k].tau) - tau).norm(), 1e-12);
        // The gripper is held by torque alone at the angle measured at entry.
        ASSERT_EQ(sent[k].kp[6], 0);
        ASSERT_EQ(sent[k].kd[6], 0);
        ASSERT_EQ(sent[k].q[6], gripperAtEntry);
        ASSERT_EQ(sent[k].dq[6], 0);
    }
    EXPECT_NEAR(sent.back().q[2] - start[2], 0.06, 1e-12);
}

TEST_F(ArmStatesTest, JointSpaceHeldAgainstALimitStaysThereAndLeavesAtOnceOnReversal) {
    State_JointSpace jointSpace(&rig.comp);
    // At 0.0006 rad per cycle the limit is reached in the 17th cycle; the remaining 33 of the 50
    // push against it.
    rig.cmd.q = {0, 1, -0.01, 0, 0, 0, 0};  // joint 3 just below its upper limit 0
    CaptureStdout();
    jointSpace.enter();
    GetCapturedStdout();
    setUserValues({0, 0, 1, 0, 0, 0, 0});
    for (int c = 0; c < 50; ++c) jointSpace.run();
    EXPECT_EQ(rig.io.lastSent().q[2], 0.0);
    // Still 0.3 rad/s commanded: the speed clamp is not the position clamp.
    EXPECT_NEAR(rig.io.lastSent().dq[2], 0.3, 1e-15);
    setUserValues({0, 0, -1, 0, 0, 0, 0});
    // One reversed cycle must leave the limit by a full step. Had the command kept adding up
    // beyond 0 while held there, the first reversed steps would only work off that excess.
    jointSpace.run();
    EXPECT_NEAR(rig.io.lastSent().q[2], -0.0006, 1e-15);
    EXPECT_NEAR(rig.io.lastSent().dq[2], -0.3, 1e-15);
}

TEST_F(ArmStatesTest, JointSpaceWithoutInputHoldsAndKeepsTheLastCoulombDirection) {
    State_JointSpace jointSpace(&rig.comp);
    rig.cmd.q = {0.2, 1, -1, 0.1, 0.1, 0.1, 0};
    CaptureStdout();
    jointSpace.enter();
    GetCapturedStdout();
    // Joint 1 down, joint 4 up, then nothing.
    setUserValues({-1, 0, 0, 0.5, 0, 0, 0});
    // These cycles set the remembered directions: negative for joint 1, positive for joint 4. They
    // are cleared from the record before the check.
    jointSpace.run();
    jointSpace.run();
    const Vec6 held = firstSix(rig.io.lastSent().q);
    setUserValues({0, 0, 0, 0, 0, 0, 0});
    rig.io.clearRecord();
    for (int c = 0; c < 20; ++c) jointSpace.run();
    for (const auto &s : rig.io.sent()) {
        ASSERT_EQ(firstSix(s.q), held);
        ASSERT_EQ(firstSix(s.dq), Vec6::Zero());
        // At zero velocity there is no viscous part, so what remains after the model's torque is
        // the Coulomb term with its remembered sign.
        const Vec6 friction = firstSix(s.tau) - rig.gravityAndVelocityTorque(held, Vec6::Zero());
        ASSERT_NEAR(friction[0], -buildSettings::jointCoulomb[0], 1e-12);
        ASSERT_NEAR(friction[3], +buildSettings::jointCoulomb[3], 1e-12);
    }
}

TEST_F(ArmStatesTest, JointSpaceMovesTheGripperWithTheGripperValue) {
    State_JointSpace jointSpace(&rig.comp);
    CaptureStdout();
    jointSpace.enter();
    GetCapturedStdout();
    const double entryAngle = rig.state.q[6];
    setUserValues({0, 0, 0, 0, 0, 0, -0.5});
    for (int c = 0; c < 10; ++c) jointSpace.run();
    // A value of -0.5 gives -0.2 rad/s, or -0.0004 rad per cycle and -0.004 after ten. The
    // measured gripper drifts by -0.001 per exchange, so a command that followed the measurement
    // would miss this figure.
    EXPECT_NEAR(rig.io.lastSent().q[6], entryAngle - 10 * 0.5 * 0.4 * 0.002, 1e-12);
    EXPECT_NEAR(rig.io.lastSent().dq[6], -0.2, 1e-12);
}

TEST_F(ArmStatesTest, PassiveAfterJointSpaceKeepsTheGripperCommandOfJointSpace) {
    State_Passive passive(&rig.comp);
    State_JointSpace jointSpace(&rig.comp);
    CaptureStdout();
    jointSpace.enter();
    GetCapturedStdout();
    setUserValues({0.2, 0, 0, 0, 0, 0, -1});
    for (int c = 0; c < 30; ++c) jointSpace.run();
    // Taken before the switch, as the reference for the gripper command that passive must keep
    // sending.
    const auto last = rig.io.lastSent();
    jointSpace.exit();
    passive.enter();
    rig.io.clearRecord();
    for (int c = 0; c < 30; ++c) passive.run();
    for (const auto &s : rig.io.sent()) {
        ASSERT_EQ(s.q[6], last.q[6]);
        ASSERT_EQ(s.dq[6], last.dq[6]);
        ASSERT_EQ(s.tau[6], last.tau[6]);
        ASSERT_EQ(s.kp[6], 0);
        ASSERT_EQ(s.kd[6], 0);
        // The arm's damping shows that passive did write its own command, so the unchanged gripper
        // entries are not just a sign of an idle state.
        ASSERT_EQ(s.kd[0], 3);
    }
}

TEST_F(ArmStatesTest, CalibrationAsksTheLinkOnceAndExchangesNothing) {
    State_Calibration calibration(&rig.comp);
    calibration.enter();
    // Running twice shows that the calibration request belongs to the visit and is not repeated in
    // each cycle.
    calibration.run();
    calibration.run();
    calibration.exit();
    EXPECT_EQ(rig.io.calibrations(), 1u);
    EXPECT_EQ(rig.io.exchanges(), 0u);
}

TEST_F(ArmStatesTest, ShortMeasuredRecordsThrowOutOfRange) {
    State_Passive passive(&rig.comp);
    State_JointSpace jointSpace(&rig.comp);
    // Five entries leave the sixth joint without a measurement, so passive's cycle must throw. The
    // empty record then makes joint space fail on entry, where it needs the measured gripper
    // angle.
    rig.state.q.assign(5, 0.0);
    EXPECT_THROW(passive.run(), std::out_of_range);
    rig.state.q.clear();
    CaptureStdout();
    EXPECT_THROW(jointSpace.enter(), std::out_of_range);
    GetCapturedStdout();
}

}  // namespace
