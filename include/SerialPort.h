#ifndef W6_SERIAL_PORT_H
#define W6_SERIAL_PORT_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "IOPort.h"
#include "diagnostics.h"

// Line settings, by the values the callers pass. A fixed underlying type, so
// that any value a caller passes is a value of the type and can be refused.
enum bytesize_t : int { fivebits = 0, sixbits = 1, sevenbits = 2, eightbits = 3 };
enum parity_t : int {
    parity_none = 0,
    parity_odd = 1,
    parity_even = 2,
    parity_mark = 3,
    parity_space = 4
};
// A tty knows one or two stop bits: the last value sets two, as the second does.
enum stopbits_t : int { stopbits_one = 0, stopbits_two = 1, stopbits_one_point_five = 2 };
enum flowcontrol_t : int {
    flowcontrol_none = 0,
    flowcontrol_software = 1,
    flowcontrol_hardware = 2
};

// An error of the line set-up: a failed system call or a rate the line cannot run.
class IOException : public std::exception {
public:
    IOException(std::string file, int line, int errnum);
    IOException(std::string file, int line, const char *description);
    ~IOException() override = default;

    const char *what() const noexcept override { return _what.c_str(); }
    int errorNumber() const { return _errnum; }

private:
    std::string _file;
    int _line;
    std::string _what;
    int _errnum = 0;
};

// A serial device, the motor bus behind a USB adapter. The line is set up
// afresh before every motor's exchange. Waits use poll, so any descriptor
// number works.
class SerialPort : public IOPort {
public:
    // Line rates of the two motor types.
    static constexpr unsigned int MOTOR_TYPE0_BAUDRATE = 4800000;
    static constexpr unsigned int MOTOR_TYPE1_BAUDRATE = 6000000;
    static constexpr size_t MOTOR_TIMEOUT_US = 20000;

    SerialPort(const std::string &portName, size_t recvLength = 16, unsigned int baudrate = 115200,
               size_t timeOutUs = 20000, BlockYN blockYN = NO, bytesize_t bytesize = eightbits,
               parity_t parity = parity_none, stopbits_t stopbits = stopbits_one,
               flowcontrol_t flowcontrol = flowcontrol_none);
    ~SerialPort() override;
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // New settings, always re-applied (and both queues emptied).
    void resetSerial(size_t recvLength = 16, unsigned int baudrate = 115200,
                     size_t timeOutUs = 20000, BlockYN blockYN = NO,
                     bytesize_t bytesize = eightbits, parity_t parity = parity_none,
                     stopbits_t stopbits = stopbits_one,
                     flowcontrol_t flowcontrol = flowcontrol_none);

    size_t send(uint8_t *sendMsg, size_t sendLength) override;
    size_t recv(uint8_t *recvMsg, size_t recvLength) override;
    size_t recv(uint8_t *recvMsg) override;
    // Writes sendLength bytes, then true exactly when the default receive length came back.
    bool sendRecv(uint8_t *sendMsg, uint8_t *recvMsg, size_t sendLength);
    // One motor. A device that fails (an unplugged adapter) makes the exchange
    // false instead of throwing, and is opened again once its path is back.
    bool sendRecv(MOTOR_send *sendMsg, MOTOR_recv *recvMsg);
    // Every motor in order, also after a failure; true only if all answered.
    bool sendRecv(std::vector<MOTOR_send> &sendVec, std::vector<MOTOR_recv> &recvVec) override;

private:
    void _open();
    void _set();
    void _close();
    void _reopen();
    size_t _nonBlockRecv(uint8_t *recvMsg, size_t recvLength);
    void _flush();

    // Warnings repeat with every failing exchange; each kind prints once per
    // failing stretch, which ends with the next fully successful exchange.
    // Lines about one motor are limited per motor id.
    enum Warning {
        W_WAIT_ERROR,
        W_TIME_OUT,
        W_SHORT,
        W_SEND,
        W_SIZES,
        W_TYPE,
        W_LENGTH,
        W_NO_REPLY,
        W_CRC,
        W_DEVICE
    };
    void _warn(Warning kind, int motorId, const std::string &line);
    void _succeeded();
    int _exchangeDepth = 0;                   // nesting of the exchanges now running
    std::map<int, WarningLimiter> _warnings;  // by kind and motor id; made at a kind's first line

    std::string _portName;
    uint32_t _baudrate;
    bytesize_t _bytesize;
    parity_t _parity;
    stopbits_t _stopbits;
    flowcontrol_t _flowcontrol;
    bool _xonxoff = false;
    bool _rtscts = false;
    int _fd = -1;
    bool _deviceLost = false;  // the last exchange's set-up failed: open the path again first
};

#endif  // W6_SERIAL_PORT_H
