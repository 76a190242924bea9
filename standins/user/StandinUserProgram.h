#ifndef W6_STANDIN_USER_PROGRAM_H
#define W6_STANDIN_USER_PROGRAM_H

// A stand-in for a user program that commands the arm over UDP on loopback.
// It speaks the command datagrams from plain sockets with wire constants of
// its own (it shares no struct with the controller, so a layout fault shows):
// 106-byte commands (head FE FF, int32 state, int32 value, 96 payload bytes,
// little-endian) out, 162-byte state datagrams in. A thread of its own
// counts the state datagrams; play() sends a script of datagrams in time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace w6standin {

constexpr size_t kCommandBytes = 106;
constexpr size_t kCommandPayloadAt = 10;
constexpr size_t kStateBytes = 162;

// One command datagram, byte by byte.
inline std::vector<uint8_t> commandDatagram(int32_t state, int32_t value,
                                            const std::vector<double> &postures = {}) {
    std::vector<uint8_t> d(kCommandBytes, 0);
    d[0] = 0xFE;
    d[1] = 0xFF;
    for (int i = 0; i < 4; ++i) {
        d[2 + i] = static_cast<uint8_t>(static_cast<uint32_t>(state) >> (8 * i));
        d[6 + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    }
    for (size_t k = 0; k < postures.size() && k < 12; ++k) {
        uint64_t bits;
        std::memcpy(&bits, &postures[k], 8);
        for (int i = 0; i < 8; ++i) {
            d[kCommandPayloadAt + 8 * k + i] = static_cast<uint8_t>(bits >> (8 * i));
        }
    }
    return d;
}

// A command whose payload is a label: the text, then NUL bytes.
inline std::vector<uint8_t> labelDatagram(int32_t state, const std::string &label) {
    std::vector<uint8_t> d = commandDatagram(state, 0);
    for (size_t i = 0; i < label.size() && kCommandPayloadAt + i < kCommandBytes; ++i) {
        d[kCommandPayloadAt + i] = static_cast<uint8_t>(label[i]);
    }
    return d;
}

class StandinUserProgram {
public:
    struct Step {
        std::chrono::milliseconds after;  // wait before sending
        std::vector<uint8_t> datagram;
    };

    // Binds ownPort on loopback (0: a free port) and sends to the receiver's
    // port on loopback.
    explicit StandinUserProgram(uint16_t receiverPort, uint16_t ownPort = 0) {
        _fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_port = htons(ownPort);
        own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        _ok = _fd >= 0 && bind(_fd, reinterpret_cast<sockaddr *>(&own), sizeof own) == 0;
        socklen_t len = sizeof own;
        if (_ok) getsockname(_fd, reinterpret_cast<sockaddr *>(&own), &len);
        _ownPort = ntohs(own.sin_port);
        _to.sin_family = AF_INET;
        _to.sin_port = htons(receiverPort);
        _to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (_ok) _receiver = std::thread([this] { _receive(); });
    }
    ~StandinUserProgram() {
        _stop = true;
        if (_streamer.joinable()) _streamer.join();
        if (_player.joinable()) _player.join();
        if (_receiver.joinable()) _receiver.join();
        if (_fd >= 0) close(_fd);
    }
    StandinUserProgram(const StandinUserProgram &) = delete;
    StandinUserProgram &operator=(const StandinUserProgram &) = delete;

    bool ok() const { return _ok; }
    uint16_t ownPort() const { return _ownPort; }
    void setReceiverPort(uint16_t port) { _to.sin_port = htons(port); }

    bool send(const std::vector<uint8_t> &datagram) {
        return sendto(_fd, datagram.data(), datagram.size(), 0,
                      reinterpret_cast<const sockaddr *>(&_to),
                      sizeof _to) == static_cast<ssize_t>(datagram.size());
    }
    // Sends the steps in order on a thread of its own; finished() tells when done.
    void play(std::vector<Step> script) {
        if (_player.joinable()) _player.join();
        _finished = false;
        _player = std::thread([this, script = std::move(script)] {
            for (const Step &s : script) {
                const auto end = std::chrono::steady_clock::now() + s.after;
                while (!_stop && std::chrono::steady_clock::now() < end) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (_stop) break;
                send(s.datagram);
            }
            _finished = true;
        });
    }
    bool finished() const { return _finished; }

    // Sends `datagram` every `period` from a thread of its own until another
    // one is streamed, as a user program that keeps telling the controller
    // what it wants: a held value number keeps moving its value, and the
    // receiver never waits out its time-out. send() slips one datagram in.
    void stream(const std::vector<uint8_t> &datagram,
                std::chrono::milliseconds period = std::chrono::milliseconds(10)) {
        {
            std::lock_guard<std::mutex> lock(_streamMutex);
            _streamed = datagram;
            _streamPeriod = period;
        }
        if (!_streamer.joinable()) {
            _streamer = std::thread([this] {
                while (!_stop) {
                    std::vector<uint8_t> d;
                    std::chrono::milliseconds wait;
                    {
                        std::lock_guard<std::mutex> lock(_streamMutex);
                        d = _streamed;
                        wait = _streamPeriod;
                    }
                    if (!d.empty()) send(d);
                    std::this_thread::sleep_for(wait);
                }
            });
        }
    }

    // State datagrams received, and how many of them were not 162 zero bytes.
    size_t states() const { return _states; }
    size_t malformedStates() const { return _malformed; }

private:
    void _receive() {
        std::vector<uint8_t> buf(kStateBytes + 1);
        while (!_stop) {
            pollfd p{_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = recv(_fd, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n < 0) continue;
            bool zero = static_cast<size_t>(n) == kStateBytes;
            for (ssize_t i = 0; zero && i < n; ++i) zero = buf[static_cast<size_t>(i)] == 0;
            if (!zero) ++_malformed;
            ++_states;
        }
    }

    int _fd = -1;
    bool _ok = false;
    uint16_t _ownPort = 0;
    sockaddr_in _to{};
    std::atomic<bool> _stop{false};
    std::atomic<bool> _finished{true};
    std::atomic<size_t> _states{0};
    std::atomic<size_t> _malformed{0};
    std::thread _receiver;
    std::thread _player;
    std::mutex _streamMutex;
    std::vector<uint8_t> _streamed;
    std::chrono::milliseconds _streamPeriod{10};
    std::thread _streamer;
};

}  // namespace w6standin

#endif  // W6_STANDIN_USER_PROGRAM_H
