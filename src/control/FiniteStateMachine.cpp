/*
 * Runs one control state at a time on a periodic loop thread and switches between the listed
 * states. In NORMAL mode a tick runs the current state and then lets it judge the panel's command;
 * an answer naming another listed state sets CHANGE, and the next tick does exit, enter and a
 * first run. The state pointers and the mode belong to the loop thread until stop() has joined it.
 */
#include <iostream>
#include <utility>

#include <boost/bind/bind.hpp>

#include "FiniteStateMachine.h"

FiniteStateMachine::FiniteStateMachine(std::vector<BaseState *> stateList, CmdPanel *cmdPanel,
                                       size_t cmdChannel, double dt)
    : _stateList(std::move(stateList)),
      _mode(FSMMode::NORMAL),
      _currentState(_stateList.at(0)),
      _nextState(_currentState),
      _nextStateName(_currentState->stateEnum()),
      _cmdChannel(cmdChannel),
      _cmdPanel(cmdPanel) {
    std::cout << "FSM start from " << _currentState->stateText() << std::endl;
    // Entered before the loop exists, so no tick can run a state that has not been entered.
    _currentState->enter();

    _running = true;
    _mode = FSMMode::NORMAL;
    _nextState = _currentState;

    _runThread = new LoopFunc("FSM", static_cast<float>(dt), -1,
                              boost::bind(&FiniteStateMachine::_staticRun, this));
    _runThread->start();
}

FiniteStateMachine::~FiniteStateMachine() { stop(); }

void FiniteStateMachine::stop() {
    // A second call, such as the destructor's after an explicit stop(), ends here and does not run
    // the passive state again.
    if (_runThread == nullptr) {
        return;
    }
    _running = false;
    delete _runThread;  // stops and joins the loop, prints its report
    _runThread = nullptr;
    _endInPassive();
}

void FiniteStateMachine::_endInPassive() {
    // The loop has been joined: the states are this thread's now.
    for (BaseState *state : _stateList) {
        if (state->stateEnum() != ArmFSMStateName::STATE_PASSIVE) {
            continue;
        }
        if (_currentState != state) {
            _currentState->exit();
            _currentState = state;
            _currentState->enter();
        }
        // Drops a change that the last tick had requested but not yet carried out.
        _mode = FSMMode::NORMAL;
        // Called directly, not through _runOrHold(), so the passive command is computed even while
        // the link is lost.
        _currentState->run();
        return;
    }
}

void FiniteStateMachine::_staticRun(void *obj) {
    FiniteStateMachine *fsm = static_cast<FiniteStateMachine *>(obj);
    if (fsm->_running) {
        fsm->_run();
    }
}

void FiniteStateMachine::_run() {
    if (_mode == FSMMode::NORMAL) {
        _runOrHold();
        const int cmd = _cmdPanel->getState(_cmdChannel);
        _nextStateName = _currentState->checkChange(cmd);
        if (_nextStateName == _currentState->stateEnum()) {
            return;
        }
        for (BaseState *state : _stateList) {
            if (state->stateEnum() == _nextStateName) {
                _nextState = state;
                _mode = FSMMode::CHANGE;
                std::cout << "Switched from " << _currentState->stateText() << " to "
                          << _nextState->stateText() << std::endl;
                return;
            }
        }
        // An answer that names no state of the list changes nothing.
    } else {
        _currentState->exit();
        _currentState = _nextState;
        _currentState->enter();
        _mode = FSMMode::NORMAL;
        _runOrHold();
    }
}

void FiniteStateMachine::_runOrHold() {
    // While the link has lost the arm, no state integrates its commands and
    // no trajectory runs on; the requests are still served.
    if (!_currentState->holdIfLinkLost()) _currentState->run();
}
