#include <gtest/gtest.h>
#include <linux/serial.h>
#include <termios.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "SerialPort.h"
#include "StandinMotors.h"
#include "serialDriverShim.h"

using w6standin::MotorFault;
using w6standin::SerialDriverShim;
using w6standin::StandinMotors;

namespace {

// The line printed when no data arrives in time. Output is compared as whole strings, so its
// wording and line end must match exactly.
const std::string kTimeOut = "[WARNING] SerialPort::recv, unblock version, wait time out\n";

// A port on the stand-in's pty, with the shim's records cleared.
class SerialPortTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes the framework skip the test body, so nothing runs against a
    // missing shim or motors that did not start.
    void SetUp() override {
        ASSERT_TRUE(SerialDriverShim::loaded()) << "run under LD_PRELOAD of the serial-driver shim";
        ASSERT_TRUE(motors.start());
        SerialDriverShim::reset();
    }
    // The defaults fit the motor exchange, whose replies are 78 bytes long. The opening line is
    // captured and checked here, which keeps it out of later comparisons. Only one capture of
    // stdout can be active at a time, so this must not be called inside another.
    std::unique_ptr<SerialPort> open(unsigned int baud = 4800000, size_t recvLength = 78) {
        testing::internal::CaptureStdout();
        auto port = std::make_unique<SerialPort>(motors.devicePath(), recvLength, baud, 20000);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "*********open serial************\n");
        return port;
    }
    // One motor exchange, returning what it printed.
    std::string exchange(SerialPort &port, MOTOR_send &s, MOTOR_recv &r, bool expected) {
        // The result is checked within the capture and the text handed back, so callers can
        // compare it with an empty string to show that nothing was printed.
        testing::internal::CaptureStdout();
        EXPECT_EQ(port.sendRecv(&s, &r), expected);
        return testing::internal::GetCapturedStdout();
    }

    // The framework builds a new fixture for each test, so faults and logged commands do not carry
    // over. Ports live in the test body and are therefore closed before this member is destroyed.
    StandinMotors motors{{0, 1, 2}};
};

// The gains are chosen to encode to exact integers: 0.5 becomes 1024 and 0.25 becomes 256. Fields
// not set here keep what MOTOR_send gives them.
MOTOR_send command(int id, float pos = 0.0f) {
    MOTOR_send s;
    s.id = static_cast<unsigned short>(id);
    s.mode = 10;
    s.Pos = pos;
    s.K_P = 0.5f;
    s.K_W = 0.25f;
    return s;
}

// On Linux a rate without a termios constant can be had by selecting B38400 and telling the driver
// to use a custom divisor instead. With a base of 24000000, 4800000 needs the divisor 5 and
// 6000000 needs 4.
TEST_F(SerialPortTest, RatesUseTheirConstantOrTheDriversDivisor) {
    struct Case {
        unsigned int baud;
        speed_t speed;
        bool custom;
        int divisor;
    };
    const Case cases[] = {
        {115200, B115200, false, 0},
        {4000000, B4000000, false, 0},
        {4800000, B38400, true, 24000000 / 4800000},
        {6000000, B38400, true, 24000000 / 6000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baud);
        // Sets the counters back to zero, so that the single read and single write of the driver
        // settings checked below belong to this opening alone.
        SerialDriverShim::reset();
        auto port = open(c.baud);
        const termios t = SerialDriverShim::lastTermios();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(SerialDriverShim::gets(), 1);
        EXPECT_EQ(SerialDriverShim::sets(), 1);
        EXPECT_NE(SerialDriverShim::flags() & ASYNC_LOW_LATENCY, 0);
        // The speed selection is a field of several bits, and the custom setting shares its bits
        // with other choices. The masked value must therefore be compared as a whole; testing for
        // nonzero would accept the wrong one.
        EXPECT_EQ((SerialDriverShim::flags() & ASYNC_SPD_MASK) == ASYNC_SPD_CUST, c.custom);
        EXPECT_EQ(SerialDriverShim::customDivisor(), c.divisor);
    }
    EXPECT_EQ(24000000 / 4800000, 5);
}

