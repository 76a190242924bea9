#ifndef W6_HOST_CONTROLLER_H
#define W6_HOST_CONTROLLER_H

#include <memory>
#include <string>
#include <vector>

#include "ArmDynKineModel.h"
#include "BaseState.h"
#include "CSVTool.h"
#include "ControllerRecords.h"
#include "CtrlComponents.h"
#include "FiniteStateMachine.h"
#include "IOInterface.h"
#include "LowlevelCmd.h"
#include "LowlevelState.h"
#include "Trajectory.h"
#include "TrajectoryManager.h"
#include "runRecorder.h"

inline constexpr double HOST_CONTROL_PERIOD = 0.002;  // s

// Everything a host builds after its panel and its link, in the start-up
// order: the arm model, the low-level records with their filters, the
// saved-postures table, the control components, every state of the build,
// then the state machine, which enters passive and starts its thread.
class HostController {
public:
    // io is not owned and must outlive the controller. dataDir holds the
    // saved-postures table and the recordings. With a recorder every state is
    // seen through it (the demonstration's record of the run).
    HostController(IOInterface *io, const std::string &dataDir, bool withRecorder,
                   size_t recorderCycles = 0);
    ~HostController();
    HostController(const HostController &) = delete;
    HostController &operator=(const HostController &) = delete;

    // Builds the states and starts the state machine.
    void start();
    // The state machine ends in passive with one last exchange; the active
    // state's exit() writes what it writes (a recording being taught).
    void stop();

    RunRecorder *recorder() { return _recorder.get(); }
    ArmDynKineModel &model() { return _model; }
    LowlevelState &state() { return _state; }

private:
    void _buildStates();

    IOInterface *_io;  // not owned
    W6DynKineModel _model;
    ControllerRecords _records;
    LowlevelCmd &_cmd = _records.cmd;
    LowlevelState &_state = _records.state;
    CtrlComponents &_comp = _records.comp;
    std::unique_ptr<CSVTool> _savedPostures;
    bool _withRecorder;
    size_t _recorderCycles;
    std::unique_ptr<RunRecorder> _recorder;
    // The dance's trajectories stay the host's; its manager goes to the state.
    std::vector<std::unique_ptr<JointSpaceTraj>> _danceTrajs;
    std::vector<std::unique_ptr<BaseState>> _states;
    std::vector<std::unique_ptr<RecordedState>> _recorded;
    std::unique_ptr<FiniteStateMachine> _fsm;
};

#endif  // W6_HOST_CONTROLLER_H
