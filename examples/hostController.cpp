/*
 * Assembles the arm's control stack in two phases and takes it down again. The constructor opens
 * the posture table and points the shared control components at it; start() then builds the
 * states, wraps them for recording if asked, and hands raw pointers to the state machine. The
 * states all work on the same components object, so it has to be filled in before any of them is
 * built. Everything lent out stays owned by the controller's members.
 */
#include "hostController.h"

#include <sys/stat.h>

#include "State_BackToStart.h"
#include "State_Calibration.h"
#include "State_Cartesian.h"
#include "State_Dance.h"
#include "State_JointSpace.h"
#include "State_MoveC.h"
#include "State_MoveJ.h"
#include "State_MoveL.h"
#include "State_Passive.h"
#include "State_SaveState.h"
#include "State_Teach.h"
#include "State_TeachRepeat.h"
#include "State_ToState.h"
#include "State_Trajectory.h"
#include "diagnostics.h"

namespace {

// A 0.2 kg load at the flange; the Jacobian point is the flange.
constexpr double kLoadMass = 0.2;  // kg

// The dance swings the arm between two postures, looped.
const Vec6 kDanceA = (Vec6() << -0.4, 0.8, -0.9, 0.0, 0.3, 0.0).finished();
const Vec6 kDanceB = (Vec6() << 0.4, 0.5, -0.6, 0.0, -0.3, 0.0).finished();
constexpr double kDanceSpeed = 0.5;

// Any failure of stat() counts as absent, which makes the constructor create the table instead of
// reading it.
bool fileExists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

HostController::HostController(IOInterface *io, const std::string &dataDir, bool withRecorder,
                               size_t recorderCycles)
    : _io(io),
      _model(Vec3(0.1, 0.0, 0.0), kLoadMass, Vec3::Zero(), Mat3::Zero()),
      _records(io, &_model, HOST_CONTROL_PERIOD),
      _withRecorder(withRecorder),
      _recorderCycles(recorderCycles) {
    // Without this an empty dataDir would put the table in the file system's root, as
    // "/savedPostures.csv".
    const std::string dir = dataDir.empty() ? std::string(".") : dataDir;
    const std::string table = dir + "/savedPostures.csv";
    // A table of an earlier run is read; a first run starts an empty one.
    _savedPostures = std::make_unique<CSVTool>(table, fileExists(table) ? READ_WRITE : CREATE);
    _comp.recordDirectory = dir + "/";
    _comp.savedPostures = _savedPostures.get();
    if (_withRecorder) {
        _recorder =
            std::make_unique<RunRecorder>(&_cmd, &_state, HOST_CONTROL_PERIOD, _recorderCycles);
    }
}

// Stopping comes before any member is destroyed. The members then go in reverse order of
// declaration: state machine, recording wrappers, states, dance trajectories, so nothing is freed
// ahead of its user.
HostController::~HostController() { stop(); }

void HostController::_buildStates() {
    // Passive first: the machine starts in it and ends in it.
    _states.push_back(std::make_unique<State_Passive>(&_comp));
    _states.push_back(std::make_unique<State_JointSpace>(&_comp));
    _states.push_back(std::make_unique<State_Cartesian>(&_comp));
    _states.push_back(std::make_unique<State_MoveJ>(&_comp));
    _states.push_back(std::make_unique<State_MoveL>(&_comp));
    _states.push_back(std::make_unique<State_MoveC>(&_comp));
    _states.push_back(std::make_unique<State_ToState>(&_comp));
    _states.push_back(std::make_unique<State_SaveState>(&_comp));
    _states.push_back(std::make_unique<State_Teach>(&_comp));
    _states.push_back(std::make_unique<State_TeachRepeat>(&_comp));
    _states.push_back(std::make_unique<State_Calibration>(&_comp));
    _states.push_back(std::make_unique<State_BackToStart>(&_comp));
    _states.push_back(std::make_unique<State_Trajectory>(&_comp, STATE_TRAJECTORY, "trajectory"));

    auto *manager = new TrajectoryManager(&_comp);  // the dance state's
    // Two legs, there and back: joint 1 goes from -0.4 to 0.4 rad, then from 0.4 to -0.4. The
    // second ends where the first began, which lets the loop close.
    for (const auto &[from, to] :
         {std::make_pair(kDanceA, kDanceB), std::make_pair(kDanceB, kDanceA)}) {
        _danceTrajs.push_back(std::make_unique<JointSpaceTraj>(&_comp));
        _danceTrajs.back()->setJointTraj(from, to, kDanceSpeed);
        // The manager gets a plain pointer. Each trajectory has its own heap object, so growth of
        // the vector does not move it.
        if (!manager->addTrajectory(_danceTrajs.back().get())) {
            exitWithError("[ERROR] arm_host: the dance's trajectories do not join");
        }
    }
    if (!manager->setLoop(kDanceSpeed)) {
        exitWithError("[ERROR] arm_host: the dance cannot loop");
    }
    _states.push_back(
        std::make_unique<State_Dance>(&_comp, manager, STATE_HOST_7, STATE_TRAJECTORY, "dance"));
}

void HostController::start() {
    // A second call does nothing, also after stop(), since _fsm stays set; a controller runs once.
    if (_fsm) return;
    _buildStates();
    std::vector<BaseState *> list;
    for (auto &s : _states) {
        if (_recorder) {
            // The machine sees the wrapper in place of the state, in the same position of the
            // list, so passive stays first.
            _recorded.push_back(std::make_unique<RecordedState>(s.get(), _recorder.get()));
            list.push_back(_recorded.back().get());
        } else {
            list.push_back(s.get());
        }
    }
    // Comes last because the machine's thread starts here and may use any state at once.
    _fsm = std::make_unique<FiniteStateMachine>(list, _io->cmdPanel(), 0, HOST_CONTROL_PERIOD);
}

void HostController::stop() {
    // Does nothing before start(). An explicit stop is followed by another from the destructor, so
    // the machine's stop() has to bear repeated calls.
    if (_fsm) _fsm->stop();
}
