#ifndef W6_CMD_PANEL_H
#define W6_CMD_PANEL_H

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Loop.h"
#include "UDPCmdProtocol.h"
#include "diagnostics.h"

enum class ActionType {
    ACTION_EMPTY = 0,  // the empty binding
    ACTION_STATE = 1,  // a StateAction
    ACTION_VALUE = 2   // a ValueAction
};

enum class KeyPress {
    KEY_PRESS = 1,  // the key differs from the previous reading's key
    KEY_REPEAT = 2  // the same key as the previous reading (ignoring case)
};

// One reading of a source: the key name (empty: no key) and its press kind.
struct KeyCmd {
    std::string key;
    KeyPress press = KeyPress::KEY_PRESS;
};

// Base of the key bindings. The panel copies the bindings it is given; the
// objects in the host's list stay the host's.
class KeyAction {
public:
    explicit KeyAction(ActionType type);
    virtual ~KeyAction() = default;
    ActionType getType() const { return _type; }

protected:
    ActionType _type;
};

// A key and a press kind that yield a state request.
class StateAction : public KeyAction {
public:
    StateAction(std::string key, int state, KeyPress press);
    // True when the key matches ignoring case and the press matches exactly;
    // state then becomes this binding's state, otherwise it is untouched.
    bool handleCmd(KeyCmd keyCmd, int &state);
    int getState() const { return _state; }

protected:
    int _state;
    std::string _key;
    KeyPress _press;
};

// The request of a reading that matches no state binding (the panel's
// no-request state). Must not appear in the list of bindings.
class EmptyAction : public StateAction {
public:
    explicit EmptyAction(int state);
};

// A value moved by an up and a down key (both as repeats) at a fixed change
// rate, optionally held within two limits and reset by a go-zero key.
class ValueAction : public KeyAction {
public:
    ValueAction(std::string upKey, std::string downKey, double changeRate, double initValue);
    ValueAction(std::string upKey, std::string downKey, double changeRate, double limit1,
                double limit2, double initValue);
    ValueAction(std::string upKey, std::string downKey, std::string goZeroKey, double changeRate,
                double initValue);
    ValueAction(std::string upKey, std::string downKey, std::string goZeroKey, double changeRate,
                double limit1, double limit2, double initValue);

    void setDt(double dt);
    // Sets the direction from one reading; true when the reading matched.
    bool handleCmd(KeyCmd keyCmd);
    // One integration step (ends the process when setDt gave a zero step).
    double getValue();
    // The current rate: 0 at a limit, else direction times change rate.
    double getDValue();
    // Moves the value; the direction stays.
    void setValue(double value) { _value = value; }

private:
    static bool _matches(const KeyCmd &cmd, const KeyCmd &binding);

    double _value;
    double _dir = 0.0;
    double _step = 0.0;
    double _dt = 0.0;
    double _changeRate;
    double _limit1 = 0.0;
    double _limit2 = 0.0;
    bool _hasLimit;
    bool _hasGoZero;
    KeyCmd _upCmd;
    KeyCmd _downCmd;
    KeyCmd _goZeroCmd;
};

// The abstract command source: turns the readings of a concrete source into
// per-channel queues of state requests and integrated user values.
//
// Threads: "CmdPanelRead" (one _read() per cycle, period 0, paced by the
// source's input time-out) and "CmdPanelRun" (one _run() per control period).
// The queues, the value bindings, _values, _dValues and the datagrams a source
// keeps are guarded by _panelMutex, held only while that data is read or
// written, never while a thread waits for input.
class CmdPanel {
public:
    // A channel holds at most this many requests; a fuller one drops its
    // oldest, so a flood of requests cannot delay the next one without bound.
    static constexpr size_t REQUEST_QUEUE_LIMIT = 32;

    CmdPanel(std::vector<KeyAction *> events, EmptyAction emptyAction, size_t channelNum = 1,
             double dt = 0.002);
    virtual ~CmdPanel();
    CmdPanel(const CmdPanel &) = delete;
    CmdPanel &operator=(const CmdPanel &) = delete;

