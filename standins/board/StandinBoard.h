#ifndef W6_STANDIN_BOARD_H
#define W6_STANDIN_BOARD_H

// A stand-in for the arm's controller board: a UDP peer on loopback that
// speaks the board's wire format (one-byte status and calibration requests,
// 20-byte joint commands, 16-byte joint states), drives a simple joint model
// from the commands (each joint alone, under the arm's gravity), logs every datagram and injects
// faults on request. Uses plain sockets only, so that tests and example hosts can link it beside
// any build of the controller.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace w6standin {

constexpr uint16_t kBoardPort = 8880;       // the board listens here
constexpr uint16_t kControllerPort = 8881;  // and answers the controller here
constexpr int kMaxJoints = 7;
constexpr int kMaxMotors = 255;  // the status reply's count is one byte
constexpr size_t kJointCmdBytes = 20;
constexpr size_t kJointStateBytes = 16;
constexpr uint8_t kStatusRequest = 0x02;
constexpr uint8_t kCalibrationRequest = 0x01;
constexpr uint8_t kStatusAck = 0x20;
constexpr uint8_t kCalibrated = 0x10;
constexpr uint8_t kCalibrationFailed = 0xEE;

struct BoardDatagram {
    bool fromController;  // true: received, false: sent by the board
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point when;
};

struct JointCommand {
    float tau = 0, dq = 0, q = 0, kp = 0, kd = 0;
};

struct JointModelState {
    double q = 0, dq = 0, ddq = 0, tau = 0;
};

// How the board answers a calibration request.
enum class CalibrationAnswer { Calibrated, ArmError, Silent };

struct BoardOptions {
    int motorCount = 8;                 // 8: six joints and the gripper; 7: no gripper; 0 to 255
    std::string address = "127.0.0.1";  // where the board binds
    std::string controllerAddress = "127.0.0.1";  // the only sender it takes commands from
    uint16_t boardPort = kBoardPort;              // 0: any free port, see port()
    uint16_t controllerPort = kControllerPort;    // 0: a port free at start(), see controllerPort()
    double modelStep = 0.002;                     // s of joint model per command datagram
    bool gravity = true;                          // joints 1 to 6 carry the arm's weight
    double loadMass = 0.2;  // kg at the flange: the load the example hosts' model carries
    bool echo = false;      // print one line per datagram
};

// The board on a free port of its own, answering the controller's port.
inline BoardOptions boardOnFreePort(uint16_t controllerPort) {
    BoardOptions options;
    options.boardPort = 0;
    options.controllerPort = controllerPort;
    return options;
}

class StandinBoard {
public:
    explicit StandinBoard(const BoardOptions &options = BoardOptions());
    explicit StandinBoard(int motorCount);
    ~StandinBoard();
    StandinBoard(const StandinBoard &) = delete;
    StandinBoard &operator=(const StandinBoard &) = delete;

    // Binds the board's port and starts answering; false (with a message on
    // standard output) when the port cannot be bound or the motor count
    // cannot be represented.
    bool start();
    void stop();
    bool running() const { return _running.load(); }
    uint16_t port() const { return _port; }  // the board's port, once started
    uint16_t controllerPort() const { return _options.controllerPort; }  // where it answers

    // --- faults, settable at any time from the test ---
    bool setMotorCount(int count);  // byte 1 of the status reply; false outside 0 to 255
    void setMotorCommunicates(int motor, bool ok);   // status byte of one motor
    void ignoreStatusRequests(int count);            // silence at start-up
    void setSilent(bool silent);                     // answer nothing at all
    void dropStateReplies(int count);                // the next count commands get no reply
    void setStateReplyLength(int length);            // <0: natural; else short or long replies
    void setReplyDelayUs(int delayUs);               // every reply sent this late
    void pauseFor(std::chrono::milliseconds pause);  // read nothing for so long, then catch up
    void setDuplicateReplies(bool duplicate);        // every state reply sent twice
    // The next `count` state replies carry `value` in the float at byte `offset`.
    void corruptStateReplies(size_t offset, float value, int count);
    void setCalibrationAnswer(CalibrationAnswer answer);
    void setJointPositions(const std::vector<double> &q);
    // A hand on the arm: the first q.size() joints are where q says, moving
    // at dq, whatever the commands say, until releaseJoints().
    void guideJoints(const std::vector<double> &q, const std::vector<double> &dq);
    void releaseJoints();

    // Datagrams the board sends on its own, from its port or from another one.
    void sendToController(const std::vector<uint8_t> &bytes);
    void sendFromStranger(const std::vector<uint8_t> &bytes);

    // --- observations ---
    std::vector<BoardDatagram> log() const;  // the last datagrams, oldest first
    void clearLog();
    size_t statusRequests() const;
    size_t calibrationRequests() const;
    size_t calibrations() const;       // requests answered "calibrated"
    size_t commands() const;           // command datagrams received
    size_t malformed() const;          // datagrams of no known length
    size_t strangers() const;          // datagrams not from the controller, ignored
    size_t lastCommandJoints() const;  // joints in the last command
    std::vector<JointCommand> lastCommand() const;
    std::vector<JointModelState> joints() const;
    // Waits until commands() reaches `count`; false after the time-out.
    bool waitForCommands(size_t count, std::chrono::milliseconds timeout) const;
    bool waitForStatusRequests(size_t count, std::chrono::milliseconds timeout) const;

private:
    void _run();
    void _handle(const uint8_t *data, size_t length);
    void _answerStatus();
    void _answerCalibration();
    void _answerCommand(const uint8_t *data, size_t joints);
    void _send(const std::vector<uint8_t> &bytes, int fd);
    void _record(bool fromController, const uint8_t *data, size_t length);

    BoardOptions _options;
    int _fd = -1;
    int _strangerFd = -1;
    uint16_t _port = 0;
    std::atomic<bool> _running{false};
    std::thread _thread;
    std::vector<uint8_t> _rxBuffer;  // a member, so that a forked death test finds no leak

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    // faults
    int _motorCount;
    std::vector<uint8_t> _motorOk;
    int _ignoreStatus = 0;
    bool _silent = false;
    int _dropStates = 0;
    int _stateLength = -1;
    int _delayUs = 0;
    std::chrono::steady_clock::time_point _pauseUntil{};
    bool _duplicate = false;
    size_t _corruptOffset = 0;
    float _corruptValue = 0;
    int _corruptCount = 0;
    CalibrationAnswer _calibrationAnswer = CalibrationAnswer::Calibrated;
    // protocol and model
    bool _ackSent = false;  // the next status request gets the motor list
    std::vector<JointModelState> _joints;
    size_t _guidedJoints = 0;  // the first joints held by guideJoints()
    std::vector<JointCommand> _lastCommand;
    size_t _lastJoints = 0;
    size_t _statusRequests = 0, _calibrationRequests = 0, _calibrations = 0;
    size_t _commands = 0, _malformed = 0, _strangers = 0;
    std::deque<BoardDatagram> _log;
};

}  // namespace w6standin

#endif  // W6_STANDIN_BOARD_H
