#include <stdexcept>

#include "ArmDynKineModel.h"
#include "QuadProg.h"

namespace {

const double kSlowScale = 0.1;  // slowed joints keep a tenth of their speed limit

// At a singular pose 2 J^T J is only semi-definite and the solver cannot factorise
// it. Such a G is solved as G + kDamping * I (damped least squares): the joint
// speeds along the lost direction stay near zero and the arm slows there.
const double kDamping = 1e-6;
// A Cholesky pivot at or below this fraction of its diagonal entry counts as
// singular (a little stricter than the solver's own test).
const double kSingularPivot = 1e-10;

bool factorisable(const Mat6 &G) {
    const Eigen::LLT<Mat6> llt(G);
    if (llt.info() != Eigen::Success) {
        return false;
    }
    const Mat6 L = llt.matrixL();
    for (int i = 0; i < 6; ++i) {
        if (!(L(i, i) * L(i, i) > kSingularPivot * G(i, i))) {
            return false;
        }
    }
    return true;
}

}  // namespace

void ArmDynKineModel::solveQP(Vec6 twist, Vec6 qPast, Vec6 &qd, double dt, bool slowFirstJoint,
                              bool slowAllJoints) {
    // The storage below is fixed at six joints.
    _dofCheck();

    const Eigen::Index n = 6;
    const Eigen::Index m = 24;
    if (_G.rows() != n || _G.cols() != n) _G.resize(n, n);
    if (_g0.size() != n) _g0.resize(n);
    if (_CE.rows() != n || _CE.cols() != 0) _CE.resize(n, 0);
    if (_ce0.size() != 0) _ce0.resize(0);
    if (_CI.rows() != n || _CI.cols() != m) _CI.resize(n, m);
    if (_ci0.size() != m) _ci0.resize(m);
    if (_x.size() != n) _x.resize(n);

    _qpCI.setZero();
    _qpci0.setZero();

    _updateJacobian(qPast);
    const Mat6 J = _jacobian;
    _qpG.noalias() = (2.0 * J.transpose()) * J;
    _qpg0.noalias() = ((-2.0 * twist).transpose() * J).transpose();

    for (int i = 0; i < 6; ++i) {
        _qpCI(i, i) = dt;
        _qpCI(i, 6 + i) = -dt;
        _qpCI(i, 12 + i) = 1.0;
        _qpCI(i, 18 + i) = -1.0;
    }
    _qpci0.segment<6>(0) = qPast - _qMin;
    _qpci0.segment<6>(6) = _qMax - qPast;

    for (int i = 0; i < 6; ++i) {
        const double vmax = _jointSpeedMax[static_cast<std::size_t>(i)];
        const bool slow = slowAllJoints || (slowFirstJoint && i == 0);
        _qdHi(i) = slow ? kSlowScale * vmax : vmax;
        _qdLo(i) = slow ? -kSlowScale * vmax : -vmax;
    }
    _qpci0.segment<6>(12) = -_qdLo;
    _qpci0.segment<6>(18) = _qdHi;

    if (!factorisable(_qpG)) {
        _qpG += kDamping * Mat6::Identity();
    }
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) _G(i, j) = _qpG(i, j);
        _g0(i) = _qpg0(i);
        for (int j = 0; j < 24; ++j) _CI(i, j) = _qpCI(i, j);
    }
    for (int j = 0; j < 24; ++j) _ci0(j) = _qpci0(j);

    try {
        w6qp::solve_quadprog(_G, _g0, _CE, _ce0, _CI, _ci0, _x);
    } catch (const std::logic_error &) {
        // The solver's own test found G singular after all: once more, damped.
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) _G(i, j) = _qpG(i, j) + (i == j ? kDamping : 0.0);
        try {
            w6qp::solve_quadprog(_G, _g0, _CE, _ce0, _CI, _ci0, _x);
        } catch (const std::logic_error &) {
            // Not a number in the Jacobian or the twist: stand still.
            _x.setZero();
        }
    }
    for (int i = 0; i < 6; ++i) qd(i) = _x(i);
}
