#ifndef W6_IOSER_H
#define W6_IOSER_H

#include <string>

#include "IOInterface.h"

class IOPort;
class ArmReal;

// The serial link: the W6 arm's motors on one serial device, one bus
// exchange per control cycle. The constructor returns once every motor has
// answered and the power-on pose has been taken as the calibration pose.
class IOSER : public IOInterface {
public:
    static constexpr const char *DEFAULT_DEVICE = "/dev/ttyUSB0";

    // Set-up errors of the device raise IOException.
    explicit IOSER(CmdPanel *cmdPanel, const std::string &devicePath = DEFAULT_DEVICE);
    ~IOSER() override;

    // False when a motor did not answer (or its device failed): the state
    // record is then left as it was. Command vectors of another size than
    // seven end the process.
    bool sendRecv(const LowlevelCmd *cmd, LowlevelState *state) override;

    ArmReal *arm() const { return _arm; }

private:
    IOPort *_ioPort = nullptr;  // the SerialPort, owned
    ArmReal *_arm = nullptr;    // the w6Real, owned
};

#endif  // W6_IOSER_H
