#ifndef W6_STANDIN_MOTORS_H
#define W6_STANDIN_MOTORS_H

// A stand-in for a bus of motors behind a serial adapter: a pseudo-terminal
// whose master side answers as the motors with the given ids would. It reads
// 34-byte command frames, checks their CRC and answers each with a 78-byte
// reply frame. It knows the frames from their layout alone (its own CRC and
// packing), so that it checks the controller's codec instead of agreeing
// with it.
//
// Each motor is a simple rotor: the position follows the commanded position
// by the command's stiffness (kp counts / 2048, at most 1, of the error per
// exchange), its speed is the commanded speed, and its torque is the spring
// and damper torque of the command plus the feed-forward torque.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace w6standin {

enum class MotorFault {
    None,          // answers whole replies (also: a motor that comes back)
    Silent,        // reads the command and answers nothing
    BadCrc,        // answers a reply whose CRC is wrong
    SplitInTwo,    // answers in two writes, the second once the first was read
    SplitInThree,  // answers in three writes, each once the one before was read
    Short,         // answers only the first 60 bytes
    WrongHead,     // answers a whole reply with a matching CRC but a wrong head
};

// One command frame as the stand-in decoded it.
struct MotorCommand {
    uint8_t id = 0;
    uint8_t mode = 0;
    int16_t T = 0;    // 256 counts per N·m
    int16_t W = 0;    // 128 counts per rad/s
    int32_t Pos = 0;  // 16384 counts per turn
    int16_t K_P = 0;  // 2048 counts per unit
    int16_t K_W = 0;  // 1024 or 512 counts per unit
    uint32_t Res = 0;
    bool crcOk = false;
};

class StandinMotors {
public:
    // `linkPath`, when given, is a symbolic link to the device that follows
    // it across unplug() and plugBack(), as a fixed device name would.
    explicit StandinMotors(std::vector<int> ids, std::string linkPath = "");
    ~StandinMotors();
    StandinMotors(const StandinMotors &) = delete;
    StandinMotors &operator=(const StandinMotors &) = delete;

    bool start();  // opens the pty and starts answering
    void stop();

    // The path a serial port opens: the link if there is one, else the pty's slave.
    std::string devicePath() const;

    void setFault(int id, MotorFault fault);
    void setRotorPosition(int id, double rad);  // also its starting angle
    double rotorPosition(int id) const;

    // Raw bytes onto the line, as noise or a late reply would come.
    bool injectBytes(const std::vector<uint8_t> &bytes);

    // The adapter pulled out (the pty goes away with its device node) and put back.
    void unplug();
    bool plugBack();

    std::vector<MotorCommand> commands() const;  // every frame seen, in order
    size_t commandCount() const;
    size_t badCommandCount() const;  // frames whose CRC failed
    size_t replyCount() const;
    void clearLog();

    // The frame's CRC, written from the frame layout: CRC-32/MPEG-2 over the
    // frame's bytes taken in the order 3, 2, 1, 0 of every 4-byte group.
    static uint32_t frameCrc(const uint8_t *frame, size_t words);

private:
    struct Rotor {
        double pos = 0.0;
        MotorFault fault = MotorFault::None;
    };

    bool _openPty();
    void _closePty();
    void _serve();
    void _handle(const uint8_t *frame);
    // Writes a reply in pieces of these sizes, each after the reader took the one before.
    void _writePieces(const uint8_t *reply, std::initializer_list<size_t> pieces);

    std::string _linkPath;
    std::string _slaveName;
    int _master = -1;
    int _slave = -1;  // held open so the pty lives while no port has it open
    std::atomic<bool> _running{false};
    std::thread _thread;

    mutable std::mutex _mutex;  // guards everything below, and _master against unplug
    std::map<int, Rotor> _rotors;
    std::vector<MotorCommand> _log;
    size_t _badCommands = 0;
    size_t _replies = 0;
};

}  // namespace w6standin

#endif  // W6_STANDIN_MOTORS_H
