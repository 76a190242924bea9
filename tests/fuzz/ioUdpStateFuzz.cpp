// IOUDP's state datagrams: whatever the board's port answers, of any length,
// in one or two datagrams, behind a stranger's datagram or queued before the
// exchange, is decoded without reading or writing out of bounds, and nothing
// non-finite or impossible reaches the state. Binds free loopback ports only.
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "ControllerRecords.h"
#include "IOUDP.h"
#include "udpPeer.h"

namespace {

using Datagrams = std::vector<std::vector<uint8_t>>;

struct Rig {
    UdpPeer board;
    UdpPeer stranger;
    uint16_t ownPort = freeUdpPort();
    IOUDP *io = nullptr;
    ControllerRecords records{nullptr, nullptr, 0.002};
    LowlevelCmd &cmd = records.cmd;
    LowlevelState &state = records.state;

    std::mutex mutex;
    Datagrams answer;  // what the board sends for the next command
    bool strangerFirst = false;

    Rig() {
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
        // Answer the handshake as a board with eight motors, then every
        // command with the current input.
        std::thread([this] {
            std::vector<uint8_t> req;
            int requests = 0;
            for (;;) {
                if (!board.receive(req, -1)) {
                    continue;
                }
                if (req.size() == 1 && requests < 2) {
                    ++requests;
                    board.sendTo(ownPort, requests == 1 ? std::vector<uint8_t>{0x20, 8}
                                                        : std::vector<uint8_t>{0x20, 8, 1, 1, 1, 1,
                                                                               1, 1, 1, 1});
                    continue;
                }
                std::lock_guard<std::mutex> lock(mutex);
                if (strangerFirst && !answer.empty()) {
                    stranger.sendTo(ownPort, answer.front());
                }
                for (const auto &d : answer) {
                    board.sendTo(ownPort, d);
                }
                answer.clear();
            }
        }).detach();
        io = new IOUDP(nullptr, "127.0.0.1", board.port(), ownPort);
        for (auto *v : {&cmd.q, &cmd.dq, &cmd.tau, &cmd.kp, &cmd.kd}) {
            v->assign(7, 0.5);
        }
    }
};

Rig &rig() {
    static Rig *r = new Rig();
    return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Rig &r = rig();
    if (size < 1) {
        return 0;
    }
    const uint8_t mode = data[0];
    const std::vector<uint8_t> body(data + 1, data + size);
    Datagrams answer;
    if (mode & 2) {
        // Split in two datagrams: the second one comes behind the first.
        const auto cut = body.begin() + static_cast<long>(body.size() / 2);
        answer = {std::vector<uint8_t>(body.begin(), cut), std::vector<uint8_t>(cut, body.end())};
    } else {
        answer = {body};
    }
    if (mode & 4) {
        // A reply too late for an earlier cycle, queued before this one.
        r.board.sendTo(r.ownPort, body);
    }
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.answer = answer;
        r.strangerFirst = (mode & 1) != 0;
    }
    r.io->sendRecv(&r.cmd, &r.state);
    for (size_t i = 0; i < 7; ++i) {
        if (!std::isfinite(r.state.q[i]) || std::fabs(r.state.q[i]) > IOUDP::MAX_STATE_POSITION ||
            !std::isfinite(r.state.dq[i]) || std::fabs(r.state.dq[i]) > IOUDP::MAX_STATE_SPEED ||
            !std::isfinite(r.state.tau[i]) || std::fabs(r.state.tau[i]) > IOUDP::MAX_STATE_TORQUE ||
            !std::isfinite(r.state.ddq[i])) {
            std::abort();  // a value the link must have refused
        }
    }
    return 0;
}
