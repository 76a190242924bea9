// End to end: the controller's passive and joint-space states drive the
// simulated arm through the ROS link. The joint-space state must hold the
// arm still under gravity (its feed-forward torque carries the links), and
// a jog of joint 1 must move joint 1 alone.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <ros/callback_queue.h>

#include "ArmDynKineModel.h"
#include "ControllerRecords.h"
#include "CtrlComponents.h"
#include "FiniteStateMachine.h"
#include "IOROS.h"
#include "ScriptedPanel.h"
#include "State_JointSpace.h"
#include "State_Passive.h"
#include "armLayout.h"
#include "rosRig.h"
#include "waitFor.h"

namespace {

constexpr double kPeriod = 0.002;
const double kStart[ARM_JOINT_NUM] = {0, 0.6, -0.8, 0.2, 0.1, -0.3};
// Measured: the settled pose lies within 1e-6 rad of the hold's target and
// moves by less than 1e-6 rad over 2 s. Without the feed-forward torque the
// gravity load (2.4, -5.1, -1.5 N·m on joints 2 to 4 at this pose) would sag
// joints 2 to 4 by 0.012, 0.026 and 0.097 rad under the joint gains.
constexpr double kHoldBound = 1e-4;

// Watches the simulated arm's own state topics on a queue and thread of its
// own, beside the link.
class ArmWatcher {
public:
    ArmWatcher() : _spinner(1, &_queue) {
        const char *topics[ARM_JOINT_NUM] = {
            "/w6_gazebo/Joint01_controller/state", "/w6_gazebo/Joint02_controller/state",
            "/w6_gazebo/Joint03_controller/state", "/w6_gazebo/Joint04_controller/state",
            "/w6_gazebo/Joint05_controller/state", "/w6_gazebo/Joint06_controller/state"};
        for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
            ros::SubscribeOptions options =
                ros::SubscribeOptions::create<brantel_legged_msgs::MotorState>(
                    topics[i], 1,
                    [this, i](const brantel_legged_msgs::MotorState::ConstPtr &m) {
                        std::lock_guard<std::mutex> lock(_mutex);
                        _q[i] = m->q;
                    },
                    ros::VoidPtr(), &_queue);
            _subs.push_back(_node.subscribe(options));
        }
        _spinner.start();
    }
    std::array<double, ARM_JOINT_NUM> q() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _q;
    }

private:
    ros::NodeHandle _node;
    ros::CallbackQueue _queue;
    ros::AsyncSpinner _spinner;
    std::vector<ros::Subscriber> _subs;
    std::mutex _mutex;
    std::array<double, ARM_JOINT_NUM> _q{};
};

double maxDiff(const std::array<double, ARM_JOINT_NUM> &a,
               const std::array<double, ARM_JOINT_NUM> &b, size_t from = 0) {
    double m = 0;
    for (size_t i = from; i < ARM_JOINT_NUM; ++i) m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

TEST(IOROSArm, JointSpaceHoldsTheArmUnderGravityAndAJogMovesJointOne) {
    rosrig::Master master;
    ASSERT_TRUE(master.up());
    rosrig::Child sim({W6_SIM_ARM, "--q", "0,0.6,-0.8,0.2,0.1,-0.3,0"});
    int argc = 1;
    char name[] = "iorosArmTest";
    char *argv[] = {name, nullptr};
    ros::init(argc, argv, "ioros_arm_test", ros::init_options::NoSigintHandler);
    {
        ArmWatcher watcher;
        ASSERT_TRUE(waitFor([&] { return std::abs(watcher.q()[1] - kStart[1]) < 1e-3; },
                            std::chrono::milliseconds(10000)));

        StateAction toPassive("1", ArmFSMStateName::STATE_PASSIVE, KeyPress::KEY_PRESS);
        StateAction toJointSpace("2", ArmFSMStateName::STATE_JOINT_SPACE, KeyPress::KEY_PRESS);
        // One value per joint and one for the gripper; "q" raises joint 1.
        const char *up[ARM_RECORD_NUM] = {"q", "w", "e", "r", "t", "y", "o"};
        const char *down[ARM_RECORD_NUM] = {"a", "s", "d", "f", "g", "h", "l"};
        std::vector<std::unique_ptr<ValueAction>> values;
        std::vector<KeyAction *> events{&toPassive, &toJointSpace};
        for (size_t i = 0; i < ARM_RECORD_NUM; ++i) {
            values.push_back(std::make_unique<ValueAction>(up[i], down[i], 1.0, 0.0));
            events.push_back(values.back().get());
        }
        auto *panel =
            new ScriptedPanel(events, EmptyAction(ArmFSMStateName::STATE_NONE), 1, kPeriod);
        panel->startReading();
        IOROS io(panel);
        W6DynKineModel model(Vec3(0.1, 0.0, 0.0), 0.0, Vec3::Zero(), Mat3::Zero());
        ControllerRecords records(&io, &model, kPeriod);
        CtrlComponents &comp = records.comp;
        State_Passive passive(&comp);
        State_JointSpace jointSpace(&comp);
        {
            // Passive for one reading only: the limp arm sags fast.
            ::testing::internal::CaptureStdout();  // for the hold's target
            FiniteStateMachine fsm({&passive, &jointSpace}, panel, 0, kPeriod);
            panel->hold("2", 1);
            panel->holdKey("");
            ASSERT_TRUE(panel->waitDone(std::chrono::seconds(5)));
            // The simulation's time starts with the first command that gets
            // through; the hold has settled once 100 ms pass without motion.
            ASSERT_TRUE(waitFor(
                [&] {
                    const auto before = watcher.q();
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    return maxDiff(before, watcher.q()) < 1e-6;
                },
                std::chrono::milliseconds(5000)));

            // The target, as the joint-space state printed it on entry.
            const std::string out = ::testing::internal::GetCapturedStdout();
            const size_t at = out.find("joint space q:");
            ASSERT_NE(at, std::string::npos) << out;
            std::istringstream line(out.substr(at + 14));
            std::array<double, ARM_JOINT_NUM> target{};
            for (double &v : target) line >> v;
            ASSERT_FALSE(line.fail()) << out;
            EXPECT_LT(
                maxDiff(target, {kStart[0], kStart[1], kStart[2], kStart[3], kStart[4], kStart[5]}),
                0.05);

            const auto held = watcher.q();
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const auto later = watcher.q();
            EXPECT_LT(maxDiff(held, target), kHoldBound) << "held off its target";
            EXPECT_LT(maxDiff(later, target), kHoldBound) << "drifted over 2 s";
            std::printf(
                "[REPORT] off the target in joint space: %.2e rad, drift over 2 s: %.2e rad\n",
                maxDiff(held, target), maxDiff(held, later));

            panel->hold("q", 400);  // 0.8 s of the key held down
            panel->hold("", 100);
            ASSERT_TRUE(panel->waitDone(std::chrono::seconds(10)));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto jogged = watcher.q();
            EXPECT_GT(jogged[0] - later[0], 0.02) << "joint 1 moved";
            EXPECT_LT(maxDiff(jogged, later, 1), 0.01) << "the other joints held";
            panel->hold("1", 1);
            ASSERT_TRUE(panel->waitDone(std::chrono::seconds(5)));
        }
    }
    ros::shutdown();
    EXPECT_TRUE(sim.stop());
}

}  // namespace
