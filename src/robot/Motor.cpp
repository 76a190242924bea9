/*
 * Converts between the joint side and the motor side of one gearbox. Setters store motor-side
 * commands, getCmd() writes them into the motor's slot and encodes them, and setState() decodes a
 * reply and keeps it in both forms.
 */
#include "Motor.h"

#include <csignal>
#include <iostream>

namespace {
constexpr unsigned short kMotorMode = 10;
}

// Only the sign of the direction counts: -0.5 is stored as -1.
Motor::Motor(int id, int index, double gearRatio, MotorMountType mountType, double direction)
    : _id(id), _index(index), _gearRatio(gearRatio), _mountType(mountType) {
    if (direction > 0) {
        _direction = 1.0;
    } else if (direction < 0) {
        _direction = -1.0;
    } else {
        std::cout << "[ERROR] Motor::Motor(), the direction can not be 0" << std::endl;
        std::raise(SIGINT);
    }
    (void)_mountType;
}

// Divided by the ratio twice, once for the larger motor angle and once for the smaller motor
// torque. At ratio 10, a joint gain of 100 becomes 1.
void Motor::setMotorKp(double kp) { _motorKp = kp / (_gearRatio * _gearRatio); }
void Motor::setMotorKd(double kd) { _motorKd = kd / (_gearRatio * _gearRatio); }
void Motor::setMotorQ(double q) { _motorQ = q * (_direction * _gearRatio) + _qBias; }
void Motor::setMotorDq(double dq) { _motorDq = dq * (_direction * _gearRatio); }
void Motor::setMotorTau(double tau) { _motorTau = tau * _direction / _gearRatio; }

void Motor::getCmd(std::vector<MOTOR_send> &sendVec) {
    MOTOR_send &cmd = sendVec[static_cast<size_t>(_index)];
    cmd.mode = kMotorMode;
    cmd.id = static_cast<unsigned short>(_id);
    cmd.K_P = static_cast<float>(_motorKp);
    cmd.K_W = static_cast<float>(_motorKd);
    cmd.Pos = static_cast<float>(_motorQ);
    cmd.W = static_cast<float>(_motorDq);
    cmd.T = static_cast<float>(_motorTau);
    encodeMotorSend(cmd);
}

void Motor::setState(std::vector<MOTOR_recv> &recvVec) {
    MOTOR_recv &state = recvVec[static_cast<size_t>(_index)];
    decodeMotorRecv(state);
    // With ratio 10, direction -1 and bias 2, a motor angle of 5 is a joint angle of (5 - 2) / -10
    // = -0.3.
    const double dr = _direction * _gearRatio;
    _motorQState = state.Pos;
    _jointQState = (state.Pos - _qBias) / dr;
    _motorDqState = state.W;
    _jointDqState = state.W / dr;
    _motorDDqState = state.Acc;
    _jointDDqState = state.Acc / dr;
    _motorTauState = state.T;
    _jointTauState = dr * state.T;
}
