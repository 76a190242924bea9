#ifndef W6_SCRIPTED_PANEL_H
#define W6_SCRIPTED_PANEL_H

// A stand-in for an operator: a command source without input. Built, it runs
// no thread, and the caller applies readings itself with feed() and
// integrate(). After startReading() its reader thread takes one reading per
// reading period, as a terminal's input time-out paces a keyboard: the next
// key of its script, or the held key once the script is done (an empty key
// is a release).
//
// It also stands in for the two ways a label reaches the states: the last
// command datagram (getSendCmd returns the scripted one) and a typed line
// (getString returns the scripted answer). Until they are scripted, both
// answer as the base panel does.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CmdPanel.h"

class ScriptedPanel : public CmdPanel {
public:
    ScriptedPanel(std::vector<KeyAction *> events, EmptyAction emptyAction, size_t channelNum = 1,
                  double dt = 0.002)
        : CmdPanel(std::move(events), std::move(emptyAction), channelNum, dt) {}
    ~ScriptedPanel() override { _stop(); }

    void startReading(std::chrono::microseconds readingPeriod = std::chrono::microseconds(2000)) {
        _period = readingPeriod;
        _start();
    }

    // Without threads: one reading (a key, or "" for none) on the caller's thread.
    void feed(const std::string &key) { _takeReading(key); }
    void feedAll(const std::vector<std::string> &keys) {
        for (const std::string &k : keys) {
            feed(k);
        }
    }
    KeyPress lastPress() const { return _keyCmd.press; }
    // One integration step, as "CmdPanelRun" performs it.
    void integrate() { _run(); }

    // Queues a key for `readings` readings in a row (held: repeats).
    void hold(const std::string &key, size_t readings) {
        std::lock_guard<std::mutex> lock(_scriptMutex);
        _script.insert(_script.end(), readings, key);
    }
    void play(const std::vector<std::string> &keys) {
        std::lock_guard<std::mutex> lock(_scriptMutex);
        _script.insert(_script.end(), keys.begin(), keys.end());
    }
    // The key every reading brings once the script is done ("" releases).
    void holdKey(const std::string &key) {
        std::lock_guard<std::mutex> lock(_scriptMutex);
        _held = key;
    }
    size_t pending() {
        std::lock_guard<std::mutex> lock(_scriptMutex);
        return _script.size();
    }
    // Waits until the script is done; false when `timeout` passed first.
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
    size_t readings() const { return _readings; }

    // The datagram getSendCmd returns from now on.
    void setSendCmd(const SendCmd &cmd) {
        std::lock_guard<std::mutex> lock(_panelMutex);
        _sendCmd = cmd;
        _sendCmdScripted = true;
    }
    // A datagram for `state` carrying `label` as its text, as a user program
    // sends it: the bytes are copied whole (a NUL inside ends the text).
    void setSendCmdLabel(int state, const std::string &label) {
        SendCmd cmd;
        std::memset(&cmd, 0, sizeof cmd);
        cmd.head[0] = SEND_CMD_HEAD_0;
        cmd.head[1] = SEND_CMD_HEAD_1;
        cmd.state = state;
        std::memcpy(cmd.label, label.data(), std::min(label.size(), SEND_CMD_PAYLOAD_LENGTH));
        setSendCmd(cmd);
    }
    SendCmd getSendCmd() override {
        {
            std::lock_guard<std::mutex> lock(_panelMutex);
            if (_sendCmdScripted) return _sendCmd;
        }
        return CmdPanel::getSendCmd();
    }
    // The line every getString returns from now on, whatever the prompt.
    void setTypedLine(const std::string &line) {
        std::lock_guard<std::mutex> lock(_panelMutex);
        _typedLine = line;
        _typedLineScripted = true;
    }
    std::string getString(std::string slogan) override {
        {
            std::lock_guard<std::mutex> lock(_panelMutex);
            _prompts.push_back(slogan);
            if (_typedLineScripted) return _typedLine;
        }
        return CmdPanel::getString(std::move(slogan));
    }
    // The prompts getString was asked with, in order.
    std::vector<std::string> prompts() {
        std::lock_guard<std::mutex> lock(_panelMutex);
        return _prompts;
    }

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
            if (_script.empty()) {
                key = _held;
            } else {
                key = _script.front();
                _script.pop_front();
            }
        }
        _takeReading(key);
        std::this_thread::sleep_for(_period);
    }

private:
    std::chrono::microseconds _period{2000};
    std::mutex _scriptMutex;
    std::deque<std::string> _script;
    std::string _held;
    std::atomic<size_t> _readings{0};
    std::atomic<bool> _promptInside{false};
    std::atomic<bool> _promptInsideDone{false};
    SendCmd _sendCmd{};
    bool _sendCmdScripted = false;
    std::string _typedLine;
    bool _typedLineScripted = false;
    std::vector<std::string> _prompts;
};

#endif  // W6_SCRIPTED_PANEL_H
