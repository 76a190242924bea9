#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "UDPPort.h"
#include "stdoutToStderr.h"
#include "udpPeer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const char *kTimeOut = "[WARNING] UDPPort::recv, unblock version, wait time out\n";

// A UDPPort on a free port, talking to a UdpPeer on another free port.
struct Link {
    UdpPeer peer;
    uint16_t ownPort = freeUdpPort();
    UDPPort port;
    explicit Link(size_t recvLength = 8, size_t timeoutUs = 20000, BlockYN mode = NO)
        : port("127.0.0.1", peer.port(), ownPort, recvLength, mode, timeoutUs) {}
};

// Replies for a batch: one 78-byte frame per 34-byte command, id echoed,
// torque = 2 × commanded torque, position = commanded position.
Bytes motorBankReply(const Bytes &commands, int corruptFrame = -1) {
    Bytes reply;
    for (size_t off = 0; off + 34 <= commands.size(); off += 34) {
        MasterComdDataV3 cmd;
        std::memcpy(&cmd, commands.data() + off, 34);
        ServoComdDataV3 r{};
        r.head.start[0] = 0xFE;
        r.head.start[1] = 0xEE;
        r.head.motorID = cmd.head.motorID;
        r.Mdata.mode = cmd.Mdata.mode;
        r.Mdata.T = static_cast<int16_t>(2 * cmd.Mdata.T);
        r.Mdata.Pos = cmd.Mdata.Pos;
        uint32_t words[18];
        std::memcpy(words, &r, sizeof(words));
        r.CRCdata.u32 = crc32_core(words, 18);
        if (static_cast<int>(off / 34) == corruptFrame) {
            r.CRCdata.u32 ^= 1u;
        }
        const auto *b = reinterpret_cast<const uint8_t *>(&r);
        reply.insert(reply.end(), b, b + 78);
    }
    return reply;
}

std::vector<MOTOR_send> commands(size_t n) {
    std::vector<MOTOR_send> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i].id = static_cast<unsigned short>(i);
        v[i].mode = 10;
        v[i].T = 0.5f * static_cast<float>(i + 1);
        v[i].Pos = 0.25f * static_cast<float>(i);
    }
    return v;
}

}  // namespace

TEST(UDPPort, SendsOneDatagramToTheTarget) {
    Link link;
    Bytes msg{1, 2, 3, 4, 5};
    EXPECT_EQ(link.port.send(msg.data(), msg.size()), 5u);
    Bytes got;
    ASSERT_TRUE(link.peer.receive(got));
    EXPECT_EQ(got, msg);
}

TEST(UDPPort, SendThatDoesNotGoOutWarnsWithBothCounts) {
    Link link;
    Bytes tooLong(70000, 0x5A);  // above the largest UDP payload
    testing::internal::CaptureStdout();
    EXPECT_EQ(link.port.send(tooLong.data(), tooLong.size()), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("[WARNING] UDPPort::send, sent 0 bytes, but not 70000 bytes, ") +
                  std::strerror(EMSGSIZE) + "\n");
    Bytes got;
    EXPECT_FALSE(link.peer.receive(got, 20));
}

TEST(UDPPort, TimeOutReturnsZeroAndKeepsBuffer) {
    Link link(4, 20000);
    uint8_t buf[4] = {9, 9, 9, 9};
    testing::internal::CaptureStdout();
    const auto t0 = Clock::now();
    EXPECT_EQ(link.port.recv(buf), 0u);
    const auto waited = Clock::now() - t0;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kTimeOut);
    EXPECT_GE(waited, std::chrono::milliseconds(19));
    EXPECT_EQ(buf[0], 9);
    EXPECT_EQ(buf[3], 9);
}

TEST(UDPPort, LateReplyIsReturnedByTheNextReceive) {
    Link link(3, 10000);
    uint8_t buf[3] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(link.port.recv(buf), 0u);
    link.peer.sendTo(link.ownPort, {7, 8, 9});  // after the wait has ended
    link.peer.sendTo(link.ownPort, {4, 5, 6});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(link.port.recv(buf), 3u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kTimeOut);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{7, 8, 9}));
    EXPECT_EQ(link.port.recv(buf), 3u);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{4, 5, 6}));
}

