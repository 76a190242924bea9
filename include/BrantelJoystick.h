#ifndef W6_BRANTEL_JOYSTICK_H
#define W6_BRANTEL_JOYSTICK_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CmdPanel.h"
#include "UDPPort.h"

// The wireless remote, through its relay on the robot's network: every
// reading sends a request, takes the reply and turns the remote's button
// mask into a key name ("left", "right", "up", "down", "select", "r1", "r2",
// "l2_x") that the host binds like a terminal key. Replies are taken only
// from the relay's address and port. A reading without a full reply (time-out,
// error, short datagram) is a release: a lost radio link stops the arm
// instead of repeating the last buttons.
class BrantelJoystick final : public CmdPanel {
public:
    static constexpr size_t REQUEST_LENGTH = 113;
    static constexpr size_t REPLY_LENGTH = 244;
    static constexpr size_t KEY_DATA_OFFSET = 196;  // reply bytes copied to _keyData
    static constexpr size_t KEY_DATA_LENGTH = 40;
    static constexpr size_t MASK_OFFSET = 2;  // in _keyData: little-endian uint16
    static constexpr unsigned int DEFAULT_RELAY_PORT = 8082;
    static constexpr unsigned int DEFAULT_OWN_PORT = 8081;
    static constexpr size_t TIMEOUT_US = 500000;

    BrantelJoystick(std::vector<KeyAction *> events, EmptyAction emptyAction, size_t channelNum,
                    double dt, const std::string &relayAddress,
                    unsigned int relayPort = DEFAULT_RELAY_PORT,
                    unsigned int ownPort = DEFAULT_OWN_PORT);
    ~BrantelJoystick() override;

    // The key name of a button mask by the remote's rule table; empty when
    // no rule holds.
    static std::string keyOfMask(uint16_t mask);

private:
    void _read() override;

    uint8_t _keyData[KEY_DATA_LENGTH] = {};
    std::unique_ptr<UDPPort> _udp;             // owned: the socket to the relay
    uint8_t _udpSendBuf[REQUEST_LENGTH] = {};  // all zero, never changed
    uint8_t _udpRecvBuf[REPLY_LENGTH] = {};
};

#endif  // W6_BRANTEL_JOYSTICK_H