TEST_F(SerialPortTest, UnknownRateRaisesIOException) {
    testing::internal::CaptureStdout();
    try {
        // 250000 is neither one of the accepted constants nor a custom rate, so the constructor
        // must throw.
        SerialPort port(motors.devicePath(), 78, 250000, 20000);
        ADD_FAILURE() << "no exception";
    } catch (const IOException &e) {
        const std::string what = e.what();
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. The file path and line number in the message may vary and are left out.
        EXPECT_EQ(what.rfind("IO Exception: Baudrate error, file ", 0), 0u) << what;
        EXPECT_NE(what.find("SerialPort.cpp, line "), std::string::npos) << what;
        EXPECT_EQ(what.back(), '.');
    }
    // Placed after the handler so that the capture ends whether or not the constructor threw;
    // otherwise the next test could not start its own.
    testing::internal::GetCapturedStdout();
}

TEST_F(SerialPortTest, MissingDeviceRaisesIOExceptionWithTheErrorNumber) {
    testing::internal::CaptureStdout();
    try {
        SerialPort port("/nonexistent/ttyUSB9", 78, 4800000, 20000);
        ADD_FAILURE() << "no exception";
    } catch (const IOException &e) {
        // With a system error the message carries the error number and its text; 2 is ENOENT on
        // Linux. The rate error above has no number.
        EXPECT_EQ(
            std::string(e.what()).rfind("IO Exception (2): No such file or directory, file ", 0),
            0u)
            << e.what();
        EXPECT_EQ(e.errorNumber(), ENOENT);
    }
    // The opening line is printed before the device is opened, so it appears even when that fails.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "*********open serial************\n");
}

TEST_F(SerialPortTest, LineFlagsFollowEverySetting) {
    auto port = open();
    // Applies one combination to the same open port and returns the termios the shim saw last. As
    // the port is reused, each case also shows that flags from the case before are cleared where
    // they must be.
    const auto apply = [&](bytesize_t b, parity_t p, stopbits_t s, flowcontrol_t f) {
        testing::internal::CaptureStdout();
        port->resetSerial(78, 4800000, 20000, NO, b, p, s, f);
        testing::internal::GetCapturedStdout();
        return SerialDriverShim::lastTermios();
    };
    const std::pair<bytesize_t, tcflag_t> sizes[] = {
        {fivebits, CS5}, {sixbits, CS6}, {sevenbits, CS7}, {eightbits, CS8}};
    for (const auto &[size, flag] : sizes) {
        const termios t = apply(size, parity_none, stopbits_one, flowcontrol_none);
        // The size is a field, not a set of flags: CS5 is zero, so only a comparison of the whole
        // masked value can detect it.
        EXPECT_EQ(t.c_cflag & CSIZE, flag);
        // Raw, non-blocking reads, always.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_NE(t.c_cflag & CLOCAL, 0u);
        EXPECT_NE(t.c_cflag & CREAD, 0u);
        EXPECT_NE(t.c_iflag & IGNPAR, 0u);
        // With both values at zero a read returns at once with whatever is there, so the waiting
        // has to be done by the caller.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
    // Lists the flags that must be on and those that must be off. The second list matters because
    // the cases follow one another on one port: even parity after odd must drop PARODD, and so
    // must space after mark.
    struct ParityCase {
        parity_t parity;
        tcflag_t set, clear;
    };
    const ParityCase parities[] = {
        {parity_none, 0, PARENB | PARODD | CMSPAR}, {parity_odd, PARENB | PARODD, CMSPAR},
        {parity_even, PARENB, PARODD | CMSPAR},     {parity_mark, CMSPAR | PARENB | PARODD, 0},
        {parity_space, CMSPAR | PARENB, PARODD},
    };
    for (const ParityCase &c : parities) {
        SCOPED_TRACE(c.parity);
        const termios t = apply(eightbits, c.parity, stopbits_one, flowcontrol_none);
        EXPECT_EQ(t.c_cflag & c.set, c.set);
        EXPECT_EQ(t.c_cflag & c.clear, 0u);
        EXPECT_EQ(t.c_iflag & (INPCK | ISTRIP), 0u);
    }
    const std::pair<stopbits_t, tcflag_t> stops[] = {
        {stopbits_one, 0}, {stopbits_two, CSTOPB}, {stopbits_one_point_five, CSTOPB}};
    for (const auto &[stop, flag] : stops) {
        // termios has one flag for more than one stop bit, so one and a half and two give the same
        // setting.
        EXPECT_EQ(apply(eightbits, parity_none, stop, flowcontrol_none).c_cflag & CSTOPB, flag);
    }
    struct FlowCase {
        flowcontrol_t flow;
        tcflag_t iflag;
        tcflag_t cflag;
    };
    // The order matters: the last case expects what the hardware case left behind, and hardware
    // must itself have removed the software flags.
    const FlowCase flows[] = {
        {flowcontrol_none, 0, 0},
        {flowcontrol_software, IXON | IXOFF, 0},
        {flowcontrol_hardware, 0, CRTSCTS},
        // Another value keeps the flags in force (hardware, from the case above).
        {static_cast<flowcontrol_t>(7), 0, CRTSCTS},
    };
    for (const FlowCase &c : flows) {
        SCOPED_TRACE(c.flow);
        const termios t = apply(eightbits, parity_none, stopbits_one, c.flow);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), c.iflag);
        EXPECT_EQ(t.c_cflag & CRTSCTS, c.cflag);
    }
}

