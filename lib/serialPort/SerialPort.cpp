/*
 * Drives a serial line and runs request-and-reply exchanges with motors over it. A motor exchange
 * reopens a lost device if needed, applies the line settings, encodes and sends the command, waits
 * for the reply and decodes it; the vector form does this for one pair after another. Setup
 * failures surface as exceptions, which the motor exchange turns into a false result for
 * IOException, while failed transfers are warned about and reported by return value. The nested
 * calls share a depth counter, so that only the outermost successful exchange clears the warning
 * state.
 */
#include "SerialPort.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "pollWait.h"

namespace {

// Pairs a numeric rate with its termios constant, which need not equal the rate and so has to be
// looked up.
struct Speed {
    unsigned int rate;
    speed_t constant;
};

// The rates the terminal interface has a constant for.
constexpr Speed kSpeeds[] = {
    {0, B0},
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {200, B200},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {576000, B576000},
    {921600, B921600},
    {1000000, B1000000},
    {1152000, B1152000},
    {1500000, B1500000},
    {2000000, B2000000},
    {2500000, B2500000},
    {3000000, B3000000},
    {3500000, B3500000},
    {4000000, B4000000},
};

// Rates the driver runs through a divisor of its base rate.
bool isCustomRate(unsigned int rate) {
    return rate == SerialPort::MOTOR_TYPE0_BAUDRATE || rate == SerialPort::MOTOR_TYPE1_BAUDRATE;
}

std::string place(const std::string &file, int line) {
    return ", file " + file + ", line " + std::to_string(line) + ".";
}

// Nesting of the exchanges: only the outermost one ends a warning stretch.
struct ExchangeScope {
    // The counter belongs to the port and is held by reference. In a vector exchange it reads 1 in
    // the vector call, 2 in the motor call and 3 in the byte call; the destructor takes it back
    // down on every return path.
    explicit ExchangeScope(int &depth) : _depth(depth) { ++_depth; }
    ~ExchangeScope() { --_depth; }
    bool outermost() const { return _depth == 1; }
    int &_depth;
};

}  // namespace

// A macro, so that __FILE__ and __LINE__ name the place of the throw. The argument's type picks
// the constructor: an int is an errno value, a string a description.
#define THROW_IO(arg) throw IOException(__FILE__, __LINE__, arg)

IOException::IOException(std::string file, int line, int errnum)
    : _file(std::move(file)), _line(line), _errnum(errnum) {
    // Built from _file, because the parameter has already been moved from.
    _what = "IO Exception (" + std::to_string(errnum) + "): " + std::strerror(errnum) +
            place(_file, _line);
}

IOException::IOException(std::string file, int line, const char *description)
    : _file(std::move(file)), _line(line) {
    _what = std::string("IO Exception: ") + description + place(_file, _line);
}

SerialPort::SerialPort(const std::string &portName, size_t recvLength, unsigned int baudrate,
                       size_t timeOutUs, BlockYN blockYN, bytesize_t bytesize, parity_t parity,
                       stopbits_t stopbits, flowcontrol_t flowcontrol)
    : IOPort(blockYN, recvLength, timeOutUs),
      _portName(portName),
      _baudrate(baudrate),
      _bytesize(bytesize),
      _parity(parity),
      _stopbits(stopbits),
      _flowcontrol(flowcontrol) {
    _open();
    try {
        _set();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the descriptor
        // has to be closed here.
        _close();
        throw;
    }
}

SerialPort::~SerialPort() { _close(); }

