// The ROS link against a master of its own, with and without the simulated
// arm. Each test runs in its own process (CTest runs them one by one), so
// each has a fresh master and a fresh ROS node.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include <ros/callback_queue.h>

#include "ControllerRecords.h"
#include "IOROS.h"
#include "armLayout.h"
#include "rosRig.h"
#include "stdoutToStderr.h"
#include "waitFor.h"

namespace {

using brantel_legged_msgs::MotorCmd;
using brantel_legged_msgs::MotorState;
using Clock = std::chrono::steady_clock;

const char *const kSimArmStart = "0,0.6,-0.8,0.2,0.1,-0.3,-0.25";  // six joints, then the gripper
const double kSimArmQ[ARM_RECORD_NUM] = {0, 0.6, -0.8, 0.2, 0.1, -0.3, -0.25};

constexpr double kPeriod = 0.002;  // s

class IOROSTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_master.up()) << "rosmaster did not answer";
        int argc = 1;
        char name[] = "iorosTest";
        char *argv[] = {name, nullptr};
        ros::init(argc, argv, "ioros_test", ros::init_options::NoSigintHandler);
    }
    void TearDown() override {
        _sim.stop();
        ros::shutdown();
    }

    // Starts the simulated arm and waits until its state topics are known.
    void startSimArm() {
        _sim.start({W6_SIM_ARM, "--q", kSimArmStart});
        ASSERT_TRUE(waitFor(
            [] {
                ros::master::V_TopicInfo topics;
                ros::master::getTopics(topics);
                for (const auto &t : topics)
                    if (t.name == "/w6_gazebo/gripper_controller/state") return true;
                return false;
            },
            std::chrono::milliseconds(10000)));
    }

    rosrig::Master _master;
    rosrig::Child _sim;
};

TEST_F(IOROSTest, WithoutSimulationConstructionEndsAfterItsWaitAndReportsZeros) {
    const auto start = Clock::now();
    IOROS io(nullptr);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::milliseconds(3000));

    ControllerRecords r(nullptr, nullptr, kPeriod);
    for (auto *v : {&r.state.q, &r.state.dq, &r.state.ddq, &r.state.tau})
        v->assign(ARM_RECORD_NUM, 9.0);
    r.state.qFiltered.assign(ARM_RECORD_NUM, 5.0);
    EXPECT_TRUE(io.sendRecv(&r.cmd, &r.state));
    for (size_t i = 0; i < ARM_RECORD_NUM; ++i) {
        EXPECT_EQ(r.state.q[i], 0.0);
        EXPECT_EQ(r.state.dq[i], 0.0);
        EXPECT_EQ(r.state.ddq[i], 0.0);
        EXPECT_EQ(r.state.tau[i], 0.0);
        EXPECT_EQ(r.state.qFiltered[i], 5.0);  // the filtered copies are not the link's
    }
}

