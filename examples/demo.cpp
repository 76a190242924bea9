#include "demo.h"

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ArmDynKineModel.h"
#include "BrantelKeyboardUDPRecv.h"
#include "IOUDP.h"
#include "StandinBoard.h"
#include "StandinUserProgram.h"
#include "armLayout.h"
#include "hostBindings.h"
#include "hostController.h"
#include "hostSignals.h"
#include "mathTools.h"

namespace {

using std::chrono::milliseconds;
using w6standin::commandDatagram;
using w6standin::labelDatagram;

constexpr size_t kDemoCycles = 60 * 500;  // room for a minute of cycles
constexpr milliseconds kStateTimeout{15000};

// Joint vectors of the run (rad).
const std::vector<double> kStartQ = {0.0, 0.8, -0.9, 0.1, 0.0, 0.0};
const Vec6 kMoveJointQ = (Vec6() << 0.3, 1.0, -1.1, 0.1, 0.2, 0.0).finished();
// The taught motion: from where the arm is, by this much, in this time.
const Vec6 kTeachStroke = (Vec6() << 0.3, -0.2, 0.25, 0.0, 0.2, 0.0).finished();
constexpr double kTeachSeconds = 1.5;
constexpr double kTeachHoldSeconds = 0.4;  // the taught motion ends at rest

// Value numbers of the command protocol (the receiver's value keys).
enum Value { NONE = 0, J1_UP = 1, J1_DOWN = 2, J2_UP = 3, AXIS3_UP = 5 };

std::vector<double> postures(std::initializer_list<Vec6> list) {
    std::vector<double> v;
    for (const Vec6 &p : list) v.insert(v.end(), p.data(), p.data() + 6);
    return v;
}

class DemoScript {
public:
    DemoScript(w6standin::StandinUserProgram &user, w6standin::StandinBoard &board,
               RunRecorder &recorder)
        : _user(user),
          _board(board),
          _recorder(recorder),
          _model(Vec3(0.1, 0.0, 0.0), 0.2, Vec3::Zero(), Mat3::Zero()) {}

