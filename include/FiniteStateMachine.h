#ifndef W6_FINITE_STATE_MACHINE_H
#define W6_FINITE_STATE_MACHINE_H

#include <atomic>
#include <cstddef>
#include <vector>

#include "BaseState.h"
#include "CmdPanel.h"
#include "Loop.h"

// Runs the arm states: enters the first state on the constructing thread,
// then one control cycle per period on its thread "FSM". A state change
// answered in one cycle is carried out in the next: the old state's exit(),
// the new state's enter() and its first run(). While the state's link has
// lost the arm, the state holds it (holdIfLinkLost) in place of run(), and
// the requests are still served. Owns its loop, but neither the states nor
// the panel, which must outlive the machine.
class FiniteStateMachine {
public:
    // stateList must hold at least one state (else std::out_of_range before
    // anything starts). cmdChannel is the panel channel the machine follows.
    FiniteStateMachine(std::vector<BaseState *> stateList, CmdPanel *cmdPanel, size_t cmdChannel,
                       double dt);
    // Stops the machine, as stop() does.
    virtual ~FiniteStateMachine();

    // Stops and joins the loop (the cycle under way ends first), then makes
    // one last exchange on the calling thread, with the passive state's
    // command, so that a board which keeps its last command keeps a limp arm:
    // the active state is left (exit()), the first passive state of the list
    // is entered and run once. Without a passive state in the list only the
    // loop stops. Later calls do nothing. Called on the owner's thread (a
    // host stopping on a signal calls it from its main thread, not from the
    // handler).
    void stop();
    FiniteStateMachine(const FiniteStateMachine &) = delete;
    FiniteStateMachine &operator=(const FiniteStateMachine &) = delete;

private:
    void _run();
    static void _staticRun(void *obj);
    void _endInPassive();
    void _runOrHold();

    std::vector<BaseState *> _stateList;  // states not owned
    FSMMode _mode;
    std::atomic<bool> _running{false};
    BaseState *_currentState;
    BaseState *_nextState;
    ArmFSMStateName _nextStateName;
    size_t _cmdChannel;
    CmdPanel *_cmdPanel;             // not owned
    LoopFunc *_runThread = nullptr;  // owned: "FSM"
};

#endif  // W6_FINITE_STATE_MACHINE_H
