/*
 * Turns a stream of keys into queued state requests and continuously changing values. Two loops
 * drive it: the reader loop calls the derived class's _read(), which hands a key to
 * _takeReading(), and the run loop moves the values on with period `_dt`. Consumers take requests
 * with getState(), one queue per channel, and copy the values with getValues(). _panelMutex guards
 * the queues and values shared by these threads, while _readingMutex spans a whole reading so that
 * a prompt can hold the reader off. Derived classes call _start() once their own members are ready
 * and _stop() before those are destroyed.
 */
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>
#include <utility>

#include <boost/bind/bind.hpp>

#include "BaseState.h"
#include "CmdPanel.h"
#include "diagnostics.h"

namespace {
// The panel whose reading runs on this thread, if any: a prompt called from
// inside a reading must not wait for that reading to end.
thread_local const CmdPanel *t_readingPanel = nullptr;

// How long the reader thread sleeps per cycle while the panel is paused, so
// that its period-0 loop does not spin.
constexpr std::chrono::milliseconds kPausedReaderNap{1};

// Keys match without regard to case: "L2_X" equals "l2_x".
bool sameKey(const std::string &a, const std::string &b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}
}  // namespace

// ---------------------------------------------------------------- bindings

KeyAction::KeyAction(ActionType type) : _type(type) {}

StateAction::StateAction(std::string key, int state, KeyPress press)
    : KeyAction(ActionType::ACTION_STATE), _state(state), _key(std::move(key)), _press(press) {}

// Writes `state` only on a match, so a caller can try several bindings on the same variable.
bool StateAction::handleCmd(KeyCmd keyCmd, int &state) {
    if (sameKey(keyCmd.key, _key) && keyCmd.press == _press) {
        state = _state;
        return true;
    }
    return false;
}

// Built as an ordinary state binding, then retagged, so the panel's constructor can tell it apart
// and refuse it among the events.
EmptyAction::EmptyAction(int state) : StateAction("", state, KeyPress::KEY_PRESS) {
    _type = ActionType::ACTION_EMPTY;
}

// Up and down are bound to KEY_REPEAT, so a key starts to move the value at its second reading in
// a row; a key seen in one reading only leaves it where it is. The go-zero key of the constructors
// below acts on the first press.
ValueAction::ValueAction(std::string upKey, std::string downKey, double changeRate,
                         double initValue)
    : KeyAction(ActionType::ACTION_VALUE),
      _value(initValue),
      _changeRate(changeRate),
      _hasLimit(false),
      _hasGoZero(false),
      _upCmd{std::move(upKey), KeyPress::KEY_REPEAT},
      _downCmd{std::move(downKey), KeyPress::KEY_REPEAT},
      _goZeroCmd{"", KeyPress::KEY_PRESS} {}

// The two limits may come in either order; getValue() and getDValue() sort them on use.
ValueAction::ValueAction(std::string upKey, std::string downKey, double changeRate, double limit1,
                         double limit2, double initValue)
    : KeyAction(ActionType::ACTION_VALUE),
      _value(initValue),
      _changeRate(changeRate),
      _limit1(limit1),
      _limit2(limit2),
      _hasLimit(true),
      _hasGoZero(false),
      _upCmd{std::move(upKey), KeyPress::KEY_REPEAT},
      _downCmd{std::move(downKey), KeyPress::KEY_REPEAT},
      _goZeroCmd{"", KeyPress::KEY_PRESS} {}

ValueAction::ValueAction(std::string upKey, std::string downKey, std::string goZeroKey,
                         double changeRate, double initValue)
    : KeyAction(ActionType::ACTION_VALUE),
      _value(initValue),
      _changeRate(changeRate),
      _hasLimit(false),
      _hasGoZero(true),
      _upCmd{std::move(upKey), KeyPress::KEY_REPEAT},
      _downCmd{std::move(downKey), KeyPress::KEY_REPEAT},
      _goZeroCmd{std::move(goZeroKey), KeyPress::KEY_PRESS} {}

ValueAction::ValueAction(std::string upKey, std::string downKey, std::string goZeroKey,
                         double changeRate, double limit1, double limit2, double initValue)
    : KeyAction(ActionType::ACTION_VALUE),
      _value(initValue),
      _changeRate(changeRate),
      _limit1(limit1),
      _limit2(limit2),
      _hasLimit(true),
      _hasGoZero(true),
      _upCmd{std::move(upKey), KeyPress::KEY_REPEAT},
      _downCmd{std::move(downKey), KeyPress::KEY_REPEAT},
      _goZeroCmd{std::move(goZeroKey), KeyPress::KEY_PRESS} {}

// Must run before getValue(), which takes a step of 0 as a missing call and ends the process; a
// `dt` or change rate of 0 has the same effect. For example, a `dt` of 0.002 and a rate of 5 give
// a step of 0.01.
void ValueAction::setDt(double dt) {
    _dt = dt;
    _step = dt * _changeRate;
}

