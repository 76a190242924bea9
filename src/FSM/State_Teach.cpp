#include "State_Teach.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "CSVTool.h"
#include "IOInterface.h"
#include "stateLabel.h"
#include "wallClock.h"

// The buffer between the control thread (the only one that pushes) and the
// writer thread (the only one that takes).
struct State_Teach::Writer {
    explicit Writer(std::string fileName) : file(std::move(fileName)) {}

    // 16384 samples: half a minute at 2 ms, 1.5 MB.
    static constexpr size_t kCapacity = size_t{1} << 14;
    bool push(const Sample &sample) {
        const size_t h = head.load(std::memory_order_relaxed);
        if (h - tail.load(std::memory_order_acquire) >= kCapacity) return false;
        ring[h % kCapacity] = sample;
        head.store(h + 1, std::memory_order_release);
        return true;
    }

    const std::string file;
    unsigned long long order = 0;  // writers of one file rename in this order
    std::vector<Sample> ring = std::vector<Sample>(kCapacity);
    std::atomic<size_t> head{0};  // samples pushed
    std::atomic<size_t> tail{0};  // samples taken
    // The samples still waiting when teaching ended; the writer's once
    // `closing` is set.
    std::deque<Sample> last;
    std::atomic<bool> closing{false};
    bool threaded = false;  // set by the control thread before any push
};

namespace {

// The writers that have not renamed their file yet, so that a replay can
// wait for the recording it is about to read. Never destroyed: a state with
// static storage may outlive any static here.
struct ActiveWriters {
    std::mutex mutex;
    std::condition_variable renamed;
    std::list<const State_Teach::Writer *> writers;
    unsigned long long next = 0;
};

ActiveWriters &activeWriters() {
    static ActiveWriters *all = new ActiveWriters;
    return *all;
}

// Appends the samples as they come to a temporary file beside the
// recording, then renames it over the recording.
void writeRecording(const std::shared_ptr<State_Teach::Writer> &w) {
    std::string temporary;
    int fd = CSVTool::createBeside(w->file, temporary);
    // A folder that takes no new file: the recording is kept here and
    // written in place when teaching ends, as a table's save does.
    const bool inPlace = fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS);
    bool failed = fd < 0 && !inPlace;
    int error = fd < 0 ? errno : 0;
    std::string text, kept;
    size_t label = 0;
    const auto format = [&](const State_Teach::Sample &s) {
        CSVTool::formatLine(text, std::to_string(label++), s.data(), s.size());
    };
    const auto flush = [&] {
        if (inPlace) {
            kept += text;
        } else if (!failed && !CSVTool::writeAllTo(fd, text)) {
            failed = true;
            error = errno;
        }
        text.clear();
    };
    for (;;) {
        const bool closing = w->closing.load(std::memory_order_acquire);
        size_t t = w->tail.load(std::memory_order_relaxed);
        const size_t h = w->head.load(std::memory_order_acquire);
        for (; t < h; ++t) format(w->ring[t % State_Teach::Writer::kCapacity]);
        w->tail.store(t, std::memory_order_release);
        flush();
        if (closing) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const State_Teach::Sample &s : w->last) format(s);
    w->last.clear();
    flush();

    ActiveWriters &all = activeWriters();
    {
        // An earlier recording of this name renames first.
        std::unique_lock<std::mutex> lock(all.mutex);
        all.renamed.wait(lock, [&] {
            return std::none_of(all.writers.begin(), all.writers.end(), [&](const auto *o) {
                return o->file == w->file && o->order < w->order;
            });
        });
    }
    bool saved = false;
    if (inPlace) {
        saved = CSVTool::writeInPlace(w->file, kept);
    } else if (fd >= 0 && !failed) {
        saved = CSVTool::replaceWith(fd, temporary, w->file);
    } else if (fd >= 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
    }
    if (!saved) {
        if (error == 0) error = errno;
        std::cout << "[ERROR] CSVTool::saveFile, cannot save " << w->file << ": "
                  << std::strerror(error) << std::endl;
    }
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        all.writers.remove(w.get());
    }
    all.renamed.notify_all();
}

}  // namespace

State_Teach::State_Teach(CtrlComponents *ctrlComp)
    : FSMState(ctrlComp, ArmFSMStateName::STATE_TEACH, "teach"),
      _labelSource(std::make_unique<StateLabelSource>(
          ctrlComp, "Type in the name of this recording trajectory: ")) {}

State_Teach::~State_Teach() {
    if (_writer == nullptr) return;
    if (!_writer->closing.load()) _finishRecording();
    waitForRecording(_writer->file);  // the last recording reaches its file
}

void State_Teach::waitForRecording(const std::string &fileName) {
    ActiveWriters &all = activeWriters();
    std::unique_lock<std::mutex> lock(all.mutex);
    all.renamed.wait(lock, [&] {
        return std::none_of(all.writers.begin(), all.writers.end(),
                            [&](const Writer *w) { return w->file == fileName; });
    });
}

