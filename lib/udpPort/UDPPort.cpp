#include "UDPPort.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr long kBatchWaitPerMotorUs = 2000;

bool samePeer(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port &&
           a.sin_addr.s_addr == b.sin_addr.s_addr;
}

timespec monotonicNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

// Time left until `deadline`, never negative.
timeval remaining(const timespec& deadline) {
    const timespec now = monotonicNow();
    long long ns = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000000000LL +
                   (deadline.tv_nsec - now.tv_nsec);
    if (ns < 0) {
        ns = 0;
    }
    const long long us = (ns + 999) / 1000;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return tv;
}

}  // namespace

UDPPort::UDPPort(const std::string& toIP, unsigned int toPort, unsigned int ownPort,
                 size_t recvLength, BlockYN blockYN, size_t timeOutUs, const std::string& ownIP)
    : IOPort(blockYN, recvLength, timeOutUs) {
    std::memset(&_ownAddr, 0, sizeof(_ownAddr));
    std::memset(&_toAddr, 0, sizeof(_toAddr));
    std::memset(&_fromAddr, 0, sizeof(_fromAddr));

    _toAddr.sin_family = AF_INET;
    _toAddr.sin_port = htons(static_cast<uint16_t>(toPort));
    _ownAddr.sin_family = AF_INET;
    _ownAddr.sin_port = htons(static_cast<uint16_t>(ownPort));
    if (toPort > 0xFFFF || ownPort > 0xFFFF ||
        inet_pton(AF_INET, toIP.c_str(), &_toAddr.sin_addr) != 1 ||
        inet_pton(AF_INET, ownIP.c_str(), &_ownAddr.sin_addr) != 1) {
        std::printf("[ERROR] UDPPort::UDPPort, invalid target %s:%u or own port %u\n",
                    toIP.c_str(), toPort, ownPort);
        std::fflush(stdout);
        std::exit(-1);
    }

    _sockfd = socket(AF_INET, SOCK_DGRAM, 0);
    if (_sockfd < 0) {
        std::fflush(stdout);
        perror("[ERROR] UDPPort::UDPPort, create socket failed\n");
        std::exit(-1);
    }
    // No SO_REUSEADDR: a second process on this fixed port must fail here
    // rather than silently take the peer's datagrams.
    if (bind(_sockfd, reinterpret_cast<sockaddr*>(&_ownAddr), sizeof(_ownAddr)) < 0) {
        std::fflush(stdout);
        perror("[ERROR] UDPPort::UDPPort, bind failed");
        std::exit(-1);
    }
    _sockaddrSize = sizeof(sockaddr_in);
}

UDPPort::~UDPPort() {
    if (_sockfd >= 0) {
        close(_sockfd);
    }
}

size_t UDPPort::send(uint8_t* sendMsg, size_t sendLength) {
    const ssize_t sent = sendto(_sockfd, sendMsg, sendLength, 0,
                                reinterpret_cast<const sockaddr*>(&_toAddr), _sockaddrSize);
    const int err = errno;
    _sentLength = sent < 0 ? 0 : static_cast<size_t>(sent);
    if (sent < 0 || _sentLength != sendLength) {
        std::printf("[WARNING] UDPPort::send, sent %zu bytes, but not %zu bytes, %s\n",
                    _sentLength, sendLength, std::strerror(err));
    }
    return _sentLength;
}

size_t UDPPort::recv(uint8_t* recvMsg, size_t recvLength) {
    if (_blockYN == NO) {
        return _recvUnBlock(recvMsg, recvLength);
    }
    return _recvBlock(recvMsg, recvLength);
}

size_t UDPPort::recv(uint8_t* recvMsg) { return recv(recvMsg, _recvLength); }

