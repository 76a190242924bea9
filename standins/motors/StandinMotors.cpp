/*
 * Plays a bus of motors on the master side of a pseudo-terminal: one thread gathers incoming bytes
 * into command frames, moves the rotor with the addressed id and writes a reply shaped by that
 * rotor's fault. Bytes go from _serve() to _handle() and, for split replies, on to _writePieces().
 * One mutex guards the descriptors, rotors, log and counters; the thread lets go of it while
 * polling but holds it while reading and answering, so other callers wait for a whole exchange.
 * start() opens the terminal before the thread runs, and stop() joins the thread before closing
 * it.
 */
#include "StandinMotors.h"

#include <sys/ioctl.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "servePriority.h"

namespace w6standin {

namespace {

constexpr size_t kCommandBytes = 34;
constexpr size_t kReplyBytes = 78;
// Seven words cover bytes 0 to 27. The CRC itself sits at byte 30, so bytes 28 and 29, the upper
// half of Res, do not affect it.
constexpr size_t kCommandCrcWords = 7;
constexpr size_t kReplyCrcWords = 18;
constexpr size_t kShortBytes = 60;
constexpr double kTurn = 6.2832;
constexpr double kCountsPerTurn = 16384.0;
// Bounds the wait for a piece of a reply to be read. A reader already inside
// its read can take a piece before this side sees it arrive: the wait for
// its arrival then ends after the pause a motor leaves between pieces.
constexpr int kPieceWaitMs = 1000;
constexpr int kPiecePauseMs = 10;

uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Low byte first, in two's complement: -20 is written as EC FF.
void put16(uint8_t *p, int32_t v) {
    const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
}
void put32(uint8_t *p, uint32_t u) {
    for (int k = 0; k < 4; ++k) {
        p[k] = static_cast<uint8_t>((u >> (8 * k)) & 0xFF);
    }
}
// Limits before the cast, since a double outside the int16_t range has no defined conversion: 200
// N·m is 51200 counts and goes out as 32767.
int16_t clampCounts(double v) {
    return static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, std::trunc(v))));
}

// A write may take only part of the data, so the loop goes on from the first byte not yet taken.
// An error ends it with the rest unsent.
void writeAll(int fd, const uint8_t *data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w <= 0) {
            return;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
}

}  // namespace

// Going from byte 3 down to byte 0 feeds each little-endian word in with its most significant bit
// first. The frame must hold 4 * words readable bytes; there is no final inversion, so zero words
// give 0xFFFFFFFF.
uint32_t StandinMotors::frameCrc(const uint8_t *frame, size_t words) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t w = 0; w < words; ++w) {
        for (int k = 3; k >= 0; --k) {
            crc ^= static_cast<uint32_t>(frame[4 * w + static_cast<size_t>(k)]) << 24;
            for (int b = 0; b < 8; ++b) {
                crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : (crc << 1);
            }
        }
    }
    return crc;
}

StandinMotors::StandinMotors(std::vector<int> ids, std::string linkPath)
    : _linkPath(std::move(linkPath)) {
    for (int id : ids) {
        _rotors[id] = Rotor{};
    }
}

StandinMotors::~StandinMotors() { stop(); }

// The caller holds _mutex. On failure no descriptor stays open.
bool StandinMotors::_openPty() {
    termios raw{};
    // Raw mode keeps the terminal from echoing frames or translating bytes in them, such as 0x0D.
    cfmakeraw(&raw);
    char name[128] = {};
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
        return false;
    }
    // A program started by exec would otherwise inherit the descriptors and keep the terminal
    // alive after unplug().
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    _master = master;
    _slave = slave;
    _slaveName = name;
    // symlink() fails on a path that exists, so a link left there is removed first.
    if (!_linkPath.empty()) {
        ::unlink(_linkPath.c_str());
        if (::symlink(_slaveName.c_str(), _linkPath.c_str()) != 0) {
            _closePty();
            return false;
        }
    }
    return true;
}

// Can be called again after a close: descriptors of -1 are skipped. The -1 in _master is also how
// _serve() and injectBytes() see that the adapter is out.
void StandinMotors::_closePty() {
    if (!_linkPath.empty()) {
        ::unlink(_linkPath.c_str());
    }
    if (_master >= 0) {
        ::close(_master);
    }
    if (_slave >= 0) {
        ::close(_slave);
    }
    _master = _slave = -1;
}