    bool run() {
        _user.stream(commandDatagram(0, NONE));
        pause(300);
        // Joint-space jog, with the start posture saved first for back-to-start.
        if (!request(commandDatagram(STATE_JOINT_SPACE, NONE), STATE_JOINT_SPACE)) return false;
        if (!passThrough(labelDatagram(STATE_SAVE, "startFlat"), STATE_SAVE)) return false;
        hold(J1_UP, 600);
        hold(J2_UP, 400);
        // Cartesian jog: along x, then z.
        if (!request(commandDatagram(STATE_CARTESIAN_SPACE, NONE), STATE_CARTESIAN_SPACE))
            return false;
        hold(J1_UP, 500);
        hold(AXIS3_UP, 400);
        // The three moves, each ending in joint-space control by itself.
        const Vec6 a = posture(kMoveJointQ);
        if (!passThrough(commandDatagram(STATE_MOVE_JOINT, 0, postures({a})), STATE_MOVE_JOINT))
            return false;
        Vec6 b = a;
        b.tail<3>() += Vec3(0.0, 0.05, -0.04);
        if (!passThrough(commandDatagram(STATE_MOVE_LINE, 0, postures({b})), STATE_MOVE_LINE))
            return false;
        Vec6 mid = b, end = b;
        mid.tail<3>() += Vec3(0.0, 0.04, 0.04);
        end.tail<3>() += Vec3(0.0, 0.08, 0.0);
        if (!passThrough(commandDatagram(STATE_MOVE_CIRCLE, 0, postures({mid, end})),
                         STATE_MOVE_CIRCLE))
            return false;
        // Save a posture, jog away, go back to it.
        if (!passThrough(labelDatagram(STATE_SAVE, "demoPose"), STATE_SAVE)) return false;
        hold(J1_DOWN, 500);
        if (!passThrough(labelDatagram(STATE_TO_SAVED, "demoPose"), STATE_TO_SAVED)) return false;
        // Teach by moving the stand-in arm, then replay.
        if (!teach("demoMotion")) return false;
        if (!passThrough(labelDatagram(STATE_TEACH_REPEAT, "demoMotion"), STATE_TEACH_REPEAT))
            return false;
        pause(1000);  // joint-space control holds the replay's end: the arm settles
        if (!passThrough(commandDatagram(STATE_BACK_TO_START, NONE), STATE_BACK_TO_START))
            return false;
        if (!request(commandDatagram(STATE_PASSIVE, NONE), STATE_PASSIVE)) return false;
        pause(300);
        return true;
    }

private:
    Vec6 posture(const Vec6 &q) {
        return homoToPosture(_model.forwardKinematics(q, static_cast<int>(ARM_JOINT_NUM)));
    }
    // The script keeps time in control cycles, not on the wall clock: a busy
    // machine stretches the cycles, and the script's pauses, holds and hand
    // motion stretch with them. Bounded by the state time-out.
    void pause(int ms) {
        const size_t until = _recorder.cycles() + cyclesOf(ms * 1e-3);
        const auto end = std::chrono::steady_clock::now() + kStateTimeout;
        while (_recorder.cycles() < until && !stopRequested() &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
    size_t cyclesOf(double seconds) const {
        return static_cast<size_t>(std::lround(seconds / _recorder.period()));
    }
    // Seconds of control since `cycle`.
    double since(size_t cycle) const {
        return static_cast<double>(_recorder.cycles() - cycle) * _recorder.period();
    }

    // A visit of `state` from visit number `since` on; false after the
    // time-out or once a stop signal has come.
    bool waitVisit(int state, size_t since) {
        const auto end = std::chrono::steady_clock::now() + kStateTimeout;
        while (!stopRequested() && std::chrono::steady_clock::now() < end) {
            if (_recorder.waitForVisit(state, since, milliseconds(50))) return true;
        }
        return false;
    }
    // One command datagram, then the state it asks for.
    bool request(const std::vector<uint8_t> &datagram, int state) {
        const size_t mark = _recorder.visitCount();
        _user.send(datagram);
        if (waitVisit(state, mark)) return true;
        if (!stopRequested()) std::printf("[ERROR] demo: state %d was not reached\n", state);
        return false;
    }
    // A state that hands back to joint-space control by itself.
    bool passThrough(const std::vector<uint8_t> &datagram, int state) {
        const size_t mark = _recorder.visitCount();
        if (!request(datagram, state)) return false;
        if (waitVisit(STATE_JOINT_SPACE, mark + 1)) return true;
        if (!stopRequested()) std::printf("[ERROR] demo: state %d did not end\n", state);
        return false;
    }
    // A value number held for a while, then released.
    void hold(int value, int ms) {
        _user.stream(commandDatagram(0, value));
        pause(ms);
        _user.stream(commandDatagram(0, NONE));
        pause(200);
    }

    bool teach(const std::string &name) {
        if (!request(labelDatagram(STATE_TEACH, name), STATE_TEACH)) return false;
        std::vector<double> start;
        for (const auto &joint : _board.joints()) start.push_back(joint.q);
        start.resize(ARM_JOINT_NUM);
        const size_t t0 = _recorder.cycles();
        auto giveUp = std::chrono::steady_clock::now() + kStateTimeout;
        bool leaveSent = false;
        size_t mark = 0;
        // The operator's hand: the arm goes where it is put, every control
        // cycle, until control is back in joint space.
        for (;;) {
            const double t = since(t0);
            const double s = std::min(t / kTeachSeconds, 1.0);
            const double blend = 0.5 * (1.0 - std::cos(M_PI * s));
            const double rate = s < 1.0 ? 0.5 * M_PI / kTeachSeconds * std::sin(M_PI * s) : 0.0;
            std::vector<double> q(start), dq(ARM_JOINT_NUM);
            for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
                const double stroke = kTeachStroke(static_cast<Eigen::Index>(i));
                q[i] += blend * stroke;
                dq[i] = rate * stroke;
            }
            _board.guideJoints(q, dq);
            if (!leaveSent && t > kTeachSeconds + kTeachHoldSeconds) {
                mark = _recorder.visitCount();
                _user.send(commandDatagram(STATE_JOINT_SPACE, NONE));
                leaveSent = true;
                giveUp = std::chrono::steady_clock::now() + kStateTimeout;
            }
            if (leaveSent && _recorder.waitForVisit(STATE_JOINT_SPACE, mark, milliseconds(0))) {
                _board.releaseJoints();
                return true;
            }
            if (std::chrono::steady_clock::now() > giveUp || stopRequested()) {
                _board.releaseJoints();
                if (!stopRequested()) std::printf("[ERROR] demo: teach was not left\n");
                return false;
            }
            pause(2);
        }
    }

    w6standin::StandinUserProgram &_user;
    w6standin::StandinBoard &_board;
    RunRecorder &_recorder;
    W6DynKineModel _model;  // the script's own: the controller's belongs to its thread
};

// The flange position of a visit's end.
Vec3 flangeAt(ArmDynKineModel &model, const Vec6 &q) {
    return model.forwardKinematics(q, static_cast<int>(ARM_JOINT_NUM)).block<3, 1>(0, 3);
}

// Where the replay ended against where the taught motion ended: the replay's
// last command, and the arm once it has settled in the joint-space control
// that follows.
void printTeachComparison(const RunRecorder &recorder, ArmDynKineModel &model) {
    const std::vector<RunRecorder::Visit> &visits = recorder.visits();
    const RunRecorder::Visit *taught = nullptr, *replayed = nullptr, *settled = nullptr;
    for (size_t i = 0; i < visits.size(); ++i) {
        if (visits[i].state == STATE_TEACH) taught = &visits[i];
        if (visits[i].state == STATE_TEACH_REPEAT) {
            replayed = &visits[i];
            settled = i + 1 < visits.size() ? &visits[i + 1] : nullptr;
        }
    }
    if (!taught || !replayed || !settled) return;
    const Vec3 end = flangeAt(model, taught->lastQ);
    std::printf(
        "teach repeat: last command %.4f m, arm settled %.4f m from the taught motion's end\n",
        (flangeAt(model, replayed->lastQCmd) - end).norm(),
        (flangeAt(model, settled->lastQ) - end).norm());
}

// A new folder in the temporary folder ($TMPDIR, else /tmp), or "" when none
// can be made.
std::string makeRunDir() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "w6_demo_XXXXXX").string();
    if (error) pattern = "/tmp/w6_demo_XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : "";
}

}  // namespace