TEST_F(IOROSTest, PublishesEveryEntryOnItsControllersCommandTopic) {
    IOROS io(nullptr);
    const char *topics[ARM_RECORD_NUM] = {
        "/w6_gazebo/Joint01_controller/command", "/w6_gazebo/Joint02_controller/command",
        "/w6_gazebo/Joint03_controller/command", "/w6_gazebo/Joint04_controller/command",
        "/w6_gazebo/Joint05_controller/command", "/w6_gazebo/Joint06_controller/command",
        "/w6_gazebo/gripper_controller/command"};
    ros::NodeHandle node;
    MotorCmd got[ARM_RECORD_NUM];
    std::vector<ros::Subscriber> subs;
    for (size_t i = 0; i < ARM_RECORD_NUM; ++i) {
        subs.push_back(node.subscribe<MotorCmd>(
            topics[i], 1, [&got, i](const MotorCmd::ConstPtr &m) { got[i] = *m; }));
    }
    ControllerRecords r(nullptr, nullptr, kPeriod);
    for (size_t i = 0; i < ARM_RECORD_NUM; ++i) {
        r.cmd.q[i] = 0.1 * static_cast<double>(i + 1);
        r.cmd.dq[i] = -0.5 * static_cast<double>(i);
        r.cmd.tau[i] = 1.25 + static_cast<double>(i);
        r.cmd.kp[i] = 10.0 * static_cast<double>(i);
        r.cmd.kd[i] = 0.5 * static_cast<double>(i);
    }
    // Each subscription counts the link's publisher once it is connected.
    ASSERT_TRUE(waitFor([&] {
        io.sendRecv(&r.cmd, &r.state);
        for (const auto &m : got)
            if (m.mode != 10) return false;
        return true;
    }));
    for (size_t i = 0; i < ARM_RECORD_NUM; ++i) {
        EXPECT_EQ(got[i].q, static_cast<float>(r.cmd.q[i])) << topics[i];
        EXPECT_EQ(got[i].dq, static_cast<float>(r.cmd.dq[i])) << topics[i];
        EXPECT_EQ(got[i].tau, static_cast<float>(r.cmd.tau[i])) << topics[i];
        EXPECT_EQ(got[i].Kp, static_cast<float>(r.cmd.kp[i])) << topics[i];
        EXPECT_EQ(got[i].Kd, static_cast<float>(r.cmd.kd[i])) << topics[i];
    }

    // A value that is not finite as float32 never leaves: that controller
    // repeats its last command, the others take the new one.
    r.cmd.q[2] = std::nan("");
    r.cmd.tau[ARM_GRIPPER_INDEX] = 1e39;
    r.cmd.q[0] = 0.9;
    const MotorCmd joint3 = got[2], gripper = got[ARM_GRIPPER_INDEX];
    ASSERT_TRUE(waitFor([&] {
        io.sendRecv(&r.cmd, &r.state);
        return got[0].q == 0.9f;
    }));
    EXPECT_EQ(got[2], joint3);
    EXPECT_EQ(got[ARM_GRIPPER_INDEX], gripper);
}

TEST_F(IOROSTest, OfTwoStatesBetweenCyclesOnlyTheNewerIsStored) {
    IOROS io(nullptr);
    ros::NodeHandle node;
    ros::Publisher joint3 = node.advertise<MotorState>("/w6_gazebo/Joint03_controller/state", 10);
    ControllerRecords r(nullptr, nullptr, kPeriod);
    // The connection is up once a first message comes through.
    MotorState primer;
    primer.q = 7.0f;
    ASSERT_TRUE(waitFor([&] {
        joint3.publish(primer);
        io.sendRecv(&r.cmd, &r.state);
        return r.state.q[2] == 7.0;
    }));
    MotorState older, newer;
    older.q = 1.0f;
    older.dq = 2.0f;
    older.ddq = 3.0f;
    older.tauEst = 4.0f;
    newer.q = -0.5f;
    newer.dq = -1.5f;
    newer.ddq = -2.5f;
    newer.tauEst = -3.5f;
    newer.q_raw = 99.0f;
    // A watcher on the same topic shares the link's connection: once it has
    // both messages, the link's queue of 1 has had both offered.
    ros::CallbackQueue watchQueue;
    int seen = 0;
    ros::SubscribeOptions watchOptions = ros::SubscribeOptions::create<MotorState>(
        "/w6_gazebo/Joint03_controller/state", 10,
        [&seen](const MotorState::ConstPtr &) { ++seen; }, ros::VoidPtr(), &watchQueue);
    ros::Subscriber watch = node.subscribe(watchOptions);
    joint3.publish(older);
    joint3.publish(newer);
    ASSERT_TRUE(waitFor([&] {
        watchQueue.callAvailable();
        return seen == 2;
    }));
    io.sendRecv(&r.cmd, &r.state);
    EXPECT_EQ(r.state.q[2], -0.5);
    EXPECT_EQ(r.state.dq[2], -1.5);
    EXPECT_EQ(r.state.ddq[2], -2.5);
    EXPECT_EQ(r.state.tau[2], -3.5);
    for (size_t i : {size_t{0}, size_t{1}, size_t{3}, ARM_GRIPPER_INDEX})
        EXPECT_EQ(r.state.q[i], 0.0);

    // A state that is not finite is dropped; the last one stays.
    MotorState bad = newer;
    bad.q = std::nanf("");
    joint3.publish(bad);
    ASSERT_TRUE(waitFor([&] {
        watchQueue.callAvailable();
        return seen == 3;
    }));
    io.sendRecv(&r.cmd, &r.state);
    EXPECT_EQ(r.state.q[2], -0.5);
}

