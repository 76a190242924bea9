/*
 * Moves the arm along straight lines through one or more typed postures. _setUp checks all rows,
 * queues them and starts the first segment; run follows it and starts the next on arrival.
 * _cmdPosture serves twice: it is the goal when a segment is set, then the trajectory's output in
 * each cycle.
 */
#include "State_MoveL.h"

#include <memory>
#include <string>

#include "MoveRowSource.h"
#include "cartesianMoveSteps.h"

// The end of the trajectory alone is not enough: both errors must be small too. With trajReached
// true, 0.01 and 0.003 still pass, while 0.01 and 0.004 do not.
bool cartesianMoveReached(bool trajReached, double rNorm, double pNorm) {
    return trajReached && rNorm <= 0.01 && pNorm <= 0.003;
}

State_MoveL::State_MoveL(CtrlComponents *ctrlComp)
    : FSMState(ctrlComp, ArmFSMStateName::STATE_MOVE_LINE, "move line control"),
      _cartesianTraj(new CartesionSpaceTraj(ctrlComp)),
      _rowSource(std::make_unique<MoveRowSource>(
          ctrlComp,
          MoveRowRequest{ArmFSMStateName::STATE_MOVE_LINE,
                         "Type in the posture of end of arm: ", "roll pitch yaw x y z"})) {}

State_MoveL::~State_MoveL() { delete _cartesianTraj; }

void State_MoveL::enter() { CartesianMoveSteps::enter(*this); }

bool State_MoveL::_setUp() {
    std::vector<std::vector<double>> rows;
    // An empty set of rows is treated like no input, since front() below needs an element.
    if (!_rowSource->takeRows(rows) || rows.empty()) return false;
    // Every row is checked before the queue or trajectory is touched, so a bad third row does not
    // leave the first two started.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].size() != POSTURE_LENGTH) {
            printLine("[ERROR] Please input as required");
            return false;
        }
        if (!CartesianMoveSteps::reachable(*this, rows[i])) {
            printLine("[ERROR] The " + std::to_string(i + 1) +
                      " line posture do not in work space, please reenter");
            return false;
        }
    }
    _goalQueue.assign(rows.begin(), rows.end());
    _cmdPosture = Eigen::Map<const Vec6>(_goalQueue.front().data());
    const Vec6 start = CartesianMoveSteps::startFromCommand(*this);
    _cartesianTraj->setCartesionTraj(start, _cmdPosture, _oriSpeed, _posSpeed);
    // Popped only after the posture was copied into _cmdPosture, because the map reads the queue's
    // own memory.
    _goalQueue.pop_front();
    return true;
}

void State_MoveL::run() {
    if (CartesianMoveSteps::heldWaiting(*this)) return;
    _trajReached = _cartesianTraj->getCartesionCmd(_prevPosture, _cmdPosture, _twist);
    // Assigned afresh each cycle, so it can fall to false during the next segment and rise again
    // at its end.
    _reached = CartesianMoveSteps::track(*this);
    if (_reached && !_reachedBefore) {
        if (_goalQueue.empty()) {
            _finished = true;
            CartesianMoveSteps::printReached(*this);
        } else {
            _cmdPosture = Eigen::Map<const Vec6>(_goalQueue.front().data());
            _cartesianTraj->setCartesionTraj(CartesianMoveSteps::commandedPosture(*this),
                                             _cmdPosture, _oriSpeed, _posSpeed);
            _goalQueue.pop_front();
        }
    }
    CartesianMoveSteps::endCycle(*this);
}

void State_MoveL::exit() { CartesianMoveSteps::exit(*this); }

ArmFSMStateName State_MoveL::checkChange(int cmd) { return _moveStateChange(cmd, _finished); }

void State_MoveL::quadprogArea() { CartesianMoveSteps::quadprogArea(*this); }
