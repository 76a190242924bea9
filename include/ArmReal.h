#ifndef W6_ARM_REAL_H
#define W6_ARM_REAL_H

#include <vector>

#include "IOPort.h"
#include "Joint.h"
#include "armLayout.h"
#include "motorCodec.h"

// The whole arm as joints over one byte transport: joint setters and getters
// that check the vector sizes (a wrong size ends the process), one bus
// exchange for all motors, and the start-up calibration that takes the
// motors' angles at power-on as their zero biases.
class ArmReal {
public:
    ArmReal(int jointNum, int motorNum, IOPort *ioPort);
    virtual ~ArmReal();
    ArmReal(const ArmReal &) = delete;
    ArmReal &operator=(const ArmReal &) = delete;

    void setJointKp(const std::vector<double> &kp);
    void setJointKd(const std::vector<double> &kd);
    void setJointQ(const std::vector<double> &q);
    void setJointDq(const std::vector<double> &dq);
    void setJointTau(const std::vector<double> &tau);

    // Entries past the joint count are left alone.
    void getJointQ(std::vector<double> &q) const;
    void getJointDq(std::vector<double> &dq) const;
    void getJointDDq(std::vector<double> &ddq) const;
    void getJointTau(std::vector<double> &tau) const;

    void getMotorQ(std::vector<double> &q) const;
    void getMotorDq(std::vector<double> &dq) const;
    void getMotorTau(std::vector<double> &tau) const;

    // One exchange with every motor; true only if all answered.
    bool armComm();
    // Waits until every motor answers with zero gains, takes their angles as
    // biases, then waits until every motor answers the damping-only command.
    void armCalibration();
    // Given biases, one per motor (fewer end the process).
    void armCalibration(const std::vector<double> &motorQBias);

    int jointNum() const { return _jointNum; }
    int motorNum() const { return _motorNum; }
    bool connected() const { return _connected; }
    const std::vector<double> &motorQBias() const { return _motorQBias; }
    const std::vector<MOTOR_send> &sendVec() const { return _sendVec; }
    Joint *joint(int i) const { return _joints[static_cast<size_t>(i)]; }

protected:
    int _motorNum;
    int _jointNum;
    bool _connected = false;
    std::vector<Joint *> _joints;     // owned; filled by the derived constructor
    std::vector<double> _jointCaliQ;  // joint angles of the calibration pose
    std::vector<double> _motorQBias;  // rotor angles taken at calibration, by motor index
    std::vector<MOTOR_send> _sendVec;
    std::vector<MOTOR_recv> _recvVec;
    IOPort *_ioPort;  // not owned

private:
    void _getCmd(std::vector<MOTOR_send> &sendVec);
    void _setState(std::vector<MOTOR_recv> &recvVec);
    void _getMotorQBias();
    void _setCaliBias();
    void _init();
    void _commUntilConnected(const char *waitLine);
};

// The W6 arm: six joints and the gripper on eight ratio-65 motors, joint 2
// on two of them. Returns only when every motor has answered twice.
class w6Real : public ArmReal {
public:
    static constexpr int JOINT_NUM =
        static_cast<int>(ARM_RECORD_NUM);            // six joints and the gripper
    static constexpr int MOTOR_NUM = JOINT_NUM + 1;  // joint 2 has two motors
    static constexpr double JOINT4_CALIBRATION_ANGLE = -0.07435102613495843;  // -4.26°

    explicit w6Real(IOPort *ioPort);
};

#endif  // W6_ARM_REAL_H
