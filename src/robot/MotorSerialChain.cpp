/*
 * Runs a chain of motors on one serial port with raw motor-side values, applying no gear ratio,
 * direction or bias. setMotorCmd() stores a command, run() sends the latest one and stores the
 * reply, and getMotorState() copies that reply out. Commands and states have a mutex each, so the
 * setter and getter may be called from other threads while run() is working.
 */
#include "MotorSerialChain.h"

#include <string>

#include "SerialPort.h"
#include "diagnostics.h"

namespace {

constexpr unsigned short kMotorMode = 10;

void checkCmdSize(const std::vector<double> &v, int n, const char *name) {
    if (static_cast<int>(v.size()) != n) {
        exitWithError(std::string("[ERROR] MotorSerialChain::setMotorCmd, the size of ") + name +
                      " is " + std::to_string(v.size()) + ", but not " + std::to_string(n));
    }
}

// The id list is checked before anything else is built.
int checkedMotorNum(int motorNum, const std::vector<int> &motorID) {
    if (static_cast<int>(motorID.size()) != motorNum) {
        exitWithError("[ERROR] MotorSerialChain::MotorSerialChain, the size of motorID is " +
                      std::to_string(motorID.size()) + " but not " + std::to_string(motorNum) +
                      ".");
    }
    return motorNum;
}

}  // namespace

// The count check reads motorID before the vector is moved into _motorID. Members are initialised
// in the order the class declares them, so _motorNum must stay declared ahead of _motorID.
MotorSerialChain::MotorSerialChain(const std::string &portName, int motorNum,
                                   std::vector<int> motorID, MotorType motorType)
    : _serialPort(nullptr),
      _motorNum(checkedMotorNum(motorNum, motorID)),
      _motorID(std::move(motorID)),
      _motorType(motorType) {
    _serialPort = new SerialPort(portName, MOTOR_RECV_LENGTH, SerialPort::MOTOR_TYPE0_BAUDRATE,
                                 SerialPort::MOTOR_TIMEOUT_US, NO, eightbits, parity_none,
                                 stopbits_one, flowcontrol_none);
    const size_t n = static_cast<size_t>(_motorNum);
    _sendVec.resize(n);
    _recvVec.resize(n);
    for (size_t i = 0; i < n; ++i) {
        _sendVec[i].motorType = _motorType;
        _recvVec[i].motorType = _motorType;
    }
    // Zero gains and torque make a run() before the first setMotorCmd() ask for no effort.
    for (auto *v : {&_q, &_qd, &_tau, &_kp, &_kd, &_qState, &_qdState, &_qddState, &_tauState}) {
        v->assign(n, 0.0);
    }
}

MotorSerialChain::~MotorSerialChain() { delete _serialPort; }

void MotorSerialChain::setMotorCmd(const std::vector<double> &q, const std::vector<double> &qd,
                                   const std::vector<double> &tau, const std::vector<double> &kp,
                                   const std::vector<double> &kd) {
    // All sizes are checked before anything is stored, since _generateCmd() indexes the five
    // vectors by motor without a further check.
    checkCmdSize(q, _motorNum, "q");
    checkCmdSize(qd, _motorNum, "qd");
    checkCmdSize(tau, _motorNum, "tau");
    checkCmdSize(kp, _motorNum, "kp");
    checkCmdSize(kd, _motorNum, "kd");
    // One lock covers all five copies, so run() cannot send new positions with old gains.
    std::lock_guard<std::mutex> lock(_cmdMutex);
    _q = q;
    _qd = qd;
    _tau = tau;
    _kp = kp;
    _kd = kd;
}

// Assignment resizes the caller's vectors, so they may come in empty. The four belong to the same
// exchange.
void MotorSerialChain::getMotorState(std::vector<double> &q, std::vector<double> &qd,
                                     std::vector<double> &qdd, std::vector<double> &tau) {
    std::lock_guard<std::mutex> lock(_stateMutex);
    q = _qState;
    qd = _qdState;
    qdd = _qddState;
    tau = _tauState;
}

// One cycle. Neither mutex is held during the serial exchange, so callers do not wait for the
// port. After a failed exchange the last good state stays in place, and getMotorState() does not
// show that it is old. The send and receive buffers have no lock of their own: call this from one
// thread at a time.
void MotorSerialChain::run() {
    _generateCmd();
    if (_serialPort->sendRecv(_sendVec, _recvVec)) {
        _extractState();
    }
}

void MotorSerialChain::_generateCmd() {
    std::lock_guard<std::mutex> lock(_cmdMutex);
    for (size_t i = 0; i < _sendVec.size(); ++i) {
        MOTOR_send &s = _sendVec[i];
        // Slot i belongs to the motor with the i-th listed id, so callers order their vectors like
        // motorID, not by id.
        s.id = static_cast<unsigned short>(_motorID[i]);
        s.mode = kMotorMode;
        s.Pos = static_cast<float>(_q[i]);
        s.W = static_cast<float>(_qd[i]);
        s.T = static_cast<float>(_tau[i]);
        s.K_P = static_cast<float>(_kp[i]);
        s.K_W = static_cast<float>(_kd[i]);
    }
}

void MotorSerialChain::_extractState() {
    std::lock_guard<std::mutex> lock(_stateMutex);
    for (size_t i = 0; i < _recvVec.size(); ++i) {
        const MOTOR_recv &r = _recvVec[i];
        _qState[i] = r.Pos;
        _qdState[i] = r.W;
        _qddState[i] = r.Acc;
        _tauState[i] = r.T;
    }
}