TEST_F(IOROSTest, StatesOfTheSimulatedArmArriveWithTheGripperInTheLastEntry) {
    startSimArm();
    IOROS io(nullptr);
    ControllerRecords r(nullptr, nullptr, kPeriod);
    // Hold the start pose; the gripper alone gets a torque, with zero gains.
    const double kp[ARM_JOINT_NUM] = {80, 200, 200, 15, 15, 15},
                 kd[ARM_JOINT_NUM] = {5, 10, 10, 2, 2, 2};
    for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        r.cmd.q[i] = kSimArmQ[i];
        r.cmd.kp[i] = kp[i];
        r.cmd.kd[i] = kd[i];
    }
    // The first states come in during construction, or on a busy machine
    // soon after it: the start pose is reported once every topic has
    // brought one. The gripper stays unpushed until then. The wait is
    // bounded; the checks after it name the entry that missed.
    waitFor(
        [&] {
            io.sendRecv(&r.cmd, &r.state);
            for (size_t i = 0; i < ARM_RECORD_NUM; ++i)
                if (std::fabs(r.state.q[i] - kSimArmQ[i]) > 0.02) return false;
            return true;
        },
        std::chrono::milliseconds(5000));
    for (size_t i = 0; i < ARM_RECORD_NUM; ++i)
        EXPECT_NEAR(r.state.q[i], kSimArmQ[i], 0.02) << "entry " << i;

    r.cmd.tau[ARM_GRIPPER_INDEX] = -0.3;
    ASSERT_TRUE(waitFor(
        [&] {
            io.sendRecv(&r.cmd, &r.state);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return r.state.q[ARM_GRIPPER_INDEX] < -0.4;
        },
        std::chrono::milliseconds(5000)));
    EXPECT_NEAR(r.state.tau[ARM_GRIPPER_INDEX], -0.3,
                1e-6);  // its torque, as the simulation applied it
    EXPECT_LT(r.state.dq[ARM_GRIPPER_INDEX], 0.0);
    EXPECT_NEAR(r.state.q[0], kSimArmQ[0], 0.01);  // joint 1 carries no gravity: its hold is exact
}

// A real SIGINT while the control thread exchanges: the handler only asks
// for the shutdown; the line comes from the next exchange, ROS goes down,
// the exchanges go on without ROS, and nothing hangs.
TEST_F(IOROSTest, SigintShutsRosDownWithoutHanging) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            stdoutToStderr();
            bool running = false;
            bool down = false;
            bool goesOn = false;
            {
                IOROS io(nullptr);
                std::atomic<bool> stop{false};
                std::atomic<int> cycles{0};
                std::thread control([&] {
                    ControllerRecords r(nullptr, nullptr, kPeriod);
                    while (!stop) {
                        io.sendRecv(&r.cmd, &r.state);
                        ++cycles;
                        std::this_thread::sleep_for(std::chrono::microseconds(500));
                    }
                });
                running = waitFor([&] { return cycles > 100; });
                kill(getpid(), SIGINT);
                down = waitFor([] { return !ros::ok(); }, std::chrono::milliseconds(5000));
                const int at = cycles;
                goesOn = waitFor([&] { return cycles > at + 50; }, std::chrono::milliseconds(5000));
                stop = true;
                control.join();
            }  // the link is released after the shutdown too
            std::fflush(stdout);
            _master.stop();
            _exit(running && down && goesOn ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "INFO[^\n]*ROS interface shutting down!");
}

TEST_F(IOROSTest, SigintIsReportedBeforeRosIsDownWithoutAControlCycle) {
    // No cycle runs between the signal and the shutdown: the report must not
    // wait for one, or ROS's console is gone by the time it comes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            stdoutToStderr();
            bool down = false;
            {
                IOROS io(nullptr);
                kill(getpid(), SIGINT);
                down = waitFor([] { return !ros::ok(); }, std::chrono::milliseconds(5000));
            }
            std::fflush(stdout);
            _master.stop();
            _exit(down ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "INFO[^\n]*ROS interface shutting down!");
}

}  // namespace
