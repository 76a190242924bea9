#include "IOROS.h"

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <thread>
#include <vector>

namespace {

constexpr uint8_t kTargetMode = 10;
constexpr uint32_t kQueueSize = 1;
constexpr useconds_t kFirstStatesWaitUs = 300000;

constexpr const char *kCmdTopics[ARM_RECORD_NUM] = {
    "/w6_gazebo/Joint01_controller/command", "/w6_gazebo/Joint02_controller/command",
    "/w6_gazebo/Joint03_controller/command", "/w6_gazebo/Joint04_controller/command",
    "/w6_gazebo/Joint05_controller/command", "/w6_gazebo/Joint06_controller/command",
    "/w6_gazebo/gripper_controller/command"};
constexpr const char *kStateTopics[ARM_RECORD_NUM] = {
    "/w6_gazebo/Joint01_controller/state", "/w6_gazebo/Joint02_controller/state",
    "/w6_gazebo/Joint03_controller/state", "/w6_gazebo/Joint04_controller/state",
    "/w6_gazebo/Joint05_controller/state", "/w6_gazebo/Joint06_controller/state",
    "/w6_gazebo/gripper_controller/state"};

// Posted by the SIGINT handler (sem_post is one of the few calls a handler
// may make); the interface's reporter thread waits on it, logs the line and
// only then has ROS shut down, whose console takes no line after that.
sem_t gSigint;
std::atomic<bool> gSigintCame{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the SIGINT flag must be lock-free");

// An entry the host did not size reads as 0 and is not written.
float entry(const std::vector<double> &v, size_t i) {
    return i < v.size() ? static_cast<float>(v[i]) : 0.0f;
}

void setEntry(std::vector<double> &v, size_t i, float value) {
    if (i < v.size()) {
        v[i] = static_cast<double>(value);
    }
}

}  // namespace

void RosShutDown(int) {
    gSigintCame.store(true);
    sem_post(&gSigint);
}

IOROS::IOROS(CmdPanel *cmdPanel) : IOInterface(cmdPanel) {
    std::cout << "The control interface for ROS Gazebo simulation" << std::endl;
    _initRecv();

    // The spinner lives for the constructor only: from its end on the
    // callbacks run inside sendRecv, on the state machine's thread.
    ros::AsyncSpinner spinner(1);
    spinner.start();
    usleep(kFirstStatesWaitUs);
    _initSend();

    static const int semaphoreMade = sem_init(&gSigint, 0, 0);  // once, before any handler
    (void)semaphoreMade;
    _reporter = std::thread([this] {
        for (;;) {
            while (sem_wait(&gSigint) != 0) {
            }
            if (_closing) return;
            if (gSigintCame.exchange(false)) {
                ROS_INFO("ROS interface shutting down!");
                ros::requestShutdown();  // a flag that roscpp's poll thread acts on
            }
        }
    });
    struct sigaction action = {};
    action.sa_handler = RosShutDown;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

IOROS::~IOROS() {
    _closing = true;
    sem_post(&gSigint);
    _reporter.join();
    for (auto &pub : _cmdPub) pub.shutdown();
    for (auto &sub : _stateSub) sub.shutdown();
}

void IOROS::_initRecv() {
    using StateCallback = void (IOROS::*)(const brantel_legged_msgs::MotorState &);
    const StateCallback callbacks[ARM_RECORD_NUM] = {
        &IOROS::_joint00Callback, &IOROS::_joint01Callback, &IOROS::_joint02Callback,
        &IOROS::_joint03Callback, &IOROS::_joint04Callback, &IOROS::_joint05Callback,
        &IOROS::_gripperCallback};
    for (size_t i = 0; i < ARM_RECORD_NUM; ++i) {
        _stateSub[i] = _nodeHandle.subscribe(kStateTopics[i], kQueueSize, callbacks[i], this);
    }
}

void IOROS::_initSend() {
    for (size_t i = 0; i < ARM_RECORD_NUM; ++i) {
        _cmdPub[i] =
            _nodeHandle.advertise<brantel_legged_msgs::MotorCmd>(kCmdTopics[i], kQueueSize, false);
    }
}

bool IOROS::sendRecv(const LowlevelCmd *cmd, LowlevelState *state) {
    _sendCmd(cmd);
    _recvState(state);
    _copyUserValues(state);  // the filtered copies stay as they were
    return true;
}

void IOROS::_sendCmd(const LowlevelCmd *cmd) {
    // Once ROS has shut down the publishers are gone: the last states stay.
    if (!ros::ok()) return;
    bool allFinite = true;
    for (size_t i = 0; i < ARM_RECORD_NUM; ++i) {
        const float values[] = {entry(cmd->q, i), entry(cmd->dq, i), entry(cmd->tau, i),
                                entry(cmd->kp, i), entry(cmd->kd, i)};
        bool finite = true;
        for (float v : values) finite = finite && std::isfinite(v);
        if (finite) {
            auto &m = _motorCmd[i];
            m.mode = kTargetMode;
            m.q = values[0];
            m.dq = values[1];
            m.tau = values[2];
            m.Kp = values[3];
            m.Kd = values[4];
        } else {
            // A value that is not a number, or too large for the message,
            // never reaches the simulation: the controller keeps its last command.
            allFinite = false;
            _badCmdWarning.warn(
                "[WARNING] IOROS: a command is not finite as float32; its controller keeps its "
                "last command");
        }
        _cmdPub[i].publish(_motorCmd[i]);
    }
    if (allFinite) _badCmdWarning.clear();
    ros::spinOnce();
}

void IOROS::_recvState(LowlevelState *state) {
    for (size_t i = 0; i < ARM_RECORD_NUM; ++i) {
        const auto &s = _motorState[i];
        setEntry(state->q, i, s.q);
        setEntry(state->dq, i, s.dq);
        setEntry(state->ddq, i, s.ddq);
        setEntry(state->tau, i, s.tauEst);
    }
}

void IOROS::_storeState(size_t index, const brantel_legged_msgs::MotorState &msg) {
    if (!std::isfinite(msg.q) || !std::isfinite(msg.dq) || !std::isfinite(msg.ddq) ||
        !std::isfinite(msg.tauEst)) {
        // Never cleared: seven topics interleave, and one bad controller
        // among good ones must not print in full on every message.
        _badStateWarning.warn("[WARNING] IOROS: a motor state is not finite; the last one is kept");
        return;
    }
    auto &s = _motorState[index];
    s.mode = msg.mode;
    s.q = msg.q;
    s.dq = msg.dq;
    s.ddq = msg.ddq;
    s.tauEst = msg.tauEst;
    _replyArrived();
}

void IOROS::_joint00Callback(const brantel_legged_msgs::MotorState &msg) { _storeState(0, msg); }
void IOROS::_joint01Callback(const brantel_legged_msgs::MotorState &msg) { _storeState(1, msg); }
void IOROS::_joint02Callback(const brantel_legged_msgs::MotorState &msg) { _storeState(2, msg); }
void IOROS::_joint03Callback(const brantel_legged_msgs::MotorState &msg) { _storeState(3, msg); }
void IOROS::_joint04Callback(const brantel_legged_msgs::MotorState &msg) { _storeState(4, msg); }
void IOROS::_joint05Callback(const brantel_legged_msgs::MotorState &msg) { _storeState(5, msg); }
void IOROS::_gripperCallback(const brantel_legged_msgs::MotorState &msg) {
    _storeState(ARM_GRIPPER_INDEX, msg);
}