bool ValueAction::_matches(const KeyCmd &cmd, const KeyCmd &binding) {
    return sameKey(cmd.key, binding.key) && cmd.press == binding.press;
}

// Up and down only set the direction; the value moves in getValue(). The direction holds until the
// next call, and a key that matches no binding stops the motion.
bool ValueAction::handleCmd(KeyCmd keyCmd) {
    if (_matches(keyCmd, _upCmd)) {
        _dir = 1.0;
        return true;
    }
    if (_matches(keyCmd, _downCmd)) {
        _dir = -1.0;
        return true;
    }
    if (_hasGoZero && _matches(keyCmd, _goZeroCmd)) {
        _value = 0.0;
        _dir = 0.0;
        return true;
    }
    _dir = 0.0;
    return false;
}

// Not a plain read: each call moves the value one step, so it belongs in the loop that runs once
// per `dt`. With limits -1 and 1, a value of 0.995 and an upward step of 0.01, the sum 1.005 is
// cut to 1.
double ValueAction::getValue() {
    if (_step == 0.0) {
        exitWithError("[ERROR] ValueAction::getValue, run setDt() before getValue()");
    }
    _value += _step * _dir;
    if (_hasLimit) {
        const double low = std::min(_limit1, _limit2);
        const double high = std::max(_limit1, _limit2);
        if (_value < low) {
            _value = low;
        } else if (_value > high) {
            _value = high;
        }
    }
    return _value;
}

// With limits, the rate is 0 at either end, whichever way the direction points.
double ValueAction::getDValue() {
    if (_hasLimit) {
        const double low = std::min(_limit1, _limit2);
        const double high = std::max(_limit1, _limit2);
        if (_value >= high || _value <= low) {
            return 0.0;
        }
    }
    return _dir * _changeRate;
}

// ---------------------------------------------------------------- panel

CmdPanel::CmdPanel(std::vector<KeyAction *> events, EmptyAction emptyAction, size_t channelNum,
                   double dt)
    : _emptyAction(std::move(emptyAction)),
      _channelNum(channelNum),
      _stateCmd(_emptyAction.getState()),
      _dt(dt) {
    if (_channelNum == 0) {
        exitWithError("[ERROR] CmdPanel::CmdPanel, _channelNum cannot smaller than 1");
    }

    // Cleared as raw bytes, padding included, because _updateState() compares commands with
    // memcmp.
    std::memset(&_readingCmd, 0, sizeof _readingCmd);
    std::memset(&_takenCmd, 0, sizeof _takenCmd);
    // Each channel starts with one request for the empty state, so idle readings with an unchanged
    // command add nothing while it is still queued.
    _stateQueue.resize(_channelNum);
    for (std::deque<Request> &q : _stateQueue) {
        q.push_back({_stateCmd, _readingCmd});
    }

    _actionNum = events.size();
    // The bindings are copied; the pointers are neither kept nor deleted here. Null entries are
    // skipped, though _actionNum counts them.
    for (KeyAction *event : events) {
        if (event == nullptr) {
            continue;
        }
        switch (event->getType()) {
            case ActionType::ACTION_STATE: {
                const StateAction *s = dynamic_cast<const StateAction *>(event);
                if (s != nullptr) {
                    _stateEvents.push_back(*s);
                    ++_stateNum;
                }
                break;
            }
            case ActionType::ACTION_VALUE: {
                const ValueAction *v = dynamic_cast<const ValueAction *>(event);
                if (v != nullptr) {
                    _valueEvents.push_back(*v);
                    ++_valueNum;
                    // The reference is used only within this case, as a later push_back may move
                    // the elements. setDt() has to come before getValue(), which would otherwise
                    // end the process.
                    ValueAction &copy = _valueEvents.back();
                    copy.setDt(dt);
                    _values.push_back(copy.getValue());
                    _dValues.push_back(copy.getDValue());
                }
                break;
            }
            case ActionType::ACTION_EMPTY:
                exitWithError("[ERROR] Keyboard::Keyboard, events cannot have EmptyAction");
            default:
                break;
        }
    }
}

// Covers a derived class that has not stopped the loops itself; after an earlier _stop() the
// pointers are null and nothing is left to delete.
CmdPanel::~CmdPanel() { _stop(); }

// Takes effect once, however often it is called. Both loops exist before either starts. The run
// loop's period is the same `dt` that sized the value steps, so the values change at their given
// rate.
void CmdPanel::_start() {
    std::call_once(_startOnce, [this] {
        _readThread =
            new LoopFunc("CmdPanelRead", 0.0f, -1, boost::bind(&CmdPanel::_readStatic, this));
        _runThread = new LoopFunc("CmdPanelRun", static_cast<float>(_dt), -1,
                                  boost::bind(&CmdPanel::_runStatic, this));
        _readThread->start();
        _runThread->start();
    });
}

