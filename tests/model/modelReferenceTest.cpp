// The model's results against the rigid-body library's solvers run on the
// model's own chain, and against the former closed-form inverse kinematics and
// the former QP storage written out once more here: faster code must give the
// same numbers (1e-12) on many seeded postures.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <kdl/chainidsolver_recursive_newton_euler.hpp>
#include <kdl/chainjnttojacsolver.hpp>

#include "ArmDynKineModel.h"
#include "QuadProg.h"
#include "armReference.h"

namespace {

using armref::kPi;

// Near rounding level for values of this size, so a different formula passes but a different
// result does not.
const double kSame = 1e-12;

// The library's solvers on the model's chain, with the model's conventions.
class KdlReference {
public:
    // Members are initialised in the order they are declared, so _chain is bound before the two
    // solvers that are built on it. Gravity points down the base z axis.
    explicit KdlReference(W6DynKineModel &model)
        : _model(model),
          _chain(*model._model),
          _id(_chain, KDL::Vector(0.0, 0.0, -9.81)),
          _jac(_chain),
          _q(6),
          _qd(6),
          _qdd(6),
          _tau(6),
          _J(6),
          _fext(6, KDL::Wrench::Zero()) {}

    // fext: one spatial force [moment about the base origin; force] in base
    // coordinates per link (entry k for link k + 1).
    Vec6 invDynamics(const Vec6 &q, const Vec6 &qd, const Vec6 &qdd,
                     const std::vector<Vec6> &fext) {
        // F grows to the pose of link i + 1 in the base frame, as each segment's pose is relative
        // to the one before.
        KDL::Frame F = KDL::Frame::Identity();
        for (unsigned int i = 0; i < 6; ++i) {
            _q(i) = q(i);
            _qd(i) = qd(i);
            _qdd(i) = qdd(i);
            F = F * _chain.getSegment(i).pose(q(i));
            const Vec6 &f = fext[i];
            // The solver wants each force in its link's own frame, and the inverse transform also
            // moves the moment from the base origin to the link origin. KDL takes force before
            // torque, hence entries 3 to 5 first.
            _fext[i] = F.Inverse(
                KDL::Wrench(KDL::Vector(f(3), f(4), f(5)), KDL::Vector(f(0), f(1), f(2))));
        }
        _id.CartToJnt(_q, _qd, _qdd, _fext, _tau);
        return _tau.data;
    }

    // Point Jacobian at the model's Jacobian point, angular rows first.
    Mat6 jacobian(const Vec6 &q) {
        KDL::Frame F = KDL::Frame::Identity();
        for (unsigned int i = 0; i < 6; ++i) {
            _q(i) = q(i);
            F = F * _chain.getSegment(i).pose(q(i));
        }
        _jac.JntToJac(_q, _J);
        const Vec3 &e = _model._endPosLocal;
        // KDL refers its Jacobian to the chain's tip. The shift to the end point must be given in
        // base axes, so the local offset is turned by the last link's rotation, which needs the
        // full product in F.
        _J.changeRefPoint(F.M * KDL::Vector(e(0), e(1), e(2)));
        Mat6 J;
        // KDL puts the linear rows on top and the model the angular ones, so the halves are
        // swapped.
        J.topRows(3) = _J.data.bottomRows(3);
        J.bottomRows(3) = _J.data.topRows(3);
        return J;
    }

private:
    W6DynKineModel &_model;
    // Refers into the model's chain without copying it, so the model must outlive this object.
    const KDL::Chain &_chain;
    KDL::ChainIdSolver_RNE _id;
    KDL::ChainJntToJacSolver _jac;
    KDL::JntArray _q, _qd, _qdd, _tau;
    KDL::Jacobian _J;
    KDL::Wrenches _fext;
};

// A zero vector stays zero instead of turning into NaN; the inverse kinematics below relies on
// this when the tool axis is parallel to the shoulder axis.
Vec3 normalizeOrZero(const Vec3 &v) {
    const double len = v.norm();
    return len > 0.0 ? Vec3(v / len) : v;
}

// Rounding can push a cosine to just over 1, where acos gives NaN. A NaN argument fails both
// comparisons and is returned as it is.
double clampUnit(double v) { return v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v); }

