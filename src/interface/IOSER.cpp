/*
 * Exchanges commands and states with the arm's motors over a serial port that it owns. Each
 * sendRecv() loads the whole command, runs one exchange and only then reads the state back.
 */
#include "IOSER.h"

#include "ArmReal.h"
#include "SerialPort.h"

namespace {

constexpr size_t kReplyLength = MOTOR_RECV_LENGTH;

}  // namespace

IOSER::IOSER(CmdPanel *cmdPanel, const std::string &devicePath) : IOInterface(cmdPanel) {
    _ioPort = new SerialPort(devicePath, kReplyLength, SerialPort::MOTOR_TYPE0_BAUDRATE,
                             SerialPort::MOTOR_TIMEOUT_US, NO, eightbits, parity_none, stopbits_one,
                             flowcontrol_none);
    _arm = new w6Real(_ioPort);  // returns once every motor has answered
    _replyArrived();
}

IOSER::~IOSER() {
    // The arm was built on the port, so it goes first.
    delete _arm;
    delete _ioPort;
}

bool IOSER::sendRecv(const LowlevelCmd *cmd, LowlevelState *state) {
    _arm->setJointQ(cmd->q);
    _arm->setJointDq(cmd->dq);
    _arm->setJointTau(cmd->tau);
    _arm->setJointKp(cmd->kp);
    _arm->setJointKd(cmd->kd);
    // A failed exchange leaves state and the reply time untouched, so replyAge() keeps growing.
    if (!_arm->armComm()) {
        return false;
    }
    _replyArrived();
    _arm->getJointQ(state->q);
    _arm->getJointDq(state->dq);
    _arm->getJointDDq(state->ddq);
    _arm->getJointTau(state->tau);
    _refreshFiltered(state);
    _copyUserValues(state);
    return true;
}
