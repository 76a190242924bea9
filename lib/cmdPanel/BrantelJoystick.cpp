#include "BrantelJoystick.h"

#include <cstring>
#include <utility>

namespace {

struct MaskRule {
    uint16_t bits;    // the bits the rule looks at
    uint16_t equals;  // what they must be
    const char *key;
};

// Tried in order; the first that holds gives the key.
constexpr MaskRule kRules[] = {
    {0x8033, 0x8000, "left"}, {0x2033, 0x2000, "right"},  {0x1033, 0x1000, "up"},
    {0x4033, 0x4000, "down"}, {0x003B, 0x0008, "select"}, {0x0033, 0x0001, "r1"},
    {0x0033, 0x0010, "r2"},   {0x0433, 0x0420, "l2_x"},
};

}  // namespace

BrantelJoystick::BrantelJoystick(std::vector<KeyAction *> events, EmptyAction emptyAction,
                                 size_t channelNum, double dt, const std::string &relayAddress,
                                 unsigned int relayPort, unsigned int ownPort)
    : CmdPanel(std::move(events), std::move(emptyAction), channelNum, dt),
      _udp(std::make_unique<UDPPort>(relayAddress, relayPort, ownPort, REPLY_LENGTH, NO,
                                     TIMEOUT_US)) {
    _start();
}

BrantelJoystick::~BrantelJoystick() {
    // Threads first: no reading may use the socket once it is closed.
    _stop();
}

std::string BrantelJoystick::keyOfMask(uint16_t mask) {
    for (const MaskRule &rule : kRules) {
        if ((mask & rule.bits) == rule.equals) return rule.key;
    }
    return "";
}

void BrantelJoystick::_read() {
    _udp->send(_udpSendBuf, REQUEST_LENGTH);
    if (_udp->recv(_udpRecvBuf) != REPLY_LENGTH) {
        // No full reply: the remote's state is unknown, so nothing is held.
        _takeReading("");
        return;
    }
    std::memcpy(_keyData, _udpRecvBuf + KEY_DATA_OFFSET, KEY_DATA_LENGTH);
    const uint16_t mask =
        static_cast<uint16_t>(_keyData[MASK_OFFSET] | (_keyData[MASK_OFFSET + 1] << 8));
    _takeReading(keyOfMask(mask));
}
