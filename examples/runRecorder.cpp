/*
 * Wraps each state of the machine so that its entries and control cycles are recorded without the
 * state knowing. RecordedState forwards calls to the inner state and tells the RunRecorder, which
 * opens a visit on entry and then adds a row and updates that visit on each cycle. Another thread
 * may wait for visits through the mutex while the machine runs; the rows and the visits'
 * statistics are written without it, so the CSV and the table are to be made after the machine has
 * stopped.
 */
#include "runRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "ArmDynKineModel.h"
#include "LowlevelCmd.h"
#include "LowlevelState.h"
#include "armLayout.h"

RunRecorder::RunRecorder(const LowlevelCmd *cmd, const LowlevelState *state, double dt,
                         size_t cycleCapacity)
    : _cmd(cmd), _state(state), _dt(dt) {
    // Creates the rows themselves, not just capacity, so cycle() can assign by index.
    _rows.resize(cycleCapacity);
    _visits.reserve(256);
}

void RunRecorder::entered(int state, const std::string &name) {
    std::lock_guard<std::mutex> lock(_visitMutex);
    Visit v;
    v.state = state;
    v.name = name;
    _visits.push_back(std::move(v));
    _current.store(state);
}

void RunRecorder::cycle() {
    Visit *visit = nullptr;
    {
        std::lock_guard<std::mutex> lock(_visitMutex);
        // Cycles before the first entered() are not counted at all.
        if (_visits.empty()) return;
        // The pointer is used after the lock is released. That holds because only entered() grows
        // the vector, on the same thread as cycle(), and waiting threads read just the size and
        // each visit's state.
        visit = &_visits.back();
    }
    double error = 0.0;
    Vec6 q, qCmd;
    for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        q(i) = _state->q[i];
        qCmd(i) = _cmd->q[i];
        // Only a joint held to a position has a tracking error (not a limp one).
        if (_cmd->kp[i] > 0.0) error = std::max(error, std::fabs(qCmd(i) - q(i)));
    }
    ++visit->cycles;
    ++_cycles;
    visit->lastQ = q;
    visit->lastQCmd = qCmd;
    visit->maxTrackingError = std::max(visit->maxTrackingError, error);
    // The visit is already updated here, so a full store loses rows but no statistics: with room
    // for 1000 rows, 1200 cycles give 1000 rows and 200 dropped.
    if (_rowCount >= _rows.size()) {
        ++_droppedRows;
        return;
    }
    Row &row = _rows[_rowCount++];
    row.state = visit->state;
    for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        row.qCmd[i] = _cmd->q[i];
        row.q[i] = _state->q[i];
    }
}

// Take `since` from visitCount() before causing the change: with 3 visits so far, since = 3
// ignores an older visit to the same state. The scan precedes the time test, so even a zero
// timeout looks once.
bool RunRecorder::waitForVisit(int state, size_t since, std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(_visitMutex);
            for (size_t i = since; i < _visits.size(); ++i) {
                if (_visits[i].state == state) return true;
            }
        }
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

size_t RunRecorder::visitCount() const {
    std::lock_guard<std::mutex> lock(_visitMutex);
    return _visits.size();
}

bool RunRecorder::writeCsv(const std::string &path) const {
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "cycle,time,state");
    for (size_t i = 1; i <= ARM_JOINT_NUM; ++i) std::fprintf(f, ",q%zu_cmd", i);
    for (size_t i = 1; i <= ARM_JOINT_NUM; ++i) std::fprintf(f, ",q%zu", i);
    std::fprintf(f, "\n");
    for (size_t n = 0; n < _rowCount; ++n) {
        const Row &r = _rows[n];
        // Rows are dropped only at the end, so n is also the cycle number; with a period of 0.002
        // s, row 500 is at 1.000.
        std::fprintf(f, "%zu,%.3f,%d", n, static_cast<double>(n) * _dt, r.state);
        for (double v : r.qCmd) std::fprintf(f, ",%.6f", v);
        for (double v : r.q) std::fprintf(f, ",%.6f", v);
        std::fprintf(f, "\n");
    }
    // fclose comes first so that the file is closed in either case. False after dropped rows still
    // leaves a file with the rows that fitted.
    return std::fclose(f) == 0 && _droppedRows == 0;
}

std::string RunRecorder::table(ArmDynKineModel &model) const {
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line, "%-26s %8s   %-26s %s\n", "state", "cycles",
                  "flange at the end (m)", "largest tracking error (rad)");
    text += line;
    for (const Visit &v : _visits) {
        // Column 3 of the pose holds the flange position. A visit without cycles still has zero
        // joints and shows the zero pose.
        const Vec3 p =
            model.forwardKinematics(v.lastQ, static_cast<int>(ARM_JOINT_NUM)).block<3, 1>(0, 3);
        std::snprintf(line, sizeof line, "%-26s %8zu   %8.4f %8.4f %8.4f   %.4f\n", v.name.c_str(),
                      v.cycles, p(0), p(1), p(2), v.maxTrackingError);
        text += line;
    }
    return text;
}

RecordedState::RecordedState(BaseState *inner, RunRecorder *recorder)
    : BaseState(inner->stateEnum(), inner->stateText()), _inner(inner), _recorder(recorder) {}

void RecordedState::enter() {
    // The visit is opened before the inner enter(), so a waiting thread may wake while that call
    // is still running.
    _recorder->entered(_stateEnum, _stateText);
    _inner->enter();
}

void RecordedState::run() {
    // The inner state runs first, so the row holds the command as it stands after this cycle's
    // run.
    _inner->run();
    _recorder->cycle();
}

void RecordedState::exit() { _inner->exit(); }

ArmFSMStateName RecordedState::checkChange(int cmd) { return _inner->checkChange(cmd); }

bool RecordedState::holdIfLinkLost() {
    // On false nothing is recorded here, which leaves the cycle to run() and avoids counting it
    // twice.
    if (!_inner->holdIfLinkLost()) return false;
    _recorder->cycle();
    return true;
}
