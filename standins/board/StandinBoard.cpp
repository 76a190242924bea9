/*
 * Plays the arm's control board over UDP, with a simple model of the joints behind it. start()
 * opens the sockets and a thread that runs _run(): it takes datagrams from the controller's
 * address, logs and counts them, and answers status, calibration and joint commands. Each usable
 * joint command moves the model by one fixed step. The setters, called from other threads, change
 * the model or make the replies late, wrong or absent. State shared with the thread is guarded by
 * _mutex, which is released before any reply is sent, because _send() locks it again for the log.
 */
#include "StandinBoard.h"

#include "armGravity.h"
#include "servePriority.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace w6standin {

namespace {

constexpr size_t kLogLimit = 20000;         // keeps long runs bounded
constexpr double kLinkInertia = 1.0;        // kg·m², every joint alike
constexpr double kLinkDamping = 1.0;        // N·m·s/rad of the joint itself
constexpr double kJointRange = 2.0 * M_PI;  // the model stops here
// Dry friction of joints 1 to 6 and the gripper (N·m): what the real arm's
// controller compensates, so that the torque it adds for it moves nothing.
constexpr double kCoulomb[kMaxJoints] = {2, 4, 2, 2, 2, 2, 4};

// Copied bytewise because a field inside a datagram need not be aligned for a float. The value is
// taken in the byte order of the host.
float readFloat(const uint8_t *p) {
    float v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

void writeFloat(uint8_t *p, double v) {
    const float f = static_cast<float>(v);
    std::memcpy(p, &f, sizeof(f));
}

// Expects a numeric IPv4 address, as names are not resolved, and the port in host byte order.
sockaddr_in makeAddr(const std::string &address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
}

}  // namespace

// Every motor starts as communicating. The extra entry makes kMaxMotors itself a valid index for
// setMotorCommunicates().
StandinBoard::StandinBoard(const BoardOptions &options)
    : _options(options),
      _motorCount(options.motorCount),
      _motorOk(kMaxMotors + 1, 1),
      _joints(kMaxJoints),
      _lastCommand(kMaxJoints) {}

StandinBoard::StandinBoard(int motorCount)
    : StandinBoard([motorCount] {
          BoardOptions o;
          o.motorCount = motorCount;
          return o;
      }()) {}

// The thread uses the members of this object, and destroying a std::thread that is still joinable
// ends the program, so it is joined first.
StandinBoard::~StandinBoard() { stop(); }

// Returns true at once if the board is already running. On failure no thread is started.
bool StandinBoard::start() {
    if (_running.load()) {
        return true;
    }
    // _answerStatus() sends the count in one byte and uses it to index _motorOk, so it is checked
    // before the thread exists.
    if (_motorCount < 0 || _motorCount > kMaxMotors) {
        std::printf("[BOARD] cannot represent %d motors: the status reply holds 0 to %d\n",
                    _motorCount, kMaxMotors);
        std::fflush(stdout);
        return false;
    }
    if (_options.controllerPort == 0) {
        // A port that is free now, for the controller to bind next.
        const int probe = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = makeAddr(_options.controllerAddress, 0);
        socklen_t length = sizeof(a);
        bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        getsockname(probe, reinterpret_cast<sockaddr *>(&a), &length);
        close(probe);
        // Kept in _options, where _run() and _send() read the controller's port.
        _options.controllerPort = ntohs(a.sin_port);
    }
    _fd = socket(AF_INET, SOCK_DGRAM, 0);
    _strangerFd = socket(AF_INET, SOCK_DGRAM, 0);
    if (_fd < 0 || _strangerFd < 0) {
        std::printf("[BOARD] socket failed: %s\n", std::strerror(errno));
        stop();
        return false;
    }
    // No address reuse: a second board on this port must fail loudly.
    sockaddr_in own = makeAddr(_options.address, _options.boardPort);
    if (bind(_fd, reinterpret_cast<sockaddr *>(&own), sizeof(own)) < 0) {
        std::printf("[BOARD] bind %s:%u failed: %s\n", _options.address.c_str(),
                    static_cast<unsigned>(_options.boardPort), std::strerror(errno));
        std::fflush(stdout);
        close(_fd);
        close(_strangerFd);
        _fd = _strangerFd = -1;
        return false;
    }
    // With boardPort 0 the system picks the port while binding, so the real number has to be read
    // back.
    socklen_t ownLength = sizeof(own);
    getsockname(_fd, reinterpret_cast<sockaddr *>(&own), &ownLength);
    _port = ntohs(own.sin_port);
    // Port 0 gives this socket a port of its own, so what it sends reaches the controller from a
    // different source than the board.
    sockaddr_in any = makeAddr(_options.address, 0);
    bind(_strangerFd, reinterpret_cast<sockaddr *>(&any), sizeof(any));
    // Set before the thread starts, because _run() tests it first and would otherwise leave at
    // once.
    _running = true;
    _thread = std::thread(&StandinBoard::_run, this);
    return true;
}

// The thread is joined before the sockets are closed, so it never polls a closed descriptor.
// Setting them to -1 makes a repeated call harmless and turns later sends into no-ops. It must not
// be called from the board's own thread, which cannot join itself.
void StandinBoard::stop() {
    _running = false;
    if (_thread.joinable()) {
        _thread.join();
    }
    if (_fd >= 0) {
        close(_fd);
        _fd = -1;
    }
    if (_strangerFd >= 0) {
        close(_strangerFd);
        _strangerFd = -1;
    }
}

void StandinBoard::_run() {
    serveAheadOfOrdinaryThreads();
    std::vector<uint8_t> &buf = _rxBuffer;
    buf.assign(4096, 0);
    const sockaddr_in controller = makeAddr(_options.controllerAddress, _options.controllerPort);
    while (_running.load()) {
        std::chrono::steady_clock::time_point pauseUntil;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            pauseUntil = _pauseUntil;
        }
        // The pause is slept in steps of 1 ms so that stop() is noticed soon. Datagrams that
        // arrive meanwhile wait in the socket's buffer and are answered late.
        if (std::chrono::steady_clock::now() < pauseUntil) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        pollfd p{_fd, POLLIN, 0};
        // The timeout of 20 ms limits how long an idle thread takes to see that _running has been
        // cleared.
        const int ready = poll(&p, 1, 20);
        if (ready <= 0 || !(p.revents & POLLIN)) {
            continue;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        // poll() can report a datagram that the system then discards; without MSG_DONTWAIT the
        // thread could block here and stop() would wait for it.
        const ssize_t got = recvfrom(_fd, buf.data(), buf.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (got < 0) {
            continue;
        }
        // Both sides are in network byte order and can be compared directly. A datagram from
        // elsewhere is counted but neither logged nor answered.
        if (from.sin_port != controller.sin_port ||
            from.sin_addr.s_addr != controller.sin_addr.s_addr) {
            std::lock_guard<std::mutex> lock(_mutex);
            ++_strangers;  // commands come from the controller only
            continue;
        }
        // Logged before it is handled, so a request stands ahead of its reply in the log.
        _record(true, buf.data(), static_cast<size_t>(got));
        _handle(buf.data(), static_cast<size_t>(got));
    }
}

// Sorts a datagram by its length and first byte, first to count it and then to answer it. A
// command is a whole number of kJointCmdBytes blocks, one per joint, up to kMaxJoints; an empty
// datagram counts as malformed. The answers come after the lock is released because the _answer
// methods lock _mutex themselves.
void StandinBoard::_handle(const uint8_t *data, size_t length) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (length == 1 && data[0] == kStatusRequest) {
            ++_statusRequests;
        } else if (length == 1 && data[0] == kCalibrationRequest) {
            ++_calibrationRequests;
        } else if (length > 0 && length % kJointCmdBytes == 0 &&
                   length / kJointCmdBytes <= static_cast<size_t>(kMaxJoints)) {
            ++_commands;
        } else {
            ++_malformed;
        }
        // Waiters wake before the answer is prepared, so waitForCommands() can return before the
        // model has made the step for that command.
        _changed.notify_all();
        // A silent board still counts requests, but since it returns here, commands do not move
        // the model either.
        if (_silent) {
            return;
        }
    }
    if (length == 1 && data[0] == kStatusRequest) {
        _answerStatus();
    } else if (length == 1 && data[0] == kCalibrationRequest) {
        _answerCalibration();
    } else if (length > 0 && length % kJointCmdBytes == 0 &&
               length / kJointCmdBytes <= static_cast<size_t>(kMaxJoints)) {
        _answerCommand(data, length / kJointCmdBytes);
    }
}

