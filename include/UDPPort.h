#ifndef W6_UDP_PORT_H
#define W6_UDP_PORT_H

#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <string_view>
#include <vector>

#include "IOPort.h"
#include "armLayout.h"
#include "diagnostics.h"

// Datagrams with one peer. The socket takes datagrams only from the target
// address and port it was built with; anything else is dropped. The own port
// is bound without address reuse, so a second process on it fails to start.
// Waits use poll, so the socket may have any descriptor number. Warnings that
// can repeat every cycle are rate-limited, one limiter per kind.
class UDPPort : public IOPort {
public:
    // Room of the batch buffers: a command and a reply frame per record entry.
    static constexpr size_t MAX_BATCH_MOTORS = ARM_RECORD_NUM;
    // Most datagrams one drain() reads: more than a socket queues of the
    // peer's small replies, and a bound on what a flooding stranger can take
    // from one cycle.
    static constexpr size_t MAX_DRAIN = 64;

    // ownIP: the address the own port is bound on; every interface unless given.
    UDPPort(const std::string &toIP, unsigned int toPort, unsigned int ownPort,
            size_t recvLength = 16, BlockYN blockYN = NO, size_t timeOutUs = 20000,
            const std::string &ownIP = "0.0.0.0");
    ~UDPPort() override;
    UDPPort(const UDPPort &) = delete;
    UDPPort &operator=(const UDPPort &) = delete;

    size_t send(uint8_t *sendMsg, size_t sendLength) override;
    size_t recv(uint8_t *recvMsg, size_t recvLength) override;
    size_t recv(uint8_t *recvMsg) override;
    bool sendRecv(std::vector<MOTOR_send> &sendVec, std::vector<MOTOR_recv> &recvVec) override;

    // Reads what is queued already, without waiting: at most MAX_DRAIN
    // datagrams. The newest peer datagram of at least `size` bytes is left in
    // `recvMsg` (cut to `size`); shorter ones are reported and leave it alone.
    // Returns how many such complete datagrams there were.
    size_t drain(uint8_t *recvMsg, size_t size);

private:
    size_t _recvBlock(uint8_t *recvMsg, size_t recvLength);
    size_t _recvUnBlock(uint8_t *recvMsg, size_t recvLength);
    // Looks at the next queued datagram without taking it: its sender and its
    // full length. False when there is none or the socket failed (errno tells).
    bool _peek(int flags, sockaddr_in &from, ssize_t &length);
    void _dropStranger(const sockaddr_in &from);
    // Takes the peeked peer datagram of `length` bytes into recvMsg, reports a
    // length other than `size`, and returns the count stored.
    size_t _take(uint8_t *recvMsg, size_t size, ssize_t length, const char *version);
    // Warns of a datagram of `length` bytes where `size` were asked for.
    void _reportLength(const char *version, size_t length, size_t size);
    void _reportError(const char *version, size_t size, int err);

    sockaddr_in _ownAddr{};
    sockaddr_in _toAddr{};
    sockaddr_in _fromAddr{};  // sender of the last datagram received
    socklen_t _sockaddrSize = sizeof(sockaddr_in);
    int _sockfd = -1;
    size_t _sentLength = 0;
    uint8_t _sendBuffer[MAX_BATCH_MOTORS * sizeof(MasterComdDataV3)] = {};  // 238
    uint8_t _recvBuffer[MAX_BATCH_MOTORS * sizeof(ServoComdDataV3)] = {};   // 546

    WarningLimiter _sendWarning;
    WarningLimiter _timeOutWarning;
    WarningLimiter _errorWarning;  // a failed wait or receive
    WarningLimiter _shortWarning;
    WarningLimiter _cutWarning;
    WarningLimiter _strangerWarning;
    WarningLimiter _batchWarning;  // a batch the buffers cannot take
};

#endif  // W6_UDP_PORT_H