void SerialPort::_open() {
    for (;;) {
        std::cout << "*********open serial************" << std::endl;
        // O_NOCTTY keeps the port from becoming the process's controlling terminal, and O_CLOEXEC
        // keeps the descriptor out of programs started by exec.
        _fd = ::open(_portName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (_fd >= 0) {
            return;
        }
        const int err = errno;
        // A signal interrupted the open; that says nothing about the device, so it is tried again.
        if (err == EINTR) {
            continue;
        }
        if (err == ENFILE || err == EMFILE) {
            THROW_IO("Too many file handles open.");
        }
        THROW_IO(err);
    }
}

void SerialPort::_close() {
    if (_fd >= 0) {
        ::close(_fd);
        // Marks the port closed, so that a second call, from _reopen or the destructor, cannot
        // close a descriptor number that has since been reused.
        _fd = -1;
    }
}

// Applies the stored settings to the open descriptor and ends with a flush, so bytes still queued
// in either direction are lost. It starts from the device's current attributes and changes only
// selected flags.
void SerialPort::_set() {
    termios options{};
    if (tcgetattr(_fd, &options) == -1) {
        THROW_IO("::tcgetattr");
    }

    options.c_cflag |= (CLOCAL | CREAD);
    // Frames are binary: line editing, echo and signal characters would hold back or act on
    // ordinary data bytes.
    options.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    options.c_oflag &= ~(OPOST | ONLCR);
    // ICRNL would turn a data byte 13 into 10, and XON/XOFF handling would swallow bytes 17 and
    // 19.
    options.c_iflag &= ~(INPCK | ICRNL | IXON | IXANY | IXOFF);
    options.c_iflag |= IGNPAR;

    bool custom = false;
    // Stays in force for a custom rate: Linux applies the custom divisor only while the port is
    // set to 38400.
    speed_t speed = B38400;
    if (isCustomRate(_baudrate)) {
        custom = true;
    } else {
        bool known = false;
        for (const Speed &s : kSpeeds) {
            if (s.rate == _baudrate) {
                speed = s.constant;
                known = true;
                break;
            }
        }
        if (!known) {
            THROW_IO("Baudrate error");
        }
    }
    cfsetispeed(&options, speed);
    cfsetospeed(&options, speed);

    // The character size is a field of several bits, so the old value must be cleared before a new
    // one is or-ed in.
    options.c_cflag &= ~CSIZE;
    switch (_bytesize) {
        case fivebits:
            options.c_cflag |= CS5;
            break;
        case sixbits:
            options.c_cflag |= CS6;
            break;
        case sevenbits:
            options.c_cflag |= CS7;
            break;
        case eightbits:
            options.c_cflag |= CS8;
            break;
        default:
            throw std::invalid_argument("invalid char len");
    }

    switch (_stopbits) {
        case stopbits_one:
            options.c_cflag &= ~CSTOPB;
            break;
        case stopbits_two:
        // termios has a single flag for more than one stop bit, so one and a half is requested the
        // same way as two.
        case stopbits_one_point_five:
            options.c_cflag |= CSTOPB;
            break;
        default:
            throw std::invalid_argument("invalid stop bit");
    }

    // ISTRIP would cut the eighth bit off every received byte.
    options.c_iflag &= ~(INPCK | ISTRIP);
    switch (_parity) {
        case parity_none:
            options.c_cflag &= ~(PARENB | PARODD);
            break;
        case parity_odd:
            options.c_cflag |= (PARENB | PARODD);
            break;
        case parity_even:
            options.c_cflag |= PARENB;
            options.c_cflag &= ~PARODD;
            break;
        case parity_mark:
            // With CMSPAR set, PARODD selects a parity bit fixed at 1 (mark); without PARODD it is
            // fixed at 0 (space).
            options.c_cflag |= (CMSPAR | PARENB | PARODD);
            break;
        case parity_space:
            options.c_cflag |= (CMSPAR | PARENB);
            options.c_cflag &= ~PARODD;
            break;
        default:
            throw std::invalid_argument("invalid parity");
    }

    switch (_flowcontrol) {
        case flowcontrol_none:
            _xonxoff = _rtscts = false;
            break;
        case flowcontrol_software:
            _xonxoff = true;
            _rtscts = false;
            break;
        case flowcontrol_hardware:
            _xonxoff = false;
            _rtscts = true;
            break;
        default:
            break;  // keeps the flags in force
    }
    if (_xonxoff) {
        options.c_iflag |= (IXON | IXOFF);
    } else {
        options.c_iflag &= ~(IXON | IXANY | IXOFF | INPCK | ISTRIP);
    }
    if (_rtscts) {
        options.c_cflag |= CRTSCTS;
    } else {
        options.c_cflag &= ~CRTSCTS;
    }

    // With both at zero a read returns at once with whatever has arrived; the wait for a reply is
    // done by waitReadable in _nonBlockRecv.
    options.c_cc[VMIN] = 0;
    options.c_cc[VTIME] = 0;
    tcsetattr(_fd, TCSANOW, &options);

    serial_struct serial{};
    // Read first and written back below, so the driver's other fields keep their values. A driver
    // that refuses the request makes the whole setup fail.
    if (ioctl(_fd, TIOCGSERIAL, &serial) == -1) {
        THROW_IO(errno);
    }
    // Asks the driver to pass received bytes on without delay, which shortens each exchange.
    serial.flags |= ASYNC_LOW_LATENCY;
    if (custom) {
        serial.flags = (serial.flags & ~ASYNC_SPD_MASK) | ASYNC_SPD_CUST;
        // Integer division, rounding down: a base of 60000000 and a rate of 5000000 give 12. The
        // actual rate is exact only when the base is a multiple of the rate.
        serial.custom_divisor =
            static_cast<int>(static_cast<unsigned int>(serial.baud_base) / _baudrate);
    }
    if (ioctl(_fd, TIOCSSERIAL, &serial) == -1) {
        THROW_IO(errno);
    }
    _flush();
}

void SerialPort::_reopen() {
    // An absent path fails here, before the open line is printed again.
    struct stat st {};
    if (::stat(_portName.c_str(), &st) != 0) {
        THROW_IO(errno);
    }
    // The old descriptor still refers to the device that went away, so the path has to be opened
    // anew, and the new descriptor needs all settings applied again.
    _close();
    _open();
    _set();
}

void SerialPort::_flush() { tcflush(_fd, TCIOFLUSH); }

void SerialPort::resetSerial(size_t recvLength, unsigned int baudrate, size_t timeOutUs,
                             BlockYN blockYN, bytesize_t bytesize, parity_t parity,
                             stopbits_t stopbits, flowcontrol_t flowcontrol) {
    // Only a change of these values is announced; the blocking mode and the timeout change
    // silently.
    if (recvLength != _recvLength || baudrate != _baudrate || bytesize != _bytesize ||
        parity != _parity || stopbits != _stopbits || flowcontrol != _flowcontrol) {
        std::cout << "[STATE] Reset serial" << std::endl;
        _recvLength = recvLength;
        _baudrate = baudrate;
        _bytesize = bytesize;
        _parity = parity;
        _stopbits = stopbits;
        _flowcontrol = flowcontrol;
    }
    _blockYN = blockYN;
    // Split into whole seconds and the rest: 1500000 us becomes 1 s and 500000 us.
    _timeout.tv_sec = static_cast<time_t>(timeOutUs / 1000000);
    _timeout.tv_usec = static_cast<suseconds_t>(timeOutUs % 1000000);
    // Runs even when nothing has changed. Its flush drops leftovers of an earlier reply before the
    // next exchange, and its calls to the driver reveal a device that has gone.
    _set();
}

void SerialPort::_warn(Warning kind, int motorId, const std::string &line) {
    // One warning state per kind and motor, so one motor's trouble does not hide another's: kind 2
    // and id 5 share key 517. Only the low eight bits of the id count.
    _warnings[static_cast<int>(kind) * 256 + (motorId & 0xFF)].warn(line);
}

void SerialPort::_succeeded() {
    for (auto &entry : _warnings) {
        entry.second.clear();
    }
}

size_t SerialPort::send(uint8_t *sendMsg, size_t sendLength) {
    const ssize_t sent = ::write(_fd, sendMsg, sendLength);
    if (sent != static_cast<ssize_t>(sendLength)) {
        _warn(W_SEND, 0,
              std::string("[ERROR] SerialPort::sendMsg failed: ") + std::strerror(errno));
    }
    // Returns the bytes actually written, 0 on error; callers compare this with the length they
    // asked for.
    return sent < 0 ? 0 : static_cast<size_t>(sent);
}

// One wait and one read, returning possibly fewer bytes than asked for. A timeout or an error is
// warned about, flushes the line and gives 0.
size_t SerialPort::_nonBlockRecv(uint8_t *recvMsg, size_t recvLength) {
    const timeval timeout = _timeout;
    const long timeoutUs =
        static_cast<long>(timeout.tv_sec) * 1000000L + static_cast<long>(timeout.tv_usec);
    const int ready = waitReadable(_fd, timeoutUs);
    if (ready == 0) {
        _warn(W_TIME_OUT, 0, "[WARNING] SerialPort::recv, unblock version, wait time out");
        _flush();
        return 0;
    }
    // A failed read counts as nothing received, as a failed wait does.
    const ssize_t got = ready > 0 ? ::read(_fd, recvMsg, recvLength) : -1;
    if (got < 0) {
        _warn(W_WAIT_ERROR, 0, "[WARNING] SerialPort::recv, unblock version, receive error");
        _flush();
        return 0;
    }
    return static_cast<size_t>(got);
}

size_t SerialPort::recv(uint8_t *recvMsg, size_t recvLength) {
    if (_blockYN == YES) {
        std::cout << "[STATE] SerialPort start block receiving" << std::endl;
        const ssize_t got = ::read(_fd, recvMsg, recvLength);
        _flush();
        return got < 0 ? 0 : static_cast<size_t>(got);
    }
    size_t n = _nonBlockRecv(recvMsg, recvLength);
    // A reply may arrive in pieces, so a partial read gets one more try for the rest: 10 of 16
    // bytes are followed by a request for 6 at offset 10. That try has its own full timeout. An
    // empty first read is not repeated.
    if (n != recvLength && n != 0) {
        n += _nonBlockRecv(recvMsg + n, recvLength - n);
        if (n != recvLength) {
            _warn(W_SHORT, 0,
                  "[WARNING] SerialPort::recv, unblock version, received " + std::to_string(n) +
                      " bytes, but not " + std::to_string(recvLength) + " bytes.");
            _flush();
            return n;
        }
    }
    // Inside an exchange, full length is not yet success, since the reply may still fail decoding;
    // the exchange then decides itself.
    if (n == recvLength && _exchangeDepth == 0) {
        _succeeded();
    }
    return n;
}

size_t SerialPort::recv(uint8_t *recvMsg) { return recv(recvMsg, _recvLength); }

bool SerialPort::sendRecv(uint8_t *sendMsg, uint8_t *recvMsg, size_t sendLength) {
    ExchangeScope scope(_exchangeDepth);
    // After an incomplete send no reply is awaited, which saves the timeout.
    if (send(sendMsg, sendLength) != sendLength) {
        return false;
    }
    const bool ok = recv(recvMsg) == _recvLength;
    if (ok && scope.outermost()) {
        _succeeded();
    }
    return ok;
}

bool SerialPort::sendRecv(MOTOR_send *sendMsg, MOTOR_recv *recvMsg) {
    ExchangeScope scope(_exchangeDepth);
    const int id = sendMsg->id;
    const std::string motor = "[WARNING] motor id=" + std::to_string(id);
    if (sendMsg->motorType != recvMsg->motorType) {
        _warn(W_TYPE, id,
              "[WARNING] SerialPort::sendRecv. The motorType of sendMsg and recvMsg are different");
    }
    // The reply is read into the record's frame: never more than the frame holds.
    if (recvMsg->hex_len < 0 || recvMsg->hex_len > MOTOR_RECV_LENGTH) {
        _warn(W_LENGTH, id,
              motor + ", reply length " + std::to_string(recvMsg->hex_len) + " is not a frame's");
        return false;
    }

    try {
        if (_deviceLost) {
            _reopen();
        }
        const size_t replyLength = static_cast<size_t>(recvMsg->hex_len);
        // The type of the send record selects the line rate, even when the two records disagree.
        if (sendMsg->motorType == 0) {
            resetSerial(replyLength, MOTOR_TYPE0_BAUDRATE, MOTOR_TIMEOUT_US, NO, eightbits,
                        parity_none, stopbits_one, flowcontrol_none);
        } else if (sendMsg->motorType == 1) {
            resetSerial(replyLength, MOTOR_TYPE1_BAUDRATE, MOTOR_TIMEOUT_US, NO, eightbits,
                        parity_none, stopbits_one, flowcontrol_none);
        }
        // Cleared only once the reopening and the settings have both succeeded; a failure in
        // either leaves the next exchange to start with _reopen again.
        _deviceLost = false;
    } catch (const IOException &e) {
        // An unplugged adapter: this exchange fails, a later one tries the path again.
        _deviceLost = true;
        _warn(W_DEVICE, 0,
              std::string("[WARNING] SerialPort::sendRecv, the serial device failed: ") + e.what());
        return false;
    }

    // Has to come before the exchange, which sends the raw bytes of motor_send_data.
    encodeMotorSend(*sendMsg);
    if (!sendRecv(reinterpret_cast<uint8_t *>(&sendMsg->motor_send_data),
                  reinterpret_cast<uint8_t *>(&recvMsg->motor_recv_data),
                  static_cast<size_t>(sendMsg->hex_len))) {
        _warn(W_NO_REPLY, id, motor + " does not reply");
        return false;
    }
    // A reply of full length that fails decoding counts as no reply as well, so both kinds of
    // warning are raised.
    if (!decodeMotorRecv(*recvMsg)) {
        _warn(W_CRC, id, motor + " failed on CRC, data broken");
        _warn(W_NO_REPLY, id, motor + " does not reply");
        return false;
    }
    if (scope.outermost()) {
        _succeeded();
    }
    return true;
}

bool SerialPort::sendRecv(std::vector<MOTOR_send> &sendVec, std::vector<MOTOR_recv> &recvVec) {
    if (sendVec.size() != recvVec.size()) {
        _warn(W_SIZES, 0,
              "[ERROR] SerialPort::sendRecv, the sizes of sendVec and recvVec are different");
        return false;
    }
    ExchangeScope scope(_exchangeDepth);
    bool all = true;
    for (size_t i = 0; i < sendVec.size(); ++i) {
        // The call stands before && all, so a failed motor does not keep the later ones from being
        // served. The inner calls are not outermost, so one motor's success leaves the others'
        // warnings alone.
        all = sendRecv(&sendVec[i], &recvVec[i]) && all;
    }
    // Reached with all still true for empty vectors too, which therefore count as a success.
    if (all && scope.outermost()) {
        _succeeded();
    }
    return all;
}
