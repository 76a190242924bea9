/*
 * Runs the arm's motor, joint and whole-arm classes against an in-memory bus, so the expected
 * numbers can be worked out by hand from reply counts. Replies are packed as raw frames with a CRC
 * and go through decodeMotorRecv, so the byte layout and the rounding are exercised along with the
 * joint arithmetic. The first tests drive joints and motors directly with hand-made records. The
 * later ones build a w6Real on the bus, and since its constructor already exchanges batches,
 * replies and silences meant for that phase must be set before build().
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ArmReal.h"
#include "Joint.h"
#include "Motor.h"
#include "StandinMotors.h"
#include "stdoutToStderr.h"

namespace {

// Feeds exact floating-point comparisons, so a more precise 2π here would change the expected
// values.
constexpr double kTurn = 6.2832;
constexpr double kCounts = 16384.0;

// The rotor angle a reply of `counts` decodes to.
double decodedAngle(int32_t counts) {
    // The casts to float are part of the expected result: they reproduce the rounding of a float
    // record, which lets the tests compare with EXPECT_DOUBLE_EQ. For example, 1300 counts give
    // 1300 × 6.2832 / 16384, about 0.4985 rad.
    return static_cast<float>(static_cast<double>(static_cast<float>(counts)) * kTurn / kCounts);
}

void put16(uint8_t *p, int v) {
    // Going through int16_t and then uint16_t keeps the two's complement bits, so -256 becomes
    // 0xFF00 and is stored low byte first as 00 FF.
    const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
}
void put32(uint8_t *p, uint32_t u) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(u >> (8 * k));
}

// Raw integers as the frame carries them, before decoding: T = 512 reads back as 2 N·m and W =
// -256 as -2 rad/s. A default Reply is a motor at angle zero, at rest.
struct Reply {
    int32_t pos = 0;  // counts
    int16_t T = 0;    // 256 per N·m
    int16_t W = 0;    // 128 per rad/s
    int16_t acc = 0;
};

// A reply frame packed from its layout, with the stand-in's CRC.
void packReply(MOTOR_recv &r, int id, const Reply &v) {
    uint8_t f[78] = {};
    f[0] = 0xFE;
    f[1] = 0xEE;
    f[2] = static_cast<uint8_t>(id);
    f[4] = 10;
    put16(f + 12, v.T);
    put16(f + 14, v.W);
    put16(f + 26, v.acc);
    put32(f + 30, static_cast<uint32_t>(v.pos));
    // Must come after all the other fields, because the CRC is computed over the bytes already in
    // f.
    put32(f + 74, w6standin::StandinMotors::frameCrc(f, 18));
    std::memcpy(&r.motor_recv_data, f, sizeof f);
}

// A transport that answers every motor from a table, without a line.
class TableBus : public IOPort {
public:
    TableBus() : IOPort(NO, 78, 20000) {}
    size_t send(uint8_t *, size_t) override { return 0; }
    size_t recv(uint8_t *, size_t) override { return 0; }
    size_t recv(uint8_t *) override { return 0; }
    bool sendRecv(std::vector<MOTOR_send> &s, std::vector<MOTOR_recv> &r) override {
        ++batches;
        // A copy of the last batch only, so tests can look at the commands after the call has
        // returned.
        sent = s;
        bool all = true;
        for (size_t i = 0; i < s.size(); ++i) {
            const int id = s[i].id;
            // A silent motor's record is left untouched, so the caller keeps whatever the previous
            // batch put there, while the batch as a whole reports failure.
            if (silentBatches > 0 && silentIds.count(id)) {
                all = false;
                continue;
            }
            packReply(r[i], id, replies[id]);
            // Decoding stands on the left of && so that it still runs for later motors once one
            // has failed.
            all = decodeMotorRecv(r[i]) && all;
        }
        // Counts batches, not motors; at zero the ids in silentIds answer again without being
        // removed.
        if (silentBatches > 0) --silentBatches;
        return all;
    }
    std::map<int, Reply> replies;
    std::set<int> silentIds;
    int silentBatches = 0;  // batches in which silentIds answer nothing
    int batches = 0;
    std::vector<MOTOR_send> sent;
};

std::vector<MOTOR_recv> recordsFor(int n) {
    return std::vector<MOTOR_recv>(static_cast<size_t>(n));
}

TEST(JointTest, SharedJointSplitsCommandsOverBothMotors) {
    Jointw6 joint(1, 2, 1, 2, -1.0, 1.0);
    const double b1 = 0.75, b2 = -1.25;
    // The bias list is indexed by motor index, so slot 0 is only filler for a joint that uses
    // motors 1 and 2.
    joint.setCaliBias(0.0, {0.0, b1, b2});
    const Motor &m1 = *joint.motors()[0];
    const Motor &m2 = *joint.motors()[1];

    joint.setJointQ(0.2);
    // Each motor gets direction × 65 × joint angle plus its own bias: -13 + 0.75 = -12.25 here and
    // 13 - 1.25 = 11.75 for the other.
    EXPECT_DOUBLE_EQ(m1.motorQCmd(), -65.0 * 0.2 + b1);
    EXPECT_DOUBLE_EQ(m2.motorQCmd(), 65.0 * 0.2 + b2);
    joint.setJointDq(0.5);
    EXPECT_DOUBLE_EQ(m1.motorDqCmd(), -32.5);
    EXPECT_DOUBLE_EQ(m2.motorDqCmd(), 32.5);
    joint.setJointKp(2.0);
    // Half the gain goes to each motor. The ratio is squared because the motor turns 65 times as
    // far and needs 1/65 of the torque.
    EXPECT_DOUBLE_EQ(m1.motorKpCmd(), 2.0 / 2.0 / (65.0 * 65.0));
    EXPECT_DOUBLE_EQ(m2.motorKpCmd(), 2.0 / 2.0 / (65.0 * 65.0));
    joint.setJointKd(3.0);
    EXPECT_DOUBLE_EQ(m1.motorKdCmd(), 1.5 / (65.0 * 65.0));
    joint.setJointTau(10.0);
    EXPECT_DOUBLE_EQ(m1.motorTauCmd(), 5.0 * -1.0 / 65.0);
    EXPECT_DOUBLE_EQ(m2.motorTauCmd(), 5.0 / 65.0);
}

TEST(JointTest, SharedJointReadsMeanAngleAndSummedTorque) {
    Jointw6 joint(1, 2, 1, 2, -1.0, 1.0);
    const int32_t c1 = 3000, c2 = -2000, step = 1300;  // biases and 65 x, in counts
    joint.setCaliBias(0.0, {0.0, decodedAngle(c1), decodedAngle(c2)});
    auto records = recordsFor(3);
    // Motor 1 runs backwards, so the same joint movement takes 1300 counts off its bias and adds
    // 1300 to motor 2's. Both then decode to one joint angle of about 0.00767 rad.
    packReply(records[1], 1, {c1 - step, 512, -256, 13});
    packReply(records[2], 2, {c2 + step, 256, 256, 39});
    joint.setState(records);
    const double x = step * kTurn / kCounts / 65.0;
    EXPECT_NEAR(joint.getJointQ(), x, 1e-6);
    // Torques add: -65 × 2 N·m and 65 × 1 N·m.
    EXPECT_DOUBLE_EQ(joint.getJointTau(), -65.0 * 2.0 + 65.0 * 1.0);
    EXPECT_DOUBLE_EQ(joint.getJointDq(), 0.5 * (-2.0 / -65.0 + 2.0 / 65.0));
    // The two accelerations differ on purpose: -0.2 and 0.6 average to 0.2, which neither motor
    // alone would give.
    EXPECT_DOUBLE_EQ(joint.getJointDDq(), 0.5 * (13.0 / -65.0 + 39.0 / 65.0));
    std::vector<double> motorQ(3, -9.0);
    joint.getMotorQ(motorQ);
    // A joint writes only the slots of its own motors and leaves the rest of the vector alone.
    EXPECT_EQ(motorQ[0], -9.0);
    EXPECT_DOUBLE_EQ(motorQ[1], decodedAngle(c1 - step));
}

TEST(JointTest, SingleJointsTakeWholeValuesAndTheirRatio) {
    struct Case {
        const char *name;
        Joint *joint;
        double ratio;
    };
    // The table owns these joints; each is deleted at the end of its loop pass.
    const Case cases[] = {{"w6", new Jointw6(4, 1.0), 65.0},
                          {"wolfCrest", new JointWolfCrest(4, -1.0), 6.333}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Motor &m = *c.joint->motors()[0];
        EXPECT_EQ(m.index(), 4);  // index defaults to the id
        const double d = c.ratio == 65.0 ? 1.0 : -1.0;
        c.joint->setCaliBias(0.5, {0, 0, 0, 0, 2.0});
        c.joint->setJointQ(0.5);  // the calibration angle: exactly the bias
        // At the calibration angle the offset is zero before the ratio is applied, so no rounding
        // enters and exact equality holds.
        EXPECT_EQ(m.motorQCmd(), 2.0);
        c.joint->setJointKp(4.0);
        EXPECT_DOUBLE_EQ(m.motorKpCmd(), 4.0 / (c.ratio * c.ratio));
        c.joint->setJointTau(3.0);
        EXPECT_DOUBLE_EQ(m.motorTauCmd(), 3.0 * d / c.ratio);
        delete c.joint;
    }
}

TEST(MotorTest, FillsAndEncodesItsRecord) {
    // Id 5 and index 2 differ so that the test can tell the record's slot from the id written into
    // it.
    Motorw6 motor(5, 2, SINGLE_MOTOR, -3.0);  // any negative direction is -1
    motor.setMotorQ(0.1);
    motor.setMotorKd(65.0 * 65.0);
    std::vector<MOTOR_send> records(3);
    motor.getCmd(records);
    EXPECT_EQ(records[2].id, 5);
    EXPECT_EQ(records[2].mode, 10);
    // 0.1 × 65 × -1 with no bias set; a direction used as -3 would give -19.5.
    EXPECT_FLOAT_EQ(records[2].Pos, static_cast<float>(-6.5));
    EXPECT_FLOAT_EQ(records[2].K_W, 1.0f);
    EXPECT_EQ(records[2].motor_send_data.head.motorID, 5);  // encoded
    EXPECT_EQ(records[2].motor_send_data.Mdata.K_W, 1024);
    EXPECT_EQ(records[0].id, 0);
}

TEST(MotorDeathTest, DirectionZeroRaisesSigint) {
    // The threadsafe style starts the test binary afresh for the child instead of continuing from
    // a fork. Death tests match only stderr, hence the redirect inside the statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            stdoutToStderr();
            Motorw6 motor(0, 0, SINGLE_MOTOR, 0.0);
        },
        testing::KilledBySignal(SIGINT),
        "\\[ERROR\\] Motor::Motor\\(\\), the direction can not be 0");
}

class W6RealTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int id = 0; id < w6Real::MOTOR_NUM; ++id) {
            // Gives each motor its own angle, some negative and some positive: -2500 counts for id
            // 0, 500 for id 3. A swapped bias would therefore show.
            bus.replies[id] = Reply{1000 * (id + 1) - 3500, 0, 0, 0};
        }
    }
    std::unique_ptr<w6Real> build() {
        testing::internal::CaptureStdout();
        // The arm works on the fixture's bus through a plain pointer. Construction runs the
        // calibration, so its messages have to be captured around this call.
        auto arm = std::make_unique<w6Real>(&bus);
        output = testing::internal::GetCapturedStdout();
        return arm;
    }
    TableBus bus;
    std::string output;
};

TEST_F(W6RealTest, CalibrationTakesThePowerOnPoseAsTheCalibrationPose) {
    auto arm = build();
    EXPECT_EQ(bus.batches, 2);  // one with zero gains, one with damping only
    for (int m = 0; m < w6Real::MOTOR_NUM; ++m) {
        EXPECT_DOUBLE_EQ(arm->motorQBias()[m], decodedAngle(1000 * (m + 1) - 3500));
    }
    EXPECT_EQ(output.rfind("motor init angle: \n", 0), 0u) << output;
    // Every joint reads exactly its calibration angle.
    std::vector<double> q(8, -9.0);
    arm->getJointQ(q);
    const std::vector<double> cali = {0, 0, 0, w6Real::JOINT4_CALIBRATION_ANGLE, 0, 0, 0};
    for (int j = 0; j < w6Real::JOINT_NUM; ++j) {
        EXPECT_EQ(q[j], cali[j]) << j;
    }
    EXPECT_EQ(q[7], -9.0);  // a longer state vector keeps its last entry
    // After _init: angle 0 (so the biases less the offset), kp 0, kd 1 on every joint.
    for (const MOTOR_send &s : bus.sent) {
        EXPECT_EQ(s.K_P, 0.0f);
        EXPECT_EQ(s.mode, 10);
    }
    EXPECT_FLOAT_EQ(bus.sent[0].K_W, static_cast<float>(1.0 / (65.0 * 65.0)));
    // Motor 1 shares its joint with motor 2 and so carries half the damping; motor 0 drives its
    // joint alone.
    EXPECT_FLOAT_EQ(bus.sent[1].K_W, static_cast<float>(0.5 / (65.0 * 65.0)));
}

TEST_F(W6RealTest, JointFourAtItsCalibrationAngleSendsExactlyItsBias) {
    auto arm = build();
    std::vector<double> q(7, 0.0);
    q[3] = w6Real::JOINT4_CALIBRATION_ANGLE;
    arm->setJointQ(q);
    // Joint index 3 maps to motor 4 because the joint at index 1 takes two motors, shifting the
    // later ones by one.
    EXPECT_EQ(arm->joint(3)->motors()[0]->motorQCmd(), arm->motorQBias()[4]);
    EXPECT_TRUE(arm->armComm());
    EXPECT_EQ(bus.sent[4].Pos, static_cast<float>(arm->motorQBias()[4]));
    EXPECT_EQ(bus.sent[4].id, 4);
}

TEST_F(W6RealTest, CalibrationWaitsForEveryMotor) {
    bus.silentIds = {7};
    bus.silentBatches = 3;
    auto arm = build();
    // Three failed batches, the one that succeeds, and the damping batch that follows.
    EXPECT_EQ(bus.batches, 5);
    const std::string wait =
        "[WAIT] ArmReal::armCalibration(), Waiting for connection to all motors\n";
    size_t count = 0;
    for (size_t at = output.find(wait); at != std::string::npos; at = output.find(wait, at + 1))
        ++count;
    EXPECT_EQ(count, 3u);
    EXPECT_LT(output.find(wait), output.find("motor init angle: "));
}

TEST_F(W6RealTest, InitWaitsForEveryMotorAgain) {
    auto arm = build();
    bus.silentIds = {3};
    bus.silentBatches = 2;
    testing::internal::CaptureStdout();
    // With biases passed in, no angles are measured or printed; the exact output match shows that
    // only the waiting lines appear.
    arm->armCalibration(std::vector<double>(8, 0.0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[WAIT] ArmReal::_init(), Waiting for connection to all motors\n"
              "[WAIT] ArmReal::_init(), Waiting for connection to all motors\n");
}

TEST_F(W6RealTest, WrongSizesEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto arm = build();
    struct Case {
        std::function<void()> call;
        const char *line;
    };
    // Setters need exactly seven values, so eight is rejected too. State getters refuse only
    // vectors that are too short, and the motor getters need eight slots, which makes seven the
    // failing size there.
    std::vector<double> six(6, 0.0), seven(7, 0.0);
    const Case cases[] = {
        {[&] { arm->setJointQ(six); }, "\\[ERROR\\] The size of jointQ is error, which is 6\n"},
        {[&] { arm->setJointKp(six); }, "\\[ERROR\\] The size of jointKp is error, which is 6\n"},
        {[&] { arm->setJointKd(std::vector<double>(8)); },
         "\\[ERROR\\] The size of jointKd is error, which is 8\n"},
        {[&] { arm->setJointDq(six); }, "\\[ERROR\\] The size of jointDq is error, which is 6\n"},
        {[&] { arm->setJointTau(six); }, "\\[ERROR\\] The size of jointTau is error, which is 6\n"},
        {[&] { arm->getJointQ(six); }, "\\[ERROR\\] The size of jointQState is error\n"},
        {[&] { arm->getJointDq(six); }, "\\[ERROR\\] The size of jointDqState is error\n"},
        {[&] { arm->getJointDDq(six); }, "\\[ERROR\\] The size of jointDDqState is error\n"},
        {[&] { arm->getJointTau(six); }, "\\[ERROR\\] The size of jointTauState is error\n"},
        {[&] { arm->getMotorQ(seven); }, "\\[ERROR\\] The size of getMotorQ is error\n"},
        {[&] { arm->getMotorDq(seven); }, "\\[ERROR\\] The size of getMotorDq is error\n"},
        {[&] { arm->getMotorTau(seven); }, "\\[ERROR\\] The size of getMotorTau is error\n"},
        {[&] { arm->armCalibration(seven); }, "\\[ERROR\\] The size of motorQBias is error\n"},
    };
    for (const Case &c : cases) {
        // Each case ends in its own child process, so the loop goes on in the parent. The child
        // reruns the test up to this statement, including build().
        EXPECT_EXIT(
            {
                stdoutToStderr();
                c.call();
            },
            testing::ExitedWithCode(255), c.line);
    }
}

TEST_F(W6RealTest, FailedExchangeStillConvertsTheLastGoodReplies) {
    auto arm = build();
    // Only motor 0 moves: 650 counts are about 0.249 rad at the rotor and 0.0038 rad at the joint.
    bus.replies[0].pos += 650;
    bus.silentIds = {5};
    bus.silentBatches = 1;
    EXPECT_FALSE(arm->armComm());
    EXPECT_FALSE(arm->connected());
    std::vector<double> q(7);
    arm->getJointQ(q);
    EXPECT_NEAR(q[0], 650 * kTurn / kCounts / 65.0, 1e-6);  // motor 0 answered
    EXPECT_EQ(q[4], 0.0);                                   // motor 5 kept its last reply
}

}  // namespace
