/*
 * Drives the flange along a Cartesian trajectory by solving for joint velocities and integrating
 * them. Each cycle advances the trajectory, corrects its twist with the measured pose error, tests
 * arrival and then sends the command. _qPast carries the solved angles into the next cycle as its
 * starting point.
 */
#include <cmath>
#include <iostream>

#include "ArmDynKineModel.h"
#include "IOInterface.h"
#include "State_MoveL.h"
#include "cartesianTools.h"

bool cartesianMoveReached(bool trajReached, double rNorm, double pNorm) {
    return trajReached && rNorm <= 0.01 && pNorm <= 0.003;
}

CartesianMoveState::CartesianMoveState(CtrlComponents *ctrlComp, ArmFSMStateName stateEnum,
                                       std::string stateText, MoveRowRequest request)
    : FSMState(ctrlComp, stateEnum, std::move(stateText)),
      _cartesianTraj(new CartesionSpaceTraj(ctrlComp)),
      _rowSource(ctrlComp, request) {}

CartesianMoveState::~CartesianMoveState() { delete _cartesianTraj; }

void CartesianMoveState::enter() {
    _rowSource.beginEntry();
    std::vector<std::vector<double>> rows;
    while (!(_rowSource.takeRows(rows) && _setUp(rows))) {
    }
    _trajReached = false;
    _reached = false;
    _reachedBefore = false;
    _finished = false;
    _lowCmd->setControlGain();
    _lowCmd->setZeroDq();
    _lowCmd->setZeroTau();
    _lowCmd->setQ(_lowCmd->getQ());
}

bool CartesianMoveState::_reachable(const std::vector<double> &row) {
    // The solution goes into a scratch vector, so the test leaves _qCmd alone. The row must hold
    // at least six values, since Map does not check.
    Vec6 scratch = Vec6::Zero();
    return _armModel->invKinematics(homoMatrixPosture(Eigen::Map<const Vec6>(row.data())),
                                    firstJoints(_lowState->q), scratch, true);
}

Vec6 CartesianMoveState::_commandedPosture() {
    return homoToPosture(
        _armModel->forwardKinematics(_lowCmd->getQ(), ArmDynKineModel::FLANGE_INDEX));
}

void CartesianMoveState::_printReached() {
    std::cout << "[State] Reached Goal State: " << std::endl
              << _cmdPosture.transpose() << std::endl;
}

void CartesianMoveState::run() {
    _trajReached = _trajectoryCommand();
    quadprogArea();
    // Arrival compares the pose of the solved joint angles with the target, not the measured pose.
    const Vec6 pq =
        homoToPosture(_armModel->forwardKinematics(_qCmd, ArmDynKineModel::FLANGE_INDEX));
    const double rNorm = (pq.head<3>() - _cmdPosture.head<3>()).norm();
    const double pNorm = (pq.tail<3>() - _cmdPosture.tail<3>()).norm();
    std::cout << " R.norm:" << rNorm << "  P.norm:" << pNorm << std::endl;
    _onReachTest(cartesianMoveReached(_trajReached, rNorm, pNorm));
    _reachedBefore = _reached;
    _qPast = _qCmd;
    _qdPast = _qdCmd;
    _prevPosture = _cmdPosture;
    _armCtrl();
    _gripperCmd();
    _gripperCtrl();
    _sendRecv();
}

void CartesianMoveState::exit() {}

void CartesianMoveState::quadprogArea() {
    const double dt = _ctrlComp->controlPeriod;
    _trackGain << 0.1, 0.1, 0.1, 5.0, 5.0, 5.0;
    _endHomoMeasured =
        _armModel->forwardKinematics(firstJoints(_lowState->q), ArmDynKineModel::FLANGE_INDEX);
    const HomoMat E = homoMatrixInverse(_endHomoMeasured) * homoMatrixPosture(_cmdPosture);
    _poseError << rotMatToSo3(E.block<3, 3>(0, 0)),
        _cmdPosture.tail<3>() - _endHomoMeasured.block<3, 1>(0, 3);
    // Rotation comes first, then position: errors of 0.01 add 0.001 and 0.05 to the twist.
    _twist += _trackGain.cwiseProduct(_poseError);

    // Squared distance from the base axis, compared with a squared threshold: x 0.03 and y 0.04
    // give 0.0025.
    const Vec3 w = _armModel->forwardKinematics(_lowCmd->getQ(), 4).block<3, 1>(0, 3);
    const bool nearAxis = nearBaseAxis(w.x() * w.x() + w.y() * w.y(), CARTESIAN_MOVE_NEAR_AXIS_SQ);
    _armModel->solveQP(_twist, _qPast, _qdCmd, dt, nearAxis, false);
    // A target or measurement gone bad must not move the arm: hold instead.
    if (!_qdCmd.allFinite()) _qdCmd.setZero();
    // A zeroed velocity leaves _qCmd at _qPast, which is the hold.
    _qCmd = _qPast + _qdCmd * dt;
}
