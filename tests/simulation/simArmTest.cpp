// The simulated arm against the controller's model: two independent
// rigid-body codes (Bullet's multibody here, KDL in the model) must agree on
// the gravity torques, or a hold in simulation would prove nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ArmDynKineModel.h"
#include "SimArm.h"

using w6standin::SimArm;
using w6standin::SimArmOptions;
using w6standin::SimMotorCmd;

namespace {

SimArmOptions startAt(const Vec6 &q, double gripper = 0.0) {
    SimArmOptions options;
    for (int i = 0; i < 6; ++i) options.initialQ[static_cast<size_t>(i)] = q[i];
    options.initialQ[6] = gripper;
    return options;
}

void run(SimArm &arm, int steps) {
    for (int k = 0; k < steps; ++k) arm.step();
}

struct Pose {
    const char *name;
    Vec6 q;
};

class GravityHold : public ::testing::TestWithParam<Pose> {};

// Feed-forward of the model's gravity torques, no gains: the arm must stay
// where it is; without them it must fall.
TEST_P(GravityHold, ModelGravityTorquesHoldTheSimulatedArm) {
    const Vec6 q = GetParam().q;
    W6DynKineModel model(Vec3::Zero(), 0.0, Vec3::Zero(), Mat3::Zero());
    const Vec6 g = model.invDynamics(q, Vec6::Zero(), Vec6::Zero(), Vec6::Zero());

    SimArm held(startAt(q));
    for (int i = 0; i < 6; ++i) held.setCommand(i, SimMotorCmd{0, 0, g[i], 0, 0});
    run(held, 200);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(held.state(i).q, q[i], 1e-6) << "joint " << i + 1;
        EXPECT_NEAR(held.state(i).dq, 0.0, 1e-5) << "joint " << i + 1;
    }

    SimArm limp(startAt(q));
    run(limp, 200);
    double moved = 0;
    for (int i = 0; i < 6; ++i) moved = std::max(moved, std::abs(limp.state(i).q - q[i]));
    EXPECT_GT(moved, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Poses, GravityHold,
    ::testing::Values(Pose{"start", (Vec6() << 0, 0.6, -0.8, 0.2, 0, 0).finished()},
                      Pose{"turned", (Vec6() << 1.0, 1.2, -1.5, -0.7, 0.9, 0.4).finished()},
                      Pose{"stretched", (Vec6() << -0.5, 0.3, -0.2, 1.0, -1.2, 2.0).finished()}),
    [](const ::testing::TestParamInfo<Pose> &pose) { return std::string(pose.param.name); });

TEST(SimArm, PositionLawSettlesOnItsTarget) {
    // Without gravity the other, limp joints stay put: the law alone.
    SimArmOptions options = startAt(Vec6::Zero());
    options.gravity = 0;
    SimArm arm(options);
    arm.setCommand(0, SimMotorCmd{0.3, 0, 0, 80, 5});
    run(arm, 2000);
    EXPECT_NEAR(arm.state(0).q, 0.3, 1e-3);
    EXPECT_NEAR(arm.state(0).dq, 0.0, 1e-3);
}

TEST(SimArm, GripperIsADampedJoint) {
    // A constant torque: terminal rate torque / damping; time constant 2 ms.
    SimArm arm(startAt(Vec6::Zero(), -0.2));
    arm.setCommand(6, SimMotorCmd{0, 0, -0.2, 0, 0});
    run(arm, 300);
    EXPECT_NEAR(arm.state(6).dq, -0.2 / SimArm::kGripperDamping, 1e-6);
    EXPECT_LT(arm.state(6).q, -0.2);
    // Its own position law, at a gain an explicit step could not take.
    arm.setCommand(6, SimMotorCmd{-0.5, 0, 0, 15, 50});
    run(arm, 30000);
    EXPECT_NEAR(arm.state(6).q, -0.5, 1e-3);
}

TEST(SimArm, RefusesCommandsThatAreNotFinite) {
    SimArm arm(startAt(Vec6::Zero()));
    ASSERT_TRUE(arm.setCommand(0, SimMotorCmd{0.1, 0, 0, 80, 5}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(arm.setCommand(0, SimMotorCmd{nan, 0, 0, 80, 5}));
    EXPECT_FALSE(
        arm.setCommand(0, SimMotorCmd{0, 0, std::numeric_limits<double>::infinity(), 0, 0}));
    EXPECT_FALSE(arm.setCommand(7, SimMotorCmd{}));
    run(arm, 2000);
    EXPECT_NEAR(arm.state(0).q, 0.1, 1e-3);  // the last good command still acts
}

}  // namespace
