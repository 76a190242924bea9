#ifndef W6_STATE_TEACH_H
#define W6_STATE_TEACH_H

#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <thread>

#include "FSMState.h"
#include "armLayout.h"

class CSVTool;

// State 10, "teach": the joints get zero gains and only the model's
// feed-forward torque, so the operator guides the arm by hand; every cycle
// records the filtered measured positions and velocities as one sample.
// The recording "Traj_" + name + ".csv" is written when the state is left,
// in one atomic replacement: until then an earlier recording of that name
// stays on disk whole. Leaving only hands the samples to a writer thread, so
// that the arm gets its next command on time however long the recording;
// the writer is joined before the next entry, by a replay of that recording
// (waitForRecording) and by the destructor, so a host that stops in teach
// writes the recording before it ends. A name that could leave the
// recording directory is refused: the arm holds and control goes back to
// joint-space control.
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

private:
    // Positions then velocities: one line of the recording.
    using Sample = std::array<double, 2 * ARM_JOINT_NUM>;

    // Puts the samples into the table and saves it; frees `discarded` first.
    static void _writeRecording(CSVTool *discarded, CSVTool *record, std::deque<Sample> samples);
    void _joinWriter();

    CSVTool *_record = nullptr;  // owned: the recording of the current or last entry
    size_t _sampleIndex = 0;     // the next sample's number and label
    // The samples of this entry. Appending needs no label look-up and, in
    // blocks, never moves what was recorded: no cycle pays for copying a long
    // recording. They go to the writer when the state is left.
    std::deque<Sample> _samples;
    bool _refused = false;  // the name was refused at entry
    // Owned: the table of the entry before this one, left for the writer to
    // free (a long table takes tens of milliseconds to free).
    CSVTool *_discarded = nullptr;
    std::string _recordFile;  // the file of _record
    // Fills and saves _record after exit(); while it runs, nothing else
    // touches _record or _discarded. Joined under the writers' lock.
    std::thread _writer;
};

#endif  // W6_STATE_TEACH_H