// The former closed form: three full forward kinematics per candidate.
bool formerInvKinematics(W6DynKineModel &m, const HomoMat &T, const Vec6 &qPast, Vec6 &q,
                         bool checkInWorkSpace) {
    // Up to eight candidates: two base yaws times four shoulder and elbow pairs.
    std::vector<Vec6> candidates;
    const double l1 = m._linkLength[1], l2 = m._linkLength[2], l3 = m._linkLength[3];
    const double l4 = m._linkLength[4], l5 = m._linkLength[5];
    const Vec3 J2 = m._jointPos[1];
    const double e0 = m._elbowOffsetAngle;
    const Vec3 xT = T.block<3, 1>(0, 0);
    const Vec3 p = T.block<3, 1>(0, 3);
    // Walks back from the flange along the tool's x axis, first by l5 and then by l4; joints 5 and
    // 6 do not move the point reached.
    const Vec3 P6 = p - l5 * xT;
    const Vec3 P5 = P6 - l4 * xT;
    const Vec3 D = P5 - J2;
    const double yawA = std::atan2(D(1), D(0));
    const double yawB =
        (yawA >= 0.0) ? std::fmod(yawA - kPi, 2.0 * kPi) : std::fmod(yawA + kPi, 2.0 * kPi);
    // Either the arm faces the target or it turns away and reaches back over itself. For yawA =
    // 0.5, yawB is 0.5 - pi = -2.64, so both stay within one turn.
    for (const double yaw : {yawA, yawB}) {
        const Mat3 Rz = rotZ(yaw);
        // w is the common axis of joints 2 to 4 after the yaw; u is the direction of the upper arm
        // at zero, pointing backwards.
        const Vec3 w = Rz * Vec3(0.0, 1.0, 0.0);
        const Vec3 u = -(Rz * Vec3(1.0, 0.0, 0.0));
        const Vec3 n = normalizeOrZero(xT.cross(w));
        // w.cross(n) is the tool axis projected onto the arm's plane, so d is the l3 piece lying
        // in that plane.
        const Vec3 d = l3 * w.cross(n);
        const Vec3 E = P5 - d - J2;
        const double L = E.norm();
        // Law of cosines in the triangle l1, l2, L. At the zero pose L = 0.1438 and both alpha and
        // delta are 0.4076, so q2 = 0; beta is 0.2557, equal to e0, so q3 = 0. A target out of
        // reach gives NaN here, which the limit check below refuses.
        const double alpha = std::acos((l1 * l1 + L * L - l2 * l2) / (2.0 * l1 * L));
        const double beta = std::acos((l2 * l2 + l1 * l1 - L * L) / (2.0 * l1 * l2));
        const double delta = std::acos(u.dot(E) / L);
        // Entry k belongs with entry k of q3s. acos returns only 0 to pi, so the side of u on
        // which E lies is unknown; both are tried and the pose check drops the wrong ones.
        const double q2s[4] = {delta - alpha, delta + alpha, (2.0 * kPi - delta) - alpha,
                               alpha - delta};
        const double q3s[4] = {e0 - beta, e0 - (2.0 * kPi - beta), e0 - beta,
                               e0 - (2.0 * kPi - beta)};
        for (int k = 0; k < 4; ++k) {
            Vec6 c;
            c << yaw, q2s[k], q3s[k], 0.0, 0.0, 0.0;
            // Frame 2 depends on the first three joints only, so the zeros still standing in c do
            // no harm.
            const Vec3 x3 = m.forwardKinematics(c, 2).block<3, 1>(0, 0);
            const Vec3 mm = normalizeOrZero(x3.cross(w));
            // Signed angle in the arm's plane from the forearm's x axis to d. It is negated
            // because mm points against a positive turn about w.
            c(3) = -std::atan2(mm.dot(d), x3.dot(d));
            // What remains for joints 5 and 6 once the first four are set: a turn about z followed
            // by one about x. The diagonal gives each cosine and the off-diagonal entry the sign
            // of each angle.
            const HomoMat M = homoMatrixInverse(m.forwardKinematics(c, 3)) * T;
            c(4) = ((M(1, 0) < 0.0) ? -1.0 : 1.0) * std::acos(clampUnit(M(0, 0)));
            c(5) = ((M(2, 1) < 0.0) ? -1.0 : 1.0) * std::acos(clampUnit(M(2, 2)));
            // The limits go first: they drop NaN candidates before a pose is computed from them.
            if (m._checkAngle(c) && (T - m.forwardKinematics(c, 6)).norm() < 1e-5)
                candidates.push_back(c);
        }
    }
    double best = 999.0;
    bool taken = false;
    for (const Vec6 &c : candidates) {
        const double dist = (qPast - c).norm();
        // While tracking, a solution 1.2 rad from the past posture is refused as a jump; with
        // checkInWorkSpace set it is accepted. On a tie the first candidate stays, and if none
        // passes q is left untouched.
        if (dist < best && (checkInWorkSpace || dist < 1.0)) {
            q = c;
            best = dist;
            taken = true;
        }
    }
    return taken;
}