TEST(UDPPort, ShortDatagramWarnsAndLongOneIsReportedCut) {
    Link link(4, 200000);
    uint8_t buf[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    link.peer.sendTo(link.ownPort, {1, 2});
    testing::internal::CaptureStdout();
    EXPECT_EQ(link.port.recv(buf), 2u);
    // A short datagram is no system error: no errno text, stale or not.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[WARNING] UDPPort::recv, unblock version, received 2 bytes, but not 4 bytes, a "
              "short datagram\n");
    EXPECT_EQ(Bytes(buf, buf + 6), (Bytes{1, 2, 0xAA, 0xAA, 0xAA, 0xAA}));

    link.peer.sendTo(link.ownPort, {5, 6, 7, 8, 9, 10});
    testing::internal::CaptureStdout();
    EXPECT_EQ(link.port.recv(buf), 4u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[WARNING] UDPPort::recv, unblock version, received 6 bytes, but not 4 bytes, cut to "
              "4 bytes\n");
    EXPECT_EQ(Bytes(buf, buf + 6), (Bytes{5, 6, 7, 8, 0xAA, 0xAA}));

    // A datagram of the right length ends both stretches silently.
    link.peer.sendTo(link.ownPort, {1, 1, 1, 1});
    testing::internal::CaptureStdout();
    EXPECT_EQ(link.port.recv(buf), 4u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(UDPPort, RepeatedWarningsPrintOnceThenACount) {
    // A peer that misses every other reply: one line, not one per miss.
    Link link(2, 1000);
    uint8_t buf[2] = {};
    testing::internal::CaptureStdout();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(link.port.recv(buf), 0u);
        link.peer.sendTo(link.ownPort, {1, 2});
        EXPECT_EQ(link.port.recv(buf), 2u);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kTimeOut);
    // Once the fault has stayed away for a second, its count is told.
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    link.peer.sendTo(link.ownPort, {1, 2});
    testing::internal::CaptureStdout();
    EXPECT_EQ(link.port.recv(buf), 2u);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "[WARNING] UDPPort::recv, unblock version, wait time out (4 more since the last report)\n");

    // A stranger's flood: one line for the first datagram however many come.
    UdpPeer stranger;
    for (int i = 0; i < 100; ++i) {
        stranger.sendTo(link.ownPort, {6, 6});
    }
    link.peer.sendTo(link.ownPort, {3, 4});
    testing::internal::CaptureStdout();
    EXPECT_EQ(link.port.recv(buf), 2u);
    EXPECT_EQ(Bytes(buf, buf + 2), (Bytes{3, 4}));
    stranger.sendTo(link.ownPort, {6, 6});
    link.peer.sendTo(link.ownPort, {5, 6});
    EXPECT_EQ(link.port.recv(buf), 2u);
    EXPECT_EQ(Bytes(buf, buf + 2), (Bytes{5, 6}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[WARNING] UDPPort::recv, dropped a datagram from 127.0.0.1:" +
                  std::to_string(stranger.port()) + ", not the peer\n");
}

TEST(UDPPort, DrainLeavesTheNewestCompleteDatagram) {
    Link link(3, 1000);
    uint8_t buf[3] = {9, 9, 9};
    testing::internal::CaptureStdout();
    EXPECT_EQ(link.port.drain(buf, 3), 0u);  // nothing queued: no wait, no line
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{9, 9, 9}));

    UdpPeer stranger;
    link.peer.sendTo(link.ownPort, {1, 1, 1});
    link.peer.sendTo(link.ownPort, {2, 2, 2, 2});  // long: cut, still complete
    stranger.sendTo(link.ownPort, {6, 6, 6});
    link.peer.sendTo(link.ownPort, {3, 3, 3});
    link.peer.sendTo(link.ownPort, {4});  // short: reported, not taken
    testing::internal::CaptureStdout();
    EXPECT_EQ(link.port.drain(buf, 3), 3u);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{3, 3, 3}));
    EXPECT_NE(out.find("received 4 bytes, but not 3 bytes, cut to 3 bytes"), std::string::npos)
        << out;
    EXPECT_NE(out.find("dropped a datagram from 127.0.0.1:" + std::to_string(stranger.port())),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("received 1 bytes, but not 3 bytes, a short datagram"), std::string::npos)
        << out;
    EXPECT_EQ(link.port.drain(buf, 3), 0u);  // all of it was taken off the socket
}