bool StandinMotors::start() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_running || !_openPty()) {
            return false;
        }
    }
    // Set before the thread exists, because _serve() returns as soon as it finds this false.
    _running = true;
    _thread = std::thread(&StandinMotors::_serve, this);
    return true;
}

void StandinMotors::stop() {
    // The exchange lets only one caller join. The mutex is taken after the join, since the thread
    // needs it to finish its pass and holding it here would deadlock.
    if (_running.exchange(false)) {
        _thread.join();
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _closePty();
}

std::string StandinMotors::devicePath() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _linkPath.empty() ? _slaveName : _linkPath;
}

void StandinMotors::setFault(int id, MotorFault fault) {
    std::lock_guard<std::mutex> lock(_mutex);
    // Indexing adds a rotor for an id not yet known, and that id then answers commands too.
    _rotors[id].fault = fault;
}

void StandinMotors::setRotorPosition(int id, double rad) {
    std::lock_guard<std::mutex> lock(_mutex);
    _rotors[id].pos = rad;
}

double StandinMotors::rotorPosition(int id) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _rotors.find(id);
    return it == _rotors.end() ? 0.0 : it->second.pos;
}

// Holding the mutex keeps these bytes from landing inside a reply that the thread is writing.
bool StandinMotors::injectBytes(const std::vector<uint8_t> &bytes) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_master < 0) {
        return false;
    }
    writeAll(_master, bytes.data(), bytes.size());
    return true;
}

void StandinMotors::unplug() {
    std::lock_guard<std::mutex> lock(_mutex);
    _closePty();
}

// Does nothing when already plugged in. A new terminal may have another slave name; the link, if
// any, is made anew to point to it.
bool StandinMotors::plugBack() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _master >= 0 || _openPty();
}

std::vector<MotorCommand> StandinMotors::commands() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _log;
}

size_t StandinMotors::commandCount() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _log.size();
}

size_t StandinMotors::badCommandCount() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _badCommands;
}

size_t StandinMotors::replyCount() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _replies;
}

void StandinMotors::clearLog() {
    std::lock_guard<std::mutex> lock(_mutex);
    _log.clear();
    _badCommands = 0;
    _replies = 0;
}

void StandinMotors::_serve() {
    serveAheadOfOrdinaryThreads();
    std::vector<uint8_t> pending;
    uint8_t chunk[256];
    while (_running) {
        int fd;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            fd = _master;
        }
        if (fd < 0) {
            // Part of a frame from before the unplugging must not be joined to bytes that come
            // after it.
            pending.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        // Polled without the mutex, and for 10 ms at most, so that a cleared _running is noticed
        // soon.
        if (::poll(&p, 1, 10) <= 0 || (p.revents & POLLIN) == 0) {
            // On a hang-up poll() returns at once, so the pause keeps the loop from spinning.
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            continue;
        }
        std::lock_guard<std::mutex> lock(_mutex);
        if (fd != _master) {
            continue;  // unplugged while waiting
        }
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            continue;
        }
        pending.insert(pending.end(), chunk, chunk + got);
        // Frames start with FE EE; anything else before a head is line noise.
        for (;;) {
            // A single last byte is kept, as it may be the FE of a head whose EE is still to come.
            while (pending.size() >= 2 && !(pending[0] == 0xFE && pending[1] == 0xEE)) {
                pending.erase(pending.begin());
            }
            if (pending.size() < kCommandBytes) {
                break;
            }
            _handle(pending.data());
            pending.erase(pending.begin(), pending.begin() + kCommandBytes);
        }
    }
}

