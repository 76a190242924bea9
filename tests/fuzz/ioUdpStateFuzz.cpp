// IOUDP's state datagrams: whatever the board's port sends, of any length, in
// one or two datagrams, with a stranger's datagram in front, is decoded
// without reading or writing out of bounds. Binds 8880 (as the board) and 8881.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "IOUDP.h"
#include "LPFilter.h"
#include "LowlevelCmd.h"
#include "LowlevelState.h"
#include "udpPeer.h"

namespace {

struct Rig {
    UdpPeer board{8880};
    UdpPeer stranger;
    IOUDP* io = nullptr;
    LowlevelCmd cmd;
    LowlevelState state;
    LPFilter f1{0.002, 20.0, 7}, f2{0.002, 20.0, 7}, f3{0.002, 20.0, 7};

    Rig() {
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
        // Answer the handshake as a board with eight motors.
        std::thread answer([this] {
            std::vector<uint8_t> req;
            for (int i = 0; i < 2 && board.receive(req, 5000);) {
                if (i == 0) {
                    board.sendTo(8881, {0x20, 8});
                } else {
                    board.sendTo(8881, {0x20, 8, 1, 1, 1, 1, 1, 1, 1, 1});
                }
                ++i;
            }
        });
        io = new IOUDP(nullptr);
        answer.join();
        for (auto* v : {&cmd.q, &cmd.dq, &cmd.tau, &cmd.kp, &cmd.kd}) {
            v->assign(7, 0.5);
        }
        for (auto* v : {&state.q, &state.dq, &state.ddq, &state.tau}) {
            v->assign(7, 0.0);
        }
        state.qFilter = &f1;
        state.dqFilter = &f2;
        state.tauFilter = &f3;
    }
};

Rig& rig() {
    static Rig* r = new Rig();
    return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rig& r = rig();
    if (size < 1) {
        return 0;
    }
    const uint8_t mode = data[0];
    const std::vector<uint8_t> body(data + 1, data + size);
    if (mode & 1) {
        r.stranger.sendTo(8881, body);
    }
    if (mode & 2) {
        // Split in two datagrams: the second one lags into the next exchange.
        const size_t cut = body.size() / 2;
        r.board.sendTo(8881, std::vector<uint8_t>(body.begin(), body.begin() + static_cast<long>(cut)));
        r.board.sendTo(8881, std::vector<uint8_t>(body.begin() + static_cast<long>(cut), body.end()));
    } else {
        r.board.sendTo(8881, body);
    }
    r.io->sendRecv(&r.cmd, &r.state);
    if (mode & 2) {
        r.io->sendRecv(&r.cmd, &r.state);
    }
    std::vector<uint8_t> scratch;
    while (r.board.receive(scratch, 0)) {
    }
    return 0;
}
