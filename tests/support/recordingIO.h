#ifndef W6_TESTS_RECORDING_IO_H
#define W6_TESTS_RECORDING_IO_H

// A stand-in link for tests of the arm states: it records every command that
// reaches it and answers with a scripted measured state, so a test can run the
// states (directly or through the state machine) and check what the arm got.
//
// The user values come from the command panel when one is given (as the real
// links copy them), otherwise from setUserValues().
//
// With holdExchanges(true) every exchange waits until the test grants it with
// release(): the state machine's thread then advances one exchange at a time.
// Each wait is bounded, so a test that forgets to release cannot hang.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "CmdPanel.h"
#include "IOInterface.h"
#include "LowlevelCmd.h"
#include "LowlevelState.h"

class RecordingIO : public IOInterface {
public:
    struct SentCommand {
        std::vector<double> q, dq, tau, kp, kd;
    };
    struct Measured {
        std::vector<double> q = std::vector<double>(7, 0.0);
        std::vector<double> dq = std::vector<double>(7, 0.0);
        std::vector<double> ddq = std::vector<double>(7, 0.0);
        std::vector<double> tau = std::vector<double>(7, 0.0);
    };
    // Called in every exchange after the command was recorded; may change the
    // measured state written back (exchange counts from 0).
    using Script = std::function<void(size_t exchange, const LowlevelCmd &cmd, Measured &measured)>;
    // Told "sendRecv" or "calibration" as each happens, for a test's own log.
    using EventHook = std::function<void(const std::string &event)>;

    explicit RecordingIO(CmdPanel *panel = nullptr) : IOInterface(panel) {}
    ~RecordingIO() override { holdExchanges(false); }

    bool sendRecv(const LowlevelCmd *cmd, LowlevelState *state) override {
        std::unique_lock<std::mutex> lock(_mutex);
        if (_hold) {
            _cv.wait_for(lock, _holdTimeout, [this] { return !_hold || _permits > 0; });
            if (_permits > 0) --_permits;
        }
        _sent.push_back({cmd->q, cmd->dq, cmd->tau, cmd->kp, cmd->kd});
        _events.push_back("sendRecv");
        if (_eventHook) _eventHook("sendRecv");
        if (_followCommand) {
            // An ideal arm: it is where it was told to be.
            _measured.q = cmd->q;
            _measured.dq = cmd->dq;
        }
        if (_script) _script(_sent.size() - 1, *cmd, _measured);
        state->q = _measured.q;
        state->dq = _measured.dq;
        state->ddq = _measured.ddq;
        state->tau = _measured.tau;
        state->qFiltered = _measured.q;
        state->dqFiltered = _measured.dq;
        state->tauFiltered = _measured.tau;
        std::vector<double> values = _userValues;
        lock.unlock();
        // Outside our lock: the panel takes its own.
        if (_cmdPanel != nullptr) values = _cmdPanel->getDValues();
        state->userValue.setData(values);
        lock.lock();
        ++_completed;
        _cv.notify_all();
        return true;
    }

    bool calibration() override {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_calibrations;
        _events.push_back("calibration");
        if (_eventHook) _eventHook("calibration");
        return true;
    }

    // --- scripting --------------------------------------------------------
    void setMeasured(const Measured &m) {
        std::lock_guard<std::mutex> lock(_mutex);
        _measured = m;
    }
    void setMeasuredQ(const std::vector<double> &q) {
        std::lock_guard<std::mutex> lock(_mutex);
        _measured.q = q;
    }
    void setFollowCommand(bool follow) {
        std::lock_guard<std::mutex> lock(_mutex);
        _followCommand = follow;
    }
    void setScript(Script script) {
        std::lock_guard<std::mutex> lock(_mutex);
        _script = std::move(script);
    }
    void setEventHook(EventHook hook) {
        std::lock_guard<std::mutex> lock(_mutex);
        _eventHook = std::move(hook);
    }
    void setUserValues(const std::vector<double> &values) {
        std::lock_guard<std::mutex> lock(_mutex);
        _userValues = values;
    }

    // --- what reached the arm --------------------------------------------
    std::vector<SentCommand> sent() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _sent;
    }
    SentCommand lastSent() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _sent.empty() ? SentCommand{} : _sent.back();
    }
    size_t exchanges() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _completed;
    }
    size_t calibrations() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _calibrations;
    }
    // "sendRecv" and "calibration" in the order they happened.
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _events;
    }
    void clearRecord() {
        std::lock_guard<std::mutex> lock(_mutex);
        _sent.clear();
        _events.clear();
    }

    // Waits until at least n exchanges have completed; false on time-out.
    bool waitForExchanges(size_t n,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        std::unique_lock<std::mutex> lock(_mutex);
        return _cv.wait_for(lock, timeout, [&] { return _completed >= n; });
    }

    // --- stepping the state machine's thread -----------------------------
    void holdExchanges(bool hold) {
        std::lock_guard<std::mutex> lock(_mutex);
        _hold = hold;
        _permits = 0;
        _cv.notify_all();
    }
    void release(size_t n = 1) {
        std::lock_guard<std::mutex> lock(_mutex);
        _permits += n;
        _cv.notify_all();
    }
    // Grants n exchanges and waits until they have completed.
    bool step(size_t n = 1, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const size_t target = exchanges() + n;
        release(n);
        return waitForExchanges(target, timeout);
    }

private:
    mutable std::mutex _mutex;
    mutable std::condition_variable _cv;
    Measured _measured;
    bool _followCommand = false;
    Script _script;
    EventHook _eventHook;
    std::vector<double> _userValues = std::vector<double>(7, 0.0);
    std::vector<SentCommand> _sent;
    std::vector<std::string> _events;
    size_t _completed = 0;
    size_t _calibrations = 0;
    bool _hold = false;
    size_t _permits = 0;
    std::chrono::milliseconds _holdTimeout{std::chrono::seconds(5)};
};

#endif  // W6_TESTS_RECORDING_IO_H
