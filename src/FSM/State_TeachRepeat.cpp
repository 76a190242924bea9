#include "State_TeachRepeat.h"

#include <atomic>
#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "CSVTool.h"
#include "IOInterface.h"
#include "State_Teach.h"
#include "Trajectory.h"
#include "armLayout.h"
#include "stateLabel.h"

namespace {
constexpr size_t kWidth = 2 * ARM_JOINT_NUM;  // positions, then velocities
}  // namespace

// What the reading thread is given and gives back.
struct State_TeachRepeat::Load {
    std::string file;
    std::string name;  // as the messages show it
    std::vector<double> qMin, qMax;
    Vec6 maxStep;  // rad per cycle, as the exchange allows a stiff joint
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::vector<double> discarded;  // the last recording, freed by the reading thread
    // Written by the reading thread before `done`.
    std::vector<double> samples;
    std::string message;  // empty when the recording can be played
};

namespace {

// The first fault of a recording that the arm could not follow; empty when
// there is none.
std::string checkSamples(const State_TeachRepeat::Load &load) {
    const std::vector<double> &s = load.samples;
    const size_t n = s.size() / kWidth;
    const size_t joints = std::min({ARM_JOINT_NUM, load.qMin.size(), load.qMax.size()});
    std::ostringstream out;
    for (size_t k = 0; k < n; ++k) {
        const double *sample = &s[k * kWidth];
        for (size_t i = 0; i < kWidth; ++i) {
            if (!std::isfinite(sample[i])) {
                out << "[ERROR] State_TeachRepeat::enter, sample " << k << " of " << load.name
                    << " is not finite";
                return out.str();
            }
        }
        for (size_t i = 0; i < joints; ++i) {
            const double q = sample[i];
            if (q < load.qMin[i] || q > load.qMax[i]) {
                out << "[ERROR] State_TeachRepeat::enter, sample " << k << " of " << load.name
                    << " puts joint " << i + 1 << " at " << q << " rad, outside its range ["
                    << load.qMin[i] << ", " << load.qMax[i] << "]";
                return out.str();
            }
            if (k == 0) continue;
            const double step = std::fabs(q - sample[i - kWidth]);
            const double most = load.maxStep[static_cast<Eigen::Index>(i)];
            if (step > most) {
                out << "[ERROR] State_TeachRepeat::enter, sample " << k << " of " << load.name
                    << " moves joint " << i + 1 << " by " << step
                    << " rad from the sample before, more than " << most << " rad";
                return out.str();
            }
        }
    }
    return "";
}

void readRecording(const std::shared_ptr<State_TeachRepeat::Load> &load) {
    load->discarded = std::vector<double>();
    // A recording that teach is still writing is waited for.
    State_Teach::waitForRecording(load->file);
    if (CSVTool::readSamples(load->file, kWidth, load->samples, load->message, &load->cancel))
        load->message = checkSamples(*load);
    if (!load->message.empty()) load->samples = std::vector<double>();
    load->done.store(true, std::memory_order_release);
}

}  // namespace

State_TeachRepeat::State_TeachRepeat(CtrlComponents *ctrlComp)
    : FSMState(ctrlComp, ArmFSMStateName::STATE_TEACH_REPEAT, "teach repeat"),
      _labelSource(std::make_unique<StateLabelSource>(
          ctrlComp, "Type in the name of recorded trajectory to repeat:  ")),
      _toStartTraj(new JointSpaceTraj(ctrlComp)) {}

State_TeachRepeat::~State_TeachRepeat() {
    if (_load) _load->cancel.store(true);
    delete _toStartTraj;
}

void State_TeachRepeat::enter() {
    _sampleIndex = 0;
    _startReached = false;
    _finished = false;
    // Until the recording is there, the arm holds the commanded posture.
    _qPast = _lowCmd->getQ();
    if (_load) _load->cancel.store(true);
    _load.reset();
    _labelSource->begin();
    _waiting = !_beginReading();
}