    // Starts the two threads once; later calls do nothing. A source that
    // starts them at its first use (the terminal keyboard) can so be started
    // by its creator at once.
    void start();

    // Pops the next request of a channel, or gives the empty binding's state
    // when the queue is empty. A channel that does not exist ends the process.
    int getState(size_t channelID = 0);
    std::vector<double> getValues();
    std::vector<double> getDValues();
    void setValue(std::vector<double> values);
    void setValue(double value, size_t id);

    // Optional operations; the base prints "Do not have function: ..." and
    // returns a neutral result.
    virtual std::string getString(std::string slogan);
    virtual std::vector<double> stringToArray(std::string slogan);
    virtual std::vector<std::vector<double>> stringToMatrix(std::string slogan);
    virtual SendCmd getSendCmd();
    virtual RecvState getRecvState();

    // While set, a prompt that waits for typed input (on another thread)
    // returns at once with what was typed so far, and so does every prompt
    // that starts; false lets prompts wait again.
    void abandonPrompts(bool abandon) { _promptsAbandoned = abandon; }

protected:
    // One request of a channel: the state, and the datagram of the reading
    // that made it (all zero from a source without datagrams).
    struct Request {
        int state;
        SendCmd cmd;
    };

    // One reading of the source's input; it ends with _takeReading(), or
    // with _pressKeyboard() (the key written into _keyCmd.key first) or
    // _releaseKeyboard(), then _updateState().
    virtual void _read() = 0;

    // The one entry point of a reading: `key` is the key read, empty for a
    // reading without a key (a release). Takes _panelMutex itself: call it
    // without holding it.
    void _takeReading(const std::string &key);

    // The reading's parts. Each takes _panelMutex itself.
    void _pressKeyboard();
    void _releaseKeyboard();
    // Queues the reading's request with _readingCmd in every channel, unless
    // the channel's last request is the same state from the same datagram. A
    // passive request empties the channel first: it is never behind others.
    void _updateState();

    // Creates and starts the two threads once: the last step of a source's
    // constructor, or of start(). Nothing after _stop().
    void _start();
    // Stops, joins and deletes both threads (reader first); nothing when they
    // are gone already. A source's destructor calls it before releasing its input.
    void _stop();

    void _run();

    // For a prompt that reads the source's input: clears _running and waits
    // until a reading in progress has ended; no reading starts before
    // _endPrompt(), which sets _running again. Called from the reader thread
    // itself (a prompt inside _read()), they only clear and set _running.
    void _beginPrompt();
    void _endPrompt();

    static void _readStatic(void *obj);
    static void _runStatic(void *obj);

    LoopFunc *_runThread = nullptr;   // owned: "CmdPanelRun"
    LoopFunc *_readThread = nullptr;  // owned: "CmdPanelRead"
    std::vector<StateAction> _stateEvents;
    std::vector<ValueAction> _valueEvents;
    EmptyAction _emptyAction;
    size_t _actionNum = 0;
    size_t _stateNum = 0;
    size_t _valueNum = 0;
    size_t _channelNum;
    std::vector<double> _values;
    std::vector<double> _dValues;
    int _stateCmd;        // reader thread only
    SendCmd _readingCmd;  // reader thread only: the datagram of the reading, queued with it
    std::vector<std::deque<Request>> _stateQueue;
    SendCmd _takenCmd;           // the datagram of the request getState popped last
    bool _takenCmdRead = false;  // getSendCmd has given _takenCmd since it was popped
    double _dt;
    KeyCmd _keyCmd;      // reader thread only
    std::string _cPast;  // reader thread only
    std::atomic<bool> _running{true};
    std::atomic<bool> _promptsAbandoned{false};
    std::mutex _panelMutex;
    // Set by a constructor that does not start the threads itself, so that a
    // derived class is whole before any thread calls it: the first getState,
    // getValues, getDValues or setValue starts them then.
    bool _startOnFirstUse = false;

private:
    void _startIfDeferred();

    std::mutex _readingMutex;  // held by the reader for one whole reading
    std::once_flag _startOnce;
    WarningLimiter _queueWarning;  // reader thread only, under _panelMutex
};

#endif  // W6_CMD_PANEL_H
