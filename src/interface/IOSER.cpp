#include "IOSER.h"

#include <vector>

#include "ArmReal.h"
#include "CmdPanel.h"
#include "LPFilter.h"
#include "SerialPort.h"

namespace {

constexpr size_t kReplyLength = MOTOR_RECV_LENGTH;

void filterCopy(const std::vector<double> &raw, std::vector<double> &filtered, LPFilter *filter) {
    filtered = raw;
    if (filter != nullptr) {
        filter->addValue(filtered);
    }
}

}  // namespace

IOSER::IOSER(CmdPanel *cmdPanel, const std::string &devicePath) : IOInterface(cmdPanel) {
    _ioPort = new SerialPort(devicePath, kReplyLength, SerialPort::MOTOR_TYPE0_BAUDRATE,
                             SerialPort::MOTOR_TIMEOUT_US, NO, eightbits, parity_none, stopbits_one,
                             flowcontrol_none);
    _arm = new w6Real(_ioPort);  // returns once every motor has answered
    _replyArrived();
}

IOSER::~IOSER() {
    delete _arm;
    delete _ioPort;
}

bool IOSER::sendRecv(const LowlevelCmd *cmd, LowlevelState *state) {
    _arm->setJointQ(cmd->q);
    _arm->setJointDq(cmd->dq);
    _arm->setJointTau(cmd->tau);
    _arm->setJointKp(cmd->kp);
    _arm->setJointKd(cmd->kd);
    if (!_arm->armComm()) {
        return false;
    }
    _replyArrived();
    _arm->getJointQ(state->q);
    _arm->getJointDq(state->dq);
    _arm->getJointDDq(state->ddq);
    _arm->getJointTau(state->tau);
    filterCopy(state->q, state->qFiltered, state->qFilter);
    filterCopy(state->dq, state->dqFiltered, state->dqFilter);
    filterCopy(state->tau, state->tauFiltered, state->tauFilter);
    if (_cmdPanel != nullptr) {
        state->userValue.setData(_cmdPanel->getDValues());
    }
    return true;
}
