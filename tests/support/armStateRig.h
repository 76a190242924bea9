#ifndef W6_TEST_ARM_STATE_RIG_H
#define W6_TEST_ARM_STATE_RIG_H

// What a host builds for the arm states, with the recording link in place of
// a real one, a panel whose last command datagram the test sets, and a
// trajectory clock that advances one control period per exchange.

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ArmDynKineModel.h"
#include "CmdPanel.h"
#include "ControllerRecords.h"
#include "armLayout.h"
#include "recordingIO.h"
#include "stateRig.h"
#include "wallClock.h"

// A command source whose last datagram, or whose typed rows, the test sets,
// and whose requests the test makes (key "k<n>" requests state n); no threads.
class KeptCommandPanel : public CmdPanel {
public:
    // One request of `state`, then a reading without a key.
    void request(int state) {
        _takeReading("k" + std::to_string(state));
        _takeReading("");
    }
    KeptCommandPanel() : CmdPanel(valueBindings(), EmptyAction(0), 1, 0.002) {
        std::memset(&_cmd, 0, sizeof _cmd);
    }
    void setPostures(int32_t state, const std::vector<double> &postures) {
        std::lock_guard<std::mutex> lock(_panelMutex);
        std::memset(&_cmd, 0, sizeof _cmd);
        _cmd.head[0] = SEND_CMD_HEAD_0;
        _cmd.head[1] = SEND_CMD_HEAD_1;
        _cmd.state = state;
        for (size_t i = 0; i < postures.size(); ++i) setSendCmdPosture(_cmd, i, postures[i]);
    }
    SendCmd getSendCmd() override {
        std::lock_guard<std::mutex> lock(_panelMutex);
        return _cmd;
    }
    // The rows typed at the next prompts, one list per prompt.
    void type(std::vector<std::vector<double>> rows) { _typed.push_back(std::move(rows)); }
    std::vector<std::vector<double>> stringToMatrix(std::string slogan) override {
        _hints.push_back(slogan);
        // A test that typed too little would otherwise be asked forever.
        if (_typed.empty()) throw std::runtime_error("asked for rows that the test did not type");
        std::vector<std::vector<double>> rows = std::move(_typed.front());
        _typed.pop_front();
        return rows;
    }
    const std::vector<std::string> &hints() const { return _hints; }

private:
    // Seven values at rest, so that the link copies seven user values, and
    // a request key for every state number. The panel copies the bindings.
    static std::vector<KeyAction *> valueBindings() {
        static std::vector<ValueAction> values = [] {
            std::vector<ValueAction> v;
            for (size_t i = 0; i < ARM_RECORD_NUM; ++i) {
                v.emplace_back("u" + std::to_string(i), "d" + std::to_string(i), 1.0, 0.0);
            }
            return v;
        }();
        static std::vector<StateAction> requests = [] {
            std::vector<StateAction> r;
            for (int n = 1; n <= REQUEST_NEXT; ++n)
                r.emplace_back("k" + std::to_string(n), n, KeyPress::KEY_PRESS);
            return r;
        }();
        std::vector<KeyAction *> list;
        for (ValueAction &v : values) list.push_back(&v);
        for (StateAction &r : requests) list.push_back(&r);
        return list;
    }
    void _read() override {}

    SendCmd _cmd;
    std::deque<std::vector<std::vector<double>>> _typed;
    std::vector<std::string> _hints;
};

inline double &rigNow() {
    static double now = 100.0;
    return now;
}
inline double rigClock() { return rigNow(); }

struct ArmStateRig : ControllerRecords {
    explicit ArmStateRig(bool withPanel = true, double period = 0.002)
        : ControllerRecords(&io, &model, period),
          model(Vec3(0.1, 0, 0), 0.0, Vec3::Zero(), Mat3::Zero()),
          panel(withPanel ? new KeptCommandPanel : nullptr),
          io(panel) {
        io.setFollowCommand(true);
        savedClock = trajectoryClock;
        trajectoryClock = rigClock;
        io.setScript(
            [period](size_t, const LowlevelCmd &, RecordingIO::Measured &) { rigNow() += period; });
    }
    ~ArmStateRig() { trajectoryClock = savedClock; }

    // The arm at q, commanded and measured.
    void placeArm(const Vec6 &q) {
        for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
            cmd.q[i] = q[static_cast<Eigen::Index>(i)];
            state.q[i] = cmd.q[i];
        }
        std::vector<double> measured(state.q);
        io.setMeasuredQ(measured);
    }
    Vec6 postureOf(const Vec6 &q) { return homoToPosture(model.forwardKinematics(q, 6)); }

    W6DynKineModel model;
    KeptCommandPanel *panel;  // owned by io
    RecordingIO io;
    ClockFunction savedClock;
};

inline std::vector<double> toRow(const Vec6 &v) {
    return std::vector<double>(v.data(), v.data() + 6);
}

// Joint vectors inside the limits: the wrist away from the base axis, and
// near it (joint 5's origin within 0.1 m of the axis).
inline Vec6 awayPose() { return vec6(0.1, 1.2, -1.0, 0.2, 0.3, 0.4); }
inline Vec6 nearAxisPose() { return vec6(0.1, 0.4, -0.5, 0.2, 0.15, 0.1); }

#endif  // W6_TEST_ARM_STATE_RIG_H
