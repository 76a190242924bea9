// The simulated arm as a ROS node: the seven joint controllers of the arm's
// simulation on their command and state topics, over a Bullet multibody
// model stepped at 1 kHz in real time. Time stands still until the first
// command arrives, so the arm waits for its controller at its start pose.
//
//   sim_arm [--q q1,q2,q3,q4,q5,q6,gripper] [--load kg]
//
// Needs a ROS master (ROS_MASTER_URI). Ends on SIGINT or SIGTERM.
#include <signal.h>
#include <time.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include <brantel_legged_msgs/MotorCmd.h>
#include <brantel_legged_msgs/MotorState.h>
#include <ros/ros.h>

#include "SimArm.h"

namespace {

using w6standin::kSimControllerNum;

// The controllers' topic names, written out here rather than taken from the
// link, so that a wrong name on either side shows.
const char *const kControllers[kSimControllerNum] = {
    "/w6_gazebo/Joint01_controller", "/w6_gazebo/Joint02_controller",
    "/w6_gazebo/Joint03_controller", "/w6_gazebo/Joint04_controller",
    "/w6_gazebo/Joint05_controller", "/w6_gazebo/Joint06_controller",
    "/w6_gazebo/gripper_controller"};
constexpr uint32_t kQueueSize = 1;
constexpr long kStepNs = 1000000;
constexpr long kMaxLagNs = 50000000;  // further behind than this: start afresh

void stopOnSignal(int) { ros::requestShutdown(); }

bool parseQ(const char *text, std::array<double, kSimControllerNum> &q) {
    std::stringstream in(text);
    std::string item;
    size_t n = 0;
    while (std::getline(in, item, ',')) {
        if (n == q.size()) return false;
        char *end = nullptr;
        q[n++] = std::strtod(item.c_str(), &end);
        if (end == item.c_str() || *end != '\0') return false;
    }
    return n == q.size();
}

void addNs(timespec &t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
}

long diffNs(const timespec &a, const timespec &b) {
    return (a.tv_sec - b.tv_sec) * 1000000000L + (a.tv_nsec - b.tv_nsec);
}

}  // namespace

int main(int argc, char **argv) {
    ros::init(argc, argv, "w6_sim_arm", ros::init_options::NoSigintHandler);
    w6standin::SimArmOptions options;
    const char *usage = "usage: sim_arm [--q q1,q2,q3,q4,q5,q6,gripper] [--load kg] [--help]\n";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string why;
        if (arg == "--help") {
            std::printf("%s", usage);
            return 0;
        } else if (arg != "--q" && arg != "--load") {
            why = "unknown option '" + arg + "'";
        } else if (i + 1 >= argc) {
            why = "option " + arg + " needs an argument";
        } else if (arg == "--q") {
            if (!parseQ(argv[++i], options.initialQ)) why = "--q needs seven numbers";
        } else {
            char *end = nullptr;
            const char *text = argv[++i];
            options.loadMass = std::strtod(text, &end);
            if (end == text || *end != '\0' || !std::isfinite(options.loadMass) ||
                options.loadMass < 0.0) {
                why = std::string("--load: '") + text + "' is not a mass in kg";
            }
        }
        if (!why.empty()) {
            std::printf("[ERROR] sim_arm: %s\n%s", why.c_str(), usage);
            return 2;
        }
    }
    struct sigaction action = {};
    action.sa_handler = stopOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    w6standin::SimArm arm(options);
    bool running = false;  // time starts with the first command
    size_t refused = 0;

    ros::NodeHandle node;
    std::array<ros::Subscriber, kSimControllerNum> subs;
    std::array<ros::Publisher, kSimControllerNum> pubs;
    for (int i = 0; i < kSimControllerNum; ++i) {
        const std::string base = kControllers[i];
        pubs[static_cast<size_t>(i)] =
            node.advertise<brantel_legged_msgs::MotorState>(base + "/state", kQueueSize);
        subs[static_cast<size_t>(i)] = node.subscribe<brantel_legged_msgs::MotorCmd>(
            base + "/command", kQueueSize,
            [&, i](const brantel_legged_msgs::MotorCmd::ConstPtr &msg) {
                w6standin::SimMotorCmd cmd{msg->q, msg->dq, msg->tau, msg->Kp, msg->Kd};
                if (!arm.setCommand(i, cmd)) {
                    if (refused++ == 0)
                        std::printf("[WARNING] sim_arm: a command that is not finite is refused\n");
                    return;
                }
                running = true;
            });
    }
    std::printf("[STATE] sim_arm: the simulated arm is up\n");
    std::fflush(stdout);

    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    brantel_legged_msgs::MotorState msg;
    while (ros::ok()) {
        addNs(next, kStepNs);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (diffNs(now, next) > kMaxLagNs) next = now;

        ros::spinOnce();
        if (running) arm.step();
        for (int i = 0; i < kSimControllerNum; ++i) {
            const w6standin::SimMotorState s = arm.state(i);
            msg.mode = 10;
            msg.q = static_cast<float>(s.q);
            msg.dq = static_cast<float>(s.dq);
            msg.ddq = static_cast<float>(s.ddq);
            msg.tauEst = static_cast<float>(s.tau);
            pubs[static_cast<size_t>(i)].publish(msg);
        }
    }
    std::printf("[STATE] sim_arm: stopped after %.3f s of simulated time\n", arm.time());
    return 0;
}