bool UDPPort::_recvFromPeer(uint8_t* recvMsg, size_t recvLength, int flags, ssize_t& got) {
    // The sender is peeked first: a stranger's datagram is discarded without
    // touching the caller's buffer.
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    uint8_t scratch = 0;
    got = recvfrom(_sockfd, &scratch, sizeof(scratch), flags | MSG_PEEK,
                   reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (got < 0) {
        return false;
    }
    if (!samePeer(from, _toAddr)) {
        (void)recvfrom(_sockfd, &scratch, sizeof(scratch), MSG_DONTWAIT, nullptr, nullptr);
        char text[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
        std::printf("[WARNING] UDPPort::recv, dropped a datagram from %s:%u, not the peer\n",
                    text, static_cast<unsigned>(ntohs(from.sin_port)));
        got = -1;
        errno = EAGAIN;
        return false;
    }
    fromLen = sizeof(_fromAddr);
    got = recvfrom(_sockfd, recvMsg, recvLength, flags,
                   reinterpret_cast<sockaddr*>(&_fromAddr), &fromLen);
    return got >= 0;
}

void UDPPort::_reportLength(const char* version, ssize_t got, size_t recvLength, int err) {
    std::printf("[WARNING] UDPPort::recv, %s version, received %zd bytes, but not %zu bytes, %s\n",
                version, got, recvLength, std::strerror(err));
}

size_t UDPPort::_recvUnBlock(uint8_t* recvMsg, size_t recvLength) {
    const timespec start = monotonicNow();
    timespec deadline = start;
    deadline.tv_sec += _timeoutSaved.tv_sec;
    deadline.tv_nsec += static_cast<long>(_timeoutSaved.tv_usec) * 1000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }

    _timeout = _timeoutSaved;
    for (;;) {
        FD_ZERO(&_rSet);
        FD_SET(_sockfd, &_rSet);
        const int ready = select(_sockfd + 1, &_rSet, nullptr, nullptr, &_timeout);
        if (ready < 0) {
            std::printf("[WARNING] UDPPort::recv, unblock version, receive error\n");
            return 0;
        }
        if (ready == 0) {
            std::printf("[WARNING] UDPPort::recv, unblock version, wait time out\n");
            return 0;
        }
        ssize_t got = 0;
        const bool fromPeer = _recvFromPeer(recvMsg, recvLength, MSG_DONTWAIT, got);
        const int err = errno;
        if (fromPeer) {
            if (static_cast<size_t>(got) != recvLength) {
                _reportLength("unblock", got, recvLength, err);
            }
            return static_cast<size_t>(got);
        }
        if (err != EAGAIN && err != EWOULDBLOCK) {
            _reportLength("unblock", 0, recvLength, err);
            return 0;
        }
        // A dropped stranger or a spurious wake-up: wait out the rest.
        _timeout = remaining(deadline);
    }
}

size_t UDPPort::_recvBlock(uint8_t* recvMsg, size_t recvLength) {
    for (;;) {
        ssize_t got = 0;
        const bool fromPeer = _recvFromPeer(recvMsg, recvLength, MSG_WAITALL, got);
        const int err = errno;
        if (fromPeer) {
            if (static_cast<size_t>(got) != recvLength) {
                _reportLength("block", got, recvLength, err);
            }
            return static_cast<size_t>(got);
        }
        if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR) {
            _reportLength("block", 0, recvLength, err);
            return 0;
        }
    }
}

bool UDPPort::sendRecv(std::vector<MOTOR_send>& sendVec, std::vector<MOTOR_recv>& recvVec) {
    if (sendVec.size() != recvVec.size()) {
        return false;
    }
    const size_t n = sendVec.size();
    if (n > MAX_BATCH_MOTORS) {
        std::printf("[ERROR] UDPPort::sendRecv, a batch of %zu motors does not fit, at most %zu\n",
                    n, MAX_BATCH_MOTORS);
        return false;
    }
    size_t replyLength = 0;
    for (size_t i = 0; i < n; ++i) {
        const int len = recvVec[i].hex_len;
        if (len < 0 || len > MOTOR_RECV_LENGTH) {
            std::printf("[ERROR] UDPPort::sendRecv, the reply length of motor %zu is %d, not 0 to %d\n",
                        i, len, MOTOR_RECV_LENGTH);
            return false;
        }
        replyLength += static_cast<size_t>(len);
    }

    if (n > 0) {
        resetIO(NO, replyLength, n * kBatchWaitPerMotorUs);
    } else {
        resetIO(NO, 0, 0);
    }

    size_t sendLength = 0;
    for (MOTOR_send& cmd : sendVec) {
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
    size_t offset = 0;
    for (MOTOR_recv& reply : recvVec) {
        const size_t len = static_cast<size_t>(reply.hex_len);
        std::memcpy(&reply.motor_recv_data, _recvBuffer + offset, len);
        offset += len;
        decodeMotorRecv(reply);
    }
    return true;
}
