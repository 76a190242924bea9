#include "State_Teach.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "CSVTool.h"
#include "IOInterface.h"
#include "stateLabel.h"

namespace {

// Every teach state alive, so that a replay can wait for the recording it is
// about to read. The lock also guards each state's writer thread object.
// Never destroyed: a state with static storage may outlive any static here.
struct TeachStates {
    std::mutex mutex;
    std::vector<State_Teach *> states;
};

TeachStates &teachStates() {
    static TeachStates *all = new TeachStates;
    return *all;
}

}  // namespace

State_Teach::State_Teach(CtrlComponents *ctrlComp)
    : FSMState(ctrlComp, ArmFSMStateName::STATE_TEACH, "teach") {
    TeachStates &all = teachStates();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.states.push_back(this);
}

State_Teach::~State_Teach() {
    TeachStates &all = teachStates();
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        if (_writer.joinable()) _writer.join();  // the last recording reaches its file
        all.states.erase(std::remove(all.states.begin(), all.states.end(), this), all.states.end());
    }
    delete _discarded;
    delete _record;
}

void State_Teach::waitForRecording(const std::string &fileName) {
    TeachStates &all = teachStates();
    std::lock_guard<std::mutex> lock(all.mutex);
    for (State_Teach *state : all.states) {
        if (state->_writer.joinable() && state->_recordFile == fileName) state->_writer.join();
    }
}

void State_Teach::_joinWriter() {
    std::lock_guard<std::mutex> lock(teachStates().mutex);
    if (_writer.joinable()) _writer.join();
}

void State_Teach::_writeRecording(CSVTool *discarded, CSVTool *record, std::deque<Sample> samples) {
    delete discarded;
    std::vector<double> values(2 * ARM_JOINT_NUM);
    size_t k = 0;
    while (!samples.empty()) {
        values.assign(samples.front().begin(), samples.front().end());
        record->modifyLine(std::to_string(k++), values, true);
        samples.pop_front();  // its memory goes as soon as the table holds it
    }
    record->saveFile();
}

void State_Teach::enter() {
    const std::string name =
        takeStateLabel(_ctrlComp, "Type in the name of this recording trajectory: ");
    _joinWriter();  // the last recording is on disk and its table free again
    if (_record != nullptr) {
        // Freed by the next writer, off this thread.
        delete _discarded;
        _discarded = _record;
        _record = nullptr;
    }
    _samples.clear();
    _sampleIndex = 0;
    _refused = !recordingNameAllowed(name);
    if (_refused) {
        std::cout << "[ERROR] State_Teach::enter, the recording name " << printableName(name)
                  << " holds '/', a NUL byte or a control character and is refused" << std::endl;
        // The arm keeps its gains and holds the commanded posture.
        _qCmd = _lowCmd->getQ();
        _qdCmd.setZero();
        return;
    }
    // The file is not touched here: an earlier recording of this name stays
    // until the new one is complete and replaces it in exit().
    _recordFile = recordingFileName(_ctrlComp, name);
    _record = new CSVTool(_recordFile, EMPTY);
    _lowCmd->setZeroKd();
    _lowCmd->setZeroKp();
    _lowCmd->setZeroTau();
}

void State_Teach::run() {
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
    _samples.push_back(sample);
    ++_sampleIndex;
    const size_t n = _jointCount();
    for (size_t k = 0; k < n; ++k) _lowCmd->kp.at(k) = 0.0;
    _tauDynForward();
    _lowCmd->setQ(_qCmd);
    _lowCmd->setQd(_qdCmd);
    _lowCmd->setTau(_tauCmd);
    _sendRecv();
}

void State_Teach::exit() {
    if (_record == nullptr) return;
    // The hand-over is all this thread does: the samples move (no copy) to
    // the writer, which fills the table and saves it.
    struct Job {
        CSVTool *discarded;
        CSVTool *record;
        std::deque<Sample> samples;
    };
    const auto job = std::make_shared<Job>(Job{_discarded, _record, std::move(_samples)});
    _discarded = nullptr;
    _samples.clear();
    std::lock_guard<std::mutex> lock(teachStates().mutex);
    if (_writer.joinable()) _writer.join();  // none: the entry joined it
    try {
        _writer = std::thread(
            [job] { _writeRecording(job->discarded, job->record, std::move(job->samples)); });
    } catch (const std::system_error &) {
        // No thread to be had: the recording is still written, here.
        _writeRecording(job->discarded, job->record, std::move(job->samples));
    }
}

ArmFSMStateName State_Teach::checkChange(int cmd) {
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
