#include "BrantelKeyboardUDPSend.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <utility>

namespace {

struct ValueKey {
    const char *key;
    int value;
};

constexpr ValueKey kValueKeys[] = {
    {"q", 1}, {"a", 2}, {"w", 3},  {"s", 4},  {"e", 5},  {"d", 6},     {"r", 7},
    {"f", 8}, {"t", 9}, {"g", 10}, {"y", 11}, {"h", 12}, {"down", 13}, {"up", 14},
};

constexpr const char *kPostureRow = "roll pitch yaw x y z";
constexpr size_t kPostureNumbers = 6;

bool isFullPostureRow(const std::vector<double> &row) {
    if (row.size() < kPostureNumbers) return false;
    for (size_t i = 0; i < kPostureNumbers; ++i) {
        if (!std::isfinite(row[i])) return false;
    }
    return true;
}

}  // namespace

BrantelKeyboardUDPSend::BrantelKeyboardUDPSend(std::vector<KeyAction *> events,
                                               EmptyAction emptyAction, size_t channelNum,
                                               double dt, const std::string &receiverAddress,
                                               unsigned int receiverPort, unsigned int ownPort)
    : Keyboard(std::move(events), std::move(emptyAction), channelNum, dt, READ_TIMEOUT_US,
               DeferStart{}),
      _udp(std::make_unique<UDPPort>(receiverAddress, receiverPort, ownPort, RECV_STATE_LENGTH, NO,
                                     RECV_TIMEOUT_US, "127.0.0.1")) {
    _sendCmd.head[0] = SEND_CMD_HEAD_0;
    _sendCmd.head[1] = SEND_CMD_HEAD_1;
    _start();
}

BrantelKeyboardUDPSend::~BrantelKeyboardUDPSend() {
    // Threads first: no reading may use the socket once it is closed.
    _stop();
}

int BrantelKeyboardUDPSend::valueOfKey(const std::string &key) {
    for (const ValueKey &v : kValueKeys) {
        if (key == v.key) return v.value;
    }
    return 0;
}

bool BrantelKeyboardUDPSend::isPassedOn(int state) {
    return (state >= 1 && state <= 14) || (state >= 23 && state <= 26);
}

void BrantelKeyboardUDPSend::_read() {
    const std::string key = _readKey();
    _takeReading(key);
    _communicationUDP(key);
}

void BrantelKeyboardUDPSend::_extractCmdKeyboard(const std::string &key) {
    const int requested = getState(0);
    if (isPassedOn(requested)) {
        _sendCmd.state = requested;
    } else if (const int value = valueOfKey(key); value != 0) {
        _sendCmd.value = value;
    } else {
        _sendCmd.state = 0;
        _sendCmd.value = 0;
    }
}

bool BrantelKeyboardUDPSend::_askPosture(const char *title, const char *rowsPrompt, size_t rows) {
    while (!_inputHasEnded()) {
        std::cout << title << std::endl;
        _posture = stringToMatrix(rowsPrompt);
        bool valid = _posture.size() >= rows;
        for (size_t r = 0; valid && r < rows; ++r) valid = isFullPostureRow(_posture[r]);
        if (valid) {
            for (size_t r = 0; r < rows; ++r) {
                for (size_t i = 0; i < kPostureNumbers; ++i) {
                    setSendCmdPosture(_sendCmd, r * kPostureNumbers + i, _posture[r][i]);
                }
            }
            return true;
        }
        std::cout << "[ERROR] BrantelKeyboardUDPSend, type " << rows
                  << (rows == 1 ? " row" : " rows") << " of six numbers: " << kPostureRow
                  << std::endl;
    }
    return false;
}

bool BrantelKeyboardUDPSend::_askLabel(const char *prompt) {
    while (!_inputHasEnded()) {
        _label = getString(prompt);
        if (_label.size() <= LABEL_MAX_CHARACTERS) {
            char *field = reinterpret_cast<char *>(&_sendCmd) + offsetof(SendCmd, label);
            std::memcpy(field, _label.c_str(), _label.size() + 1);
            return true;
        }
        std::cout << "[ERROR] BrantelKeyboardUDPSend, a label has at most " << LABEL_MAX_CHARACTERS
                  << " characters" << std::endl;
    }
    return false;
}

bool BrantelKeyboardUDPSend::_fillPayload() {
    switch (_sendCmd.state) {
        case 4:
            return _askPosture("[MoveJ] Type in the posture of end of arm: ", kPostureRow, 1);
        case 5:
            return _askPosture("[MoveL] Type in the posture of end of arm: ", kPostureRow, 1);
        case 6:
            return _askPosture("[MoveC] Type in the posture of arm: ",
                               "roll pitch yaw x y z\nroll pitch yaw x y z", 2);
        case 8:
            return _askLabel("[ToState] Type in the label of goal:");
        case 9:
            return _askLabel("[SaveState] Type in the label of this state:");
        case 10:
            return _askLabel("[Teach] Type in the name of this recording trajectory: ");
        case 11:
            return _askLabel("[TeachRepeat] Type in the name of recorded trajectory to repeat: ");
        default:
            std::memset(reinterpret_cast<char *>(&_sendCmd) + offsetof(SendCmd, label), 0,
                        SEND_CMD_PAYLOAD_LENGTH);
            return true;
    }
}

void BrantelKeyboardUDPSend::_communicationUDP(const std::string &key) {
    _extractCmdKeyboard(key);
    if (!_fillPayload()) return;
    _udp->send(reinterpret_cast<uint8_t *>(&_sendCmd), SEND_CMD_LENGTH);
    _udp->recv(reinterpret_cast<uint8_t *>(&_stateRecord));
}