TEST(UDPPort, DrainReadsAtMostItsBound) {
    Link link(1, 1000);
    for (size_t i = 0; i < UDPPort::MAX_DRAIN + 10; ++i) {
        ASSERT_TRUE(link.peer.sendTo(link.ownPort, {static_cast<uint8_t>(i)}));
    }
    uint8_t buf[1] = {};
    EXPECT_EQ(link.port.drain(buf, 1), UDPPort::MAX_DRAIN);
    EXPECT_EQ(buf[0], UDPPort::MAX_DRAIN - 1);
    EXPECT_EQ(link.port.drain(buf, 1), 10u);
    EXPECT_EQ(buf[0], UDPPort::MAX_DRAIN + 9);
}

TEST(UDPPort, WorksWithDescriptorsAboveTheSelectLimit) {
    // A host with 1100 open files: the socket's number is past FD_SETSIZE.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit raised = saved;
    if (raised.rlim_cur < 1200) {
        raised.rlim_cur = std::min<rlim_t>(1200, raised.rlim_max);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    }
    std::vector<int> held;
    for (int i = 0; i < 1100; ++i) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << "after " << i << " descriptors";
        held.push_back(fd);
    }
    {
        // On the heap, as a link holds its port: a wait that writes past a
        // descriptor set of 1024 bits shows there under a sanitizer.
        auto link = std::make_unique<Link>(3, 20000);
        uint8_t buf[3] = {};
        testing::internal::CaptureStdout();
        EXPECT_EQ(link->port.recv(buf), 0u);  // the time-out path of the wait
        EXPECT_EQ(testing::internal::GetCapturedStdout(), kTimeOut);
        link->peer.sendTo(link->ownPort, {1, 2, 3});
        EXPECT_EQ(link->port.recv(buf), 3u);  // and the readable path
        EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{1, 2, 3}));
    }
    for (int fd : held) {
        close(fd);
    }
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(UDPPort, DatagramsFromAnyoneButThePeerAreDropped) {
    Link link(3, 50000);
    UdpPeer stranger;
    uint8_t buf[3] = {0, 0, 0};

    // Only a stranger speaks: dropped, and the wait runs out.
    stranger.sendTo(link.ownPort, {6, 6, 6});
    testing::internal::CaptureStdout();
    EXPECT_EQ(link.port.recv(buf), 0u);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[WARNING] UDPPort::recv, dropped a datagram from 127.0.0.1:" +
                       std::to_string(stranger.port()) + ", not the peer"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(kTimeOut), std::string::npos);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{0, 0, 0}));

    // A stranger first, the peer next, within one wait: the peer's bytes.
    stranger.sendTo(link.ownPort, {6, 6, 6});
    link.peer.sendTo(link.ownPort, {1, 2, 3});
    testing::internal::CaptureStdout();
    EXPECT_EQ(link.port.recv(buf), 3u);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find(kTimeOut), std::string::npos);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{1, 2, 3}));
}

TEST(UDPPort, BlockingModeWaitsForThePeerOnly) {
    Link link(2, 0, YES);
    UdpPeer stranger;
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stranger.sendTo(link.ownPort, {0xEE, 0xEE});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        link.peer.sendTo(link.ownPort, {0x12, 0x34});
    });
    uint8_t buf[2] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(link.port.recv(buf), 2u);
    testing::internal::GetCapturedStdout();
    sender.join();
    EXPECT_EQ(buf[0], 0x12);
    EXPECT_EQ(buf[1], 0x34);
}

