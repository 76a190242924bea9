#ifndef W6_IO_INTERFACE_H
#define W6_IO_INTERFACE_H

#include <atomic>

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

    // Seconds (monotonic) since the arm last answered; 0 for a link that
    // does not keep count. The UDP and ROS links fill the state record from
    // an old reply when none came, so only this tells a lost link.
    double replyAge() const;

protected:
    // The closing steps of an exchange, shared by the implementations.
    // qFiltered, dqFiltered and tauFiltered := q, dq and tau, each through
    // its filter of the record (a missing filter leaves the plain copy).
    static void _refreshFiltered(LowlevelState *state);
    // The panel's seven current rates into the state's user values.
    void _copyUserValues(LowlevelState *state) const;
    // A fresh reply from the arm has been taken into the state record.
    void _replyArrived();

    CmdPanel *_cmdPanel;  // owned

private:
    std::atomic<double> _lastReply{-1.0};  // monotonic s; negative: not counted
};

#endif  // W6_IO_INTERFACE_H