void State_Teach::enter() {
    _labelSource->begin();
    _waiting = !_begin();
}

bool State_Teach::_begin() {
    std::string name;
    if (!_labelSource->take(name)) return false;
    if (_writer != nullptr && !_writer->closing.load()) _finishRecording();
    _writer.reset();  // the last entry's writer finishes on its own
    _backlog.clear();
    _sampleIndex = 0;
    _hasLastSample = false;
    _refused = !recordingNameAllowed(name);
    if (_refused) {
        std::cout << "[ERROR] State_Teach::enter, the recording name " << printableName(name)
                  << " holds '/', a NUL byte or a control character and is refused" << std::endl;
        // The arm keeps its gains and holds the commanded posture.
        _qCmd = _lowCmd->getQ();
        _qdCmd.setZero();
        return true;
    }
    // An earlier recording of this name stays until the new one is complete
    // and replaces it when the state is left.
    _writer = std::make_shared<Writer>(recordingFileName(_ctrlComp, name));
    ActiveWriters &all = activeWriters();
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        _writer->order = all.next++;
        all.writers.push_back(_writer.get());
    }
    try {
        std::thread([w = _writer] { writeRecording(w); }).detach();
        _writer->threaded = true;
    } catch (const std::system_error &) {
        // No thread to be had: the samples wait here and are written on leaving.
    }
    _lowCmd->setZeroKd();
    _lowCmd->setZeroKp();
    _lowCmd->setZeroTau();
    return true;
}

void State_Teach::run() {
    if (_waiting) {
        _waiting = !_begin();
        if (_waiting) {
            _holdPosition();
            return;
        }
    }
    if (_refused) {
        _armCtrl();
        _sendRecv();
        return;
    }
    Sample sample;
    for (size_t k = 0; k < ARM_JOINT_NUM; ++k) {
        const Eigen::Index i = static_cast<Eigen::Index>(k);
        _qCmd[i] = _lowState->qFiltered.at(k);
        _qdCmd[i] = _lowState->dqFiltered.at(k);
        sample[k] = _qCmd[i];
        sample[ARM_JOINT_NUM + k] = _qdCmd[i];
    }
    // A late cycle leaves a longer step since the last sample than a stiff
    // joint may make in one period, and the replay plays a sample a cycle:
    // the cycles it missed are filled in on the line between the two, as many
    // as the time that passed holds, so the replay keeps the taught pace.
    const double now = monotonicSeconds();
    if (_hasLastSample) {
        double cycles = 1.0;
        for (size_t k = 0; k < ARM_JOINT_NUM; ++k) {
            const double step = std::fabs(sample[k] - _lastSample[k]);
            cycles = std::max(cycles, std::ceil(step / _maxStep[static_cast<Eigen::Index>(k)]));
        }
        if (cycles > 1.0) {
            cycles =
                std::max(cycles, std::round((now - _lastSampleTime) / _ctrlComp->controlPeriod));
        }
        const size_t missed = static_cast<size_t>(std::min(cycles, kMostFilledCycles)) - 1;
        for (size_t j = 1; j <= missed; ++j) {
            const double s = static_cast<double>(j) / static_cast<double>(missed + 1);
            Sample between;
            for (size_t i = 0; i < between.size(); ++i) {
                between[i] = _lastSample[i] + s * (sample[i] - _lastSample[i]);
            }
            _record(between);
        }
    }
    _record(sample);
    _lastSample = sample;
    _lastSampleTime = now;
    _hasLastSample = true;
    const size_t n = _jointCount();
    for (size_t k = 0; k < n; ++k) _lowCmd->kp.at(k) = 0.0;
    _tauDynForward();
    _lowCmd->setQ(_qCmd);
    _lowCmd->setQd(_qdCmd);
    _lowCmd->setTau(_tauCmd);
    _sendRecv();
}

void State_Teach::_record(const Sample &sample) {
    while (!_backlog.empty() && _writer->push(_backlog.front())) _backlog.pop_front();
    if (!_backlog.empty() || !_writer->push(sample)) _backlog.push_back(sample);
    ++_sampleIndex;
}

void State_Teach::_finishRecording() {
    _writer->last = std::move(_backlog);
    _backlog.clear();
    _writer->closing.store(true, std::memory_order_release);
    if (!_writer->threaded) writeRecording(_writer);
}

void State_Teach::exit() {
    _labelSource->abandon();
    if (_writer == nullptr || _writer->closing.load()) return;
    _finishRecording();
}

ArmFSMStateName State_Teach::checkChange(int cmd) {
    if (_waiting) return _moveStateChange(cmd, false);
    if (_refused) return ArmFSMStateName::STATE_JOINT_SPACE;
    switch (cmd) {
        case ArmFSMStateName::STATE_PASSIVE:
        case ArmFSMStateName::STATE_JOINT_SPACE:
        case ArmFSMStateName::STATE_BACK_TO_START:
            return static_cast<ArmFSMStateName>(cmd);
        default:
            return ArmFSMStateName::STATE_TEACH;
    }
}
