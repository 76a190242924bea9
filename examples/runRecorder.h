#ifndef W6_RUN_RECORDER_H
#define W6_RUN_RECORDER_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "BaseState.h"
#include "mathTypes.h"

struct LowlevelCmd;
struct LowlevelState;
class ArmDynKineModel;

// Records a run of the state machine: one row per control cycle (commanded
// and measured joints) and one entry per visit of a state (its cycles, its
// last measured joints, its largest tracking error). The rows live in storage
// reserved up front, so the control thread neither allocates nor writes files;
// the host writes them out after the machine has stopped.
class RunRecorder {
public:
    struct Visit {
        int state = 0;
        std::string name;
        size_t cycles = 0;
        Vec6 lastQ = Vec6::Zero();     // measured at the visit's last cycle
        Vec6 lastQCmd = Vec6::Zero();  // commanded at the visit's last cycle
        // rad: the largest |commanded - measured| of a joint held to a position
        double maxTrackingError = 0.0;
    };

    RunRecorder(const LowlevelCmd *cmd, const LowlevelState *state, double dt,
                size_t cycleCapacity);

    // Called by the wrapped states on the state machine's thread.
    void entered(int state, const std::string &name);
    void cycle();

    // For an observer on another thread: waits until a visit of `state` has
    // begun at or after visit number `since`; false after the time-out.
    bool waitForVisit(int state, size_t since, std::chrono::milliseconds timeout) const;
    size_t visitCount() const;
    // Control cycles recorded so far, and the control period (s).
    size_t cycles() const { return _cycles.load(); }
    double period() const { return _dt; }
    int currentState() const { return _current.load(); }

    // Once the machine has stopped.
    const std::vector<Visit> &visits() const { return _visits; }
    size_t rows() const { return _rowCount; }
    bool writeCsv(const std::string &path) const;
    // The table of visits: state, cycles, flange position at the end, error.
    std::string table(ArmDynKineModel &model) const;

private:
    struct Row {
        int state;
        double qCmd[6];
        double q[6];
    };
    const LowlevelCmd *_cmd;      // not owned
    const LowlevelState *_state;  // not owned
    double _dt;
    std::vector<Row> _rows;  // reserved once; never grows
    size_t _rowCount = 0;
    size_t _droppedRows = 0;
    mutable std::mutex _visitMutex;
    std::vector<Visit> _visits;
    std::atomic<int> _current{0};
    std::atomic<size_t> _cycles{0};
};

// A state of the machine seen through the recorder: forwards every call to
// the state it wraps (not owned) under that state's number and name.
class RecordedState : public BaseState {
public:
    RecordedState(BaseState *inner, RunRecorder *recorder);
    void enter() override;
    void run() override;
    void exit() override;
    ArmFSMStateName checkChange(int cmd) override;
    bool holdIfLinkLost() override;

private:
    BaseState *_inner;       // not owned
    RunRecorder *_recorder;  // not owned
};

#endif  // W6_RUN_RECORDER_H
