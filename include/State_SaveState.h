#ifndef W6_STATE_SAVE_STATE_H
#define W6_STATE_SAVE_STATE_H

#include <memory>

#include "FSMState.h"

class StateLabelSource;  // private to the states
class CSVTool;

// State 9, "save state": stores the commanded joint angles and their flange
// pose under the label taken at entry, then writes the whole saved-postures
// table. Once the label is there its cycles exchange nothing with the arm,
// and its first check hands back to joint-space control; while it waits for
// a typed label it holds the arm and takes requests as a move state does.
class State_SaveState : public FSMState {
public:
    explicit State_SaveState(CtrlComponents *ctrlComp);
    ~State_SaveState() override;
    void enter() override;
    void run() override;
    void exit() override;
    ArmFSMStateName checkChange(int cmd) override;

protected:
    // Saves under the label once it is there; false while waiting for it.
    bool _save();

    CSVTool *_savedPostures;                         // not owned
    std::unique_ptr<StateLabelSource> _labelSource;  // owned
    bool _waiting = false;
};

#endif  // W6_STATE_SAVE_STATE_H
