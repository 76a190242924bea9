#include "State_TeachRepeat.h"

#include <iostream>
#include <string>

#include "CSVTool.h"
#include "IOInterface.h"
#include "State_Teach.h"
#include "Trajectory.h"
#include "armLayout.h"
#include "stateLabel.h"

State_TeachRepeat::State_TeachRepeat(CtrlComponents *ctrlComp)
    : FSMState(ctrlComp, ArmFSMStateName::STATE_TEACH_REPEAT, "teach repeat"),
      _toStartTraj(new JointSpaceTraj(ctrlComp)) {}

State_TeachRepeat::~State_TeachRepeat() {
    delete _record;
    delete _toStartTraj;
}

void State_TeachRepeat::enter() {
    _sampleIndex = 0;
    _startReached = false;
    _finished = false;
    if (!_openRecording()) {
        // Nothing to play: hold the commanded posture, hand back at the first check.
        delete _record;
        _record = nullptr;
        _qPast = _lowCmd->getQ();
        _finished = true;
        return;
    }
    _toStartTraj->setJointTraj(_lowCmd->getQ(), _firstSampleQ, 0.2);
}

bool State_TeachRepeat::_openRecording() {
    const std::string name =
        takeStateLabel(_ctrlComp, "Type in the name of recorded trajectory to repeat:  ");
    delete _record;
    _record = nullptr;
    if (!recordingNameAllowed(name)) {
        std::cout << "[ERROR] State_TeachRepeat::enter, the recording name " << printableName(name)
                  << " holds '/', a NUL byte or a control character and is refused" << std::endl;
        return false;
    }
    // A recording that teach is still writing is waited for. The table
    // reports a missing or unreadable file and a repeated label.
    const std::string file = recordingFileName(_ctrlComp, name);
    State_Teach::waitForRecording(file);
    _record = new CSVTool(file, READ_REPORT);
    if (_record->failed()) return false;
    if (!_record->getLineDirect("0", _firstSampleQ, _firstSampleQd)) return false;
    if (!_firstSampleQ.allFinite()) {
        std::cout << "[ERROR] State_TeachRepeat::enter, sample 0 of " << printableName(name)
                  << " is not finite" << std::endl;
        return false;
    }
    return true;
}

bool State_TeachRepeat::_takeSample(size_t n) {
    // A recording made by teach holds sample n at position n: no look-up.
    // Any other order goes through the label index, which also reports the
    // missing label that ends every replay.
    const std::string label = std::to_string(n);
    const CSVLine *line = _record->lineAt(n);
    if (line != nullptr && line->label == label && line->values.size() >= 2 * ARM_JOINT_NUM) {
        for (size_t k = 0; k < ARM_JOINT_NUM; ++k) {
            const Eigen::Index i = static_cast<Eigen::Index>(k);
            _qCmd[i] = line->values[k];
            _qdCmd[i] = line->values[ARM_JOINT_NUM + k];
        }
    } else if (!_record->getLineDirect(label, _qCmd, _qdCmd)) {
        return false;
    }
    if (!_qCmd.allFinite() || !_qdCmd.allFinite()) {
        std::cout << "[ERROR] State_TeachRepeat::run, sample " << n
                  << " is not finite; the replay ends here" << std::endl;
        return false;
    }
    return true;
}

void State_TeachRepeat::run() {
    if (!_finished) {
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

void State_TeachRepeat::exit() {}

ArmFSMStateName State_TeachRepeat::checkChange(int /*cmd*/) {
    if (_collisionTest()) {
        std::cout << "[STATE] Collision detected" << std::endl;
        return ArmFSMStateName::STATE_JOINT_SPACE;
    }
    if (_finished) return ArmFSMStateName::STATE_JOINT_SPACE;
    return ArmFSMStateName::STATE_TEACH_REPEAT;
}
