// A shutdown of ROS that the simulation host did not ask for: a second node
// takes the host's name, the master asks the host to shut down. The host
// stops in passive while its topics still work and ends with a failure.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <brantel_legged_msgs/MotorCmd.h>
#include <gtest/gtest.h>
#include <ros/ros.h>

#include "armLayout.h"
#include "hostProcess.h"
#include "rosRig.h"
#include "tempDir.h"
#include "waitFor.h"

namespace {

using brantel_legged_msgs::MotorCmd;
using std::chrono::milliseconds;

// The last command of each joint, as the simulated arm would take it.
class CommandWatch {
public:
    // Needs ros::init to have run, since it creates a NodeHandle. Topics count joints from 1 and
    // the arrays from 0: i = 0 listens to "/w6_gazebo/Joint01_controller/command" and fills slot
    // 0.
    CommandWatch() {
        for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
            const std::string topic =
                "/w6_gazebo/Joint0" + std::to_string(i + 1) + "_controller/command";
            // The subscribers are kept because a subscription ends when the last copy of its
            // ros::Subscriber is destroyed.
            _subs.push_back(
                _node.subscribe<MotorCmd>(topic, 10, [this, i](const MotorCmd::ConstPtr &m) {
                    // Runs on the spinner's thread while the test reads from its own, hence the
                    // lock here and in the getters.
                    std::lock_guard<std::mutex> lock(_mutex);
                    _last[i] = *m;
                    ++_count[i];
                }));
        }
        _spinner.start();
    }
    // Hands out a copy made under the lock, so the caller can look at all joints without holding
    // it.
    std::array<MotorCmd, ARM_JOINT_NUM> last() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _last;
    }
    size_t count(size_t joint) {
        std::lock_guard<std::mutex> lock(_mutex);
        return _count[joint];
    }

private:
    ros::NodeHandle _node;
    std::vector<ros::Subscriber> _subs;
    ros::AsyncSpinner _spinner{1};
    std::mutex _mutex;
    // Starts at zero, so a Kp above zero can only come from a received command.
    std::array<MotorCmd, ARM_JOINT_NUM> _last{};
    std::array<size_t, ARM_JOINT_NUM> _count{};
};

TEST(HostRosShutdown, ASecondNodeOfTheHostsNameEndsItInPassiveWithAFailure) {
    rosrig::Master master;
    // Checked before the watch is built, because its node has to register with a master that
    // answers.
    ASSERT_TRUE(master.up()) << "rosmaster did not answer";
    int argc = 1;
    char name[] = "hostRosShutdownTest";
    char *argv[] = {name, nullptr};
    // NoSigintHandler keeps roscpp from installing its own SIGINT handler in the test process.
    ros::init(argc, argv, "host_command_watch", ros::init_options::NoSigintHandler);
    CommandWatch watch;

    TempDir temp("w6_host_ros");
    ASSERT_TRUE(temp.ok());
    const char *dir = temp.path().c_str();
    const std::string keys = std::string(dir) + "/keys.txt";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // host starts. At about 2 ms a reading, 800000 readings last some 1600 s, far beyond the waits
    // below, so the script cannot end the host first.
    std::ofstream(keys)
        << "# joint space, then joint 1 jogged until the end\n2 1\n- 20\nq 800000\n";
    HostProcess host(W6_ARM_HOST_SIM, {"--panel", "script", keys, "--data-dir", dir},
                     std::string(dir) + "/out.txt");
    ASSERT_TRUE(host.started());
    // Joint 1 held and moving.
    ASSERT_TRUE(waitFor(
        [&] {
            // One snapshot, so both values belong to the same command. Seeing them nonzero now is
            // what gives the zeros at the end their meaning.
            const MotorCmd j1 = watch.last()[0];
            return j1.Kp > 0.0f && j1.dq != 0.0f;
        },
        milliseconds(20000)))
        << host.output();

    // The remapping gives this child the host's node name. The master then tells the node that
    // registered first to shut down.
    rosrig::Child clash({W6_SIM_ARM, "__name:=w6_arm_host"});
    int status = 0;
    // No signal is sent; the host has to end through the request from ROS alone.
    ASSERT_TRUE(host.wait(milliseconds(15000), status)) << host.output();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 0) << host.output();
    const std::array<MotorCmd, ARM_JOINT_NUM> last = watch.last();
    for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        SCOPED_TRACE("joint " + std::to_string(i + 1));
        EXPECT_EQ(last[i].Kp, 0.0f);
        EXPECT_EQ(last[i].dq, 0.0f);
        EXPECT_EQ(last[i].tau, 0.0f);
    }
    const std::string out = host.output();
    const size_t error = out.find("[ERROR] arm_host: ROS asked this node to shut down (");
    ASSERT_NE(error, std::string::npos) << out;
    // Cuts out the one line, so the next two checks cannot match text elsewhere. Without a newline
    // the length is larger than what is left, and substr stops at the end of the text.
    const std::string line = out.substr(error, out.find('\n', error) - error);
    EXPECT_NE(line.find("new node registered with same name"), std::string::npos) << line;
    EXPECT_NE(line.find("); the last command was passive"), std::string::npos) << line;
    // This is the line of an ordinary stop, which must not appear after a failure.
    EXPECT_EQ(out.find("arm_host: stopped"), std::string::npos) << out;
    // Both steps come while `master` is still in scope, so the nodes leave before it goes.
    clash.stop();
    ros::shutdown();
}

// No master answers: the host waits for it at start-up, and a signal ends
// the wait and the host.
TEST(HostRosStart, ASignalWhileNoMasterAnswersEndsIt) {
    TempDir temp("w6_host_ros");
    ASSERT_TRUE(temp.ok());
    const char *dir = temp.path().c_str();
    const std::string uri = "http://127.0.0.1:" + std::to_string(rosrig::freeTcpPort());
    // The environment is set before the host is started, since the child inherits it then. The
    // last argument, 1, replaces a value that is already there.
    setenv("ROS_MASTER_URI", uri.c_str(), 1);
    setenv("ROS_HOME", dir, 1);
    setenv("ROS_LOG_DIR", dir, 1);
    const std::string keys = std::string(dir) + "/keys.txt";
    std::ofstream(keys) << "- 100000\n";
    HostProcess host(W6_ARM_HOST_SIM, {"--panel", "script", keys, "--data-dir", dir},
                     std::string(dir) + "/out.txt");
    ASSERT_TRUE(host.started());
    // The signal waits for this line because it proves the host has reached its wait for the
    // master.
    ASSERT_TRUE(
        waitFor([&] { return host.output().find("Failed to contact master") != std::string::npos; },
                milliseconds(20000)))
        << host.output();
    host.signal(SIGINT);
    int status = 0;
    ASSERT_TRUE(host.wait(milliseconds(5000), status)) << host.output();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // Zero, unlike the case above: here the stop was asked for by a signal.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(host.output().find("arm_host: stopped before the link was up"), std::string::npos)
        << host.output();
}

}  // namespace
