// Reply decoding of the motor codec, alone and inside the UDP batch exchange.
// Input: byte 0 selects the path and the batch size, the rest is the reply.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "UDPPort.h"
#include "motorCodec.h"
#include "udpPeer.h"

namespace {

struct BatchRig {
    UdpPeer peer;
    uint16_t ownPort = freeUdpPort();
    UDPPort port{"127.0.0.1", peer.port(), ownPort, 0, NO, 0};
    UdpPeer stranger;
};

BatchRig &rig() {
    static BatchRig *r = [] {
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);  // the warnings are many
        return new BatchRig();
    }();
    return *r;
}

void decodeAlone(const uint8_t *data, size_t size, bool seal) {
    MOTOR_recv r;
    std::memcpy(&r.motor_recv_data, data, size < 78 ? size : 78);
    if (seal) {
        // A matching CRC, so that the decoding itself runs.
        uint32_t words[18];
        std::memcpy(words, &r.motor_recv_data, sizeof(words));
        r.motor_recv_data.CRCdata.u32 = crc32_core(words, 18);
    }
    decodeMotorRecv(r);
}

void decodeInBatch(const uint8_t *data, size_t size, size_t motors, bool fromStranger, int hexLen) {
    BatchRig &b = rig();
    std::vector<MOTOR_send> send(motors);
    std::vector<MOTOR_recv> recv(motors);
    for (auto &r : recv) {
        r.hex_len = hexLen;
    }
    const std::vector<uint8_t> reply(data, data + size);
    // The reply is queued before the batch asks for it; a batch the port
    // refuses reads nothing, so it gets none.
    const bool accepted = motors <= UDPPort::MAX_BATCH_MOTORS && hexLen >= 0 && hexLen <= 78;
    if (accepted) {
        if (fromStranger) {
            b.stranger.sendTo(b.ownPort, reply);
        }
        b.peer.sendTo(b.ownPort, reply);
    }
    b.port.sendRecv(send, recv);
    std::vector<uint8_t> scratch;
    while (b.peer.receive(scratch, 0)) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const uint8_t mode = data[0];
    const uint8_t *body = data + 2;
    const size_t bodySize = size - 2;
    if ((mode & 0x80) == 0) {
        decodeAlone(body, bodySize, (mode & 1) != 0);
    } else {
        const size_t motors = (mode >> 1) & 0x0F;  // 0 to 15: also batches that do not fit
        const int hexLen = (mode & 1) ? static_cast<int>(static_cast<int8_t>(data[1])) + 60 : 78;
        decodeInBatch(body, bodySize, motors, (mode & 0x20) != 0, hexLen);
    }
    return 0;
}
