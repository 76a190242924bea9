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

// The solver's rounding grows with the twist: from about 1e10 its result can
// leave the speed bounds, from about 1e30 by far or not at all (no result). A
// twist beyond this size, which no arm can follow, is solved cut down to it:
// every joint then runs at its bound as far as the twist asks for it.
const double kTwistCap = 1e6;

template <typename Llt, typename Matrix>
bool soundFactor(const Llt &llt, const Matrix &G) {
    if (llt.info() != Eigen::Success) {
        return false;
    }
    const auto &L = llt.matrixLLT();  // L in the lower triangle
    for (Eigen::Index i = 0; i < G.rows(); ++i) {
        if (!(L(i, i) * L(i, i) > kSingularPivot * G(i, i))) {
            return false;
        }
    }
    return true;
}

}  // namespace

void ArmDynKineModel::solveQP(Vec6 twist, Vec6 qPast, Vec6 &qd, double dt, bool slowFirstJoint,
                              bool slowAllJoints) {
    // The storage below is fixed at the arm's joint count.
    _dofCheck();
    const int n = QP_VAR_NUM;

    _qpCI.setZero();
    _qpci0.setZero();

    _updateJacobian(qPast);
    const Eigen::Map<const Eigen::Matrix<double, TWIST_DIM, QP_VAR_NUM>> J(_jacobian.data());
    _qpG.noalias() = (2.0 * J.transpose()) * J;
    _qpg0.noalias() = ((-2.0 * twist).transpose() * J).transpose();

    for (int i = 0; i < n; ++i) {
        _qpCI(i, i) = dt;
        _qpCI(i, n + i) = -dt;
        _qpCI(i, 2 * n + i) = 1.0;
        _qpCI(i, 3 * n + i) = -1.0;
    }
    _qpci0.segment<QP_VAR_NUM>(0) = qPast - _qMin;
    _qpci0.segment<QP_VAR_NUM>(n) = _qMax - qPast;

    for (int i = 0; i < n; ++i) {
        const double vmax = _jointSpeedMax[static_cast<std::size_t>(i)];
        const bool slow = slowAllJoints || (slowFirstJoint && i == 0);
        _qdHi(i) = slow ? kSlowScale * vmax : vmax;
        _qdLo(i) = slow ? -kSlowScale * vmax : -vmax;
    }
    _qpci0.segment<QP_VAR_NUM>(2 * n) = -_qdLo;
    _qpci0.segment<QP_VAR_NUM>(3 * n) = _qdHi;

    // A non-finite twist, joint vector or period shows in the assembled problem,
    // as does a finite twist so large that the products overflow.
    bool sound = _qpG.allFinite() && _qpg0.allFinite() && _qpCI.allFinite() && _qpci0.allFinite();
    const double size = twist.cwiseAbs().maxCoeff();
    if (sound && size > kTwistCap) {
        _qpg0.noalias() = ((-2.0 * (kTwistCap / size) * twist).transpose() * J).transpose();
    }
    if (sound) {
        // The factor that decides on damping is the one the solver starts from.
        Eigen::LLT<QpG> llt(_qpG);
        if (!soundFactor(llt, _qpG)) {
            _qpG += kDamping * QpG::Identity();
            llt.compute(_qpG);
        }
        sound = soundFactor(llt, _qpG);
        if (sound) {
            w6qp::solve_quadprog_factored(llt.matrixLLT(), _qpg0, _qpCE, _qpce0, _qpCI, _qpci0,
                                          _qpX);
            sound = _qpX.allFinite();
        }
    }
    if (!sound) {
        _qpWarning.warn(
            "[WARNING] solveQP: non-finite twist, joint vector or period; joint speeds set to "
            "zero");
        qd.setZero();
        return;
    }
    _qpWarning.clear();
    // Whatever the solver left (a start beyond a position limit, rounding),
    // no joint speed leaves its bounds.
    qd = _qpX.cwiseMax(_qdLo).cwiseMin(_qdHi);
}
