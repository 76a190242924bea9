#ifndef W6_MOTOR_SERIAL_CHAIN_H
#define W6_MOTOR_SERIAL_CHAIN_H

#include <mutex>
#include <string>
#include <vector>

#include "motorCodec.h"

class SerialPort;

// Kind of the motors of a chain, the records' motorType: 0 runs at
// 4 800 000 baud with damping scale 1024, 1 at 6 000 000 with 512.
enum MotorType { MOTOR_TYPE_0 = 0, MOTOR_TYPE_1 = 1 };

// Bus motors on one serial device, without joints: rotor-side commands in,
// rotor-side states out. One thread sets commands and reads states while
// another calls run(); the bus exchange holds neither lock, and the two
// locks are never held together. run() must not run on two threads at once.
class MotorSerialChain {
public:
    // An id list of another size than motorNum ends the process; set-up
    // errors of the device raise IOException.
    MotorSerialChain(const std::string &portName, int motorNum, std::vector<int> motorID,
                     MotorType motorType);
    ~MotorSerialChain();
    MotorSerialChain(const MotorSerialChain &) = delete;
    MotorSerialChain &operator=(const MotorSerialChain &) = delete;

    // Each vector must have one entry per motor, or the process ends.
    void setMotorCmd(const std::vector<double> &q, const std::vector<double> &qd,
                     const std::vector<double> &tau, const std::vector<double> &kp,
                     const std::vector<double> &kd);
    // The states of the last exchange in which every motor answered (zeros before).
    void getMotorState(std::vector<double> &q, std::vector<double> &qd, std::vector<double> &qdd,
                       std::vector<double> &tau);
    // One bus exchange with every motor.
    void run();

private:
    void _generateCmd();
    void _extractState();

    SerialPort *_serialPort;  // owned
    int _motorNum;
    std::vector<int> _motorID;
    MotorType _motorType;
    std::mutex _cmdMutex;    // guards the five command vectors
    std::mutex _stateMutex;  // guards the four state vectors
    std::vector<MOTOR_send> _sendVec;
    std::vector<double> _q, _qd, _tau, _kp, _kd;
    std::vector<MOTOR_recv> _recvVec;
    std::vector<double> _qState, _qdState, _qddState, _tauState;
};

#endif  // W6_MOTOR_SERIAL_CHAIN_H
