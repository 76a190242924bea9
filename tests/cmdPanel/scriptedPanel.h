#ifndef W6_TESTS_SCRIPTED_PANEL_H
#define W6_TESTS_SCRIPTED_PANEL_H

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CmdPanel.h"

// A command source without input: the test plays the reader and applies one
// reading per feed() on its own thread. No panel thread is started.
class ScriptedPanel : public CmdPanel {
public:
    ScriptedPanel(std::vector<KeyAction *> events, EmptyAction emptyAction,
                  size_t channelNum = 1, double dt = 0.01)
        : CmdPanel(std::move(events), std::move(emptyAction), channelNum, dt) {}

    // One reading: a key name, or the empty string for a reading without a key.
    void feed(const std::string &key) {
        if (key.empty()) {
            _releaseKeyboard();
        } else {
            _keyCmd.key = key;
            _pressKeyboard();
        }
        _updateState();
    }
    void feedAll(const std::vector<std::string> &keys) {
        for (const std::string &k : keys) {
            feed(k);
        }
    }
    KeyPress lastPress() const { return _keyCmd.press; }
    // One integration step, as "CmdPanelRun" performs it.
    void integrate() { _run(); }

protected:
    void _read() override {}
};

// A command source whose reader thread plays a script: one reading per
// cycle, a pause of its own between readings, and releases once the script
// is done. Its threads run as a real source's do.
class ThreadedScriptPanel : public CmdPanel {
public:
    ThreadedScriptPanel(std::vector<KeyAction *> events, EmptyAction emptyAction,
                        size_t channelNum, double dt, std::chrono::microseconds pause)
        : CmdPanel(std::move(events), std::move(emptyAction), channelNum, dt), _pause(pause) {
        _start();
    }
    ~ThreadedScriptPanel() override { _stop(); }

    void play(const std::vector<std::string> &keys) {
        std::lock_guard<std::mutex> lock(_scriptMutex);
        _script.insert(_script.end(), keys.begin(), keys.end());
    }
    // A key held: every reading brings it until release().
    void hold(const std::string &key) {
        std::lock_guard<std::mutex> lock(_scriptMutex);
        _held = key;
    }
    void release() { hold(""); }
    size_t readings() const { return _readings; }

    void beginPrompt() { _beginPrompt(); }
    void endPrompt() { _endPrompt(); }
    // Makes the next reading run a prompt from inside itself, on the reader thread.
    void promptInsideNextReading() { _promptInside = true; }
    bool promptInsideDone() const { return _promptInsideDone; }

protected:
    void _read() override {
        ++_readings;
        if (_promptInside.exchange(false)) {
            _beginPrompt();
            _endPrompt();
            _promptInsideDone = true;
        }
        std::string key;
        {
            std::lock_guard<std::mutex> lock(_scriptMutex);
            if (!_script.empty()) {
                key = _script.front();
                _script.pop_front();
            } else {
                key = _held;
            }
        }
        if (key.empty()) {
            _releaseKeyboard();
        } else {
            _keyCmd.key = key;
            _pressKeyboard();
        }
        _updateState();
        std::this_thread::sleep_for(_pause);
    }

private:
    std::chrono::microseconds _pause;
    std::mutex _scriptMutex;
    std::deque<std::string> _script;
    std::string _held;
    std::atomic<size_t> _readings{0};
    std::atomic<bool> _promptInside{false};
    std::atomic<bool> _promptInsideDone{false};
};

#endif  // W6_TESTS_SCRIPTED_PANEL_H