// Alternates between two replies: the acknowledge with the motor count, then the same two bytes
// followed by one state byte per motor. With 7 motors that is 2 bytes and then 9. An ignored
// request returns before _ackSent changes, so the next one gets the reply that was due.
void StandinBoard::_answerStatus() {
    std::vector<uint8_t> reply;
    int delayUs = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_ignoreStatus > 0) {
            --_ignoreStatus;
            return;
        }
        delayUs = _delayUs;
        const uint8_t count = static_cast<uint8_t>(_motorCount);
        if (!_ackSent) {
            reply = {kStatusAck, count};
        } else {
            // The motor list starts like the acknowledge, so that a controller
            // that restarts between the two requests still finds its answer.
            reply = {kStatusAck, count};
            for (int i = 0; i < _motorCount; ++i) {
                reply.push_back(_motorOk[static_cast<size_t>(i)]);
            }
        }
        _ackSent = !_ackSent;
    }
    // The delay is slept without the lock so that other threads can still use the setters and
    // counters. The board serves nothing else during it.
    if (delayUs > 0) {
        usleep(static_cast<useconds_t>(delayUs));
    }
    _send(reply, _fd);
}

// Success sets the joint positions to zero and leaves their speeds alone. A failed or silent
// answer does not touch the model.
void StandinBoard::_answerCalibration() {
    CalibrationAnswer answer;
    int delayUs = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        answer = _calibrationAnswer;
        delayUs = _delayUs;
        if (answer == CalibrationAnswer::Calibrated) {
            // The pose of the moment becomes the calibration pose.
            for (JointModelState &j : _joints) {
                j.q = 0.0;
            }
            ++_calibrations;
        }
    }
    if (answer == CalibrationAnswer::Silent) {
        return;
    }
    if (delayUs > 0) {
        usleep(static_cast<useconds_t>(delayUs));
    }
    _send({answer == CalibrationAnswer::Calibrated ? kCalibrated : kCalibrationFailed}, _fd);
}