// The former QP storage: dynamic matrices filled element by element, G
// factorised once to decide on damping and once more by the solver.
Vec6 formerSolveQP(const Mat6 &J, const Vec6 &twist, const Vec6 &qPast, double dt, bool slowFirst,
                   bool slowAll) {
    const armref::Arm arm;
    // Expanding |J x - twist|^2 gives these terms; the constant part is dropped as it does not
    // move the minimum.
    Eigen::MatrixXd G = 2.0 * J.transpose() * J, CE(6, 0), CI = Eigen::MatrixXd::Zero(6, 24);
    Eigen::VectorXd g0 = -2.0 * J.transpose() * twist, ce0(0), ci0(24), x(6);
    for (int i = 0; i < 6; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const double v = (slowAll || (slowFirst && i == 0)) ? 0.1 * kPi : kPi;
        // Each column is one condition CI^T x + ci0 >= 0, in four groups of six: lower position
        // limit, upper position limit, lowest speed, highest speed. With dt = 0.002 and 0.001 rad
        // left to the upper limit, the joint may do at most 0.5 rad/s.
        CI(i, i) = dt;
        CI(i, 6 + i) = -dt;
        CI(i, 12 + i) = 1.0;
        CI(i, 18 + i) = -1.0;
        ci0(i) = qPast(i) - arm.qMin[k];
        ci0(6 + i) = arm.qMax[k] - qPast(i);
        ci0(12 + i) = v;
        ci0(18 + i) = v;
    }
    const Eigen::LLT<Mat6> llt{Mat6(G)};
    bool factorisable = llt.info() == Eigen::Success;
    const Mat6 L = llt.matrixL();
    // L(i, i)^2 is what is left of G(i, i) after the earlier columns are taken out. Next to
    // nothing left means a nearly dependent column, even where the factorisation itself succeeded.
    for (int i = 0; i < 6 && factorisable; ++i) factorisable = L(i, i) * L(i, i) > 1e-10 * G(i, i);
    if (!factorisable) G += 1e-6 * Eigen::MatrixXd::Identity(6, 6);
    w6qp::solve_quadprog(G, g0, CE, ce0, CI, ci0, x);
    return x;
}

class ModelReference : public ::testing::Test {
protected:
    // An off-centre load with a full inertia and an end point off the axis, so that no term drops
    // out through symmetry.
    ModelReference()
        : model(Vec3(0.1, 0.02, -0.03), 0.35, Vec3(0.01, -0.02, 0.03),
                armref::sym(2e-4, 1e-5, -2e-5, 3e-4, 3e-5, 4e-4)),
          kdl(model) {}

    // Has to be declared before kdl, which takes references into it while being constructed.
    W6DynKineModel model;
    KdlReference kdl;
    armref::Arm arm;
};

TEST_F(ModelReference, InverseDynamicsMatchesTheLibrary) {
    std::mt19937 rng(101);
    struct Forces {
        const char *name;
        bool end, middle;
    };
    const Forces cases[] = {{"no force", false, false},
                            {"end force", true, false},
                            {"force on link 3 too", true, true}};
    for (const Forces &c : cases) {
        for (int trial = 0; trial < 300; ++trial) {
            const Vec6 q =
                armref::random_q(rng, arm, -0.3);  // past the limits too: dynamics has none
            const Vec6 qd = armref::random_vec(rng, 3.0), qdd = armref::random_vec(rng, 10.0);
            std::vector<Vec6> fext(6, Vec6::Zero());
            if (c.end) fext[5] = armref::random_vec(rng, 5.0);
            if (c.middle) fext[2] = armref::random_vec(rng, 5.0);
            // Slot 3 belongs to link 3, entry 2 in the reference. Writing it in every trial also
            // clears it for the cases without that force; the end force goes in as an argument
            // instead.
            model._fext[3] = fext[2];
            const Vec6 tau = model.invDynamics(q, qd, qdd, fext[5]);
            const Vec6 expected = kdl.invDynamics(q, qd, qdd, fext);
            EXPECT_LE((tau - expected).lpNorm<Eigen::Infinity>(), kSame)
                << c.name << "\nq " << q.transpose();
        }
    }
}

