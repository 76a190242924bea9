#ifndef W6_STANDIN_RELAY_H
#define W6_STANDIN_RELAY_H

// A stand-in for the wireless remote's relay: a UDP peer on loopback that
// answers each 113-byte request from its remote source with a 244-byte reply
// whose bytes 198 and 199 hold a scripted button mask (little-endian). It can
// fall silent or answer short. Plain sockets only, with its own wire constants.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace w6standin {

constexpr size_t kRelayRequestBytes = 113;
constexpr size_t kRelayReplyBytes = 244;
constexpr size_t kRelayMaskOffset = 198;

class StandinRelay {
public:
    // Binds relayPort on 127.0.0.1 (0: any free port) and answers only
    // requests from 127.0.0.1:sourcePort.
    StandinRelay(uint16_t relayPort, uint16_t sourcePort);
    ~StandinRelay();
    StandinRelay(const StandinRelay &) = delete;
    StandinRelay &operator=(const StandinRelay &) = delete;

    bool ok() const { return _fd >= 0; }
    uint16_t port() const { return _port; }

    void setMask(uint16_t mask) { _mask = mask; }
    void setSilent(bool silent) { _silent = silent; }
    // Answer with this many bytes instead of the whole reply (0: whole).
    void setShortReply(size_t bytes) { _shortReply = bytes; }

    size_t requests() const { return _requests; }    // well-formed requests from the source
    size_t strangers() const { return _strangers; }  // datagrams from anyone else

private:
    void _serve();

    int _fd = -1;
    uint16_t _port = 0;
    uint16_t _sourcePort = 0;
    std::atomic<uint16_t> _mask{0};
    std::atomic<bool> _silent{false};
    std::atomic<size_t> _shortReply{0};
    std::atomic<size_t> _requests{0};
    std::atomic<size_t> _strangers{0};
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

}  // namespace w6standin

#endif  // W6_STANDIN_RELAY_H
