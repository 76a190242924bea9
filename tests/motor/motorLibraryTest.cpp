/*
 * Tests the motor library from three sides: frames packed in memory, the built shared object as nm
 * and readelf list it, and live exchanges over a pty. For the exchanges the fixture starts
 * StandinMotors, opens its device with open_set and packs one command for motor 3; a test then
 * sets a fault, calls send_recv and reads the outcome from the status, reply.correct and the
 * printed text. extract_data comes after send_recv, because it decodes a reply only when correct
 * is set. The fixture needs the serial-driver shim preloaded, since the divisor and termios checks
 * read what the shim recorded.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <poll.h>
#include <termios.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "StandinMotors.h"
#include "motor_ctrl.h"
#include "serialDriverShim.h"

using w6standin::MotorFault;
using w6standin::SerialDriverShim;
using w6standin::StandinMotors;

namespace {

// A reply that stays away prints this line first and the length error after it.
const char *kWaitError = "[ERROR] Serial communication: epoll wait error!\n";

// Runs the command through the shell and collects its standard output. The exit status is dropped
// and a failed popen gives an empty string, so callers judge by the text alone.
std::string run(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The count includes the descriptor opendir holds while listing. Every call adds the same one, so
// two counts compare exactly although each is one too high.
size_t openDescriptors() {
    size_t n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
    return n;
}

// The frame is 34 bytes long, while the record's next field starts at offset 36; the two bytes
// between are left out of the comparison.
std::vector<uint8_t> frameBytes(const MOTOR_send &s) {
    const auto *b = reinterpret_cast<const uint8_t *>(&s.motor_send_data);
    return std::vector<uint8_t>(b, b + 34);
}

TEST(MotorFrameTest, ModifyDataGivesTheExampleFrames) {
    struct Case {
        unsigned short id;
        float T, W, Pos, K_P, K_W;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, {0xFE, 0xEE, 0x00, 0x00, 0x0A, 0xFF, 0,    0,    0,    0,   0, 0,
                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,   0, 0,
                            0,    0,    0,    0,    0,    0,    0x0C, 0x50, 0xF8, 0x9A}},
        {1, 0.5f, -1.0f, 1.5f, 0.25f, 0.5f, {0xFE, 0xEE, 0x01, 0x00, 0x0A, 0xFF, 0x00, 0x00, 0x00,
                                             0x00, 0x00, 0x00, 0x80, 0x00, 0x80, 0xFF, 0x47, 0x0F,
                                             0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00,
                                             0x00, 0x00, 0x00, 0xA7, 0x96, 0x99, 0xBF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        MOTOR_send s;
        std::memset(&s, 0, sizeof s);
        s.id = c.id;
        s.mode = 10;
        s.T = c.T;
        s.W = c.W;
        s.Pos = c.Pos;
        s.K_P = c.K_P;
        s.K_W = c.K_W;
        EXPECT_EQ(modify_data(&s), 0);
        EXPECT_EQ(s.hex_len, 34);
        EXPECT_EQ(frameBytes(s), c.bytes);
        uint32_t words[7];
        std::memcpy(words, &s.motor_send_data, sizeof words);
        // The library's CRC and the simulator's own must agree over the first 28 bytes, so a
        // mistake shared by frame and table would still show here.
        EXPECT_EQ(crc32_core(words, 7), StandinMotors::frameCrc(frameBytes(s).data(), 7));
    }
}

// Torques, speeds and gains beyond their fields saturate; a position target
// the frame cannot carry, or a value that is no number, lets the motor go.
TEST(MotorFrameTest, OutOfRangeValuesSaturateInsteadOfWrapping) {
    MOTOR_send s;
    std::memset(&s, 0, sizeof s);
    s.mode = 10;
    s.T = 1000.0f;   // past +128 N·m
    s.W = -1000.0f;  // past -256 rad/s
    s.K_P = 1e30f;
    modify_data(&s);
    // At 256 counts per N·m, 1000 becomes 256000; a bare cast to 16 bits would wrap that to -6144,
    // a torque in the opposite direction.
    EXPECT_EQ(s.motor_send_data.Mdata.T, INT16_MAX);
    EXPECT_EQ(s.motor_send_data.Mdata.W, INT16_MIN);
    EXPECT_EQ(s.motor_send_data.Mdata.K_P, INT16_MAX);

    // The motor is let go, and the library prints nothing of its own.
    const float cases[] = {std::nanf(""), INFINITY, -INFINITY, 823551.625f,
                           -823551.625f,  1e6f,     1e30f,     -3e38f};
    // All five inputs are set again in each round, so the zeros expected below can come only from
    // this round's position.
    for (float pos : cases) {
        SCOPED_TRACE(pos);
        s.T = 1.0f;
        s.W = 2.0f;
        s.K_P = 5.0f;
        s.K_W = 1.0f;
        s.Pos = pos;
        testing::internal::CaptureStdout();
        modify_data(&s);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(s.motor_send_data.Mdata.K_P, 0);
        EXPECT_EQ(s.motor_send_data.Mdata.K_W, 0);
        EXPECT_EQ(s.motor_send_data.Mdata.T, 0);
        EXPECT_EQ(s.motor_send_data.Mdata.Pos, 0);
        // The speed is still encoded, 2.0 * 128 = 256; torque, position and both gains are what
        // gets zeroed.
        EXPECT_EQ(s.motor_send_data.Mdata.W, 256);
    }
    // The farthest target that fits goes out as its count, with its stiffness.
    s.Pos = 823551.5625f;
    // Floats near this value are 0.0625 apart, about 163 counts, so the next one up already passes
    // INT32_MAX. K_P is still 5 from the loop and gives 5 * 2048 = 10240, which also shows that
    // modify_data leaves its inputs alone.
    modify_data(&s);
    EXPECT_EQ(s.motor_send_data.Mdata.Pos, 2147483575);
    EXPECT_EQ(s.motor_send_data.Mdata.K_P, 10240);
}

TEST(MotorSymbolsTest, ExactlyTheEightFunctionsAreExported) {
    const std::string out = run(std::string("nm -D --defined-only ") + MOTOR_LIBRARY_FILE);
    std::set<std::string> names;
    char type;
    char name[256];
    const char *p = out.c_str();
    int used = 0;
    unsigned long long address;
    // %n stores how far the scan got and is not counted in the result, hence 3 for three fields.
    // The loop stops at the end of the text or at the first line of another shape.
    while (std::sscanf(p, "%llx %c %255s%n", &address, &type, name, &used) == 3) {
        names.insert(name);
        p += used;
    }
    const std::set<std::string> expected = {"open_set",     "send_recv",     "broadcast",
                                            "close_serial", "getSystemTime", "crc32_core",
                                            "modify_data",  "extract_data"};
    // Comparing whole sets catches an extra export as well as a missing one.
    EXPECT_EQ(names, expected) << out;
}

// Nothing of the controller's and no C++ runtime: the C runtime alone (and a
// sanitizer's runtime in a sanitizer build).
TEST(MotorSymbolsTest, LinksTheCRuntimeAlone) {
    const std::string dynamic = run(std::string("readelf -d ") + MOTOR_LIBRARY_FILE);
    std::set<std::string> needed;
    for (size_t at = dynamic.find("Shared library: ["); at != std::string::npos;
         at = dynamic.find("Shared library: [", at + 1)) {
        // 17 is the length of the searched text, so the name starts right after the bracket.
        const size_t from = at + 17;
        const std::string name = dynamic.substr(from, dynamic.find(']', from) - from);
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        const bool sanitizer = name.rfind("libasan", 0) == 0 || name.rfind("libubsan", 0) == 0 ||
                               name.rfind("libtsan", 0) == 0;
        if (!sanitizer) needed.insert(name);
    }
    EXPECT_EQ(needed, std::set<std::string>{"libc.so.6"}) << dynamic;
    const std::string undefined = run(std::string("nm -D --undefined-only ") + MOTOR_LIBRARY_FILE);
    // Mangled C++ names begin with _Z, and nm puts a space before the name.
    EXPECT_EQ(undefined.find(" _Z"), std::string::npos) << undefined;
}

TEST(MotorOpenTest, DeviceWithoutDriverSettingsIsClosedAndRefused) {
    // /dev/null opens but refuses the serial ioctl, so the refusal comes after a descriptor exists
    // and must give it back.
    const size_t before = openDescriptors();
    char notSerial[] = "/dev/null";
    testing::internal::CaptureStderr();
    EXPECT_LT(open_set(notSerial), 0);
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("Ioctl error on getting serial configure: "),
        std::string::npos);
    EXPECT_EQ(openDescriptors(), before);
}

TEST(MotorOpenDeathTest, MissingDeviceEndsTheHost) {
    // The threadsafe style runs the test binary again for the child instead of continuing from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char missing[] = "/nonexistent/ttyUSB7";
    EXPECT_EXIT(open_set(missing), testing::ExitedWithCode(255),
                "open serial error: No such file or directory");
}

class MotorLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here skips the test body but not TearDown, which is why fd starts at
        // -1 and is checked before closing.
        ASSERT_TRUE(SerialDriverShim::loaded()) << "run under LD_PRELOAD of the serial-driver shim";
        ASSERT_TRUE(motors.start());
        motors.setRotorPosition(3, 1.25);
        // Cleared before open_set, so whatever the shim reports later stems from this open.
        SerialDriverShim::reset();
        std::string path = motors.devicePath();
        fd = open_set(path.data());
        ASSERT_GE(fd, 0);
        std::memset(&cmd, 0, sizeof cmd);
        std::memset(&reply, 0, sizeof reply);
        cmd.id = 3;
        cmd.mode = 10;
        // The frame is packed once; the tests below send it again without another modify_data.
        modify_data(&cmd);
    }
    void TearDown() override {
        if (fd >= 0) close_serial(fd);
    }
    // One exchange; its status, with what it printed.
    int exchange(std::string *out = nullptr) {
        testing::internal::CaptureStdout();
        const int status = send_recv(fd, &cmd, &reply);
        // Text still in the stdio buffer has to reach the capture before it is read.
        std::fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (out != nullptr) *out = printed;
        return status;
    }

    StandinMotors motors{{3}};
    int fd = -1;
    MOTOR_send cmd;
    MOTOR_recv reply;
};

TEST_F(MotorLibraryTest, OpenSetsTheDriversCustomDivisor) {
    EXPECT_EQ(SerialDriverShim::flags(), ASYNC_SPD_CUST);  // exactly, no other flag
    EXPECT_EQ(SerialDriverShim::customDivisor(), 5);
    const termios t = SerialDriverShim::lastTermios();
    // A read is satisfied by 78 bytes, one whole reply, or by a gap of a tenth of a second between
    // bytes.
    EXPECT_EQ(t.c_cc[VMIN], 78);
    EXPECT_EQ(t.c_cc[VTIME], 1);
    // Any of these input flags would alter or swallow bytes of a binary frame, such as turning
    // 0x0D into 0x0A.
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

TEST_F(MotorLibraryTest, CompleteExchangeDecodesTheReply) {
    const long long before = getSystemTime();
    std::string out;
    // A pty hands a 78-byte reply over 64 bytes at a time: still one whole reply.
    EXPECT_EQ(exchange(&out), 11);
    EXPECT_EQ(out, "");
    EXPECT_EQ(reply.correct, 1);
    EXPECT_EQ(reply.hex_len, 78);
    EXPECT_GE(cmd.send_time, before);
    EXPECT_GE(reply.resv_time, cmd.send_time);
    EXPECT_EQ(extract_data(&reply), 0);
    EXPECT_EQ(reply.motor_id, 3);
    EXPECT_EQ(reply.mode, 10);
    EXPECT_EQ(reply.Temp, 28);
    EXPECT_EQ(reply.Acc, 103);
    // The tolerance is one encoder count, about 0.00038 rad.
    EXPECT_NEAR(reply.Pos, 1.25, 6.2832 / 16384);
    EXPECT_FLOAT_EQ(reply.gyro[1], static_cast<float>(20 * 0.00107993176));
    EXPECT_FLOAT_EQ(reply.acc[2], static_cast<float>(-60 * 0.0023911132));
    ASSERT_EQ(motors.commandCount(), 1u);
    EXPECT_TRUE(motors.commands()[0].crcOk);
}

TEST_F(MotorLibraryTest, SilentMotorTimesOutAfterFiftyMilliseconds) {
    motors.setFault(3, MotorFault::Silent);
    // Set to 1 beforehand, so the 0 expected below must have been written by this exchange.
    reply.correct = 1;
    std::string out;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange(&out), 1);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(45));
    EXPECT_EQ(out, std::string(kWaitError) + "[ERROR] The received message length is error: 0\n");
    EXPECT_EQ(reply.correct, 0);
}

TEST_F(MotorLibraryTest, BrokenCrcIsTimedButNotDecoded) {
    ASSERT_EQ(exchange(), 11);
    ASSERT_EQ(extract_data(&reply), 0);
    const float pos = reply.Pos;
    const long long firstTime = reply.resv_time;
    // The rotor moves before the bad reply, so decoding it by mistake would change Pos from 1.25
    // to about -2.
    motors.setRotorPosition(3, -2.0);
    motors.setFault(3, MotorFault::BadCrc);
    // Status 11 says only that a full-length reply arrived; correct tells whether its CRC held.
    EXPECT_EQ(exchange(), 11);
    EXPECT_EQ(reply.correct, 0);
    EXPECT_GE(reply.resv_time, firstTime);
    EXPECT_EQ(extract_data(&reply), 1);
    EXPECT_EQ(reply.Pos, pos);
    // A good reply after the bad one.
    motors.setFault(3, MotorFault::None);
    EXPECT_EQ(exchange(), 11);
    EXPECT_EQ(reply.correct, 1);
    EXPECT_EQ(extract_data(&reply), 0);
    EXPECT_NEAR(reply.Pos, -2.0, 6.2832 / 16384);
}

TEST_F(MotorLibraryTest, RepliesInPiecesWrongHeadsAndShortReplies) {
    struct Case {
        MotorFault fault;
        int status;
        int correct;
        std::string out;
    };
    const Case cases[] = {
        {MotorFault::SplitInTwo, 11, 1, ""},
        {MotorFault::SplitInThree, 11, 1, ""},
        {MotorFault::WrongHead, 1, 0, ""},
        {MotorFault::Short, 1, 0, "[ERROR] The received message length is error: 60\n"},
    };
    // The cases share one open port, so bytes left over from one reply would spoil the status or
    // length of the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        motors.setFault(3, c.fault);
        std::string out;
        EXPECT_EQ(exchange(&out), c.status);
        EXPECT_EQ(reply.correct, c.correct);
        EXPECT_EQ(out, c.out);
    }
}

// One stray byte on the line would shift every later reply by one byte; the
// next exchange starts on an empty line instead.
TEST_F(MotorLibraryTest, StrayByteOnTheLineSpoilsNoLaterExchange) {
    ASSERT_EQ(exchange(), 11);
    ASSERT_TRUE(motors.injectBytes({0x5A}));
    // Without this wait the first exchange could run before the stray byte arrives, and the loop
    // would prove nothing.
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);  // the byte is waiting on the line
    int complete = 0;
    for (int i = 0; i < 200; ++i) {
        std::string out;
        // Adds 1 only when the status and the CRC check are both good.
        complete += exchange(&out) == 11 && reply.correct == 1;
    }
    EXPECT_EQ(complete, 200);
}

TEST_F(MotorLibraryTest, ThousandsOfExchangesLeaveNoDescriptorOpen) {
    const size_t before = openDescriptors();
    int complete = 0;
    for (int i = 0; i < 5000; ++i) {
        // Calls send_recv directly, without a capture per round; one descriptor leaked per call
        // would show as 5000 more at the end.
        complete += send_recv(fd, &cmd, &reply) == 11;
    }
    EXPECT_EQ(complete, 5000);
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(MotorLibraryTest, ExampleHostSpinsTheMotor) {
    // SetUp left the rotor at 1.25, where the final check for a position above 0 would pass
    // without any movement.
    motors.setRotorPosition(3, 0.0);
    // The example program opens the same device itself while the fixture keeps its own descriptor
    // open.
    const std::string out = run(std::string(MOTOR_SPIN_FILE) + " " + motors.devicePath() + " 3 20");
    size_t lines = 0;
    for (size_t at = out.find("status 11 id 3 pos "); at != std::string::npos;
         at = out.find("status 11 id 3 pos ", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 20u) << out;
    EXPECT_GT(motors.rotorPosition(3), 0.0);  // eased along the ramp
}

}  // namespace
