#ifndef W6_STATE_TEACH_H
#define W6_STATE_TEACH_H

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "FSMState.h"
#include "armLayout.h"

class StateLabelSource;  // private to the states

// State 10, "teach": the joints get zero gains and only the model's
// feed-forward torque, so the operator guides the arm by hand; every cycle
// records the filtered measured positions and velocities as one sample.
// The samples go, as they come, through a bounded buffer to a writer
// thread that appends them to a temporary file beside the recording
// "Traj_" + name + ".csv"; leaving renames that file over the recording in
// one step. A process killed while teaching thus leaves the earlier
// recording whole and the new samples in the temporary file. The control
// thread never waits for the writer: a full buffer keeps the samples until
// there is room. A replay of the recording (waitForRecording) and the
// destructor wait for the rename, so a host that stops in teach writes the
// recording before it ends. A name that could leave the recording
// directory is refused: the arm holds and control goes back to joint-space
// control. While it waits for a typed name it holds the arm and takes
// requests as a move state does.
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

    // Returns once no teach state is still writing the recording file
    // `fileName` (the recording directory + "Traj_" + name + ".csv").
    static void waitForRecording(const std::string &fileName);

    // Positions then velocities: one line of the recording.
    using Sample = std::array<double, 2 * ARM_JOINT_NUM>;
    struct Writer;

protected:
    std::unique_ptr<StateLabelSource> _labelSource;  // owned
    bool _waiting = false;                           // for the name

private:
    // Sets up the recording once the name is there; false while waiting for it.
    bool _begin();
    // Hands the samples still kept here to the writer and lets it finish.
    void _finishRecording();
    // One sample to the writer, after any that wait for room.
    void _record(const Sample &sample);

    size_t _sampleIndex = 0;  // the next sample's number and label
    bool _refused = false;    // the name was refused at entry
    // Shared with the writer thread of this entry, which outlives it only
    // until its rename is done.
    std::shared_ptr<Writer> _writer;
    // Samples that found the buffer full, oldest first; they go before any
    // newer one.
    std::deque<Sample> _backlog;
    Sample _lastSample{};
    double _lastSampleTime = 0.0;  // s, monotonic
    bool _hasLastSample = false;   // in this recording
    // At most this many samples are filled in for one late cycle (2 s at 2 ms).
    static constexpr double kMostFilledCycles = 1000.0;
};

#endif  // W6_STATE_TEACH_H