// Moves the model by one modelStep per command, however much real time has passed, and then
// replies with the new states. joints must be at most kMaxJoints, which _handle() has checked.
void StandinBoard::_answerCommand(const uint8_t *data, size_t joints) {
    std::vector<uint8_t> reply;
    int delayUs = 0;
    bool duplicate = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _ackSent = false;  // a running controller: the next status request is a new session
        _lastJoints = joints;
        const double dt = _options.modelStep;
        // Gravity is computed once from the pose before the step, so every joint in the loop sees
        // the same starting pose.
        ArmVector armQ{};
        for (size_t i = 0; i < armQ.size(); ++i) armQ[i] = _joints[i].q;
        const ArmVector held =
            _options.gravity ? armGravityTorques(armQ, _options.loadMass) : ArmVector{};
        for (size_t i = 0; i < joints; ++i) {
            const uint8_t *c = data + kJointCmdBytes * i;
            JointCommand cmd{readFloat(c), readFloat(c + 4), readFloat(c + 8), readFloat(c + 12),
                             readFloat(c + 16)};
            // Stored before any check, so lastCommand() also shows values that the model refuses.
            _lastCommand[i] = cmd;
            if (i < _guidedJoints) {
                _joints[i].ddq = 0.0;  // the hand moves it; the motor's torque goes into the hand
                continue;
            }
            if (!std::isfinite(cmd.tau) || !std::isfinite(cmd.dq) || !std::isfinite(cmd.q) ||
                !std::isfinite(cmd.kp) || !std::isfinite(cmd.kd)) {
                continue;  // a joint holds still on a command it cannot use
            }
            // Negative gains count as zero, which keeps the divisor below positive. The finite
            // check has to come first, as std::max would turn a NaN gain into 0 here.
            const double kp = std::max(0.0f, cmd.kp);
            const double kd = std::max(0.0f, cmd.kd);
            JointModelState &j = _joints[i];
            // Implicit Euler of
            //   m ddq = tau - g(q) + kp (q* - q) + kd (dq* - dq) - b dq - c sign(dq),
            // g the torque that holds the arm, c the dry friction: stable for
            // any gains, so stiff real-arm gains work too.
            const double weight = i < held.size() ? held[i] : 0.0;
            // The spring acts on the new position q + dt dq', with dq' the new speed; collecting
            // the dq' terms gives num and den. At rest without tau or weight, with dt = 0.002, kp
            // = 100, kd = 0 and a position error of 0.1, num is 10 and den is 500 + 0.2 + 1 =
            // 501.2. On joint 1, friction leaves 8, so the speed becomes about 0.016.
            const double num =
                kLinkInertia * j.dq / dt + cmd.tau - weight + kp * (cmd.q - j.q) + kd * cmd.dq;
            const double den = kLinkInertia / dt + kp * dt + kd + kLinkDamping;
            // Dry friction, implicit too: the joint sticks unless the rest of
            // the step would overcome it.
            const double slip = std::fabs(num) - kCoulomb[i];
            const double dqNew = slip <= 0.0 ? 0.0 : std::copysign(slip, num) / den;
            j.ddq = (dqNew - j.dq) / dt;
            j.dq = dqNew;
            j.q += dt * dqNew;
            // At the end of the range the joint is set onto the limit and loses its speed, so the
            // next step does not start by pushing past it.
            if (std::fabs(j.q) > kJointRange) {
                j.q = std::copysign(kJointRange, j.q);
                j.dq = 0.0;
            }
            // Reported from the state after the step: the commanded torque plus what the gains
            // add, without weight or friction.
            j.tau = cmd.tau + kp * (cmd.q - j.q) + kd * (cmd.dq - j.dq);
        }
        // The model has already moved by now; just the reply is lost, as with a datagram dropped
        // on the way.
        if (_dropStates > 0) {
            --_dropStates;
            return;
        }
        delayUs = _delayUs;
        duplicate = _duplicate;
        const size_t natural = kJointStateBytes * joints;
        const size_t length = _stateLength < 0 ? natural : static_cast<size_t>(_stateLength);
        // The buffer is at least the natural length so that every joint's state fits while it is
        // written. The resize below then cuts it to the requested length; a longer reply keeps
        // zeros at its end.
        reply.assign(std::max(length, natural), 0);
        for (size_t i = 0; i < joints; ++i) {
            uint8_t *s = reply.data() + kJointStateBytes * i;
            writeFloat(s, _joints[i].tau);
            writeFloat(s + 4, _joints[i].dq);
            writeFloat(s + 8, _joints[i].ddq);
            writeFloat(s + 12, _joints[i].q);
        }
        // Written over the finished states and before the cut. The offset is in bytes and may fall
        // across two fields; if the value does not fit in the buffer, nothing is changed and the
        // count is kept.
        if (_corruptCount > 0 && _corruptOffset + sizeof(float) <= reply.size()) {
            --_corruptCount;
            std::memcpy(reply.data() + _corruptOffset, &_corruptValue, sizeof(float));
        }
        reply.resize(length);
    }
    if (delayUs > 0) {
        usleep(static_cast<useconds_t>(delayUs));
    }
    _send(reply, _fd);
    if (duplicate) {
        _send(reply, _fd);
    }
}

