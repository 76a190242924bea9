#ifndef W6_UDP_PORT_H
#define W6_UDP_PORT_H

#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "IOPort.h"

// Datagrams with one peer. The socket takes datagrams only from the target
// address and port it was built with; anything else is dropped. The own port
// is bound without address reuse, so a second process on it fails to start.
class UDPPort : public IOPort {
public:
    // Room of the batch buffers: seven command and seven reply frames.
    static constexpr size_t MAX_BATCH_MOTORS = 7;

    // ownIP: the address the own port is bound on; every interface unless given.
    UDPPort(const std::string& toIP, unsigned int toPort, unsigned int ownPort,
            size_t recvLength = 16, BlockYN blockYN = NO, size_t timeOutUs = 20000,
            const std::string& ownIP = "0.0.0.0");
    ~UDPPort() override;
    UDPPort(const UDPPort&) = delete;
    UDPPort& operator=(const UDPPort&) = delete;

    size_t send(uint8_t* sendMsg, size_t sendLength) override;
    size_t recv(uint8_t* recvMsg, size_t recvLength) override;
    size_t recv(uint8_t* recvMsg) override;
    bool sendRecv(std::vector<MOTOR_send>& sendVec, std::vector<MOTOR_recv>& recvVec) override;

private:
    size_t _recvBlock(uint8_t* recvMsg, size_t recvLength);
    size_t _recvUnBlock(uint8_t* recvMsg, size_t recvLength);
    // One datagram from the socket; false and nothing stored when it came
    // from anyone but the peer. `got` is recvfrom's result.
    bool _recvFromPeer(uint8_t* recvMsg, size_t recvLength, int flags, ssize_t& got);
    void _reportLength(const char* version, ssize_t got, size_t recvLength, int err);

    sockaddr_in _ownAddr{};
    sockaddr_in _toAddr{};
    sockaddr_in _fromAddr{};   // sender of the last datagram received
    socklen_t _sockaddrSize = sizeof(sockaddr_in);
    int _sockfd = -1;
    size_t _sentLength = 0;
    uint8_t _sendBuffer[MAX_BATCH_MOTORS * sizeof(MasterComdDataV3)] = {};  // 238
    uint8_t _recvBuffer[MAX_BATCH_MOTORS * sizeof(ServoComdDataV3)] = {};   // 546
    fd_set _rSet{};
};

#endif  // W6_UDP_PORT_H