TEST_F(SerialPortTest, InvalidSettingsRaiseInvalidArgument) {
    auto port = open();
    struct Case {
        bytesize_t b;
        parity_t p;
        stopbits_t s;
        const char *text;
    };
    const Case cases[] = {
        {static_cast<bytesize_t>(4), parity_none, stopbits_one, "invalid char len"},
        {eightbits, parity_none, static_cast<stopbits_t>(3), "invalid stop bit"},
        {eightbits, static_cast<parity_t>(5), stopbits_one, "invalid parity"},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        try {
            port->resetSerial(78, 4800000, 20000, NO, c.b, c.p, c.s, flowcontrol_none);
            ADD_FAILURE() << c.text;
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        testing::internal::GetCapturedStdout();
        // A rejected setting may have been reached after others were changed, so each case starts
        // again from a valid line.
        port->resetSerial(78, 4800000, 20000);  // back to a good line
    }
}

TEST_F(SerialPortTest, ResetPrintsOnlyOnAChangeButAlwaysReappliesAndFlushes) {
    auto port = open();
    // Bytes waiting in the receive queue are dropped by every reset, which
    // re-applies the driver settings; returns what the reset printed.
    const auto resetPrints = [&](const std::function<void()> &reset) {
        const int sets = SerialDriverShim::sets();
        // The bytes must be waiting before the reset. If they were not dropped, the read of 3
        // below would return them instead of timing out with 0.
        EXPECT_TRUE(motors.injectBytes({1, 2, 3}));
        testing::internal::CaptureStdout();
        reset();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(SerialDriverShim::sets(), sets + 1);
        uint8_t buf[78];
        // A second capture keeps the time-out text apart from what the reset printed, which is the
        // only part returned.
        testing::internal::CaptureStdout();
        EXPECT_EQ(port->recv(buf, 3), 0u);  // times out (its line printed once a stretch)
        testing::internal::GetCapturedStdout();
        return out;
    };
    // Each call builds on the settings of the one before: first nothing differs, then the rate
    // does, then the receive length, 78 to 16.
    EXPECT_EQ(resetPrints([&] { port->resetSerial(78, 4800000, 20000, NO); }), "");
    EXPECT_EQ(resetPrints([&] { port->resetSerial(78, 6000000, 20000, NO); }),
              "[STATE] Reset serial\n");
    EXPECT_EQ(SerialDriverShim::customDivisor(), 4);
    EXPECT_EQ(resetPrints([&] { port->resetSerial(16, 6000000, 20000, NO); }),
              "[STATE] Reset serial\n");
    // The time-out alone is no change.
    testing::internal::CaptureStdout();
    port->resetSerial(16, 6000000, 5000, NO);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(SerialPortTest, MotorExchangeEncodesAndDecodes) {
    auto port = open();
    motors.setRotorPosition(1, 2.0);
    MOTOR_send s = command(1, 1.0f);
    MOTOR_recv r;
    EXPECT_EQ(exchange(*port, s, r, true), "");
    ASSERT_EQ(motors.commandCount(), 1u);
    const auto c = motors.commands()[0];
    EXPECT_TRUE(c.crcOk);
    EXPECT_EQ(c.id, 1);
    EXPECT_EQ(c.mode, 10);
    EXPECT_EQ(c.K_P, 1024);
    EXPECT_EQ(c.K_W, 256);
    // A turn of 6.2832 has 16384 steps, so 1.0 becomes 2607.59 and the conversion to an integer
    // cuts it to 2607.
    EXPECT_EQ(c.Pos, static_cast<int32_t>(1.0 / 6.2832 * 16384.0));
    EXPECT_EQ(r.correct, 1);
    EXPECT_EQ(r.motor_id, 1);
    EXPECT_EQ(r.Temp, 26);
    EXPECT_EQ(r.Acc, 101);
    // Half way from 2.0 to the command at kp 0.5, to the motor's resolution.
    EXPECT_NEAR(r.Pos, motors.rotorPosition(1), 6.2832 / 16384.0);
    EXPECT_NEAR(r.Pos, 1.5, 1e-3);
}

TEST_F(SerialPortTest, MotorTypeChoosesRateAndDampingScale) {
    auto port = open();
    struct Case {
        int type;
        int divisor;
        int16_t kw;
    };
    // Type 1 comes first on purpose. The port opens at the rate of type 0, so 1 and then 0 both
    // change the rate and print the reset line; in the other order the first would print nothing.
    // The damping gain 0.25 is scaled by 512 for type 1, giving 128, and by 1024 for type 0,
    // giving 256.
    for (const Case &c : {Case{1, 4, 128}, Case{0, 5, 256}}) {
        SCOPED_TRACE(c.type);
        motors.clearLog();
        MOTOR_send s = command(0);
        MOTOR_recv r;
        s.motorType = r.motorType = c.type;
        EXPECT_EQ(exchange(*port, s, r, true), "[STATE] Reset serial\n");
        EXPECT_EQ(SerialDriverShim::customDivisor(), c.divisor);
        ASSERT_EQ(motors.commandCount(), 1u);
        EXPECT_EQ(motors.commands()[0].K_W, c.kw);
    }
    // Different types: the warning, then the command's type rules.
    MOTOR_send s = command(0);
    MOTOR_recv r;
    s.motorType = 1;
    const std::string out = exchange(*port, s, r, true);
    // A search rather than an exact comparison, since going from type 0 back to type 1 changes the
    // rate and prints the reset line too.
    EXPECT_NE(
        out.find(
            "[WARNING] SerialPort::sendRecv. The motorType of sendMsg and recvMsg are different\n"),
        std::string::npos);
    EXPECT_EQ(SerialDriverShim::customDivisor(), 4);
}

TEST_F(SerialPortTest, RepliesInPiecesAndFailures) {
    auto port = open();
    struct Case {
        MotorFault fault;
        bool ok;
        std::string out;
    };
    const std::string noReply = "[WARNING] motor id=2 does not reply\n";
    // A reply in two pieces is put together, while one in three is given up at 52 bytes, two
    // thirds of 78. A wrong checksum is reported as such and still ends in the no-reply line,
    // because the exchange as a whole failed.
    const Case cases[] = {
        {MotorFault::SplitInTwo, true, ""},
        {MotorFault::SplitInThree, false,
         "[WARNING] SerialPort::recv, unblock version, received 52 bytes, but not 78 bytes.\n" +
             noReply},
        {MotorFault::Short, false,
         kTimeOut +
             "[WARNING] SerialPort::recv, unblock version, received 60 bytes, but not 78 bytes.\n" +
             noReply},
        {MotorFault::Silent, false, kTimeOut + noReply},
        {MotorFault::BadCrc, false,
         "[WARNING] Receive data CRC error\n[WARNING] motor id=2 failed on CRC, data broken\n" +
             noReply},
        {MotorFault::None, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        motors.setFault(2, c.fault);
        MOTOR_send s = command(2);
        MOTOR_recv r;
        EXPECT_EQ(exchange(*port, s, r, c.ok), c.out);
        // A good exchange ends each stretch, so the next failure prints in full.
        motors.setFault(2, MotorFault::None);
        MOTOR_send again = command(2);
        MOTOR_recv fresh;
        // Success without output also shows that the broken reply left nothing in the queue to
        // spoil the next one.
        EXPECT_EQ(exchange(*port, again, fresh, true), "");
    }
}

TEST_F(SerialPortTest, RepeatedFailuresPrintOncePerStretch) {
    auto port = open();
    motors.setFault(1, MotorFault::Silent);
    MOTOR_send s = command(1);
    MOTOR_recv r;
    EXPECT_EQ(exchange(*port, s, r, false), kTimeOut + "[WARNING] motor id=1 does not reply\n");
    for (int i = 0; i < 5; ++i) {
        // Failures after the first are counted but not printed, so a silent motor polled in a loop
        // does not flood the output.
        EXPECT_EQ(exchange(*port, s, r, false), "");
    }
    motors.setFault(1, MotorFault::None);
    const std::string out = exchange(*port, s, r, true);
    // The success closes the stretch and reports the 5 that were held back; the first had been
    // printed. Other lines may come with it, hence the search.
    EXPECT_NE(out.find("[WARNING] motor id=1 does not reply (5 more since the last report)"),
              std::string::npos)
        << out;
}

TEST_F(SerialPortTest, FailedReadCountsAsNothingReceived) {
    auto port = open();
    // Two bytes longer than the read of 78, so a write past the requested length would show up as
    // well.
    uint8_t guard[80];
    std::memset(guard, 0xAB, sizeof guard);
    // Data must be waiting, or the call would time out before it reached the read that the shim
    // makes fail.
    ASSERT_TRUE(motors.injectBytes(std::vector<uint8_t>(10, 7)));
    SerialDriverShim::failReads(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(port->recv(guard, 78), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[WARNING] SerialPort::recv, unblock version, receive error\n");
    for (uint8_t b : guard) {
        EXPECT_EQ(b, 0xAB);
    }
}

TEST_F(SerialPortTest, BatchNeedsEqualSizesAndEveryMotor) {
    auto port = open();
    std::vector<MOTOR_send> s{command(0), command(1), command(2)};
    std::vector<MOTOR_recv> r(2);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(port->sendRecv(s, r));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR] SerialPort::sendRecv, the sizes of sendVec and recvVec are different\n");
    // Vectors of unequal size are refused before any command goes out, so no motor moves on half a
    // batch.
    EXPECT_EQ(motors.commandCount(), 0u);

    std::vector<MOTOR_send> none;
    std::vector<MOTOR_recv> noReplies;
    // An empty batch has nothing that could fail and counts as a success.
    EXPECT_TRUE(port->sendRecv(none, noReplies));

    r.resize(3);
    motors.setFault(1, MotorFault::Silent);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(port->sendRecv(s, r));
    testing::internal::GetCapturedStdout();
    // The motors after the silent one are still asked.
    EXPECT_EQ(motors.commandCount(), 3u);
    EXPECT_EQ(r[0].correct, 1);
    EXPECT_EQ(r[1].correct, 0);
    EXPECT_EQ(r[2].correct, 1);
}

}  // namespace
