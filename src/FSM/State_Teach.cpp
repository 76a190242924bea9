#include "State_Teach.h"

#include <iostream>
#include <utility>
#include <vector>

#include "CSVTool.h"
#include "IOInterface.h"
#include "stateLabel.h"

State_Teach::State_Teach(CtrlComponents *ctrlComp)
    : FSMState(ctrlComp, ArmFSMStateName::STATE_TEACH, "teach") {}

State_Teach::~State_Teach() { delete _record; }

void State_Teach::enter() {
    const std::string name =
        takeStateLabel(_ctrlComp, "Type in the name of this recording trajectory: ");
    delete _record;
    _record = nullptr;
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
    _record = new CSVTool(recordingFileName(_ctrlComp, name), EMPTY);
    _lowCmd->setZeroKd();
    _lowCmd->setZeroKp();
    _lowCmd->setZeroTau();
}

void State_Teach::run() {
    if (_refused) {
        _armCtrl();
        _ioInter->sendRecv(_lowCmd, _lowState);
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
    _ioInter->sendRecv(_lowCmd, _lowState);
}

void State_Teach::exit() {
    if (_record == nullptr) return;
    std::vector<double> values(2 * ARM_JOINT_NUM);
    for (size_t k = 0; k < _samples.size(); ++k) {
        values.assign(_samples[k].begin(), _samples[k].end());
        _record->modifyLine(std::to_string(k), values, true);
    }
    std::deque<Sample>().swap(_samples);  // the table holds them now
    _record->saveFile();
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
