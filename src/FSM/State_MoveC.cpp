/*
 * Moves the arm along a circle through a typed middle posture to a typed end posture. _setUp takes
 * and checks the two rows, then hands them to the trajectory together with the start posture. In
 * each cycle that is not spent waiting, run gets a posture and twist from the trajectory before
 * CartesianMoveSteps::track judges the arrival. _finished carries that result to checkChange.
 */
#include "State_MoveC.h"

#include <cmath>
#include <memory>
#include <sstream>

#include "MoveRowSource.h"
#include "cartesianMoveSteps.h"

bool circleRadiusAccepted(double radius) {
    // The bound is inclusive: 0.75 is accepted, 0.76 is not. NaN already fails the comparison, and
    // isnormal turns down zero and subnormal values.
    return radius <= 0.75 && std::isnormal(std::fabs(radius));
}

State_MoveC::State_MoveC(CtrlComponents *ctrlComp)
    : FSMState(ctrlComp, ArmFSMStateName::STATE_MOVE_CIRCLE, "move circle control"),
      _cartesianTraj(new CartesionSpaceTraj(ctrlComp)),
      _rowSource(std::make_unique<MoveRowSource>(
          ctrlComp, MoveRowRequest{ArmFSMStateName::STATE_MOVE_CIRCLE,
                                   "Type in the middle and end posture of arm: ",
                                   "roll pitch yaw x y z\nroll pitch yaw x y z"})) {}

State_MoveC::~State_MoveC() { delete _cartesianTraj; }

void State_MoveC::enter() { CartesianMoveSteps::enter(*this); }

bool State_MoveC::_setUp() {
    std::vector<std::vector<double>> rows;
    if (!_rowSource->takeRows(rows)) return false;
    // Must come before the maps below: they read a full Vec6 through a bare pointer, so a shorter
    // row would be read past its end.
    if (rows.size() != 2 || rows[0].size() != POSTURE_LENGTH || rows[1].size() != POSTURE_LENGTH) {
        printLine("[ERROR] Please input as required");
        return false;
    }
    // Both rows are tested before anything is printed, so two bad postures are reported in one go.
    const bool middleOk = CartesianMoveSteps::reachable(*this, rows[0]);
    const bool endOk = CartesianMoveSteps::reachable(*this, rows[1]);
    if (!middleOk) printLine("The middle postures do not in work space, please reenter!");
    if (!endOk) printLine("The end postures do not in work space, please reenter!");
    if (!middleOk || !endOk) return false;

    _midPosture = Eigen::Map<const Vec6>(rows[0].data());
    _endPosture = Eigen::Map<const Vec6>(rows[1].data());
    const Vec6 start = CartesianMoveSteps::startFromCommand(*this);
    _cartesianTraj->setCartesionTrajMoveC(start, _midPosture, _endPosture, _oriSpeed, _posSpeed);
    // The radius exists only once the trajectory has been set, so this check comes last.
    const double radius = _cartesianTraj->_radius;
    if (!circleRadiusAccepted(radius)) {
        std::ostringstream line;
        line << "[ERROR] The diameter of the circle is wrong: " << radius;
        printLine(line.str());
        return false;
    }
    return true;
}

void State_MoveC::run() {
    if (CartesianMoveSteps::heldWaiting(*this)) return;
    _trajReached = _cartesianTraj->getCartesionCmdMoveC(_prevPosture, _cmdPosture, _twist);
    if (CartesianMoveSteps::track(*this)) _reached = true;  // kept for the rest of this entry
    if (_reached && !_reachedBefore) {
        _finished = true;
        CartesianMoveSteps::printReached(*this);
    }
    CartesianMoveSteps::endCycle(*this);
}

void State_MoveC::exit() { CartesianMoveSteps::exit(*this); }

ArmFSMStateName State_MoveC::checkChange(int cmd) { return _moveStateChange(cmd, _finished); }

void State_MoveC::quadprogArea() { CartesianMoveSteps::quadprogArea(*this); }
