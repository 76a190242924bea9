#ifndef W6_TESTS_UDP_PEER_H
#define W6_TESTS_UDP_PEER_H

// A plain loopback UDP socket for the transport tests: the far end of a
// UDPPort, or a stranger sending from an address and port of its own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

class UdpPeer {
public:
    // port 0: any free port; address: any loopback address (127.x.y.z).
    explicit UdpPeer(uint16_t port = 0, const char *address = "127.0.0.1") {
        _fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        _bound = bind(_fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
        socklen_t len = sizeof(a);
        getsockname(_fd, reinterpret_cast<sockaddr *>(&a), &len);
        _port = ntohs(a.sin_port);
    }
    ~UdpPeer() { close(_fd); }
    UdpPeer(const UdpPeer &) = delete;
    UdpPeer &operator=(const UdpPeer &) = delete;

    bool bound() const { return _bound; }
    uint16_t port() const { return _port; }

    // To a port on 127.0.0.1; false when the datagram did not go out.
    bool sendTo(uint16_t port, const std::vector<uint8_t> &bytes) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sendto(_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&a),
                      sizeof(a)) == static_cast<ssize_t>(bytes.size());
    }

    // One datagram within timeoutMs; false when none came.
    bool receive(std::vector<uint8_t> &out, int timeoutMs = 1000) const {
        pollfd p{_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) {
            return false;
        }
        out.resize(65536);
        const ssize_t got = recv(_fd, out.data(), out.size(), 0);
        if (got < 0) {
            return false;
        }
        out.resize(static_cast<size_t>(got));
        return true;
    }

private:
    int _fd = -1;
    bool _bound = false;
    uint16_t _port = 0;
};

// A port that was free a moment ago.
inline uint16_t freeUdpPort() {
    UdpPeer probe;
    return probe.port();
}

#endif  // W6_TESTS_UDP_PEER_H