TEST(UDPPortDeathTest, SecondBindOnOnePortFailsLoudly) {
    const uint16_t port = freeUdpPort();
    UDPPort first("127.0.0.1", freeUdpPort(), port, 1, NO, 1000);
    EXPECT_EXIT(
        {
            stdoutToStderr();
            UDPPort("127.0.0.1", freeUdpPort(), port, 1, NO, 1000);
        },
        testing::ExitedWithCode(255),
        "\\[ERROR\\] UDPPort::UDPPort, bind failed: Address already in use");
}

TEST(UDPPortDeathTest, SocketThatCannotBeCreatedEndsTheProcess) {
    const uint16_t ownPort = freeUdpPort();
    EXPECT_EXIT(
        {
            // A sanitizer probes memory through new descriptors: one port is
            // built and one line printed while there are some, and the limit
            // comes back at exit.
            stdoutToStderr();
            std::cout << std::string_view() << "" << std::endl;
            UDPPort first("127.0.0.1", 8000, 0, 1, NO, 1000);
            static rlimit saved{};
            getrlimit(RLIMIT_NOFILE, &saved);
            std::atexit([] { setrlimit(RLIMIT_NOFILE, &saved); });
            // No descriptor left for the next socket.
            rlimit none = saved;
            none.rlim_cur = 0;
            setrlimit(RLIMIT_NOFILE, &none);
            UDPPort("127.0.0.1", 8000, ownPort, 1, NO, 1000);
        },
        testing::ExitedWithCode(255),
        // The system's text follows the prefix on the same line.
        "\\[ERROR\\] UDPPort::UDPPort, create socket failed: Too many open files\n");
}

TEST(UDPPortDeathTest, BadTargetAddressEndsTheProcess) {
    // The message goes to standard output; the child sends it where the death test looks.
    EXPECT_EXIT(
        {
            stdoutToStderr();
            UDPPort("192.168.1.300", 8000, freeUdpPort(), 1, NO, 1000);
        },
        testing::ExitedWithCode(255),
        "\\[ERROR\\] UDPPort::UDPPort, invalid target 192.168.1.300:8000");
}

class UDPBatch : public ::testing::Test {
protected:
    Link link{1, 1000};

    // Queues the motor bank's reply to `send` before the batch asks for it:
    // a queued datagram is what the next receive returns, so the batch's
    // 2 ms per motor never races a replying thread.
    void queueReply(const std::vector<MOTOR_send> &send, int corruptFrame = -1,
                    size_t truncate = 0) {
        Bytes frames;
        for (MOTOR_send m : send) {  // copies: the batch encodes its own
            encodeMotorSend(m);
            const auto *b = reinterpret_cast<const uint8_t *>(&m.motor_send_data);
            frames.insert(frames.end(), b, b + 34);
        }
        Bytes reply = motorBankReply(frames, corruptFrame);
        reply.resize(reply.size() - truncate);
        link.peer.sendTo(link.ownPort, reply);
    }
    // The batch datagram the peer got.
    Bytes received() {
        Bytes got;
        EXPECT_TRUE(link.peer.receive(got, 1000));
        return got;
    }
};

TEST_F(UDPBatch, ExchangesAllFramesInOneDatagramEachWay) {
    auto send = commands(3);
    std::vector<MOTOR_recv> recv(3);
    queueReply(send);
    EXPECT_TRUE(link.port.sendRecv(send, recv));
    const Bytes got = received();
    ASSERT_EQ(got.size(), 3u * 34u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(0, std::memcmp(got.data() + 34 * i, &send[i].motor_send_data, 34)) << i;
        EXPECT_EQ(recv[i].correct, 1);
        EXPECT_EQ(recv[i].motor_id, i);
        EXPECT_FLOAT_EQ(recv[i].T, 2.0f * send[i].T);
        EXPECT_NEAR(recv[i].Pos, send[i].Pos, 1e-3);
    }
}

