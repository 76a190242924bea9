// The simulator's message types on the wire: byte for byte against packed
// bytes written out by hand, in both directions, and their checksums.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <brantel_legged_msgs/MotorCmd.h>
#include <brantel_legged_msgs/MotorState.h>
#include <ros/serialization.h>

namespace {

template <class Msg>
std::vector<uint8_t> toBytes(const Msg &msg) {
    std::vector<uint8_t> bytes(ros::serialization::serializationLength(msg));
    ros::serialization::OStream out(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ros::serialization::serialize(out, msg);
    return bytes;
}

template <class Msg>
Msg fromBytes(std::vector<uint8_t> bytes) {
    Msg msg;
    ros::serialization::IStream in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ros::serialization::deserialize(in, msg);
    return msg;
}

// clang-format off
const std::vector<uint8_t> kCmdBytes = {
    0x0a,                    // mode 10
    0x00, 0x00, 0xc0, 0x3f,  // q 1.5
    0x00, 0x00, 0x10, 0xc0,  // dq -2.25
    0x00, 0x00, 0x00, 0x3f,  // tau 0.5
    0x00, 0x00, 0xa0, 0x42,  // Kp 80
    0x00, 0x00, 0xa0, 0x40,  // Kd 5
    0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0xef, 0xbe, 0xad, 0xde};  // reserve 1, 2, 0xdeadbeef

const std::vector<uint8_t> kStateBytes = {
    0x03,                    // mode
    0x00, 0x00, 0x40, 0x3f,  // position 0.75
    0x00, 0x00, 0x80, 0xbf,  // velocity -1
    0x00, 0x00, 0x80, 0x40,  // acceleration 4
    0x00, 0x00, 0x00, 0xbe,  // torque -0.125
    0x00, 0x00, 0x18, 0x41, 0x00, 0x00, 0x08, 0x41, 0x00, 0x00, 0xf0, 0x40,  // 9.5, 8.5, 7.5
    0xec,                                                                    // -20
    0x07, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01};                         // reserve 7, 0x01020304
// clang-format on

TEST(RosMessages, MotorCmdBytes) {
    brantel_legged_msgs::MotorCmd cmd;
    cmd.mode = 10;
    cmd.q = 1.5f;
    cmd.dq = -2.25f;
    cmd.tau = 0.5f;
    cmd.Kp = 80.0f;
    cmd.Kd = 5.0f;
    cmd.reserve = {1, 2, 0xdeadbeef};
    EXPECT_EQ(toBytes(cmd), kCmdBytes);
    EXPECT_EQ(fromBytes<brantel_legged_msgs::MotorCmd>(kCmdBytes), cmd);
}

TEST(RosMessages, MotorStateBytes) {
    const auto state = fromBytes<brantel_legged_msgs::MotorState>(kStateBytes);
    EXPECT_EQ(state.mode, 3);
    EXPECT_EQ(state.q, 0.75f);
    EXPECT_EQ(state.dq, -1.0f);
    EXPECT_EQ(state.ddq, 4.0f);
    EXPECT_EQ(state.tauEst, -0.125f);
    EXPECT_EQ(state.q_raw, 9.5f);
    EXPECT_EQ(state.dq_raw, 8.5f);
    EXPECT_EQ(state.ddq_raw, 7.5f);
    EXPECT_EQ(state.temperature, -20);
    EXPECT_EQ(state.reserve[0], 7u);
    EXPECT_EQ(state.reserve[1], 0x01020304u);
    EXPECT_EQ(toBytes(state), kStateBytes);
}

TEST(RosMessages, TypesAndChecksums) {
    namespace mt = ros::message_traits;
    EXPECT_STREQ(mt::DataType<brantel_legged_msgs::MotorCmd>::value(),
                 "brantel_legged_msgs/MotorCmd");
    EXPECT_STREQ(mt::MD5Sum<brantel_legged_msgs::MotorCmd>::value(),
                 "bbb3b7d91319c3a1b99055f0149ba221");
    EXPECT_STREQ(mt::DataType<brantel_legged_msgs::MotorState>::value(),
                 "brantel_legged_msgs/MotorState");
    EXPECT_STREQ(mt::MD5Sum<brantel_legged_msgs::MotorState>::value(),
                 "94c55ee3b7852be2bd437b20ce12a254");
}

}  // namespace
