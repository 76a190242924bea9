/*
 * Drives the arm in joint space through one or more typed end postures. _tryEntry turns the rows
 * into joint goals, _startGoals begins the first move, and run begins the next one when a goal is
 * reached. While _waiting is set, run retries the entry every cycle and holds position. _goalQueue
 * holds only goals not yet started, so an empty queue on arrival means the last one is done.
 */
#include "State_MoveJ.h"

#include <memory>
#include <sstream>

#include "ArmDynKineModel.h"
#include "IOInterface.h"
#include "MoveRowSource.h"
#include "cartesianTools.h"
#include "diagnostics.h"

namespace {
// Used for the first goal and for the queued ones, so all moves of an entry get the same setting.
constexpr double kSpeedFraction = 0.3;
}  // namespace

State_MoveJ::State_MoveJ(CtrlComponents *ctrlComp)
    : FSMState(ctrlComp, ArmFSMStateName::STATE_MOVE_JOINT, "move joint control"),
      _jointTraj(new JointSpaceTraj(ctrlComp)),
      _rowSource(std::make_unique<MoveRowSource>(
          ctrlComp,
          MoveRowRequest{ArmFSMStateName::STATE_MOVE_JOINT,
                         "Type in the posture of end of arm: ", "roll pitch yaw x y z"})) {}

State_MoveJ::~State_MoveJ() { delete _jointTraj; }

void State_MoveJ::enter() {
    _finished = false;
    _reached = false;
    _reachedBefore = false;
    _rowSource->beginEntry();
    _waiting = !_tryEntry();
    if (!_waiting) _startGoals();
}

bool State_MoveJ::_tryEntry() {
    std::vector<std::vector<double>> rows;
    if (!_rowSource->takeRows(rows)) return false;
    // Also drops goals left over from an earlier attempt that failed at a later row.
    _goalQueue.clear();
    for (size_t k = 0; k < rows.size(); ++k) {
        if (rows[k].size() != POSTURE_LENGTH) {
            printLine("[ERROR] Please input as required");
            return false;
        }
        // The slot is added first because invKinematics writes its solution into back().
        _goalQueue.push_back(Vec6::Zero());
        const Vec6 posture = Eigen::Map<const Vec6>(rows[k].data());
        if (!_armModel->invKinematics(homoMatrixPosture(posture), firstJoints(_lowState->q),
                                      _goalQueue.back(), true)) {
            printLine("[ERROR] The " + std::to_string(k + 1) +
                      " line posture do not in work space, please reenter");
            return false;
        }
    }
    // No rows counts as no entry, which guarantees _startGoals a front element.
    return !_goalQueue.empty();
}

void State_MoveJ::_startGoals() {
    _rowSource->endEntry();
    // Starts from the commanded angles, not the measured ones, so the command does not jump by the
    // tracking error.
    _jointTraj->setJointTraj(_lowCmd->getQ(), _goalQueue.front(), kSpeedFraction);
    _goalQueue.pop_front();
    _lowCmd->setControlGain();
    _lowCmd->setZeroDq();
    _lowCmd->setZeroTau();
    _lowCmd->setQ(_lowCmd->getQ());
}

void State_MoveJ::run() {
    if (_waiting) {
        _waiting = !_tryEntry();
        if (_waiting) {
            _holdPosition();
            return;
        }
        _startGoals();
    }
    _reached = _jointTraj->getJointCmd(_qCmd, _qdCmd);
    // Acts only in the cycle where _reached turns true. With three rows, two goals wait after the
    // start; the first two arrivals each take one, and the third finds the queue empty and
    // finishes.
    if (_reached && !_reachedBefore) {
        if (_goalQueue.empty()) {
            _finished = true;
            // Eigen sets the width of the stream it prints to: a local one.
            std::ostringstream line;
            line << "[State] Reached Goal State: " << _jointTraj->_endQ.transpose();
            printLine(line.str());
        } else {
            _jointTraj->setJointTraj(_lowCmd->getQ(), _goalQueue.front(), kSpeedFraction);
            _goalQueue.pop_front();
        }
    }
    _reachedBefore = _reached;
    _armCtrl();
    _gripperCmd();
    _gripperCtrl();
    _sendRecv();
}

// Covers leaving while still waiting; after a started move this is the second endEntry of the
// entry.
void State_MoveJ::exit() { _rowSource->endEntry(); }

ArmFSMStateName State_MoveJ::checkChange(int cmd) { return _moveStateChange(cmd, _finished); }
