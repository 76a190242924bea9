/*
 * Exchanges datagrams with one fixed IPv4 peer and runs a motor batch as one command datagram and
 * one reply datagram. The receive paths peek first to learn the sender and full length, then
 * discard a stranger's datagram or take the peer's. sendRecv builds on this: it checks the batch,
 * calls resetIO, encodes, sends, receives and decodes, in that order. The warning members keep
 * their state across calls until a later call finds the condition gone.
 */
#include "UDPPort.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "pollWait.h"

namespace {

constexpr long kBatchWaitPerMotorUs = 2000;

// Port and address are compared as stored, in network byte order. The same host sending from
// another port still counts as a stranger.
bool samePeer(const sockaddr_in &a, const sockaddr_in &b) {
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port &&
           a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// Deadlines need the monotonic clock: a step of the wall clock would stretch or cut a wait in
// progress.
long long monotonicUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000LL + t.tv_nsec / 1000;
}

long long toUs(const timeval &tv) {
    return static_cast<long long>(tv.tv_sec) * 1000000LL + tv.tv_usec;
}

bool nothingQueued(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

UDPPort::UDPPort(const std::string &toIP, unsigned int toPort, unsigned int ownPort,
                 size_t recvLength, BlockYN blockYN, size_t timeOutUs, const std::string &ownIP)
    : IOPort(blockYN, recvLength, timeOutUs) {
    std::memset(&_ownAddr, 0, sizeof(_ownAddr));
    std::memset(&_toAddr, 0, sizeof(_toAddr));
    std::memset(&_fromAddr, 0, sizeof(_fromAddr));

    _toAddr.sin_family = AF_INET;
    _toAddr.sin_port = htons(static_cast<uint16_t>(toPort));
    _ownAddr.sin_family = AF_INET;
    _ownAddr.sin_port = htons(static_cast<uint16_t>(ownPort));
    // The full unsigned values are tested because the uint16_t casts above wrap: port 65537 would
    // become 1. inet_pton takes numeric IPv4 text only, so a host name ends up here too.
    if (toPort > 0xFFFF || ownPort > 0xFFFF ||
        inet_pton(AF_INET, toIP.c_str(), &_toAddr.sin_addr) != 1 ||
        inet_pton(AF_INET, ownIP.c_str(), &_ownAddr.sin_addr) != 1) {
        char line[160];
        std::snprintf(line, sizeof(line),
                      "[ERROR] UDPPort::UDPPort, invalid target %s:%u or own port %u", toIP.c_str(),
                      toPort, ownPort);
        exitWithError(line);
    }

    // The socket is never connected, so the kernel delivers datagrams from any sender; that is why
    // each receive path compares the source with _toAddr.
    _sockfd = socket(AF_INET, SOCK_DGRAM, 0);
    if (_sockfd < 0) {
        exitWithSystemError("[ERROR] UDPPort::UDPPort, create socket failed");
    }
    // No SO_REUSEADDR: a second process on this port must fail here rather
    // than silently take the peer's datagrams.
    if (bind(_sockfd, reinterpret_cast<sockaddr *>(&_ownAddr), sizeof(_ownAddr)) < 0) {
        exitWithSystemError("[ERROR] UDPPort::UDPPort, bind failed");
    }
    _sockaddrSize = sizeof(sockaddr_in);
}

UDPPort::~UDPPort() {
    if (_sockfd >= 0) {
        close(_sockfd);
    }
}

size_t UDPPort::send(uint8_t *sendMsg, size_t sendLength) {
    const ssize_t sent = sendto(_sockfd, sendMsg, sendLength, 0,
                                reinterpret_cast<const sockaddr *>(&_toAddr), _sockaddrSize);
    const int err = errno;
    _sentLength = sent < 0 ? 0 : static_cast<size_t>(sent);
    if (sent >= 0 && _sentLength == sendLength) {
        _sendWarning.clear();
        return _sentLength;
    }
    // errno speaks only for a send that failed.
    char line[200];
    std::snprintf(line, sizeof(line),
                  "[WARNING] UDPPort::send, sent %zu bytes, but not %zu bytes, %s", _sentLength,
                  sendLength, sent < 0 ? std::strerror(err) : "a short send");
    _sendWarning.warn(line);
    return _sentLength;
}

size_t UDPPort::recv(uint8_t *recvMsg, size_t recvLength) {
    if (_blockYN == NO) {
        return _recvUnBlock(recvMsg, recvLength);
    }
    return _recvBlock(recvMsg, recvLength);
}

size_t UDPPort::recv(uint8_t *recvMsg) { return recv(recvMsg, _recvLength); }

// Leaves the datagram queued, so the next recvfrom on this socket reads the same one. An empty
// datagram is a success with length 0. On false, callers save errno before doing anything else.
bool UDPPort::_peek(int flags, sockaddr_in &from, ssize_t &length) {
    // One byte is enough: MSG_TRUNC makes the result the datagram's full length.
    uint8_t scratch = 0;
    socklen_t fromLen = sizeof(from);
    length = recvfrom(_sockfd, &scratch, sizeof(scratch), flags | MSG_PEEK | MSG_TRUNC,
                      reinterpret_cast<sockaddr *>(&from), &fromLen);
    return length >= 0;
}

void UDPPort::_dropStranger(const sockaddr_in &from) {
    // Reading one byte removes the whole datagram, because UDP discards whatever does not fit the
    // buffer.
    uint8_t scratch = 0;
    (void)recvfrom(_sockfd, &scratch, sizeof(scratch), MSG_DONTWAIT, nullptr, nullptr);
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
    char line[160];
    std::snprintf(line, sizeof(line),
                  "[WARNING] UDPPort::recv, dropped a datagram from %s:%u, not the peer", text,
                  static_cast<unsigned>(ntohs(from.sin_port)));
    _strangerWarning.warn(line);
}

// Expects a datagram already peeked and matched to the peer; length is its full size from that
// peek. A 100-byte datagram with size 78 returns 78, while the report names 100.
size_t UDPPort::_take(uint8_t *recvMsg, size_t size, ssize_t length, const char *version) {
    socklen_t fromLen = sizeof(_fromAddr);
    const ssize_t got = recvfrom(_sockfd, recvMsg, size, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr *>(&_fromAddr), &fromLen);
    if (got < 0) {
        _reportError(version, size, errno);
        return 0;
    }
    _errorWarning.clear();
    _reportLength(version, static_cast<size_t>(length), size);
    return static_cast<size_t>(got);
}

// At most one of the two length warnings stays active: each outcome clears the other, and an exact
// fit clears both.
void UDPPort::_reportLength(const char *version, size_t length, size_t size) {
    char line[160];
    if (length < size) {
        // A datagram that arrived whole but short: no system error to tell.
        std::snprintf(line, sizeof(line),
                      "[WARNING] UDPPort::recv, %s version, received %zu bytes, but not %zu bytes, "
                      "a short datagram",
                      version, length, size);
        _cutWarning.clear();
        _shortWarning.warn(line);
    } else if (length > size) {
        std::snprintf(line, sizeof(line),
                      "[WARNING] UDPPort::recv, %s version, received %zu bytes, but not %zu bytes, "
                      "cut to %zu bytes",
                      version, length, size, size);
        _shortWarning.clear();
        _cutWarning.warn(line);
    } else {
        _shortWarning.clear();
        _cutWarning.clear();
    }
}

void UDPPort::_reportError(const char *version, size_t size, int err) {
    char line[160];
    std::snprintf(line, sizeof(line),
                  "[WARNING] UDPPort::recv, %s version, received 0 bytes, but not %zu bytes, %s",
                  version, size, std::strerror(err));
    _errorWarning.warn(line);
}

// Waits for one datagram from the peer and returns the bytes stored, or 0 on timeout or error. The
// deadline is fixed once, so a stranger does not restart the wait: with 10000 microseconds and one
// dropped after 4000, the next wait is about 6000.
size_t UDPPort::_recvUnBlock(uint8_t *recvMsg, size_t recvLength) {
    _timeout = _timeoutSaved;
    const long long deadline = monotonicUs() + toUs(_timeout);
    bool dropped = false;
    size_t result = 0;
    long long waitUs = toUs(_timeout);
    for (;;) {
        const int ready = waitReadable(_sockfd, static_cast<long>(waitUs));
        if (ready < 0) {
            _errorWarning.warn("[WARNING] UDPPort::recv, unblock version, receive error");
            break;
        }
        if (ready == 0) {
            _timeOutWarning.warn("[WARNING] UDPPort::recv, unblock version, wait time out");
            break;
        }
        sockaddr_in from{};
        ssize_t length = 0;
        if (!_peek(MSG_DONTWAIT, from, length)) {
            const int err = errno;
            // Readiness without a queued datagram can happen, for instance when the kernel drops
            // one with a bad checksum; that case goes back to waiting instead of being reported.
            if (!nothingQueued(err)) {
                _reportError("unblock", recvLength, err);
                break;
            }
        } else if (!samePeer(from, _toAddr)) {
            _dropStranger(from);
            dropped = true;
        } else {
            _timeOutWarning.clear();
            result = _take(recvMsg, recvLength, length, "unblock");
            break;
        }
        // A dropped stranger or a spurious wake-up: wait out the rest.
        waitUs = deadline - monotonicUs();
        if (waitUs < 0) {
            waitUs = 0;
        }
    }
    if (!dropped) {
        _strangerWarning.clear();
    }
    return result;
}

// Has no time limit: it returns only with a datagram from the peer or on an error that is not
// retried. MSG_WAITALL has no effect on datagram sockets, so the peek simply blocks until
// something is queued.
size_t UDPPort::_recvBlock(uint8_t *recvMsg, size_t recvLength) {
    bool dropped = false;
    size_t result = 0;
    for (;;) {
        sockaddr_in from{};
        ssize_t length = 0;
        if (!_peek(MSG_WAITALL, from, length)) {
            const int err = errno;
            if (nothingQueued(err) || err == EINTR) {
                continue;
            }
            _reportError("block", recvLength, err);
            break;
        }
        if (!samePeer(from, _toAddr)) {
            _dropStranger(from);
            dropped = true;
            continue;
        }
        result = _take(recvMsg, recvLength, length, "block");
        break;
    }
    if (!dropped) {
        _strangerWarning.clear();
    }
    return result;
}

// Works through the queue without waiting. With size 78 and queued lengths 78, 78 and 40, the
// second datagram stays in recvMsg and the result is 2. Strangers and short datagrams also use up
// the MAX_DRAIN passes, which bound the call under steady traffic. When the result is 0, recvMsg
// was not written.
size_t UDPPort::drain(uint8_t *recvMsg, size_t size) {
    size_t complete = 0;
    bool dropped = false;
    for (size_t n = 0; n < MAX_DRAIN; ++n) {
        sockaddr_in from{};
        ssize_t length = 0;
        if (!_peek(MSG_DONTWAIT, from, length)) {
            const int err = errno;
            if (!nothingQueued(err)) {
                _reportError("unblock", size, err);
            }
            break;
        }
        if (!samePeer(from, _toAddr)) {
            _dropStranger(from);
            dropped = true;
            continue;
        }
        _timeOutWarning.clear();
        if (static_cast<size_t>(length) < size) {
            // Not taken into recvMsg: the newest complete one stays whole there.
            uint8_t scratch = 0;
            (void)recvfrom(_sockfd, &scratch, sizeof(scratch), MSG_DONTWAIT, nullptr, nullptr);
            _reportLength("unblock", static_cast<size_t>(length), size);
            continue;
        }
        _take(recvMsg, size, length, "unblock");
        ++complete;
    }
    if (!dropped) {
        _strangerWarning.clear();
    }
    return complete;
}

// The whole batch is validated before the first command is encoded or sent. Reply records are
// written only after the full reply length has arrived, so a failed exchange leaves recvVec as it
// was.
bool UDPPort::sendRecv(std::vector<MOTOR_send> &sendVec, std::vector<MOTOR_recv> &recvVec) {
    if (sendVec.size() != recvVec.size()) {
        return false;
    }
    const size_t n = sendVec.size();
    char line[160];
    if (n > MAX_BATCH_MOTORS) {
        std::snprintf(line, sizeof(line),
                      "[ERROR] UDPPort::sendRecv, a batch of %zu motors does not fit, at most %zu",
                      n, MAX_BATCH_MOTORS);
        _batchWarning.warn(line);
        return false;
    }
    size_t replyLength = 0;
    for (size_t i = 0; i < n; ++i) {
        const int len = recvVec[i].hex_len;
        // A negative length would become a huge size_t in the sum, and one above the limit would
        // run past motor_recv_data in the copy at the end.
        if (len < 0 || len > MOTOR_RECV_LENGTH) {
            std::snprintf(
                line, sizeof(line),
                "[ERROR] UDPPort::sendRecv, the reply length of motor %zu is %d, not 0 to %d", i,
                len, MOTOR_RECV_LENGTH);
            _batchWarning.warn(line);
            return false;
        }
        replyLength += static_cast<size_t>(len);
    }
    _batchWarning.clear();

    // Must come before recv(_recvBuffer), which takes its length from _recvLength and its mode
    // from _blockYN. Two replies of 78 bytes give a length of 156 and a wait of 4000 microseconds.
    if (n > 0) {
        resetIO(NO, replyLength, n * kBatchWaitPerMotorUs);
    } else {
        resetIO(NO, 0, 0);
    }

    size_t sendLength = 0;
    for (MOTOR_send &cmd : sendVec) {
        encodeMotorSend(cmd);
        std::memcpy(_sendBuffer + sendLength, &cmd.motor_send_data, MOTOR_SEND_LENGTH);
        sendLength += MOTOR_SEND_LENGTH;
    }
    if (send(_sendBuffer, sendLength) != sendLength) {
        return false;
    }
    if (recv(_recvBuffer) != replyLength) {
        return false;
    }
    if (n == 0) {
        return true;
    }
    // Replies lie back to back in recvVec order with no marker between them: two lengths of 78 are
    // read from offsets 0 and 78.
    size_t offset = 0;
    for (MOTOR_recv &reply : recvVec) {
        const size_t len = static_cast<size_t>(reply.hex_len);
        std::memcpy(&reply.motor_recv_data, _recvBuffer + offset, len);
        offset += len;
        decodeMotorRecv(reply);
    }
    return true;
}
