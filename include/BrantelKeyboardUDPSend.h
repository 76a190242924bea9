#ifndef W6_BRANTEL_KEYBOARD_UDP_SEND_H
#define W6_BRANTEL_KEYBOARD_UDP_SEND_H

#include <memory>
#include <string>
#include <vector>

#include "Keyboard.h"
#include "UDPCmdProtocol.h"
#include "UDPPort.h"

// The terminal client of the command protocol, run beside the controller:
// it reads keys as the keyboard does, and every reading becomes one SendCmd
// datagram for the controller's receiver. Keys bound to a state pass its
// number on; the value keys (q a w s e d r f t g y h, down, up) pass value
// numbers 1 to 14. For the move, save, to-saved, teach and teach-repeat
// states it asks on the terminal for the posture or the label first; a
// posture row without six finite numbers, a missing second row of a circle,
// or a label of 10 characters or more is refused and asked for again.
// After each send it waits up to 500 ms for the receiver's answer.
// The socket is bound on the loopback address only.
class BrantelKeyboardUDPSend final : public Keyboard {
public:
    static constexpr long READ_TIMEOUT_US = 40000;
    static constexpr size_t RECV_TIMEOUT_US = 500000;
    static constexpr size_t LABEL_MAX_CHARACTERS = SEND_CMD_LABEL_FIELD - 1;

    BrantelKeyboardUDPSend(std::vector<KeyAction *> events, EmptyAction emptyAction,
                           size_t channelNum = 1, double dt = 0.002,
                           const std::string &receiverAddress = "127.0.0.1",
                           unsigned int receiverPort = UDP_CMD_CONTROLLER_PORT,
                           unsigned int ownPort = UDP_CMD_CLIENT_PORT);
    // Stops the panel's threads, then closes the socket and restores the terminal.
    ~BrantelKeyboardUDPSend() override;

    // The value number of a key name (exact comparison), 0 for none.
    static int valueOfKey(const std::string &key);
    // Whether a state number is passed on to the controller.
    static bool isPassedOn(int state);

private:
    void _read() override;
    void _extractCmdKeyboard(const std::string &key);
    // Asks for what the state needs and fills the payload; false when the
    // input ended before a valid answer (nothing is sent then).
    bool _fillPayload();
    bool _askPosture(const char *title, const char *rowsPrompt, size_t rows);
    bool _askLabel(const char *prompt);
    void _communicationUDP(const std::string &key);

    std::unique_ptr<UDPPort> _udp;  // owned: the socket to the receiver
    SendCmd _sendCmd{};
    RecvState _stateRecord{};
    std::vector<std::vector<double>> _posture;
    std::string _label;
};

#endif  // W6_BRANTEL_KEYBOARD_UDP_SEND_H
