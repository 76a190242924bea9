#ifndef W6_IOUDP_H
#define W6_IOUDP_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "IOInterface.h"

class UDPPort;

// The link to the arm's own controller board: one-byte status and
// calibration requests, then one command datagram and one state datagram
// per control cycle. Takes datagrams from the board's address and port only.
class IOUDP : public IOInterface {
public:
    static constexpr const char* DEFAULT_BOARD_ADDRESS = "127.0.0.1";
    static constexpr unsigned int BOARD_PORT = 8880;
    static constexpr unsigned int OWN_PORT = 8881;

    // Binds the own port and repeats the status request until the board
    // answers; returns only then.
    explicit IOUDP(CmdPanel* cmdPanel, const std::string& boardAddress = DEFAULT_BOARD_ADDRESS);
    ~IOUDP() override;

    bool sendRecv(const LowlevelCmd* cmd, LowlevelState* state) override;  // always true
    bool calibration() override;  // true when the board reports the arm calibrated

    size_t motorNum() const { return _motorNum; }
    // 6 without gripper, 7 with; 0 when the board reported another count, so
    // that no joint is commanded on an arm the link does not know.
    size_t jointNum() const { return _jointNum; }

private:
    static constexpr size_t JOINT_CMD_BYTES = 20;
    static constexpr size_t JOINT_STATE_BYTES = 16;

    UDPPort* _udp = nullptr;        // owned
    uint8_t _sendBuf[140] = {};     // a request byte, or up to seven joint commands
    uint8_t _recvBuf[116] = {};     // replies, or up to seven joint states; never cleared
    size_t _motorNum = 0;
    size_t _jointNum = 0;
};

#endif  // W6_IOUDP_H