void CmdPanel::start() { _start(); }

// For a panel with the flag set, the first access by a consumer starts the loops; later calls pass
// through call_once without effect.
void CmdPanel::_startIfDeferred() {
    if (_startOnFirstUse) {
        _start();
    }
}

void CmdPanel::_stop() {
    // A start under way ends first; none begins after this.
    std::call_once(_startOnce, [] {});
    // Cleared before the loops are deleted, so that they begin no further reading or value step
    // while they are being joined.
    _running = false;
    // Deleting a running loop stops and joins it and prints its end and
    // report lines.
    delete _readThread;
    _readThread = nullptr;
    delete _runThread;
    _runThread = nullptr;
}

// The mutex is held for the whole reading, so a thread that obtains it in _beginPrompt() knows
// that no reading is in progress.
void CmdPanel::_readStatic(void *obj) {
    CmdPanel *panel = static_cast<CmdPanel *>(obj);
    std::unique_lock<std::mutex> reading(panel->_readingMutex);
    if (panel->_running) {
        // Marks this thread, which already owns the mutex, so that a prompt made from within
        // _read() does not try to lock it again.
        t_readingPanel = panel;
        panel->_read();
        t_readingPanel = nullptr;
    } else {
        // Released before the nap, so that a prompt waiting for the mutex need not sit it out.
        reading.unlock();
        std::this_thread::sleep_for(kPausedReaderNap);
    }
}

void CmdPanel::_runStatic(void *obj) {
    CmdPanel *panel = static_cast<CmdPanel *>(obj);
    if (panel->_running) {
        panel->_run();
    }
}

// _running is cleared before the lock is requested, so the current reading ends and no other
// begins. Each call needs its _endPrompt() on the same thread, which owns the mutex meanwhile. The
// values stand still during the pause too, since _runStatic() checks the same flag.
void CmdPanel::_beginPrompt() {
    _running = false;
    if (t_readingPanel != this) {
        _readingMutex.lock();
    }
}

// _running is set before the unlock, so a reader blocked on the mutex goes straight to a reading
// instead of a nap.
void CmdPanel::_endPrompt() {
    _running = true;
    if (t_readingPanel != this) {
        _readingMutex.unlock();
    }
}

void CmdPanel::_run() {
    std::lock_guard<std::mutex> lock(_panelMutex);
    for (size_t i = 0; i < _valueNum; ++i) {
        // getValue() comes first: at an upper limit of 1, with the direction down and a step of
        // 0.01, it moves the value to 0.99, and only then does getDValue() report the rate instead
        // of 0.
        _values[i] = _valueEvents[i].getValue();
        _dValues[i] = _valueEvents[i].getDValue();
    }
}

// A key equal to that of the previous reading is a repeat, another one a press. If a key is held
// for three readings and its only state binding is for KEY_PRESS, the first reading gives the
// bound state and the next two give the empty state.
void CmdPanel::_pressKeyboard() {
    _keyCmd.press = sameKey(_keyCmd.key, _cPast) ? KeyPress::KEY_REPEAT : KeyPress::KEY_PRESS;
    _cPast = _keyCmd.key;

    std::lock_guard<std::mutex> lock(_panelMutex);
    // No early exit: values whose keys do not match must see the key too, to stop moving.
    for (ValueAction &v : _valueEvents) {
        v.handleCmd(_keyCmd);
    }
    bool matched = false;
    // The first matching binding wins, so the order of the events decides between equal bindings.
    for (StateAction &s : _stateEvents) {
        if (s.handleCmd(_keyCmd, _stateCmd)) {
            matched = true;
            break;
        }
    }
    if (!matched) {
        _stateCmd = _emptyAction.getState();
    }
}

// Forgetting the past key makes the next key a press, even if it is the one held before. The
// values are given the cleared key so that their motion stops.
void CmdPanel::_releaseKeyboard() {
    _keyCmd.key.clear();
    _cPast.clear();
    _stateCmd = _emptyAction.getState();

    std::lock_guard<std::mutex> lock(_panelMutex);
    for (ValueAction &v : _valueEvents) {
        v.handleCmd(_keyCmd);
    }
}

// An empty key means that nothing is held. The steps called here lock _panelMutex themselves, so
// the caller must not hold it.
void CmdPanel::_takeReading(const std::string &key) {
    if (key.empty()) {
        _releaseKeyboard();
    } else {
        _keyCmd.key = key;
        _pressKeyboard();
    }
    _updateState();
}

