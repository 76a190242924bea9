/*
 * Feeds a command panel from UDP datagrams on loopback and answers with state records. The reader
 * thread repeats _read(): it sends the state record to the client, waits for one datagram, checks
 * it, lets _keep() merge it into _sendCmd and hands the resulting key to the base panel, which
 * queues the state together with _readingCmd. A consumer calls getState() of the base first and
 * getSendCmd() after it, to get the command that belongs to that state. _panelMutex guards
 * _sendCmd between the reader thread and those callers.
 */
#include "BrantelKeyboardUDPRecv.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <utility>

#include "armStateTable.h"
#include "pollWait.h"

namespace {

constexpr const char *kWhere = "BrantelKeyboardUDPRecv";

bool fromLoopback(const sockaddr_in &from) {
    return from.sin_family == AF_INET && (ntohl(from.sin_addr.s_addr) >> 24) == 127;
}

// `first` is an index into the flat run of posture values, not a posture number: _keep() passes 0
// for the first posture and POSTURE_LENGTH for the second.
void printPosture(const SendCmd &cmd, size_t first) {
    std::cout << "_sendCmd:" << std::endl;
    for (size_t i = first; i < first + POSTURE_LENGTH; ++i) {
        std::cout << ' ' << sendCmdPosture(cmd, i);
    }
    std::cout << std::endl;
}

}  // namespace

BrantelKeyboardUDPRecv::BrantelKeyboardUDPRecv(std::vector<KeyAction *> events,
                                               EmptyAction emptyAction, size_t channelNum,
                                               double dt, unsigned int ownPort,
                                               unsigned int clientPort)
    : CmdPanel(std::move(events), std::move(emptyAction), channelNum, dt) {
    std::memset(&_sendCmd, 0, sizeof _sendCmd);
    std::memset(&_stateRecord, 0, sizeof _stateRecord);
    // Checked before the casts below, which keep 16 bits: 65537 would otherwise become port 1.
    if (ownPort > 0xFFFF || clientPort > 0xFFFF) {
        exitWithError("[ERROR] BrantelKeyboardUDPRecv::BrantelKeyboardUDPRecv, invalid own port " +
                      std::to_string(ownPort) + " or client port " + std::to_string(clientPort));
    }
    _ownAddr.sin_family = AF_INET;
    _ownAddr.sin_port = htons(static_cast<uint16_t>(ownPort));
    _ownAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    _clientAddr.sin_family = AF_INET;
    _clientAddr.sin_port = htons(static_cast<uint16_t>(clientPort));
    _clientAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    _sockfd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (_sockfd < 0) {
        exitWithSystemError(
            "[ERROR] BrantelKeyboardUDPRecv::BrantelKeyboardUDPRecv, create socket failed");
    }
    // Loopback only, and no address reuse: a second receiver on the port
    // fails here instead of silently taking the user program's datagrams.
    if (bind(_sockfd, reinterpret_cast<const sockaddr *>(&_ownAddr), sizeof _ownAddr) < 0) {
        exitWithSystemError("[ERROR] BrantelKeyboardUDPRecv::BrantelKeyboardUDPRecv, bind failed");
    }
    // Reads the bound address back, so that ownPort() gives the port the system picked when 0 was
    // asked for.
    socklen_t len = sizeof _ownAddr;
    getsockname(_sockfd, reinterpret_cast<sockaddr *>(&_ownAddr), &len);
    _start();
}

BrantelKeyboardUDPRecv::~BrantelKeyboardUDPRecv() {
    // Threads first: no reading may use the socket once it is closed.
    _stop();
    if (_sockfd >= 0) {
        close(_sockfd);
    }
}

unsigned int BrantelKeyboardUDPRecv::ownPort() const { return ntohs(_ownAddr.sin_port); }

std::string BrantelKeyboardUDPRecv::ownAddress() const {
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &_ownAddr.sin_addr, text, sizeof text);
    return text;
}

// The first call after a getState() that took a request returns the command queued with it, even
// if newer datagrams have come since. Later calls return the live _sendCmd as long as its state is
// still the taken one, so that a changing value or payload reaches a caller that polls. Once the
// kept state differs, the taken command is returned again and the newer one waits for its own
// getState().
SendCmd BrantelKeyboardUDPRecv::getSendCmd() {
    std::lock_guard<std::mutex> lock(_panelMutex);
    if (!_takenCmdRead) {
        _takenCmdRead = true;
        return _takenCmd;
    }
    const int32_t kept = _sendCmd.state;
    const int32_t taken = _takenCmd.state;
    return kept == taken ? _sendCmd : _takenCmd;
}

SendCmd BrantelKeyboardUDPRecv::keptCmd() {
    std::lock_guard<std::mutex> lock(_panelMutex);
    return _sendCmd;
}

RecvState BrantelKeyboardUDPRecv::getRecvState() {
    std::lock_guard<std::mutex> lock(_panelMutex);
    return _stateRecord;
}

// A state that has a key wins; the value is looked at only when the state has none.
std::string BrantelKeyboardUDPRecv::keyOf(int32_t state, int32_t value) {
    const std::string key = armStateKey(state);
    return key.empty() ? valueKeyName(value) : key;
}