// Sends to the controller from the given socket. Callers must not hold _mutex, because _record()
// locks it. Before start() and after stop() the descriptor is -1, and nothing is sent or logged.
void StandinBoard::_send(const std::vector<uint8_t> &bytes, int fd) {
    if (fd < 0) {
        return;
    }
    // Logged first, so that a datagram the controller has is always in the log.
    _record(false, bytes.data(), bytes.size());
    const sockaddr_in to = makeAddr(_options.controllerAddress, _options.controllerPort);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to));
}

// Prints at most the first 8 bytes, before taking the lock, so that slow output does not hold up
// other threads. Beyond kLogLimit the oldest entry goes.
void StandinBoard::_record(bool fromController, const uint8_t *data, size_t length) {
    if (_options.echo) {
        std::printf("[BOARD] %s %zu bytes", fromController ? "<-" : "->", length);
        for (size_t i = 0; i < std::min<size_t>(length, 8); ++i) {
            std::printf(" %02X", data[i]);
        }
        std::printf(length > 8 ? " ...\n" : "\n");
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _log.push_back({fromController, std::vector<uint8_t>(data, data + length),
                    std::chrono::steady_clock::now()});
    if (_log.size() > kLogLimit) {
        _log.pop_front();
    }
}

// Has the same limits as start(), since a running board uses the new count in its next motor list.
// A refused count changes nothing.
bool StandinBoard::setMotorCount(int count) {
    if (count < 0 || count > kMaxMotors) {
        return false;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _motorCount = count;
    return true;
}

void StandinBoard::setMotorCommunicates(int motor, bool ok) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (motor >= 0 && motor <= kMaxMotors) {
        _motorOk[static_cast<size_t>(motor)] = ok ? 1 : 0;
    }
}

// The next count status requests get no reply, though statusRequests() still includes them.
void StandinBoard::ignoreStatusRequests(int count) {
    std::lock_guard<std::mutex> lock(_mutex);
    _ignoreStatus = count;
}

void StandinBoard::setSilent(bool silent) {
    std::lock_guard<std::mutex> lock(_mutex);
    _silent = silent;
}

void StandinBoard::dropStateReplies(int count) {
    std::lock_guard<std::mutex> lock(_mutex);
    _dropStates = count;
}

// A length in bytes for the state replies; a negative value restores the natural one.
void StandinBoard::setStateReplyLength(int length) {
    std::lock_guard<std::mutex> lock(_mutex);
    _stateLength = length;
}

// Applies to status, calibration and state replies, but not to what the sendTo and sendFrom
// methods send. Negative delays count as zero.
void StandinBoard::setReplyDelayUs(int delayUs) {
    std::lock_guard<std::mutex> lock(_mutex);
    _delayUs = std::max(0, delayUs);
}

// Measured from now and replacing an earlier pause, so a pause of 0 ends one that is running.
void StandinBoard::pauseFor(std::chrono::milliseconds pause) {
    std::lock_guard<std::mutex> lock(_mutex);
    _pauseUntil = std::chrono::steady_clock::now() + pause;
}

void StandinBoard::setDuplicateReplies(bool duplicate) {
    std::lock_guard<std::mutex> lock(_mutex);
    _duplicate = duplicate;
}

// The next count state replies carry value at this byte offset. The float is copied bit for bit,
// so a NaN arrives as a NaN.
void StandinBoard::corruptStateReplies(size_t offset, float value, int count) {
    std::lock_guard<std::mutex> lock(_mutex);
    _corruptOffset = offset;
    _corruptValue = value;
    _corruptCount = count;
}

void StandinBoard::setCalibrationAnswer(CalibrationAnswer answer) {
    std::lock_guard<std::mutex> lock(_mutex);
    _calibrationAnswer = answer;
}

// Puts the joints at rest in the given positions. Joints without an entry keep their state, and
// surplus entries are ignored.
void StandinBoard::setJointPositions(const std::vector<double> &q) {
    std::lock_guard<std::mutex> lock(_mutex);
    for (size_t i = 0; i < q.size() && i < _joints.size(); ++i) {
        _joints[i].q = q[i];
        _joints[i].dq = 0.0;
    }
}

// Takes the first q.size() joints out of the model: commands are still recorded for them, but
// their position and speed change just through calls like this one. A missing speed counts as 0,
// and an empty q guides no joint.
void StandinBoard::guideJoints(const std::vector<double> &q, const std::vector<double> &dq) {
    std::lock_guard<std::mutex> lock(_mutex);
    _guidedJoints = std::min(q.size(), _joints.size());
    for (size_t i = 0; i < _guidedJoints; ++i) {
        _joints[i].q = q[i];
        _joints[i].dq = i < dq.size() ? dq[i] : 0.0;
    }
}

// The joints go on from the position and speed of the last guideJoints() call, under the next
// command.
void StandinBoard::releaseJoints() {
    std::lock_guard<std::mutex> lock(_mutex);
    _guidedJoints = 0;
}

void StandinBoard::sendToController(const std::vector<uint8_t> &bytes) { _send(bytes, _fd); }

void StandinBoard::sendFromStranger(const std::vector<uint8_t> &bytes) {
    _send(bytes, _strangerFd);
}

// Returns a copy made under the lock, so the caller can go through it while the thread keeps
// logging.
std::vector<BoardDatagram> StandinBoard::log() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return std::vector<BoardDatagram>(_log.begin(), _log.end());
}

