/*
 * Checks inverse dynamics, and the merging of a carried load into the last link, against energies
 * and a Jacobian that the armref helpers work out from their own arm. The model is built with the
 * load folded in, while the reference takes the same load as a separate body, so a wrong merge
 * shows up as a torque or energy mismatch. The energy tests take gravity torques first, because
 * the later tests subtract them to isolate the mass matrix and the velocity terms. Fixed seeds
 * make each failure repeatable.
 */
#include <gtest/gtest.h>

#include <random>

#include "ArmDynKineModel.h"
#include "armReference.h"

namespace {

// Loads as the host might give them; the test carries each as a body of its own.
struct LoadCase {
    const char *name;
    // Point on the last link, in that link's frame, where the load's frame sits and to which the
    // Jacobian refers.
    Vec3 endPosLocal;
    armref::Load load;
};

// The order matters: the end force test picks entry 2, the load with an offset centre and a full
// inertia.
std::vector<LoadCase> loadCases() {
    armref::Load none;
    armref::Load atFlange;
    atFlange.mass = 0.2;
    armref::Load offset;
    offset.mass = 0.5;
    offset.com = Vec3(0.03, -0.01, 0.02);
    offset.inertia = armref::sym(2e-4, 1e-5, -2e-5, 3e-4, 4e-5, 1.5e-4);
    return {{"no load", Vec3(0.1, 0, 0), none},
            {"0.2 kg at the flange", Vec3(0.1, 0, 0), atFlange},
            {"0.5 kg off the flange", Vec3(0.12, 0.01, 0), offset}};
}

W6DynKineModel makeModel(const LoadCase &c) {
    return W6DynKineModel(c.endPosLocal, c.load.mass, c.load.com, c.load.inertia);
}

// With speeds, accelerations and end force all zero, gravity is the only term left in the torques.
Vec6 gravity(W6DynKineModel &model, const Vec6 &q) {
    return model.invDynamics(q, Vec6::Zero(), Vec6::Zero(), Vec6::Zero());
}

// Gravity torques are the gradient of the potential energy of links and load.
TEST(ArmDynamics, GravityIsGradientOfPotential) {
    const armref::Arm arm;
    std::mt19937 rng(21);
    for (const LoadCase &c : loadCases()) {
        W6DynKineModel model = makeModel(c);
        for (int trial = 0; trial < 40; ++trial) {
            const Vec6 q = armref::random_q(rng, arm, 0.0);
            const Vec6 tau = gravity(model, q);
            const double h = 1e-6;
            for (int i = 0; i < 6; ++i) {
                // Central difference: the error shrinks with h squared, and stepping both ways
                // cancels the first-order error a one-sided step would leave.
                const double dV = (armref::potential(arm, c.load, q + h * Vec6::Unit(i)) -
                                   armref::potential(arm, c.load, q - h * Vec6::Unit(i))) /
                                  (2 * h);
                EXPECT_NEAR(tau(i), dV, 1e-7) << c.name << " joint " << i;
            }
            // Turning about the vertical axis changes no height, so joint 1 carries no gravity
            // torque in any posture.
            EXPECT_NEAR(tau(0), 0.0, 1e-12) << c.name;  // vertical axis
        }
    }
}

// Mass matrix from inverse dynamics against the kinetic energy of the test's bodies.
TEST(ArmDynamics, MassMatrixMatchesKineticEnergy) {
    const armref::Arm arm;
    std::mt19937 rng(22);
    for (const LoadCase &c : loadCases()) {
        W6DynKineModel model = makeModel(c);
        for (int trial = 0; trial < 20; ++trial) {
            const Vec6 q = armref::random_q(rng, arm, 0.0);
            const Vec6 g = gravity(model, q);
            Mat6 M;
            for (int i = 0; i < 6; ++i) {
                // At rest the torque is M qdd + g, so a unit acceleration of joint i less g leaves
                // column i of M.
                M.col(i) = model.invDynamics(q, Vec6::Zero(), Vec6::Unit(i), Vec6::Zero()) - g;
            }
            EXPECT_TRUE((M - M.transpose()).norm() < 1e-12) << c.name;
            // The Cholesky factorisation succeeds only for a positive definite matrix, which a
            // mass matrix has to be.
            EXPECT_EQ(Eigen::LLT<Mat6>(M).info(), Eigen::Success) << c.name;
            const Vec6 qd = armref::random_vec(rng, 1.5);
            EXPECT_NEAR(0.5 * qd.dot(M * qd), armref::kinetic(arm, c.load, q, qd), 1e-9) << c.name;
        }
    }
}

// Power balance along q + t qd: qd . (tau - g) = d/dt kinetic energy; covers the velocity terms.
TEST(ArmDynamics, PowerBalanceWithVelocities) {
    const armref::Arm arm;
    std::mt19937 rng(23);
    for (const LoadCase &c : loadCases()) {
        W6DynKineModel model = makeModel(c);
        for (int trial = 0; trial < 20; ++trial) {
            const Vec6 q = armref::random_q(rng, arm, 0.01);
            const Vec6 qd = armref::random_vec(rng, 2.0);
            const Vec6 qdd = armref::random_vec(rng, 3.0);
            const Vec6 tau = model.invDynamics(q, qd, qdd, Vec6::Zero());
            // Gravity's share is taken out because the reference below differentiates kinetic
            // energy alone, not the total.
            const double power = qd.dot(tau - gravity(model, q));
            const double h = 1e-4;
            // Posture and speed must step together. The missing h * h / 2 * qdd in the posture is
            // the same on both sides, so the difference cancels it to the order that matters.
            const double dK = (armref::kinetic(arm, c.load, q + h * qd, qd + h * qdd) -
                               armref::kinetic(arm, c.load, q - h * qd, qd - h * qdd)) /
                              (2 * h);
            EXPECT_NEAR(power, dK, 1e-6) << c.name;
        }
    }
}

// An end force [moment about the base origin; force] in base coordinates on the last link
// changes the torques by -J^T [moment about the point; force].
TEST(ArmDynamics, EndForceActsThroughTheJacobianTranspose) {
    const armref::Arm arm;
    std::mt19937 rng(24);
    const LoadCase c = loadCases()[2];
    W6DynKineModel model = makeModel(c);
    for (int trial = 0; trial < 30; ++trial) {
        const Vec6 q = armref::random_q(rng, arm, 0.0);
        const Vec6 qd = armref::random_vec(rng, 1.0);
        const Mat6 J = armref::fd_jacobian(arm, q, c.endPosLocal);
        // Index 5 is the sixth link, since the reference counts links from zero.
        const Vec3 r = arm.link_pose(q, 5) * c.endPosLocal;  // the Jacobian point, base frame
        const Vec6 wrench = armref::random_vec(rng, 5.0);    // [moment about r; force]
        Vec6 endForce;
        // Moves the moment from r to the base origin: a force (0, 0, 1) at r = (0.2, 0, 0) adds
        // the moment (0, -0.2, 0).
        endForce.head<3>() = wrench.head<3>() + r.cross(wrench.tail<3>());
        endForce.tail<3>() = wrench.tail<3>();
        // Both calls share q and qd, so gravity and velocity torques cancel in loaded - free and
        // only the end force remains.
        const Vec6 free = model.invDynamics(q, qd, Vec6::Zero(), Vec6::Zero());
        const Vec6 loaded = model.invDynamics(q, qd, Vec6::Zero(), endForce);
        EXPECT_TRUE(((loaded - free) + J.transpose() * wrench).norm() < 1e-6)
            << (loaded - free).transpose() << "\n"
            << (-J.transpose() * wrench).transpose();
        // The call stores the end force in slot 6, the last link's, and must leave the other slots
        // exactly zero: the tolerance is 0.0.
        EXPECT_EQ(model._fext[6], endForce);
        for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(model._fext[i].isZero(0.0));
    }
}

TEST(ArmDynamics, LoadMergesIntoTheLastLink) {
    const armref::Arm arm;
    {
        // A massless load must leave the link table as it was, including the last link.
        W6DynKineModel model(Vec3(0.1, 0, 0), 0.0, Vec3::Zero(), Mat3::Zero());
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_NEAR(model._linkMass[i], arm.link[i].mass, 1e-15);
            EXPECT_TRUE(model._linkCOM[i].isApprox(arm.link[i].com, 1e-14));
            EXPECT_TRUE((model._linkInertia[i] - arm.link[i].inertia).norm() < 1e-15);
        }
    }
    {
        const double mL = 0.2;
        W6DynKineModel model(Vec3(0.1, 0, 0), mL, Vec3::Zero(), Mat3::Zero());
        const double m = arm.link[5].mass;
        EXPECT_NEAR(model._linkMass[5], m + mL, 1e-15);
        // Mass-weighted mean of the two centres. The load's own centre is zero in its frame, so in
        // the link frame it lies at (0.1, 0, 0); with equal masses the result would be the
        // midpoint.
        const Vec3 expected = (m * arm.link[5].com + mL * Vec3(0.1, 0, 0)) / (m + mL);
        EXPECT_TRUE(model._linkCOM[5].isApprox(expected, 1e-14));
        // Compared exactly, since the load may touch no link but the last.
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(model._linkMass[i], arm.link[i].mass);
        // The merged inertia is checked through the kinetic energy above.
    }
}

}  // namespace
