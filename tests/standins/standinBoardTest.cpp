// The stand-in board's arm under gravity: its torques against the gradient of
// its potential energy and against the controller's model, and an arm held or
// floating as a controller commands it, one board cycle per exchange.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ArmDynKineModel.h"
#include "StandinBoard.h"
#include "armGravity.h"
#include "udpPeer.h"

using w6standin::ArmVector;

namespace {

constexpr double kLoad = 0.2;  // kg, the board's default load
const std::vector<ArmVector> kPostures = {
    {0, 0, 0, 0, 0, 0},
    {0.0, 0.8, -0.9, 0.1, 0.0, 0.0},
    {0.3, 1.0, -1.1, 0.1, 0.2, 0.0},
    {-1.2, 2.1, -2.4, 1.2, -1.0, 2.0},
    {2.0, 0.3, -0.2, -1.5, 1.4, -2.5},
};

Vec6 toVec6(const ArmVector &q) {
    Vec6 v;
    for (int i = 0; i < 6; ++i) v[i] = q[static_cast<size_t>(i)];
    return v;
}

TEST(StandinArmGravity, TorquesAreThePotentialEnergysGradient) {
    constexpr double h = 1e-6;
    for (const ArmVector &q : kPostures) {
        const ArmVector tau = w6standin::armGravityTorques(q, kLoad);
        for (size_t i = 0; i < q.size(); ++i) {
            ArmVector up = q, down = q;
            up[i] += h;
            down[i] -= h;
            const double gradient = (w6standin::armPotentialEnergy(up, kLoad) -
                                     w6standin::armPotentialEnergy(down, kLoad)) /
                                    (2 * h);
            EXPECT_NEAR(tau[i], gradient, 1e-7) << "joint " << i + 1 << " at posture " << q[1];
        }
        EXPECT_NEAR(tau[0], 0.0, 1e-12);  // joint 1's axis is vertical
    }
}

TEST(StandinArmGravity, TorquesAreTheControllersGravityCompensation) {
    W6DynKineModel model(Vec3(0.1, 0.0, 0.0), kLoad, Vec3::Zero(), Mat3::Zero());
    for (const ArmVector &q : kPostures) {
        const Vec6 expected =
            model.invDynamics(toVec6(q), Vec6::Zero(), Vec6::Zero(), Vec6::Zero());
        const ArmVector tau = w6standin::armGravityTorques(q, kLoad);
        for (size_t i = 0; i < q.size(); ++i) {
            EXPECT_NEAR(tau[i], expected[static_cast<Eigen::Index>(i)], 1e-9) << "joint " << i + 1;
        }
    }
}

// A controller on a UDP socket of its own: one command, one state reply.
class BoardArm : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_board.start());
        _model = std::make_unique<W6DynKineModel>(Vec3(0.1, 0.0, 0.0), kLoad, Vec3::Zero(),
                                                  Mat3::Zero());
    }
    // The gravity compensation the controller sends at q.
    Vec6 compensation(const Vec6 &q) {
        return _model->invDynamics(q, Vec6::Zero(), Vec6::Zero(), Vec6::Zero());
    }
    // One cycle: the command reaches the board and its state reply comes back.
    bool exchange(const Vec6 &tau, const Vec6 &q, const Vec6 &kp, const Vec6 &kd, Vec6 &measured) {
        std::vector<uint8_t> datagram(20 * 7, 0);
        for (int i = 0; i < 6; ++i) {
            const float fields[5] = {static_cast<float>(tau[i]), 0.0f, static_cast<float>(q[i]),
                                     static_cast<float>(kp[i]), static_cast<float>(kd[i])};
            std::memcpy(datagram.data() + 20 * i, fields, sizeof fields);
        }
        std::vector<uint8_t> reply;
        if (!_peer.sendTo(_board.port(), datagram) || !_peer.receive(reply, 1000) ||
            reply.size() != 16 * 7) {
            return false;
        }
        for (int i = 0; i < 6; ++i) {
            float value;
            std::memcpy(&value, reply.data() + 16 * i + 12, sizeof value);
            measured[i] = value;
        }
        return true;
    }

    UdpPeer _peer;
    w6standin::StandinBoard _board{w6standin::boardOnFreePort(_peer.port())};
    std::unique_ptr<W6DynKineModel> _model;
};

constexpr int kCycles = 1000;  // 2 s of the board's arm

TEST_F(BoardArm, HeldPostureStays) {
    // Joint-space holding with the real arm's gains and gravity compensation,
    // with and without the real arm's dry-friction compensation of a last
    // motion up or down.
    const Vec6 held = (Vec6() << 0.0, 0.8, -0.9, 0.1, 0.0, 0.0).finished();
    const Vec6 kp = (Vec6() << 20, 40, 20, 160, 160, 160).finished();
    const Vec6 kd = Vec6::Constant(6000);
    const Vec6 coulomb = (Vec6() << 2, 4, 2, 2, 2, 2).finished();
    for (const double direction : {0.0, 1.0, -1.0}) {
        _board.setJointPositions({held.data(), held.data() + 6});
        const size_t before = _board.commands();
        Vec6 q = held;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            ASSERT_TRUE(exchange(compensation(held) + direction * coulomb, held, kp, kd, q))
                << "cycle " << cycle;
        }
        EXPECT_EQ(_board.commands(), before + kCycles);
        EXPECT_LT((q - held).cwiseAbs().maxCoeff(), 1e-5)
            << "friction compensation " << direction << ": " << q.transpose();
    }
}

TEST_F(BoardArm, ZeroGainArmWithGravityCompensationStaysWhereItIsPut) {
    // Teaching: no gains, only the torque that carries the arm's weight.
    const Vec6 put = (Vec6() << 0.3, 1.0, -1.1, 0.4, 0.2, 0.5).finished();
    _board.guideJoints({put.data(), put.data() + 6}, std::vector<double>(6, 0.0));
    Vec6 q = put;
    ASSERT_TRUE(exchange(compensation(q), q, Vec6::Zero(), Vec6::Zero(), q));
    _board.releaseJoints();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        ASSERT_TRUE(exchange(compensation(q), q, Vec6::Zero(), Vec6::Zero(), q))
            << "cycle " << cycle;
    }
    EXPECT_LT((q - put).cwiseAbs().maxCoeff(), 1e-4) << q.transpose();
}

TEST_F(BoardArm, UncompensatedArmFallsWhereItsWeightOvercomesFriction) {
    // Without the torque that carries it, a limp joint turns the way its
    // holding torque would stop, unless dry friction holds it.
    const Vec6 start = (Vec6() << 0.0, 0.8, -0.9, 0.1, 0.0, 0.0).finished();
    const Vec6 coulomb = (Vec6() << 2, 4, 2, 2, 2, 2).finished();
    _board.setJointPositions({start.data(), start.data() + 6});
    Vec6 q = start;
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_TRUE(exchange(Vec6::Zero(), q, Vec6::Zero(), Vec6::Zero(), q));
    }
    const Vec6 weight = compensation(start);
    ASSERT_GT(std::fabs(weight[2]), coulomb[2]);  // the elbow falls from this posture
    for (int i = 0; i < 6; ++i) {
        if (std::fabs(weight[i]) > coulomb[i]) {
            EXPECT_LT((q[i] - start[i]) * weight[i], -1e-3) << "joint " << i + 1;
        } else {
            EXPECT_NEAR(q[i], start[i], 1e-6) << "joint " << i + 1;
        }
    }
}

}  // namespace