TEST_F(ModelReference, JacobianMatchesTheLibrary) {
    std::mt19937 rng(102);
    for (int trial = 0; trial < 500; ++trial) {
        const Vec6 q = armref::random_q(rng, arm, -0.3);
        const Vec6 qd = armref::random_vec(rng, 2.0);
        const Mat6 J = kdl.jacobian(q);
        EXPECT_LE((model.forDerivativeKinematice(q, qd) - J * qd).lpNorm<Eigen::Infinity>(), kSame);
        // Reads the Jacobian left by the call in the line above, so the two checks cannot change
        // places.
        EXPECT_LE((Mat6(model._jacobian) - J).lpNorm<Eigen::Infinity>(), kSame) << q.transpose();
        if (Eigen::JacobiSVD<Mat6>(J).singularValues()(5) > 1e-2) {
            const Vec6 twist = J * qd;
            // Solving can magnify rounding by the inverse of the smallest singular value, at most
            // 100 here, hence the wider tolerance that also grows with the speeds.
            EXPECT_LE(
                (model.invDerivativeKinematice(q, twist) - J.partialPivLu().solve(twist)).norm(),
                kSame * 100.0 * (1.0 + qd.norm()));
        }
    }
}

TEST_F(ModelReference, InverseKinematicsMatchesTheFormerClosedForm) {
    std::mt19937 rng(103);
    int solved = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        // Reachable poses (inside and just past the limits), then arbitrary ones.
        const Vec6 posture = armref::random_q(rng, arm, trial % 4 == 2 ? -0.05 : 0.0);
        HomoMat T = model.forwardKinematics(posture, 6);
        if (trial % 4 == 3) {
            const Vec6 v = armref::random_vec(rng, 0.5);
            T = homoMatrix(Vec3(v.tail<3>()), Vec3(6.0 * v.head<3>()));
        }
        // Tracking from near the posture, set-up from anywhere.
        const bool tracking = trial % 2 == 0;
        // Even trials track and odd ones set up. Of every four, 0 tracks and 1 sets up within the
        // limits, 2 tracks a posture that may be past them, and 3 sets up for an arbitrary target.
        const Vec6 seed = tracking ? Vec6(posture + armref::random_vec(rng, 0.3))
                                   : armref::random_q(rng, arm, 0.0);
        // The same filler in both, so that after a failed search the comparison also shows that q
        // was not written.
        Vec6 q = Vec6::Constant(5.0), expected = Vec6::Constant(5.0);
        const bool found = model.invKinematics(T, seed, q, !tracking);
        ASSERT_EQ(found, formerInvKinematics(model, T, seed, expected, !tracking)) << T;
        EXPECT_LE((q - expected).lpNorm<Eigen::Infinity>(), kSame) << T;
        solved += found ? 1 : 0;
    }
    // Agreement on failures alone would prove little; more than half the trials must find a
    // solution.
    EXPECT_GT(solved, 1000);
}

TEST_F(ModelReference, SolveQPMatchesTheFormerStorage) {
    std::mt19937 rng(104);
    for (int trial = 0; trial < 400; ++trial) {
        Vec6 q = armref::random_q(rng, arm, 0.0);
        // About one joint in six is put exactly on its upper limit, where the position bound
        // allows no outward speed at all.
        for (int i = 0; i < 6; ++i)
            if (std::uniform_int_distribution<int>(0, 5)(rng) == 0)
                q(i) = arm.qMax[static_cast<std::size_t>(i)];
        // Small twists mostly leave the bounds idle, large ones press the joints against them.
        const Vec6 twist = armref::random_vec(rng, trial % 2 ? 0.3 : 8.0);
        // The periods 3 and 5 run through all four flag combinations: trial 0 sets both, 3 only
        // the first, 5 only the second, 1 neither.
        const bool slowFirst = trial % 3 == 0, slowAll = trial % 5 == 0;
        Vec6 qd;
        model.solveQP(twist, q, qd, 0.002, slowFirst, slowAll);
        // Uses the library's Jacobian, so the expected speeds do not depend on the one the model
        // computes.
        const Vec6 expected = formerSolveQP(kdl.jacobian(q), twist, q, 0.002, slowFirst, slowAll);
        EXPECT_LE((qd - expected).lpNorm<Eigen::Infinity>(), 1e-9) << q.transpose();
    }
}

}  // namespace
