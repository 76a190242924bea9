/*
 * Turns key presses and typed input into command datagrams sent over UDP. Each _read() takes a key
 * and passes it through the base panel, which queues a state. _communicationUDP() then pops a
 * state, completes _sendCmd with a posture or label asked for at the terminal where the state
 * needs one, sends it and receives a state record. _sendCmd persists between readings, so a field
 * that a step leaves alone goes out again.
 */
#include "BrantelKeyboardUDPSend.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <utility>

#include "armStateTable.h"

namespace {

constexpr const char *kPostureRow = "roll pitch yaw x y z";

// The first line the client prints for each state whose entry reads a
// posture, or its prompt for a label or name.
struct PayloadPrompt {
    ArmFSMStateName state;
    const char *text;
};
constexpr PayloadPrompt kPayloadPrompts[] = {
    {STATE_MOVE_JOINT, "[MoveJ] Type in the posture of end of arm: "},
    {STATE_MOVE_LINE, "[MoveL] Type in the posture of end of arm: "},
    {STATE_MOVE_CIRCLE, "[MoveC] Type in the posture of arm: "},
    {STATE_TO_SAVED, "[ToState] Type in the label of goal:"},
    {STATE_SAVE, "[SaveState] Type in the label of this state:"},
    {STATE_TEACH, "[Teach] Type in the name of this recording trajectory: "},
    {STATE_TEACH_REPEAT, "[TeachRepeat] Type in the name of recorded trajectory to repeat: "},
};

// Linear search; a state without a row gets the fallback text, so the result is not null and can
// be streamed.
const char *payloadPrompt(int state) {
    for (const PayloadPrompt &p : kPayloadPrompts) {
        if (p.state == state) return p.text;
    }
    return "";
}

// The first POSTURE_LENGTH numbers must be present and finite; extra ones in the row are ignored.
bool isFullPostureRow(const std::vector<double> &row) {
    if (row.size() < POSTURE_LENGTH) return false;
    for (size_t i = 0; i < POSTURE_LENGTH; ++i) {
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
    // The head and the socket are ready before _start(), since the reader thread may call _read()
    // at once. BrantelKeyboardUDPRecv drops commands without these two bytes.
    _sendCmd.head[0] = SEND_CMD_HEAD_0;
    _sendCmd.head[1] = SEND_CMD_HEAD_1;
    _start();
}

BrantelKeyboardUDPSend::~BrantelKeyboardUDPSend() {
    // Threads first: no reading may use the socket once it is closed.
    _stop();
}

int BrantelKeyboardUDPSend::valueOfKey(const std::string &key) { return valueNumberOfKey(key); }

bool BrantelKeyboardUDPSend::isPassedOn(int state) { return armStateRow(state) != nullptr; }

// _takeReading() must come first: it queues the state that _communicationUDP() then takes from
// channel 0.
void BrantelKeyboardUDPSend::_read() {
    const std::string key = _readKey();
    _takeReading(key);
    _communicationUDP(key);
}

// Takes one request off channel 0. A state with a table row replaces the state and keeps the
// value; failing that, a value key replaces the value and keeps the state. A reading with neither
// sets both to 0.
void BrantelKeyboardUDPSend::_extractCmdKeyboard(const std::string &key) {
    const int requested = getState(0);
    if (isPassedOn(requested)) {
        _sendCmd.state = requested;
    } else if (const int value = valueNumberOfKey(key); value != 0) {
        _sendCmd.value = value;
    } else {
        _sendCmd.state = 0;
        _sendCmd.value = 0;
    }
}

// Asks again until `rows` full rows are typed; false means that the input ended first. Rows beyond
// that count are ignored.
bool BrantelKeyboardUDPSend::_askPosture(const char *title, const char *rowsPrompt, size_t rows) {
    while (!_inputHasEnded()) {
        std::cout << title << std::endl;
        _posture = stringToMatrix(rowsPrompt);
        bool valid = _posture.size() >= rows;
        for (size_t r = 0; valid && r < rows; ++r) valid = isFullPostureRow(_posture[r]);
        if (valid) {
            // Copied only after the needed rows have passed, so a bad entry leaves the payload
            // unchanged. With six numbers to a row, row 1, column 2 lands at index 8.
            for (size_t r = 0; r < rows; ++r) {
                for (size_t i = 0; i < POSTURE_LENGTH; ++i) {
                    setSendCmdPosture(_sendCmd, r * POSTURE_LENGTH + i, _posture[r][i]);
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
        // The copy takes the terminating NUL along, so the field needs LABEL_MAX_CHARACTERS + 1
        // bytes; a longer text is asked for again rather than cut.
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
    const int32_t state = _sendCmd.state;
    const EntryTakes takes = armStateTakes(state);
    if (const size_t rows = entryPostures(takes); rows > 0) {
        std::string rowsPrompt = kPostureRow;
        // One prompt line per expected row: two rows give the column names twice.
        for (size_t r = 1; r < rows; ++r) rowsPrompt += std::string("\n") + kPostureRow;
        return _askPosture(payloadPrompt(state), rowsPrompt.c_str(), rows);
    }
    if (entryTakesText(takes)) return _askLabel(payloadPrompt(state));
    // This state takes no payload: the area is zeroed so that an earlier posture or label does not
    // go out with it.
    std::memset(reinterpret_cast<char *>(&_sendCmd) + offsetof(SendCmd, label), 0,
                SEND_CMD_PAYLOAD_LENGTH);
    return true;
}

// When the input ends before a prompt is answered, nothing is sent, so no command leaves with a
// payload that does not belong to its state.
void BrantelKeyboardUDPSend::_communicationUDP(const std::string &key) {
    _extractCmdKeyboard(key);
    if (!_fillPayload()) return;
    _udp->send(reinterpret_cast<uint8_t *>(&_sendCmd), SEND_CMD_LENGTH);
    _udp->recv(reinterpret_cast<uint8_t *>(&_stateRecord));
}
