#ifndef W6_IOUDP_H
#define W6_IOUDP_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "IOInterface.h"
#include "UDPPort.h"
#include "armLayout.h"

// The link to the arm's own controller board: one-byte status and
// calibration requests, then one command datagram and one state datagram
// per control cycle. Takes datagrams from the board's address and port only.
class IOUDP : public IOInterface {
public:
    static constexpr const char *DEFAULT_BOARD_ADDRESS = "127.0.0.1";
    static constexpr unsigned int DEFAULT_BOARD_PORT = 8880;
    static constexpr unsigned int DEFAULT_OWN_PORT = 8881;

    // A state reply is believed only within these bounds (and finite in every
    // field); beyond them it is no measurement of this arm. The widest joint
    // range reaches pi rad (the gripper's lies within [-pi/3, 0]): 10 rad is
    // more than one turn past it. The joints' speed limit is pi rad/s; 1e4 N·m
    // is far past what the arm's motors can give through their gears.
    static constexpr double MAX_STATE_POSITION = 10.0;  // rad
    static constexpr double MAX_STATE_SPEED = 100.0;    // rad/s
    static constexpr double MAX_STATE_TORQUE = 1e4;     // N·m

    // Binds the own port and repeats the status request until the board
    // answers; returns only then.
    explicit IOUDP(CmdPanel *cmdPanel, const std::string &boardAddress = DEFAULT_BOARD_ADDRESS,
                   unsigned int boardPort = DEFAULT_BOARD_PORT,
                   unsigned int ownPort = DEFAULT_OWN_PORT);
    ~IOUDP() override;

    // Always true. Decodes the newest complete reply queued from the board;
    // a reply with a value out of the bounds above leaves the state as it was.
    bool sendRecv(const LowlevelCmd *cmd, LowlevelState *state) override;
    bool calibration() override;  // true when the board reports the arm calibrated

    size_t motorNum() const { return _motorNum; }
    // 6 without gripper, 7 with; 0 when the board reported another count, so
    // that no joint is commanded on an arm the link does not know.
    size_t jointNum() const { return _jointNum; }

private:
    static constexpr size_t JOINT_CMD_BYTES = 20;
    static constexpr size_t JOINT_STATE_BYTES = 16;
    // Replies to requests, or up to one joint state per record entry.
    static constexpr size_t RECV_BUF_BYTES = 116;
    static_assert(RECV_BUF_BYTES >= JOINT_STATE_BYTES * ARM_RECORD_NUM,
                  "room for every entry's state");

    // Writes the state decoded from _recvBuf, unless a value is out of
    // bounds; true when it was written.
    bool _takeState(LowlevelState *state);

    UDPPort *_udp = nullptr;  // owned
    // A request byte, or the joint commands.
    uint8_t _sendBuf[JOINT_CMD_BYTES * ARM_RECORD_NUM] = {};
    uint8_t _recvBuf[RECV_BUF_BYTES] = {};  // never cleared
    size_t _motorNum = 0;
    size_t _jointNum = 0;
    WarningLimiter _refusedWarning;
};

#endif  // W6_IOUDP_H