int runDemo(const HostOptions &options) {
    const auto started = std::chrono::steady_clock::now();
    // Without --data-dir or --csv the run's files go to a folder of its own,
    // removed at the end: nothing of a run is left behind.
    const bool keep = options.dataDirGiven || !options.csvFile.empty();
    const std::string runDir = options.dataDirGiven ? "" : makeRunDir();
    const std::string dataDir = options.dataDirGiven ? options.dataDir
                                : runDir.empty()     ? "."
                                                     : runDir;
    const std::string csv = options.csvFile.empty() ? dataDir + "/demoJoints.csv" : options.csvFile;

    // The board and the user program take free ports; the host is told them.
    w6standin::BoardOptions boardOptions;
    boardOptions.boardPort = 0;
    boardOptions.controllerPort = 0;
    w6standin::StandinBoard board(boardOptions);
    if (!board.start()) return 1;
    board.setJointPositions(kStartQ);
    w6standin::StandinUserProgram user(0);
    if (!user.ok()) {
        std::printf("[ERROR] demo: the user program has no socket\n");
        return 1;
    }

    bool scriptOk = false;
    {
        HostBindings bindings(true);
        auto *panel = new BrantelKeyboardUDPRecv(bindings.events(), HostBindings::empty(), 1,
                                                 HOST_CONTROL_PERIOD, 0, user.ownPort());
        user.setReceiverPort(static_cast<uint16_t>(panel->ownPort()));
        IOUDP io(panel, IOUDP::DEFAULT_BOARD_ADDRESS, board.port(), board.controllerPort());
        HostController controller(&io, dataDir, true, kDemoCycles);
        controller.start();
        DemoScript script(user, board, *controller.recorder());
        scriptOk = script.run() || stopRequested();
        if (stopRequested()) std::printf("demo: stopped by a signal before its end\n");
        controller.stop();

        RunRecorder &recorder = *controller.recorder();
        std::printf("\n%s", recorder.table(controller.model()).c_str());
        printTeachComparison(recorder, controller.model());
        std::printf("cycles: %zu\n", recorder.rows());
        if (!keep) {
            std::printf("joint trajectories: not kept (--csv FILE keeps them)\n");
        } else if (recorder.writeCsv(csv)) {
            std::printf("joint trajectories (one row per cycle): %s\n", csv.c_str());
        } else {
            std::printf("[ERROR] demo: cannot write %s\n", csv.c_str());
            scriptOk = false;
        }
    }
    board.stop();
    if (!keep && !runDir.empty()) {
        std::error_code error;
        std::filesystem::remove_all(runDir, error);
    }
    std::printf("demo took %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return scriptOk ? 0 : 1;
}
