/*
 * Answers UDP requests on loopback from one thread, which runs from a successful construction to
 * destruction. Setters and counters reach that thread through atomics, so a caller can change the
 * answers while it serves. If the socket cannot be set up, no thread starts and ok() is false.
 */
#include "StandinRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace w6standin {

StandinRelay::StandinRelay(uint16_t relayPort, uint16_t sourcePort) : _sourcePort(sourcePort) {
    _fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_port = htons(relayPort);
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof own;
    if (_fd < 0 || bind(_fd, reinterpret_cast<sockaddr *>(&own), sizeof own) != 0 ||
        getsockname(_fd, reinterpret_cast<sockaddr *>(&own), &len) != 0) {
        if (_fd >= 0) close(_fd);
        _fd = -1;
        return;
    }
    _port = ntohs(own.sin_port);
    // Started last, once _fd and _port are set.
    _thread = std::thread([this] { _serve(); });
}

StandinRelay::~StandinRelay() {
    // The thread sees _stop within about one 20 ms poll; closing before the join would pull the
    // descriptor from under it.
    _stop = true;
    if (_thread.joinable()) _thread.join();
    if (_fd >= 0) close(_fd);
}

void StandinRelay::_serve() {
    // Larger than a request, so an overlong datagram is not cut down to a valid length.
    uint8_t request[1024];
    uint8_t reply[kRelayReplyBytes];
    while (!_stop) {
        pollfd p{_fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t got =
            recvfrom(_fd, request, sizeof request, 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (got < 0) continue;
        if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || ntohs(from.sin_port) != _sourcePort) {
            ++_strangers;
            continue;
        }
        if (static_cast<size_t>(got) != kRelayRequestBytes) continue;
        ++_requests;
        if (_silent) continue;
        for (uint8_t &b : reply) b = 0;
        // Read once, so both bytes come from the same mask: 0x0102 is sent as 02, then 01.
        const uint16_t mask = _mask;
        reply[kRelayMaskOffset] = static_cast<uint8_t>(mask & 0xFF);
        reply[kRelayMaskOffset + 1] = static_cast<uint8_t>(mask >> 8);
        const size_t shortReply = _shortReply;
        const size_t length =
            shortReply > 0 && shortReply < kRelayReplyBytes ? shortReply : kRelayReplyBytes;
        sendto(_fd, reply, length, 0, reinterpret_cast<sockaddr *>(&from), len);
    }
}

}  // namespace w6standin
