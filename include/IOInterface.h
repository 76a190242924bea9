#ifndef W6_IO_INTERFACE_H
#define W6_IO_INTERFACE_H

#include "LowlevelCmd.h"
#include "LowlevelState.h"

class CmdPanel;

// The link between the state machine and one arm. It owns the command panel
// from construction on and deletes it once, here; implementations release
// only their own members.
class IOInterface {
public:
    explicit IOInterface(CmdPanel *cmdPanel);
    virtual ~IOInterface();

    IOInterface(const IOInterface &) = delete;
    IOInterface &operator=(const IOInterface &) = delete;

    // Once per control cycle: send the command, fill the state record, then
    // copy the panel's seven current rates into the state's user values.
    virtual bool sendRecv(const LowlevelCmd *cmd, LowlevelState *state) = 0;

    // Ask the arm to calibrate its motors' zero positions. The base link has
    // nothing to calibrate and answers false; no caller reads the result.
    virtual bool calibration();

    // The panel the link owns, for the states that read its last command.
    CmdPanel *cmdPanel() const { return _cmdPanel; }

protected:
    // The closing steps of an exchange, shared by the implementations.
    // qFiltered, dqFiltered and tauFiltered := q, dq and tau, each through
    // its filter of the record (a missing filter leaves the plain copy).
    static void _refreshFiltered(LowlevelState *state);
    // The panel's seven current rates into the state's user values.
    void _copyUserValues(LowlevelState *state) const;

    CmdPanel *_cmdPanel;  // owned
};

#endif  // W6_IO_INTERFACE_H