// Offers the state to each channel's own queue, so one consumer does not take requests away from
// another.
void CmdPanel::_updateState() {
    std::lock_guard<std::mutex> lock(_panelMutex);
    for (size_t channel = 0; channel < _stateQueue.size(); ++channel) {
        std::deque<Request> &q = _stateQueue[channel];
        // Skips a request equal to the newest one still waiting. The command counts too, so the
        // same state with a new posture is queued again; once the queue has been drained, an
        // unchanged state is queued anew.
        if (!q.empty() && q.back().state == _stateCmd &&
            std::memcmp(&q.back().cmd, &_readingCmd, sizeof _readingCmd) == 0) {
            continue;
        }
        // A passive request discards what is waiting, so it is the next one taken instead of the
        // last.
        if (_stateCmd == STATE_PASSIVE) {
            q.clear();
        } else if (q.size() >= REQUEST_QUEUE_LIMIT) {
            q.pop_front();
            char line[160];
            std::snprintf(line, sizeof line,
                          "[WARNING] CmdPanel::_updateState, channel %zu holds %zu requests,"
                          " the oldest is dropped",
                          channel, REQUEST_QUEUE_LIMIT);
            _queueWarning.warn(line);
        } else {
            _queueWarning.quiet();
        }
        q.push_back({_stateCmd, _readingCmd});
    }
}

// Takes the oldest request of the channel and sets its command aside in _takenCmd for
// getSendCmd(). That slot is shared by the channels, so the latest request taken from any of them
// decides what it holds. An empty queue gives the empty state and leaves the slot alone.
int CmdPanel::getState(size_t channelID) {
    // The constructor refuses a count of 0, so the subtraction cannot wrap.
    if (channelID > _channelNum - 1) {
        exitWithError("[ERROR] CmdPanel::getState(). The CmdPanel only has " +
                      std::to_string(_channelNum) + " channels, channelID cannot larger than " +
                      std::to_string(_channelNum - 1) + ", but it is setted to " +
                      std::to_string(channelID));
    }
    _startIfDeferred();
    std::lock_guard<std::mutex> lock(_panelMutex);
    std::deque<Request> &q = _stateQueue[channelID];
    if (q.empty()) {
        return _emptyAction.getState();
    }
    const Request request = q.front();
    q.pop_front();
    _takenCmd = request.cmd;
    _takenCmdRead = false;
    return request.state;
}

// Returns a copy made under the lock, so _run() cannot change it halfway.
std::vector<double> CmdPanel::getValues() {
    _startIfDeferred();
    std::lock_guard<std::mutex> lock(_panelMutex);
    return _values;
}

std::vector<double> CmdPanel::getDValues() {
    _startIfDeferred();
    std::lock_guard<std::mutex> lock(_panelMutex);
    return _dValues;
}

void CmdPanel::setValue(double value, size_t id) {
    _startIfDeferred();
    std::lock_guard<std::mutex> lock(_panelMutex);
    if (id >= _valueNum) {
        std::cout << "[ERROR] CmdPanel::setValue, the id is " << id
                  << ", but the CmdPanel only has " << _valueNum << " values" << std::endl;
        return;
    }
    // Both places are set: getValues() returns the published copy at once, and the binding is what
    // the next _run() reads from. The direction is not touched here.
    _values[id] = value;
    _dValues[id] = 0.0;
    _valueEvents[id].setValue(value);
}

// A wrong count changes nothing. The lock is taken per element, so _run() may come between two of
// them.
void CmdPanel::setValue(std::vector<double> values) {
    if (values.size() != _valueNum) {
        std::cout << "[ERROR] CmdPanel::setValue, the size of values is error" << std::endl;
        return;
    }
    for (size_t i = 0; i < values.size(); ++i) {
        setValue(values[i], i);
    }
}

// Base version without any input: the caller gets an ordinary string back, not a failure it could
// test for.
std::string CmdPanel::getString(std::string /*slogan*/) {
    std::cout << "Do not have function: getString()" << std::endl;
    return "NONE";
}

std::vector<double> CmdPanel::stringToArray(std::string /*slogan*/) {
    std::cout << "Do not have function: string2Array()" << std::endl;
    return {};
}

std::vector<std::vector<double>> CmdPanel::stringToMatrix(std::string /*slogan*/) {
    std::cout << "Do not have function: stringToMatrix()" << std::endl;
    return {};
}

// The base version hands back a command of zero bytes rather than an unset one;
// BrantelKeyboardUDPRecv supplies its own.
SendCmd CmdPanel::getSendCmd() {
    std::cout << "Do not have function: getSendCmd()" << std::endl;
    SendCmd cmd;
    std::memset(&cmd, 0, sizeof cmd);
    return cmd;
}

RecvState CmdPanel::getRecvState() {
    std::cout << "Do not have function: getRecvState()" << std::endl;
    RecvState state;
    std::memset(&state, 0, sizeof state);
    return state;
}
