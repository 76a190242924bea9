#ifndef W6_STATE_TEACH_H
#define W6_STATE_TEACH_H

#include <array>
#include <cstddef>
#include <deque>
#include <string>

#include "FSMState.h"
#include "armLayout.h"

class CSVTool;

// State 10, "teach": the joints get zero gains and only the model's
// feed-forward torque, so the operator guides the arm by hand; every cycle
// records the filtered measured positions and velocities as one sample.
// The recording "Traj_" + name + ".csv" is written when the state is left,
// in one atomic replacement: until then an earlier recording of that name
// stays on disk whole. A name that could leave the recording directory is
// refused: the arm holds and control goes back to joint-space control.
class State_Teach : public FSMState {
public:
    explicit State_Teach(CtrlComponents *ctrlComp);
    ~State_Teach() override;
    State_Teach(const State_Teach &) = delete;
    State_Teach &operator=(const State_Teach &) = delete;

    void enter() override;
    void run() override;
    void exit() override;
    ArmFSMStateName checkChange(int cmd) override;

private:
    // Positions then velocities: one line of the recording.
    using Sample = std::array<double, 2 * ARM_JOINT_NUM>;

    CSVTool *_record = nullptr;  // owned: the recording of the current or last entry
    size_t _sampleIndex = 0;     // the next sample's number and label
    // The samples of this entry. Appending needs no label look-up and, in
    // blocks, never moves what was recorded: no cycle pays for copying a long
    // recording. They go into _record when the state is left.
    std::deque<Sample> _samples;
    bool _refused = false;  // the name was refused at entry
};

#endif  // W6_STATE_TEACH_H
