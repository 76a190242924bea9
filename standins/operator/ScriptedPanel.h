#ifndef W6_STANDIN_SCRIPTED_PANEL_H
#define W6_STANDIN_SCRIPTED_PANEL_H

// A stand-in for an operator at the keyboard: each reading takes the next key of
// its script (an empty key is a release), then waits one reading period, as
// a terminal's input time-out paces a keyboard. With start = false no thread
// runs and the caller calls press(), release() and integrate() itself.

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CmdPanel.h"

class ScriptedPanel : public CmdPanel {
public:
    ScriptedPanel(std::vector<KeyAction*> events, EmptyAction empty, double dt, bool start,
                  std::chrono::microseconds readingPeriod = std::chrono::microseconds(2000))
        : CmdPanel(std::move(events), std::move(empty), 1, dt), _period(readingPeriod) {
        if (start) {
            _start();
        }
    }
    ~ScriptedPanel() override { _stop(); }

    // Queues a key for `readings` readings in a row (held: repeats).
    void hold(const std::string& key, size_t readings) {
        std::lock_guard<std::mutex> lock(_scriptMutex);
        for (size_t i = 0; i < readings; ++i) {
            _script.push_back(key);
        }
    }
    size_t pending() {
        std::lock_guard<std::mutex> lock(_scriptMutex);
        return _script.size();
    }
    bool waitDone(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (pending() > 0) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Without threads: one reading and one integration step on the caller's thread.
    void press(const std::string& key) {
        _keyCmd.key = key;
        _pressKeyboard();
        _updateState();
    }
    void release() {
        _releaseKeyboard();
        _updateState();
    }
    void integrate() { _run(); }

protected:
    void _read() override {
        std::string key;
        {
            std::lock_guard<std::mutex> lock(_scriptMutex);
            if (!_script.empty()) {
                key = _script.front();
                _script.pop_front();
            }
        }
        if (key.empty()) {
            release();
        } else {
            press(key);
        }
        std::this_thread::sleep_for(_period);
    }

private:
    std::chrono::microseconds _period;
    std::mutex _scriptMutex;
    std::deque<std::string> _script;
};

#endif  // W6_STANDIN_SCRIPTED_PANEL_H
