#ifndef W6_MOTOR_H
#define W6_MOTOR_H

#include <vector>

#include "motorCodec.h"

// 0: the joint has one motor; 1: the motor is one of two sharing the joint.
enum MotorMountType { SINGLE_MOTOR = 0, DOUBLE_MOTOR = 1 };

// One geared bus motor: joint-side commands to rotor-side ones in its command
// record, its decoded reply back to the joint side. With gear ratio r and
// direction d, rotor angle = joint angle × d × r + bias.
class Motor {
public:
    Motor(int id, int index, double gearRatio, MotorMountType mountType, double direction);
    virtual ~Motor() = default;

    void setMotorKp(double kp);
    void setMotorKd(double kd);
    void setMotorQ(double q);
    void setMotorDq(double dq);
    void setMotorTau(double tau);

    // Fills and encodes the record at this motor's index.
    void getCmd(std::vector<MOTOR_send> &sendVec);
    // Decodes the record at this motor's index; a reply that fails its CRC
    // leaves the record's last good values, which are converted again.
    void setState(std::vector<MOTOR_recv> &recvVec);

    // Rotor values as decoded, written at this motor's index.
    void getMotorQ(std::vector<double> &q) const { q[_index] = _motorQState; }
    void getMotorDq(std::vector<double> &dq) const { dq[_index] = _motorDqState; }
    void getMotorDDq(std::vector<double> &ddq) const { ddq[_index] = _motorDDqState; }
    void getMotorTau(std::vector<double> &tau) const { tau[_index] = _motorTauState; }

    double jointQState() const { return _jointQState; }
    double jointDqState() const { return _jointDqState; }
    double jointDDqState() const { return _jointDDqState; }
    double jointTauState() const { return _jointTauState; }

    void setQBias(const std::vector<double> &bias) { _qBias = bias[_index]; }

    int id() const { return _id; }
    int index() const { return _index; }
    double motorQCmd() const { return _motorQ; }
    double motorDqCmd() const { return _motorDq; }
    double motorTauCmd() const { return _motorTau; }
    double motorKpCmd() const { return _motorKp; }
    double motorKdCmd() const { return _motorKd; }

protected:
    int _id;
    int _index;
    double _motorKp = 0.0, _motorKd = 0.0;
    double _motorQ = 0.0, _motorDq = 0.0, _motorTau = 0.0;
    double _jointQState = 0.0, _jointDqState = 0.0, _jointDDqState = 0.0, _jointTauState = 0.0;
    double _motorQState = 0.0, _motorDqState = 0.0, _motorDDqState = 0.0, _motorTauState = 0.0;
    double _gearRatio;
    double _direction = 1.0;
    double _qBias = 0.0;
    MotorMountType _mountType;  // kept, never read
};

// The arm's motors, ratio 65.
class Motorw6 : public Motor {
public:
    static constexpr double GEAR_RATIO = 65.0;
    Motorw6(int id, int index, MotorMountType mountType, double direction)
        : Motor(id, index, GEAR_RATIO, mountType, direction) {}
};

// Ratio 6.333.
class MotorRv4 : public Motor {
public:
    static constexpr double GEAR_RATIO = 6.333;
    MotorRv4(int id, int index, MotorMountType mountType, double direction)
        : Motor(id, index, GEAR_RATIO, mountType, direction) {}
};

#endif  // W6_MOTOR_H
