#ifndef W6_STATE_SAVE_STATE_H
#define W6_STATE_SAVE_STATE_H

#include "FSMState.h"

class CSVTool;

// State 9, "save state": stores the commanded joint angles and their flange
// pose under the label taken at entry, then writes the whole saved-postures
// table. All its work is done in enter(); its cycles exchange nothing with
// the arm, and its first check hands back to joint-space control.
class State_SaveState : public FSMState {
public:
    explicit State_SaveState(CtrlComponents *ctrlComp);
    void enter() override;
    void run() override;
    void exit() override;
    ArmFSMStateName checkChange(int cmd) override;

private:
    CSVTool *_savedPostures;  // not owned
};

#endif  // W6_STATE_SAVE_STATE_H
