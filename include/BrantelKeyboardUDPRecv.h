#ifndef W6_BRANTEL_KEYBOARD_UDP_RECV_H
#define W6_BRANTEL_KEYBOARD_UDP_RECV_H

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CmdPanel.h"
#include "UDPCmdProtocol.h"
#include "diagnostics.h"

// The command source of a user program on the same machine: every reading
// sends the all-zero RecvState to the user program, waits up to 500 ms for
// one SendCmd, keeps the last valid one and reads its state or value number
// as the key a terminal key would have given, so that one set of key
// bindings serves both inputs.
//
// The socket is bound on the loopback address only, so no datagram from
// another machine can reach it; any sender on loopback is taken (a user
// program may send from any port). Replies go to the client port on loopback.
//
// A reading that waits the whole time-out for a datagram is a release: a
// sender that stopped sending stops the arm. A datagram of a move, save,
// to-saved, teach or teach-repeat state that differs from the kept one is a
// new request even with the same state number.
//
// getSendCmd() gives the datagram of the request that getState() popped
// last (so a state's entry reads the datagram that made its request, not a
// later one). Asked again before the next getState() (a state that waits in
// its entry for a better command), it gives the datagram kept last when
// that one has the same state number, else the popped one again.
class BrantelKeyboardUDPRecv final : public CmdPanel {
public:
    static constexpr const char *LOOPBACK_ADDRESS = "127.0.0.1";
    static constexpr long RECV_TIMEOUT_US = 500000;

    // ownPort 0 binds a free port (see ownPort()). A socket that cannot be
    // created or bound ends the process.
    BrantelKeyboardUDPRecv(std::vector<KeyAction *> events, EmptyAction emptyAction,
                           size_t channelNum = 1, double dt = 0.002,
                           unsigned int ownPort = UDP_CMD_CONTROLLER_PORT,
                           unsigned int clientPort = UDP_CMD_CLIENT_PORT);
    // Stops the panel's threads, then closes the socket.
    ~BrantelKeyboardUDPRecv() override;

    SendCmd getSendCmd() override;
    RecvState getRecvState() override;
    // The last valid datagram received (all zero before the first).
    SendCmd keptCmd();

    // The port the socket is bound to, and its address (always loopback).
    unsigned int ownPort() const;
    std::string ownAddress() const;

    // The key name of a command: its state number first, else its value
    // number; empty for a reading without a key.
    static std::string keyOf(int32_t state, int32_t value);

private:
    void _read() override;
    // The key of the kept command.
    std::string _extractCmd() const;
    // Takes a received datagram of the full length into the kept command;
    // true when it is a new request of a state that reads the payload.
    bool _keep(const SendCmd &received);

    int _sockfd = -1;  // owned
    sockaddr_in _ownAddr{};
    sockaddr_in _clientAddr{};
    SendCmd _sendCmd;        // written by the reader under _panelMutex
    RecvState _stateRecord;  // all zero, never written after construction
    // A sender can repeat a fault in every reading: each kind is reported
    // once, then counted (reader thread only).
    WarningLimiter _timeoutWarning;
    WarningLimiter _datagramWarning;  // send and receive errors, short datagrams, strangers
    WarningLimiter _headWarning;
};

#endif  // W6_BRANTEL_KEYBOARD_UDP_RECV_H