// Empties the log alone; the counters run on.
void StandinBoard::clearLog() {
    std::lock_guard<std::mutex> lock(_mutex);
    _log.clear();
}

size_t StandinBoard::statusRequests() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _statusRequests;
}

size_t StandinBoard::calibrationRequests() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _calibrationRequests;
}

size_t StandinBoard::calibrations() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _calibrations;
}

size_t StandinBoard::commands() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _commands;
}

size_t StandinBoard::malformed() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _malformed;
}

size_t StandinBoard::strangers() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _strangers;
}

size_t StandinBoard::lastCommandJoints() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _lastJoints;
}

// Has kMaxJoints entries. The first lastCommandJoints() of them come from the latest command; the
// rest are left from earlier, longer ones or were never set.
std::vector<JointCommand> StandinBoard::lastCommand() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _lastCommand;
}

std::vector<JointModelState> StandinBoard::joints() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _joints;
}

// count is a total since the board was created, not since this call: to wait for 10 more, pass
// commands() + 10. The wait releases _mutex, so the thread can go on counting. Returns false if
// the total is not reached in time.
bool StandinBoard::waitForCommands(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, timeout, [&] { return _commands >= count; });
}

// Works like waitForCommands(), and requests that the board leaves unanswered count here too.
bool StandinBoard::waitForStatusRequests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, timeout, [&] { return _statusRequests >= count; });
}

}  // namespace w6standin