void StandinMotors::_handle(const uint8_t *frame) {
    MotorCommand c;
    c.id = frame[2];
    c.mode = frame[4];
    c.T = static_cast<int16_t>(get16(frame + 12));
    c.W = static_cast<int16_t>(get16(frame + 14));
    c.Pos = static_cast<int32_t>(get32(frame + 16));
    c.K_P = static_cast<int16_t>(get16(frame + 20));
    c.K_W = static_cast<int16_t>(get16(frame + 22));
    c.Res = get32(frame + 26);
    c.crcOk = frameCrc(frame, kCommandCrcWords) == get32(frame + 30);
    // Logged before any check, so commands() also holds broken frames and those for ids that do
    // not answer.
    _log.push_back(c);
    if (!c.crcOk) {
        ++_badCommands;  // a motor ignores a broken frame
        return;
    }
    auto it = _rotors.find(c.id);
    if (it == _rotors.end() || it->second.fault == MotorFault::Silent) {
        return;
    }
    Rotor &rotor = it->second;

    // With K_P 1024, Pos 16384 and the rotor at 0, kp is 0.5 and the error 6.2832, so the rotor
    // moves to 3.1416. The torque uses the error from before the move and the unlimited kp: 3.1416
    // N·m plus the feed-forward, sent as 804 counts when T is 0.
    const double kp = c.K_P / 2048.0;
    const double target = c.Pos * kTurn / kCountsPerTurn;
    const double error = target - rotor.pos;
    rotor.pos += std::max(0.0, std::min(1.0, kp)) * error;
    const double torque = kp * error + c.T / 256.0;

    uint8_t reply[kReplyBytes] = {};
    reply[0] = 0xFE;
    reply[1] = 0xEE;
    reply[2] = c.id;
    reply[4] = c.mode;
    reply[6] = static_cast<uint8_t>(25 + c.id);  // temperature
    put16(reply + 12, clampCounts(torque * 256.0));
    put16(reply + 14, c.W);  // turns at the commanded speed
    const float lw = static_cast<float>(rotor.pos);
    uint32_t lwBits;
    std::memcpy(&lwBits, &lw, sizeof lwBits);
    put32(reply + 16, lwBits);
    put16(reply + 26, 100 + c.id);  // acceleration, raw counts
    // The same position as the float at byte 16, here in counts: 3.1416 rad gives 8192.
    put32(reply + 30, static_cast<uint32_t>(
                          static_cast<int32_t>(std::trunc(rotor.pos / kTurn * kCountsPerTurn))));
    for (int k = 0; k < 3; ++k) {
        put16(reply + 38 + 2 * k, 10 * (k + 1));   // gyro
        put16(reply + 44 + 2 * k, -20 * (k + 1));  // acc
    }
    // Beyond the 72 bytes that the reply's CRC covers.
    reply[73] = c.id;
    // Changed before the CRC is computed, so that only the head is wrong; BadCrc alters the
    // finished CRC instead.
    if (rotor.fault == MotorFault::WrongHead) {
        reply[1] = 0xEF;
    }
    put32(reply + 74, frameCrc(reply, kReplyCrcWords));

    switch (rotor.fault) {
        case MotorFault::BadCrc:
            reply[74] ^= 0xFF;
            writeAll(_master, reply, kReplyBytes);
            break;
        case MotorFault::Short:
            writeAll(_master, reply, kShortBytes);
            break;
        case MotorFault::SplitInTwo:
            _writePieces(reply, {40, kReplyBytes - 40});
            break;
        case MotorFault::SplitInThree:
            _writePieces(reply, {26, 26, kReplyBytes - 52});
            break;
        default:
            writeAll(_master, reply, kReplyBytes);
            break;
    }
    // Faulty replies count too; commands left unanswered returned earlier.
    ++_replies;
}

// The sizes must add up to the whole reply, as in 26 + 26 + 26 = 78, for the last piece to skip
// the wait for the reader.
void StandinMotors::_writePieces(const uint8_t *reply, std::initializer_list<size_t> pieces) {
    size_t written = 0;
    for (size_t piece : pieces) {
        writeAll(_master, reply + written, piece);
        written += piece;
        // The piece reaches the line's queue ...
        pollfd p{_slave, POLLIN, 0};
        ::poll(&p, 1, kPiecePauseMs);
        if (written == kReplyBytes) {
            break;
        }
        // ... and the next one is written once the reader has taken it, so
        // that each comes in a read of its own however the threads are
        // scheduled.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPieceWaitMs);
        int queued = 0;
        // FIONREAD on the slave tells how many bytes the reader has yet to take, without taking
        // any. The deadline matters because the mutex is held throughout: with no reader, each
        // wait ends after a second.
        while (::ioctl(_slave, FIONREAD, &queued) == 0 && queued > 0 &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
}

}  // namespace w6standin
