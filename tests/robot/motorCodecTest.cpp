/*
 * Checks how motor commands turn into 34-byte frames and how 78-byte replies turn back into
 * values. Encode tests fill a command, encode it and compare raw counts or bytes. Decode tests
 * write raw values into a reply buffer, seal it with a CRC from the oracle below and decode it.
 * The codec remembers between calls whether it is inside a stretch of bad frames, which decides
 * what it prints. Tests that compare warnings therefore end a stretch with a good command or run
 * on a new thread, and they capture stdout around the calls.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "motorCodec.h"
#include "warningStretch.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte-wise CRC-32/MPEG-2 (poly 0x04C11DB7, init all ones, no reflection,
// no final XOR), written independently of the codec's word loop.
uint32_t crcMpeg2Bytes(const uint8_t *data, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        // The byte enters at the top because this CRC is not reflected; the eight shifts then push
        // it out bit by bit. With n = 0 the loop is skipped and the start value, all ones, comes
        // back.
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : (crc << 1);
        }
    }
    return crc;
}

// The frame's CRC: little-endian words fed MSB first, i.e. the bytes of every
// 4-byte group taken in the order 3, 2, 1, 0.
uint32_t frameCrcOracle(const uint8_t *frame, size_t words) {
    // The length is counted in 4-byte words: 7 covers bytes 0-27 of a command and 18 covers bytes
    // 0-71 of a reply. Bytes between there and the CRC field are not summed.
    Bytes swapped(words * 4);
    for (size_t w = 0; w < words; ++w) {
        for (size_t k = 0; k < 4; ++k) {
            // For w = 1 the output bytes 4, 5, 6, 7 are the frame bytes 7, 6, 5, 4.
            swapped[4 * w + k] = frame[4 * w + 3 - k];
        }
    }
    return crcMpeg2Bytes(swapped.data(), swapped.size());
}

Bytes sendBytes(const MOTOR_send &m) {
    const auto *p = reinterpret_cast<const uint8_t *>(&m.motor_send_data);
    return Bytes(p, p + sizeof(m.motor_send_data));
}

std::string hex(const Bytes &b) {
    std::string s;
    char buf[4];
    // The separator goes before each byte except the first, so the text has no trailing blank and
    // can be compared with the literals in the tests. The buffer holds exactly a blank, two digits
    // and the terminator.
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof(buf), i ? " %02X" : "%02X", b[i]);
        s += buf;
    }
    return s;
}

template <typename T>
void put(uint8_t *frame, size_t offset, T v) {
    // A copy instead of a cast, since offsets such as 30 and 74 are not multiples of four. The
    // value lands in the host's byte order, so the frame is right on a little-endian machine.
    std::memcpy(frame + offset, &v, sizeof(T));
}

void sealReply(uint8_t *frame) {
    // Call this after the last change to bytes 0-71, or the stored CRC no longer matches. Bytes 72
    // and 73 can change afterwards without harm.
    const uint32_t crc = frameCrcOracle(frame, 18);
    put<uint32_t>(frame, 74, crc);
}

// Each thread that decodes has its own CRC warning stretch: a new thread
// starts outside one, whatever ran before it.
template <typename Body>
void onFreshThread(Body body) {
    // Joining before returning lets the body capture the caller's locals by reference. A failed
    // ASSERT inside the body leaves just the function it is in, not the test that started the
    // thread.
    std::thread(body).join();
}

}  // namespace

TEST(MotorFrames, RecordsHaveTheWireLayout) {
    EXPECT_EQ(sizeof(MasterComdDataV3), 34u);
    EXPECT_EQ(sizeof(ServoComdDataV3), 78u);
    EXPECT_EQ(offsetof(MasterComdDataV3, CRCdata), 30u);
    EXPECT_EQ(offsetof(ServoComdDataV3, CRCdata), 74u);
    // An offset inside the nested record has to be added to that of Mdata to give the position in
    // the frame. The decode fixture writes its raw values at these same numbers.
    EXPECT_EQ(offsetof(ServoComdDataV3, Mdata) + offsetof(ServoComdV3, Pos), 30u);
    EXPECT_EQ(offsetof(ServoComdDataV3, Mdata) + offsetof(ServoComdV3, gyro), 38u);
    EXPECT_EQ(offsetof(ServoComdDataV3, Mdata) + offsetof(ServoComdV3, Res), 73u);
    EXPECT_EQ(offsetof(MOTOR_send, motor_send_data), 0u);
    EXPECT_EQ(offsetof(MOTOR_recv, motor_recv_data), 0u);

    // A command that nobody has filled must already hold zero bytes, because fields a caller
    // leaves alone are part of what gets compared later.
    MOTOR_send s;
    MOTOR_recv r;
    EXPECT_EQ(s.hex_len, 34);
    EXPECT_EQ(r.hex_len, 78);
    EXPECT_EQ(r.correct, 0);
    EXPECT_EQ(s.motorType, 0);
    EXPECT_EQ(hex(sendBytes(s)), hex(Bytes(34, 0)));
}

TEST(MotorCrc, MatchesIndependentByteWiseCrc) {
    // The oracle itself: the standard check value of CRC-32/MPEG-2.
    const char *check = "123456789";
    // A fatal check, as the comparisons below prove nothing if the oracle is wrong.
    ASSERT_EQ(crcMpeg2Bytes(reinterpret_cast<const uint8_t *>(check), 9), 0x0376E6E7u);

    std::mt19937 rng(20270101);
    // Zero covers the empty input, 7 and 18 are the lengths summed in a command and a reply, and
    // the rest are other sizes. The fixed seed gives the same data on each run.
    for (uint32_t words : {0u, 1u, 2u, 7u, 18u, 33u}) {
        std::vector<uint32_t> data(words);
        for (auto &w : data) {
            w = rng();
        }
        EXPECT_EQ(crc32_core(data.data(), words),
                  frameCrcOracle(reinterpret_cast<const uint8_t *>(data.data()), words))
            << words << " words";
    }
    // With no words to sum the result is the start value, and the null pointer must not be read.
    EXPECT_EQ(crc32_core(nullptr, 0), 0xFFFFFFFFu);
}

TEST(MotorEncode, ByteExactExamples) {
    struct Case {
        const char *name;
        unsigned short id;
        float T, W, Pos, K_P, K_W;
        int motorType;
        const char *expected;
    };
    // In the second case T = 0.5 gives 128 counts, bytes 80 00, and W = -1 gives -128, bytes 80
    // FF. Pos = 1.5 gives 1.5 / 6.2832 * 16384 = 3911.4, cut to 3911 or 0x0F47, bytes 47 0F 00 00.
    // Both gains come to 512, bytes 00 02: 0.25 * 2048 and 0.5 * 1024.
    const Case cases[] = {
        {"all zero, id 0", 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0,
         "FE EE 00 00 0A FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 0C 50 F8 9A"},
        {"id 1, mixed values", 1, 0.5f, -1.0f, 1.5f, 0.25f, 0.5f, 0,
         "FE EE 01 00 0A FF 00 00 00 00 00 00 80 00 80 FF 47 0F 00 00 00 02 00 02 00 00 00 00 "
         "00 00 A7 96 99 BF"},
    };
    for (const Case &c : cases) {
        MOTOR_send m;
        m.id = c.id;
        m.mode = 10;
        m.T = c.T;
        m.W = c.W;
        m.Pos = c.Pos;
        m.K_P = c.K_P;
        m.K_W = c.K_W;
        m.motorType = c.motorType;
        // Cleared first, so that the 34 checked below must come from the encoder and not from the
        // default.
        m.hex_len = 0;
        encodeMotorSend(m);
        EXPECT_EQ(m.hex_len, 34) << c.name;
        EXPECT_EQ(hex(sendBytes(m)), c.expected) << c.name;
    }
}

TEST(MotorEncode, FieldScalesAndTruncation) {
    // Starts from a fresh command each time, so a result depends on what the setup sets and
    // nothing is carried over from an earlier call.
    auto encode = [](auto setup) {
        MOTOR_send m;
        m.mode = 10;
        setup(m);
        encodeMotorSend(m);
        return m.motor_send_data;
    };

    // Motor type 1 halves the damping scale; the CRC changes with it.
    MasterComdDataV3 t0 = encode([](MOTOR_send &m) {
        m.id = 1;
        m.K_W = 0.5f;
    });
    MasterComdDataV3 t1 = encode([](MOTOR_send &m) {
        m.id = 1;
        m.K_W = 0.5f;
        m.motorType = 1;
    });
    const auto *b1 = reinterpret_cast<const uint8_t *>(&t1);
    // 0.5 * 512 = 256 or 0x0100, low byte first. Type 0 would give 512 or 0x0200.
    EXPECT_EQ(b1[22], 0x00);
    EXPECT_EQ(b1[23], 0x01);
    EXPECT_NE(static_cast<uint32_t>(t0.CRCdata.u32), static_cast<uint32_t>(t1.CRCdata.u32));
    EXPECT_EQ(static_cast<uint32_t>(t1.CRCdata.u32), frameCrcOracle(b1, 7));

    // Another motor type leaves the damping bytes as they were.
    MOTOR_send keep;
    keep.K_W = 0.5f;
    // A recognisable raw value is planted in the frame first; if the encoder wrote the field for
    // this type, 512, 256 or 0 would replace it.
    keep.motor_send_data.Mdata.K_W = 0x1234;
    keep.motorType = 2;
    encodeMotorSend(keep);
    EXPECT_EQ(static_cast<int>(keep.motor_send_data.Mdata.K_W), 0x1234);

    // 6.2832 as a float is slightly below 6.2832: 16383 counts.
    EXPECT_EQ(static_cast<int>(encode([](MOTOR_send &m) { m.Pos = 6.2832f; }).Mdata.Pos), 16383);
    // The exact quotient is about -3911.4, so rounding down would give -3912 instead.
    EXPECT_EQ(static_cast<int>(encode([](MOTOR_send &m) { m.Pos = -1.5f; }).Mdata.Pos), -3911);
    // Toward zero, not down.
    EXPECT_EQ(static_cast<int>(encode([](MOTOR_send &m) { m.T = -0.001f; }).Mdata.T), 0);
    EXPECT_EQ(static_cast<int>(encode([](MOTOR_send &m) { m.W = -0.01f; }).Mdata.W), -1);
    // The reserved word goes into bytes 26-29 and under the CRC.
    MasterComdDataV3 res = encode([](MOTOR_send &m) { m.Res = 0xA1B2C3D4u; });
    // The low half of the word sits in bytes 26 and 27, within the seven summed words; bytes 28
    // and 29 come after them.
    const auto *br = reinterpret_cast<const uint8_t *>(&res);
    EXPECT_EQ(br[26], 0xD4);
    EXPECT_EQ(br[29], 0xA1);
    EXPECT_EQ(br[28], 0xB2);
    EXPECT_EQ(static_cast<uint32_t>(res.CRCdata.u32), frameCrcOracle(br, 7));
}

// What reaches a motor from numbers outside what its fields hold.
class MotorEncodeOutOfRange : public ::testing::Test {
protected:
    // A command with stiffness and damping, so that a limp frame shows.
    static MOTOR_send held() {
        // In counts this is T 256, W 256, Pos 1303, K_P 1024 and K_W 256. None is zero, so a field
        // that was cleared cannot be mistaken for one that was kept.
        MOTOR_send m;
        m.id = 3;
        m.mode = 10;
        m.T = 1.0f;
        m.W = 2.0f;
        m.Pos = 0.5f;
        m.K_P = 0.5f;
        m.K_W = 0.25f;
        return m;
    }
    // Takes the command by value, so callers can reuse theirs. The CRC is checked here for all
    // tests of the fixture, which shows that saturated and limp frames are sealed too.
    static MasterComdV3 encode(MOTOR_send m) {
        encodeMotorSend(m);
        const auto *b = reinterpret_cast<const uint8_t *>(&m.motor_send_data);
        EXPECT_EQ(static_cast<uint32_t>(m.motor_send_data.CRCdata.u32), frameCrcOracle(b, 7));
        return m.motor_send_data.Mdata;
    }
};

TEST_F(MotorEncodeOutOfRange, FiniteValuesSaturateByTheirSign) {
    // The enumerators index the arrays target, got and want below, so their order must stay the
    // same in all four places.
    enum Field { T, W, Pos, K_P, K_W };
    struct Case {
        const char *name;
        Field field;
        float value;
        int64_t counts;  // what the field must carry
    };
    // The signed range is lopsided: 128 * 256 = 32768 is one too many and becomes 32767, while
    // -128 * 256 = -32768 just fits. Neighbouring floats near 823551 are 0.0625 apart, about 163
    // counts, so the next one above the listed position would pass 2147483647.
    const Case cases[] = {
        {"T 128 N m", T, 128.0f, 32767},
        {"T -128 N m, the field's own bound", T, -128.0f, -32768},
        {"T 200 N m", T, 200.0f, 32767},
        {"T -200 N m", T, -200.0f, -32768},
        {"T 1e30 N m", T, 1e30f, 32767},
        {"W 300 rad/s", W, 300.0f, 32767},
        {"W -300 rad/s", W, -300.0f, -32768},
        {"K_P 16", K_P, 16.0f, 32767},
        {"K_P -16, the field's own bound", K_P, -16.0f, -32768},
        {"K_P 1e6", K_P, 1e6f, 32767},
        {"K_W 40", K_W, 40.0f, 32767},
        {"Pos 823551.5625 rad, the last float whose count fits", Pos, 823551.5625f, 2147483575},
        {"Pos -823551.5625 rad", Pos, -823551.5625f, -2147483575},
    };
    for (const Case &c : cases) {
        MOTOR_send m = held();
        float *target[] = {&m.T, &m.W, &m.Pos, &m.K_P, &m.K_W};
        *target[c.field] = c.value;
        testing::internal::CaptureStdout();
        const MasterComdV3 d = encode(m);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;  // finite: no warning
        // Widened to 64 bits so that the 16-bit fields and the 32-bit position can share one
        // array.
        const int64_t got[] = {d.T, d.W, d.Pos, d.K_P, d.K_W};
        EXPECT_EQ(got[c.field], c.counts) << c.name;
        // The other fields as for the held command.
        const MasterComdV3 base = encode(held());
        const int64_t want[] = {base.T, base.W, base.Pos, base.K_P, base.K_W};
        for (int f = T; f <= K_W; ++f) {
            if (f != c.field) {
                EXPECT_EQ(got[f], want[f]) << c.name << ", field " << f;
            }
        }
    }
}

TEST_F(MotorEncodeOutOfRange, NonFiniteValuesSendTheFrameLimp) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *name;
        float T, W, Pos;
        int32_t pos;  // counts: a non-finite position goes out as 0
        int16_t w;
    };
    // Finite values of position and speed still go out as usual, 1303 and 256 counts. Torque and
    // both gains are zero in all cases, even where the torque itself was fine.
    const Case cases[] = {
        {"Pos NaN", 1.0f, 2.0f, nan, 0, 256},   {"Pos +inf", 1.0f, 2.0f, inf, 0, 256},
        {"Pos -inf", 1.0f, 2.0f, -inf, 0, 256}, {"W NaN", 1.0f, nan, 0.5f, 1303, 0},
        {"W -inf", 1.0f, -inf, 0.5f, 1303, 0},  {"T NaN", nan, 2.0f, 0.5f, 1303, 256},
        {"T +inf", inf, 2.0f, 0.5f, 1303, 256},
    };
    for (const Case &c : cases) {
        MOTOR_send m = held();
        m.id = 40;
        m.T = c.T;
        m.W = c.W;
        m.Pos = c.Pos;
        testing::internal::CaptureStdout();
        const MasterComdV3 d = encode(m);
        // Stretches are kept per motor, so the closing command needs the same id. It runs inside
        // the capture, which also shows that ending a stretch of one bad frame adds no count line.
        MOTOR_send good = held();
        good.id = m.id;
        encode(good);  // a finite command to the same motor ends the stretch
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(d.K_P, 0) << c.name;
        EXPECT_EQ(d.K_W, 0) << c.name;
        EXPECT_EQ(d.T, 0) << c.name;
        EXPECT_EQ(d.Pos, c.pos) << c.name;
        EXPECT_EQ(d.W, c.w) << c.name;
        EXPECT_EQ(out,
                  "[WARNING] encodeMotorSend, motor 40: a command value is not finite, "
                  "the frame is sent limp\n")
            << c.name;
    }
    // A non-finite gain lets the motor go too.
    MOTOR_send gain = held();
    gain.K_W = nan;
    testing::internal::CaptureStdout();
    const MasterComdV3 d = encode(gain);
    // Ends the stretch of motor 3 before the test returns. A later test on this thread uses the
    // same id and expects its first bad frame to print in full.
    encode(held());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(d.K_P, 0);
    EXPECT_EQ(d.K_W, 0);
    EXPECT_EQ(d.T, 0);
}

// A position target whose count the frame cannot carry would go out as the
// farthest count at full stiffness: the motor is let go instead.
TEST_F(MotorEncodeOutOfRange, PositionsBeyondTheFieldSendTheFrameLimp) {
    // The first two are the nearest floats past the last position that fits: about 2147483738
    // counts, against a limit of 2147483647. Unlike torque or speed, such a position is not
    // saturated.
    const float cases[] = {823551.625f, -823551.625f, 1e6f, -1e6f, 1e30f, -3e38f};
    for (float pos : cases) {
        MOTOR_send m = held();
        m.id = 41;
        m.K_P = 5.0f;
        m.Pos = pos;
        testing::internal::CaptureStdout();
        const MasterComdV3 d = encode(m);
        MOTOR_send good = held();
        good.id = m.id;
        const MasterComdV3 after = encode(good);  // a sound command ends the stretch
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(d.K_P, 0) << pos;
        EXPECT_EQ(d.K_W, 0) << pos;
        EXPECT_EQ(d.T, 0) << pos;
        EXPECT_EQ(d.Pos, 0) << pos;
        EXPECT_EQ(d.W, 256) << pos;  // the speed as for any limp frame
        EXPECT_EQ(after.K_P, 1024) << pos;
        EXPECT_EQ(out,
                  "[WARNING] encodeMotorSend, motor 41: the position target is beyond the "
                  "frame's range, the frame is sent limp\n")
            << pos;
    }
}

TEST_F(MotorEncodeOutOfRange, OneWarningPerStretchOfLimpFrames) {
    MOTOR_send bad = held();
    bad.Pos = std::nanf("");
    MOTOR_send other = held();
    other.id = 4;
    testing::internal::CaptureStdout();
    // Of the 100 bad frames the first prints and the other 99 are just counted. The good frames of
    // motor 4 in between must neither end that stretch nor print.
    for (int cycle = 0; cycle < 100; ++cycle) {
        bad.id = 3;
        encode(bad);    // motor 3 stays bad
        encode(other);  // motor 4 is good: the stretch goes on
    }
    const std::string during = testing::internal::GetCapturedStdout();
    EXPECT_EQ(during,
              "[WARNING] encodeMotorSend, motor 3: a command value is not finite, "
              "the frame is sent limp\n");
    // Motor 3 good again: the count is reported, and the next bad frame prints in full.
    testing::internal::CaptureStdout();
    encode(held());
    encode(bad);
    encode(held());
    const std::string after = testing::internal::GetCapturedStdout();
    EXPECT_NE(after.find("(99 more since the last report)\n"), std::string::npos) << after;
    // The search starts at the count line, so the match has to be a warning printed after it. If
    // the count line is absent, the start is npos and this check fails as well.
    EXPECT_NE(after.find("not finite, the frame is sent limp\n", after.find("more since")),
              std::string::npos)
        << after;
}

TEST_F(MotorEncodeOutOfRange, InRangeValuesEncodeAsThePlainTruncation) {
    // Each field's scale, its in-range extremes and a seeded sweep inside them:
    // the count is the value times the scale truncated toward zero, exactly.
    struct Field {
        const char *name;
        // A pointer to member lets one loop set any of the four fields; the chain of comparisons
        // below picks the matching field of the frame.
        float MOTOR_send::*member;
        float scale;
        float lowest, highest;  // the extreme values the field holds
    };
    const Field fields[] = {
        {"T", &MOTOR_send::T, 256.0f, -128.0f, 32767.0f / 256.0f},
        {"W", &MOTOR_send::W, 128.0f, -256.0f, 32767.0f / 128.0f},
        {"K_P", &MOTOR_send::K_P, 2048.0f, -16.0f, 32767.0f / 2048.0f},
        {"K_W", &MOTOR_send::K_W, 1024.0f, -32.0f, 32767.0f / 1024.0f},
    };
    std::mt19937 rng(11);
    for (const Field &f : fields) {
        std::vector<float> values = {f.lowest,
                                     f.highest,
                                     0.0f,
                                     -0.001f,
                                     0.001f,
                                     std::nextafter(f.highest, 0.0f),
                                     std::nextafter(f.lowest, 0.0f)};
        std::uniform_real_distribution<float> inside(f.lowest, f.highest);
        for (int i = 0; i < 500; ++i) values.push_back(inside(rng));
        for (float v : values) {
            MOTOR_send m = held();
            m.*f.member = v;
            const MasterComdV3 d = encode(m);
            const int16_t got = f.member == &MOTOR_send::T     ? d.T
                                : f.member == &MOTOR_send::W   ? d.W
                                : f.member == &MOTOR_send::K_P ? d.K_P
                                                               : d.K_W;
            EXPECT_EQ(got, static_cast<int16_t>(std::trunc(v * f.scale))) << f.name << " = " << v;
        }
    }
    // Positions: the full int32 range of counts, about +-823 550 rad.
    const double maxRad = 2147483647.0 / 16384.0 * 6.2832;
    std::vector<float> positions = {0.0f,
                                    1.5f,
                                    -1.5f,
                                    6.2832f,
                                    static_cast<float>(maxRad * 0.999),
                                    static_cast<float>(-maxRad * 0.999)};
    std::uniform_real_distribution<float> inside(static_cast<float>(-maxRad * 0.999),
                                                 static_cast<float>(maxRad * 0.999));
    for (int i = 0; i < 500; ++i) positions.push_back(inside(rng));
    for (float p : positions) {
        MOTOR_send m = held();
        m.Pos = p;
        // Worked out in double, since a float has 24 significant bits and these counts need up to
        // 31.
        EXPECT_EQ(encode(m).Pos,
                  static_cast<int32_t>(std::trunc(static_cast<double>(p) / 6.2832 * 16384.0)))
            << "Pos = " << p;
    }
}

class MotorDecode : public ::testing::Test {
protected:
    // A reply frame with known raw values and a good CRC.
    void SetUp() override {
        // Bytes not set below are zero, so the frame and its CRC are the same for each test.
        std::memset(frame, 0, sizeof(frame));
        frame[0] = 0xFE;
        frame[1] = 0xEE;
        frame[2] = 5;                   // motor id
        frame[4] = 11;                  // mode
        frame[6] = 0xF6;                // -10 °C
        frame[7] = 3;                   // error code
        put<int16_t>(frame, 12, -384);  // -1.5 N·m
        put<int16_t>(frame, 14, 640);   // 5 rad/s
        put<float>(frame, 16, 2.75f);
        put<int16_t>(frame, 26, -1234);
        put<int32_t>(frame, 30, 8192);  // half a turn
        // All six values differ, so swapped axes or a mix-up of gyro and acc would show. The gyro
        // takes bytes 38-43 and acc bytes 44-49.
        for (int k = 0; k < 3; ++k) {
            put<int16_t>(frame, 38 + 2 * k, static_cast<int16_t>(100 * (k + 1)));
            put<int16_t>(frame, 44 + 2 * k, static_cast<int16_t>(-50 * (k + 1)));
        }
        frame[73] = 0x42;
        // Sealed last, once the summed bytes are final.
        sealReply(frame);
    }

    void load(MOTOR_recv &r) const { std::memcpy(&r.motor_recv_data, frame, 78); }
    void badCrcKeepsLastGoodValues();

    uint8_t frame[78];
};

TEST_F(MotorDecode, GoodReplyFillsEveryField) {
    MOTOR_recv r;
    load(r);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(decodeMotorRecv(r));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(r.correct, 1);
    EXPECT_EQ(r.motor_id, 5);
    EXPECT_EQ(r.mode, 11);
    EXPECT_EQ(r.Temp, -10);
    EXPECT_EQ(r.MError, 3);
    EXPECT_FLOAT_EQ(r.T, -1.5f);
    EXPECT_FLOAT_EQ(r.W, 5.0f);
    EXPECT_FLOAT_EQ(r.LW, 2.75f);
    EXPECT_EQ(r.Acc, -1234);
    EXPECT_FLOAT_EQ(r.Pos, static_cast<float>(8192.0 * 6.2832 / 16384.0));
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(r.gyro[k], static_cast<float>(100.0 * (k + 1) * 0.00107993176));
        EXPECT_FLOAT_EQ(r.acc[k], static_cast<float>(-50.0 * (k + 1) * 0.0023911132));
    }
    EXPECT_EQ(r.Res, 0x42);
}

TEST_F(MotorDecode, BadCrcKeepsLastGoodValuesUntilNextGoodReply) {
    // On a thread that had already seen a bad CRC, the warning could be counted instead of
    // printed, and the exact text expected would not appear.
    onFreshThread([this] { badCrcKeepsLastGoodValues(); });
}

void MotorDecode::badCrcKeepsLastGoodValues() {
    MOTOR_recv r;
    load(r);
    ASSERT_TRUE(decodeMotorRecv(r));

    // A different reply with a broken CRC.
    uint8_t broken[78];
    std::memcpy(broken, frame, 78);
    // The CRC copied from the good frame is left as it was, so these two changes are what make the
    // reply bad.
    put<int16_t>(broken, 12, 1000);
    put<int32_t>(broken, 30, -4000);
    std::memcpy(&r.motor_recv_data, broken, 78);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(decodeMotorRecv(r));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[WARNING] Receive data CRC error\n");
    EXPECT_EQ(r.correct, 0);
    EXPECT_FLOAT_EQ(r.T, -1.5f);
    EXPECT_FLOAT_EQ(r.Pos, static_cast<float>(8192.0 * 6.2832 / 16384.0));

    // Sealed, the same bytes decode and set correct again.
    sealReply(broken);
    std::memcpy(&r.motor_recv_data, broken, 78);
    EXPECT_TRUE(decodeMotorRecv(r));
    EXPECT_EQ(r.correct, 1);
    // 1000 / 256 = 3.90625: the values refused a moment ago now replace the kept ones.
    EXPECT_FLOAT_EQ(r.T, 1000.0f / 256.0f);
    EXPECT_FLOAT_EQ(r.Pos, static_cast<float>(-4000.0 * 6.2832 / 16384.0));
}

TEST_F(MotorDecode, OnlyTheCrcDecides) {
    struct Case {
        const char *name;
        size_t offset;
        uint8_t value;
        bool good;
    };
    const Case cases[] = {
        {"wrong head byte 0", 0, 0x00, true},        {"wrong head byte 1", 1, 0x11, true},
        {"byte 72 outside the CRC", 72, 0x99, true}, {"byte 73 outside the CRC", 73, 0x17, true},
        {"byte 71 under the CRC", 71, 0x5A, false},  {"CRC byte", 76, 0x00, false},
    };
    for (const Case &c : cases) {
        uint8_t f[78];
        std::memcpy(f, frame, 78);
        f[c.offset] = c.value;
        // The head bytes are under the CRC, so without sealing again the frame would fail for its
        // CRC and say nothing about the head. The other cases stay unsealed on purpose.
        if (c.offset < 2) {
            sealReply(f);  // a matching CRC over the odd head
        }
        onFreshThread([&] {
            MOTOR_recv r;
            std::memcpy(&r.motor_recv_data, f, 78);
            testing::internal::CaptureStdout();
            EXPECT_EQ(decodeMotorRecv(r), c.good) << c.name;
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(out, c.good ? "" : "[WARNING] Receive data CRC error\n") << c.name;
            EXPECT_EQ(r.correct, c.good ? 1 : 0) << c.name;
            if (c.good) {
                EXPECT_EQ(r.Res, f[73]) << c.name;
            }
        });
    }
}

// A bus that garbles replies every cycle: the first bad frame is reported,
// later ones are counted at most once a second, whichever motor the frame
// claims to come from, and good frames in between do not restart the stretch.
TEST_F(MotorDecode, RepeatedBadFramesPrintTheFirstLineThenCounts) {
    onFreshThread([this] {
        uint8_t good[78], bad[78];
        std::memcpy(good, frame, 78);
        std::memcpy(bad, frame, 78);
        // Flipping all bits guarantees that the byte differs from the sealed one, whatever that
        // was.
        bad[76] ^= 0xFF;
        size_t k = 0;
        // 1200 ms is longer than the second between counts, so the run reaches past the first
        // reporting interval.
        const auto stretch = warningstretch::repeatFor(std::chrono::milliseconds(1200), [&] {
            MOTOR_recv r;
            bad[2] = static_cast<uint8_t>(k++ % 6);  // the id a broken frame claims
            std::memcpy(&r.motor_recv_data, bad, 78);
            EXPECT_FALSE(decodeMotorRecv(r));
            std::memcpy(&r.motor_recv_data, good, 78);
            EXPECT_TRUE(decodeMotorRecv(r));
        });
        warningstretch::expectFirstLineThenCounts(stretch, "[WARNING] Receive data CRC error");

        // After a quiet second the next bad frame is a new stretch.
        MOTOR_recv r;
        // Good frames alone for a little over a second let the stretch run out. A count left over
        // from it may still be printed here, so one line is accepted but not required.
        const auto quiet = warningstretch::repeatFor(std::chrono::milliseconds(1050), [&] {
            std::memcpy(&r.motor_recv_data, good, 78);
            decodeMotorRecv(r);
        });
        // Only the count still pending, when the stretch ends.
        ASSERT_LE(quiet.lines.size(), 1u);
        for (const std::string &line : quiet.lines)
            EXPECT_GT(warningstretch::summaryCount(line, "[WARNING] Receive data CRC error"), 0u);
        std::memcpy(&r.motor_recv_data, bad, 78);
        testing::internal::CaptureStdout();
        decodeMotorRecv(r);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[WARNING] Receive data CRC error\n");
    });
}

TEST(MotorCodecRoundTrip, EncodedCommandCrcVerifiesWithOracle) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> val(-50.0f, 50.0f);
    for (int i = 0; i < 200; ++i) {
        MOTOR_send m;
        // Ids run up to 299 to show that the frame keeps the low byte: 299 goes out as 43.
        m.id = static_cast<unsigned short>(rng() % 300);
        m.mode = 10;
        m.T = val(rng);
        m.W = val(rng);
        m.Pos = val(rng);
        // Dividing by four keeps the stiffness within 12.5, below its bound of 16, so no value
        // here saturates.
        m.K_P = val(rng) / 4.0f;
        m.K_W = val(rng) / 4.0f;
        m.motorType = static_cast<int>(rng() % 2);
        encodeMotorSend(m);
        const auto *b = reinterpret_cast<const uint8_t *>(&m.motor_send_data);
        ASSERT_EQ(static_cast<uint32_t>(m.motor_send_data.CRCdata.u32), frameCrcOracle(b, 7));
        EXPECT_EQ(b[2], m.id & 0xFF);
        // Positions come back within one count.
        EXPECT_NEAR(m.motor_send_data.Mdata.Pos * 6.2832 / 16384.0, m.Pos, 6.2832 / 16384.0);
        EXPECT_NEAR(m.motor_send_data.Mdata.T / 256.0, m.T, 1.0 / 256.0);
    }
}