// The codec's CRC warning is one stretch per decoding thread, for every
// motor: the first bad frame prints, the next batches' bad frames are counted.
TEST_F(UDPBatch, BadChecksumOfOneMotorDoesNotFailTheBatch) {
    std::thread([this] {
        auto send = commands(3);
        const int badFrames[] = {1, 2, 1};
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            const int bad = badFrames[round];
            std::vector<MOTOR_recv> recv(3);
            recv[bad].T = 42.0f;
            queueReply(send, bad);
            testing::internal::CaptureStdout();
            EXPECT_TRUE(link.port.sendRecv(send, recv));
            EXPECT_EQ(testing::internal::GetCapturedStdout(),
                      round == 0 ? "[WARNING] Receive data CRC error\n" : "");
            received();
            for (int k = 0; k < 3; ++k) EXPECT_EQ(recv[k].correct, k == bad ? 0 : 1) << k;
            EXPECT_EQ(recv[bad].T, 42.0f);
        }
    }).join();
}

TEST_F(UDPBatch, ShortOrMissingReplyFailsTheBatch) {
    auto send = commands(2);
    std::vector<MOTOR_recv> recv(2);
    queueReply(send, -1, 10);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(link.port.sendRecv(send, recv));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("received 146 bytes, but not 156 bytes"), std::string::npos) << out;
    EXPECT_EQ(recv[0].correct, 0);

    // Nobody answers: 2 ms per motor, then the time-out.
    testing::internal::CaptureStdout();
    const auto t0 = Clock::now();
    EXPECT_FALSE(link.port.sendRecv(send, recv));
    const auto waited = Clock::now() - t0;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kTimeOut);
    EXPECT_GE(waited, std::chrono::milliseconds(4));
}

TEST_F(UDPBatch, EmptyBatchSendsEmptyDatagramAndSucceeds) {
    std::vector<MOTOR_send> send;
    std::vector<MOTOR_recv> recv;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(link.port.sendRecv(send, recv));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kTimeOut);
    Bytes got{1};
    ASSERT_TRUE(link.peer.receive(got, 500));
    EXPECT_TRUE(got.empty());
}

TEST_F(UDPBatch, BatchesThatDoNotFitAreRefusedWithoutSending) {
    struct Case {
        const char *name;
        size_t sends, recvs;
        int hexLen;
        const char *message;
    };
    const Case cases[] = {
        {"sizes differ", 2, 3, 78, ""},
        {"eight motors", 8, 8, 78,
         "[ERROR] UDPPort::sendRecv, a batch of 8 motors does not fit, at most 7\n"},
        {"reply longer than a frame", 2, 2, 79,
         "[ERROR] UDPPort::sendRecv, the reply length of motor 0 is 79, not 0 to 78\n"},
        {"negative reply length", 1, 1, -1,
         "[ERROR] UDPPort::sendRecv, the reply length of motor 0 is -1, not 0 to 78\n"},
    };
    for (const Case &c : cases) {
        Link fresh(1, 1000);
        auto send = commands(c.sends);
        std::vector<MOTOR_recv> recv(c.recvs);
        for (auto &r : recv) {
            r.hex_len = c.hexLen;
        }
        testing::internal::CaptureStdout();
        EXPECT_FALSE(fresh.port.sendRecv(send, recv)) << c.name;
        EXPECT_FALSE(fresh.port.sendRecv(send, recv))
            << c.name;  // the same fault next cycle: counted
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
        Bytes got;
        EXPECT_FALSE(fresh.peer.receive(got, 20)) << c.name << ": something was sent";
    }

    // Seven motors is the most the buffers hold, and works.
    auto send = commands(7);
    std::vector<MOTOR_recv> recv(7);
    queueReply(send);
    EXPECT_TRUE(link.port.sendRecv(send, recv));
    EXPECT_EQ(received().size(), 7u * 34u);
    EXPECT_EQ(recv[6].correct, 1);
}
