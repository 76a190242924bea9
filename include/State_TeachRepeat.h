#ifndef W6_STATE_TEACH_REPEAT_H
#define W6_STATE_TEACH_REPEAT_H

#include <cstddef>
#include <memory>
#include <vector>

#include "FSMState.h"

class StateLabelSource;  // private to the states
class JointSpaceTraj;

// State 11, "teach repeat": reads the recording "Traj_" + name + ".csv",
// moves in joint space to its first sample, then plays one sample per cycle
// and hands back to joint-space control after the last one; requests are
// ignored until then. The recording is read and checked by a thread of its
// own while the arm holds its commanded posture; during that wait a request
// for passive, joint-space control or back to start is taken at once. A
// recording that cannot be played (refused name, missing or unreadable
// file, repeated label, no sample "0", a sample that is not finite, leaves
// a joint's range or steps further than 1.5 times the joint's speed limit
// times the control period from the sample before) is reported; the arm
// then holds and control goes back to joint-space control at the next
// check. The process goes on. While it waits for a typed name it holds the
// arm and takes requests as a move state does.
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

    // The recording of this entry is still being read.
    bool reading() const { return _load != nullptr; }

    struct Load;

protected:
    std::unique_ptr<StateLabelSource> _labelSource;  // owned
    bool _waiting = false;                           // for the name

private:
    // Starts reading the recording once the name is there; false while
    // waiting for it.
    bool _beginReading();
    // Takes the result of the reading thread once it is there; false while
    // it is still at work.
    bool _loaded();
    // Sample n into _qCmd and _qdCmd; false past the last one.
    bool _takeSample(size_t n);

    JointSpaceTraj *_toStartTraj;  // owned
    bool _startReached = false;
    bool _finished = false;
    size_t _sampleIndex = 0;  // the next sample to play
    Vec6 _firstSampleQ = Vec6::Zero();
    Vec6 _firstSampleQd = Vec6::Zero();
    // The recording being played: twelve values per sample, sample n at 12 n.
    std::vector<double> _samples;
    // Shared with the reading thread while it runs; null once taken.
    std::shared_ptr<Load> _load;
};

#endif  // W6_STATE_TEACH_REPEAT_H