bool State_TeachRepeat::_beginReading() {
    std::string name;
    if (!_labelSource->take(name)) return false;
    // The last recording is freed by the next reading thread (a long one
    // takes milliseconds to give back).
    std::vector<double> discarded = std::move(_samples);
    _samples = std::vector<double>();
    if (!recordingNameAllowed(name)) {
        std::cout << "[ERROR] State_TeachRepeat::enter, the recording name " << printableName(name)
                  << " holds '/', a NUL byte or a control character and is refused" << std::endl;
        _finished = true;
        return true;
    }
    auto load = std::make_shared<Load>();
    load->file = recordingFileName(_ctrlComp, name);
    load->name = printableName(name);
    load->qMin = _jointQMin;
    load->qMax = _jointQMax;
    load->maxStep = _maxStep;
    load->discarded = std::move(discarded);
    _load = load;
    try {
        std::thread([load] { readRecording(load); }).detach();
    } catch (const std::system_error &) {
        readRecording(load);  // no thread to be had: read here
    }
    return true;
}

bool State_TeachRepeat::_loaded() {
    if (!_load->done.load(std::memory_order_acquire)) return false;
    const std::shared_ptr<Load> load = std::move(_load);
    _load.reset();
    if (!load->message.empty()) {
        std::cout << load->message << std::endl;
        _finished = true;
        return true;
    }
    _samples = std::move(load->samples);
    for (size_t k = 0; k < ARM_JOINT_NUM; ++k) {
        const Eigen::Index i = static_cast<Eigen::Index>(k);
        _firstSampleQ[i] = _samples[k];
        _firstSampleQd[i] = _samples[ARM_JOINT_NUM + k];
    }
    _toStartTraj->setJointTraj(_lowCmd->getQ(), _firstSampleQ, 0.2);
    return true;
}

bool State_TeachRepeat::_takeSample(size_t n) {
    if ((n + 1) * kWidth > _samples.size()) {
        // The normal end of every replay: the first sample that is not there.
        std::cout << "[ERROR] No such label: " << n << std::endl;
        return false;
    }
    const double *sample = &_samples[n * kWidth];
    for (size_t k = 0; k < ARM_JOINT_NUM; ++k) {
        const Eigen::Index i = static_cast<Eigen::Index>(k);
        _qCmd[i] = sample[k];
        _qdCmd[i] = sample[ARM_JOINT_NUM + k];
    }
    return true;
}

void State_TeachRepeat::run() {
    if (_waiting) {
        _waiting = !_beginReading();
        if (_waiting) {
            _holdPosition();
            return;
        }
    }
    if (_load && !_loaded()) {
        _qCmd = _qPast;  // hold while the recording is read
        _qdCmd.setZero();
    } else if (!_finished) {
        if (_startReached) {
            _finished = !_takeSample(_sampleIndex);
            ++_sampleIndex;
        } else {
            _startReached = _toStartTraj->getJointCmd(_qCmd, _qdCmd);
        }
    }
    if (_finished) {  // hold the last played sample
        _qCmd = _qPast;
        _qdCmd.setZero();
    }
    _qPast = _qCmd;
    _armCtrl();
    _sendRecv();
}

void State_TeachRepeat::exit() {
    _labelSource->abandon();
    // A reading still at work is abandoned; its thread ends on its own.
    if (_load) _load->cancel.store(true);
    _load.reset();
}

ArmFSMStateName State_TeachRepeat::checkChange(int cmd) {
    if (_waiting) return _moveStateChange(cmd, false);
    if (_collisionTest()) {
        std::cout << "[STATE] Collision detected" << std::endl;
        return ArmFSMStateName::STATE_JOINT_SPACE;
    }
    // Nothing plays yet: a request for passive, joint-space control or back
    // to start ends the wait.
    const bool leave = cmd == ArmFSMStateName::STATE_PASSIVE ||
                       cmd == ArmFSMStateName::STATE_JOINT_SPACE ||
                       cmd == ArmFSMStateName::STATE_BACK_TO_START;
    if (_load && leave) return static_cast<ArmFSMStateName>(cmd);
    if (_finished) return ArmFSMStateName::STATE_JOINT_SPACE;
    return ArmFSMStateName::STATE_TEACH_REPEAT;
}