std::string BrantelKeyboardUDPRecv::_extractCmd() const {
    // The reader thread is the only writer of _sendCmd: no lock to read it here.
    return keyOf(_sendCmd.state, _sendCmd.value);
}

// Merges an accepted datagram into _sendCmd and returns true when it must count as a new press:
// the state's entry takes a payload and some byte of the command differs from the kept one. The
// same such datagram received twice in a row gives false the second time.
bool BrantelKeyboardUDPRecv::_keep(const SendCmd &received) {
    const int32_t state = received.state;
    const EntryTakes takes = armStateTakes(state);
    // The echo comes first: whoever sees the command kept has seen its echo.
    for (size_t p = 0; p < entryPostures(takes); ++p) printPosture(received, p * POSTURE_LENGTH);
    if (entryTakesText(takes)) {
        std::cout << "state: " << printableName(sendCmdLabel(received)) << std::endl;
    }
    std::lock_guard<std::mutex> lock(_panelMutex);
    if (takes != EntryTakes::NOTHING) {
        const bool fresh = std::memcmp(&_sendCmd, &received, sizeof received) != 0;
        _sendCmd = received;
        return fresh;
    }
    // Head and payload stay: a label or posture survives a key command.
    _sendCmd.state = state;
    _sendCmd.value = received.value;
    return false;
}

// One cycle of the reader thread. A wait with no datagram releases the key, whereas a faulty
// datagram or a receive error only warns and the kept command is taken again, so one bad packet
// does not interrupt a held key.
void BrantelKeyboardUDPRecv::_read() {
    // Sent before the wait, so the client is sent its record even when it sends no command. A
    // short or failed send only warns.
    const ssize_t sent =
        sendto(_sockfd, &_stateRecord, sizeof _stateRecord, 0,
               reinterpret_cast<const sockaddr *>(&_clientAddr), sizeof _clientAddr);
    if (sent != static_cast<ssize_t>(sizeof _stateRecord)) {
        char line[160];
        std::snprintf(line, sizeof line, "[WARNING] %s::_read, sent %zd bytes, but not %zu bytes",
                      kWhere, sent, sizeof _stateRecord);
        _datagramWarning.warn(line);
    }

    bool fresh = false;
    const int ready = waitReadable(_sockfd, RECV_TIMEOUT_US);
    if (ready == 0) {
        char line[160];
        std::snprintf(line, sizeof line, "[WARNING] %s::_read, wait time out", kWhere);
        _timeoutWarning.warn(line);
        // Nothing came for a whole wait: the sender may be gone, so the kept
        // command is not held any longer.
        _readingCmd = _sendCmd;
        _takeReading("");
        return;
    } else if (ready < 0) {
        char line[160];
        std::snprintf(line, sizeof line, "[WARNING] %s::_read, receive error, %s", kWhere,
                      std::strerror(errno));
        _datagramWarning.warn(line);
    } else {
        // A readable socket ends the timeout stretch, even if the datagram is rejected below; the
        // other two stretches are cleared only by an accepted one.
        _timeoutWarning.clear();
        SendCmd received;
        std::memset(&received, 0, sizeof received);
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC gives the datagram's own length; a longer one is cut to
        // the command's length and taken like one of that length.
        const ssize_t got = recvfrom(_sockfd, &received, sizeof received, MSG_DONTWAIT | MSG_TRUNC,
                                     reinterpret_cast<sockaddr *>(&from), &fromLen);
        char line[160];
        // The order of the checks matters: `from` is filled only by a successful receive, and a
        // negative `got` cast to size_t would pass the length check. The head bytes are judged
        // only once the length is known to cover them.
        if (got < 0) {
            std::snprintf(line, sizeof line, "[WARNING] %s::_read, receive error, %s", kWhere,
                          std::strerror(errno));
            _datagramWarning.warn(line);
        } else if (!fromLoopback(from)) {
            std::snprintf(line, sizeof line,
                          "[WARNING] %s::_read, dropped a datagram from outside loopback", kWhere);
            _datagramWarning.warn(line);
        } else if (static_cast<size_t>(got) < SEND_CMD_LENGTH) {
            std::snprintf(line, sizeof line,
                          "[WARNING] %s::_read, received %zd bytes, but not %zu bytes", kWhere, got,
                          SEND_CMD_LENGTH);
            _datagramWarning.warn(line);
        } else if (received.head[0] != SEND_CMD_HEAD_0 || received.head[1] != SEND_CMD_HEAD_1) {
            _headWarning.warn("[Warning] The received data is wrong from UDP ");
        } else {
            _datagramWarning.clear();
            _headWarning.clear();
            fresh = _keep(received);
        }
    }
    // Set before _takeReading(), because _updateState() queues this copy beside the state and
    // compares it to find out whether the request is new.
    _readingCmd = _sendCmd;
    if (fresh) {
        // A new command with the key of the kept one is pressed anew.
        _releaseKeyboard();
    }
    _takeReading(_extractCmd());
}
