#ifndef W6_IOROS_H
#define W6_IOROS_H

#include <array>
#include <atomic>
#include <thread>

#include <brantel_legged_msgs/MotorCmd.h>
#include <brantel_legged_msgs/MotorState.h>
#include <ros/ros.h>

#include "IOInterface.h"
#include "armLayout.h"
#include "diagnostics.h"

// The link to the simulated arm: seven joint controllers (six joints, then
// the gripper), each with a command topic and a state topic. The host must
// have called ros::init before building it.
class IOROS : public IOInterface {
public:
    // Subscribes, lets the first states arrive for 300 ms, advertises and
    // installs RosShutDown for SIGINT.
    explicit IOROS(CmdPanel *cmdPanel);
    ~IOROS() override;

    // Publishes the seven commands, takes in what has arrived and copies the
    // last states into the record; never waits for the simulation. Always true.
    bool sendRecv(const LowlevelCmd *cmd, LowlevelState *state) override;

private:
    void _initRecv();
    void _initSend();
    void _sendCmd(const LowlevelCmd *cmd);
    void _recvState(LowlevelState *state);

    void _joint00Callback(const brantel_legged_msgs::MotorState &msg);
    void _joint01Callback(const brantel_legged_msgs::MotorState &msg);
    void _joint02Callback(const brantel_legged_msgs::MotorState &msg);
    void _joint03Callback(const brantel_legged_msgs::MotorState &msg);
    void _joint04Callback(const brantel_legged_msgs::MotorState &msg);
    void _joint05Callback(const brantel_legged_msgs::MotorState &msg);
    void _gripperCallback(const brantel_legged_msgs::MotorState &msg);
    void _storeState(size_t index, const brantel_legged_msgs::MotorState &msg);

    ros::NodeHandle _nodeHandle;
    std::array<ros::Subscriber, ARM_RECORD_NUM> _stateSub;
    std::array<ros::Publisher, ARM_RECORD_NUM> _cmdPub;
    std::array<brantel_legged_msgs::MotorState, ARM_RECORD_NUM> _motorState;
    std::array<brantel_legged_msgs::MotorCmd, ARM_RECORD_NUM> _motorCmd;
    WarningLimiter _badCmdWarning;    // on the state machine's thread
    WarningLimiter _badStateWarning;  // on the thread that runs the callbacks
    // Reports a SIGINT and then has ROS shut down, off the handler and
    // without waiting for a control cycle.
    std::thread _reporter;
    std::atomic<bool> _closing{false};
};

// The SIGINT handler: asks ROS to shut down and nothing else, since a signal
// may land inside a ROS lock. The link reports the shutdown on the next
// exchange (or when it is destroyed) from ordinary code.
void RosShutDown(int sig);

#endif  // W6_IOROS_H
