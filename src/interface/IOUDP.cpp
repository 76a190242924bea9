#include "IOUDP.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

#include "UDPPort.h"

namespace {

constexpr uint8_t kStatusRequest = 0x02;
constexpr uint8_t kCalibrationRequest = 0x01;
constexpr uint8_t kStatusAck = 0x20;
constexpr uint8_t kCalibrated = 0x10;
constexpr uint8_t kCalibrationFailed = 0xEE;

constexpr size_t kConstructTimeoutUs = 20000;
constexpr size_t kReplyTimeoutUs = 10000;
constexpr useconds_t kStatusPauseUs = 200000;
constexpr useconds_t kCalibrationPauseUs = 2000000;

// Motors the board reports: joint 2 turns on two of them, the gripper on one.
constexpr size_t kMotorsWithoutGripper = ARM_JOINT_NUM + 1;
constexpr size_t kMotorsWithGripper = kMotorsWithoutGripper + 1;

// An entry the host did not size reads as 0 and is not written.
double entry(const std::vector<double> &v, size_t i) { return i < v.size() ? v[i] : 0.0; }

void putFloat(uint8_t *p, double value) {
    const float f = static_cast<float>(value);
    std::memcpy(p, &f, sizeof(f));
}

float getFloat(const uint8_t *p) {
    float f;
    std::memcpy(&f, p, sizeof(f));
    return f;
}

void setEntry(std::vector<double> &v, size_t i, float value) {
    if (i < v.size()) {
        v[i] = static_cast<double>(value);
    }
}

bool within(float value, double bound) { return std::isfinite(value) && std::fabs(value) <= bound; }

// One joint's state as the board sent it.
struct JointState {
    float tau, dq, ddq, q;

    explicit JointState(const uint8_t *s)
        : tau(getFloat(s)), dq(getFloat(s + 4)), ddq(getFloat(s + 8)), q(getFloat(s + 12)) {}

    bool believable() const {
        return within(q, IOUDP::MAX_STATE_POSITION) && within(dq, IOUDP::MAX_STATE_SPEED) &&
               within(tau, IOUDP::MAX_STATE_TORQUE) && std::isfinite(ddq);
    }
};

}  // namespace

IOUDP::IOUDP(CmdPanel *cmdPanel, const std::string &boardAddress, unsigned int boardPort,
             unsigned int ownPort)
    : IOInterface(cmdPanel) {
    _udp = new UDPPort(boardAddress, boardPort, ownPort, 0, NO, kConstructTimeoutUs);
    _udp->resetIO(NO, 1, kReplyTimeoutUs);

    _sendBuf[0] = kStatusRequest;
    while (_recvBuf[0] != kStatusAck) {
        _udp->send(_sendBuf, 1);
        usleep(kStatusPauseUs);
        _udp->recv(_recvBuf, 2);
    }

    _motorNum = _recvBuf[1];
    if (_motorNum == kMotorsWithoutGripper) {
        std::cout << "[STATE] The arm does not have brantel gripper" << std::endl;
        _jointNum = ARM_JOINT_NUM;
    } else if (_motorNum == kMotorsWithGripper) {
        std::cout << "[STATE] The arm has brantel gripper" << std::endl;
        _jointNum = ARM_RECORD_NUM;
    } else {
        std::cout << "[ERROR] The arm only has " << _motorNum << " motors can work" << std::endl;
        _jointNum = 0;
    }

    // The motor list: a count above what _recvBuf holds is read only as far as it goes.
    const size_t listLength = std::min(_motorNum + 2, sizeof(_recvBuf));
    _udp->send(_sendBuf, 1);
    usleep(kStatusPauseUs);
    _udp->recv(_recvBuf, listLength);
    for (size_t i = 0; i + 2 < listLength; ++i) {
        if (_recvBuf[2 + i] != 1) {
            std::cout << "[ERROR] The No." << i << " joint of arm cannot communicate" << std::endl;
        }
    }
    _replyArrived();  // the board has answered the handshake
}

IOUDP::~IOUDP() { delete _udp; }

bool IOUDP::sendRecv(const LowlevelCmd *cmd, LowlevelState *state) {
    if (_jointNum > 0) {
        for (size_t i = 0; i < _jointNum; ++i) {
            uint8_t *c = _sendBuf + JOINT_CMD_BYTES * i;
            putFloat(c, entry(cmd->tau, i));
            putFloat(c + 4, entry(cmd->dq, i));
            putFloat(c + 8, entry(cmd->q, i));
            putFloat(c + 12, entry(cmd->kp, i));
            putFloat(c + 16, entry(cmd->kd, i));
        }
        const size_t stateBytes = JOINT_STATE_BYTES * _jointNum;
        // Replies that came too late for earlier cycles are taken off the
        // socket first, so that the wait below gets this cycle's reply; the
        // newest of them stands in when this one does not come in time.
        size_t replies = _udp->drain(_recvBuf, stateBytes);
        _udp->send(_sendBuf, JOINT_CMD_BYTES * _jointNum);
        if (_udp->recv(_recvBuf, stateBytes) >= stateBytes) ++replies;
        // Anything queued behind it (a duplicate, a backlog): the newest counts.
        replies += _udp->drain(_recvBuf, stateBytes);
        // A lost reply decodes the previous bytes again.
        if (_takeState(state) && replies > 0) _replyArrived();
    }

    _refreshFiltered(state);
    _copyUserValues(state);
    return true;
}

bool IOUDP::_takeState(LowlevelState *state) {
    for (size_t i = 0; i < _jointNum; ++i) {
        if (!JointState(_recvBuf + JOINT_STATE_BYTES * i).believable()) {
            // A faulty board's numbers must never become commands: the
            // previous state stands, as for a lost reply.
            _refusedWarning.warn(
                "[WARNING] IOUDP::sendRecv, a state reply with a non-finite or impossible value, "
                "the previous state is kept");
            return false;
        }
    }
    _refusedWarning.quiet();
    for (size_t i = 0; i < _jointNum; ++i) {
        const JointState s(_recvBuf + JOINT_STATE_BYTES * i);
        setEntry(state->tau, i, s.tau);
        setEntry(state->dq, i, s.dq);
        setEntry(state->ddq, i, s.ddq);
        setEntry(state->q, i, s.q);
    }
    return true;
}

bool IOUDP::calibration() {
    _recvBuf[0] = 0;
    _sendBuf[0] = kCalibrationRequest;
    _udp->send(_sendBuf, 1);
    usleep(kCalibrationPauseUs);
    _udp->recv(_recvBuf, 1);

    if (_recvBuf[0] == kCalibrated) {
        std::cout << "[STATE] The arm has been calibrated" << std::endl;
        return true;
    }
    if (_recvBuf[0] == kCalibrationFailed) {
        std::cout << "[ERROR] Arm calibration error, an error caused by arm" << std::endl;
        return false;
    }
    std::cout << "[ERROR] IOUDP::calibration, arm communication error" << std::endl;
    return false;
}
