#ifndef W6_STATE_TEACH_REPEAT_H
#define W6_STATE_TEACH_REPEAT_H

#include <cstddef>

#include "FSMState.h"

class CSVTool;
class JointSpaceTraj;

// State 11, "teach repeat": reads the recording "Traj_" + name + ".csv",
// moves in joint space to its first sample, then plays one sample per cycle
// and hands back to joint-space control after the last one; requests are
// ignored until then. A recording that cannot be played (refused name,
// missing or unreadable file, repeated label, no sample "0") is reported at
// entry; the arm then holds its commanded posture and control goes back to
// joint-space control at the first check. The process goes on.
class State_TeachRepeat : public FSMState {
public:
    explicit State_TeachRepeat(CtrlComponents *ctrlComp);
    ~State_TeachRepeat() override;
    State_TeachRepeat(const State_TeachRepeat &) = delete;
    State_TeachRepeat &operator=(const State_TeachRepeat &) = delete;

    void enter() override;
    void run() override;
    void exit() override;
    ArmFSMStateName checkChange(int cmd) override;

private:
    // Opens and checks the recording; false when it cannot be played.
    bool _openRecording();
    // Sample n into _qCmd and _qdCmd; false past the last one.
    bool _takeSample(size_t n);

    JointSpaceTraj *_toStartTraj;  // owned
    bool _startReached = false;
    bool _finished = false;
    size_t _sampleIndex = 0;  // the next sample to play
    Vec6 _firstSampleQ = Vec6::Zero();
    Vec6 _firstSampleQd = Vec6::Zero();
    CSVTool *_record = nullptr;  // owned: the recording being played
};

#endif  // W6_STATE_TEACH_REPEAT_H
