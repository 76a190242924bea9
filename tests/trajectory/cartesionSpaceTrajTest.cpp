// Cartesian-space trajectory: straight and parabolic posture interpolation,
// the arc through three positions, path times and the end values.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "Trajectory.h"
#include "trajTestSupport.h"

using namespace trajtest;

namespace {

// Checks the commanded postures and rates of CartesionSpaceTraj against values worked out by hand.
// Each set-up fixes a path time, and the commands then follow from the time that at() sets; tests
// that read commands ask for one at 0.0 first, so later times count from there. The tests also pin
// down what the command returns once the path time is over, and how set-up treats postures that
// are out of reach and numbers that give no finite path. The probe's using-declarations make
// inherited members public so that the arc geometry can be compared directly.
struct CartProbe : CartesionSpaceTraj {
    using CartesionSpaceTraj::_arcAngle;
    using CartesionSpaceTraj::_center;
    using CartesionSpaceTraj::_circleN;
    using CartesionSpaceTraj::CartesionSpaceTraj;
};

class CartesionSpaceTrajTest : public TrajFixture {
protected:
    void SetUp() override {
        TrajFixture::SetUp();
        // The paths below are small offsets from this posture, which comes from real joint angles,
        // so it is reachable by construction. Elements 0 to 2 hold the orientation, 3 to 5 the
        // position.
        base = homoToPosture(model.forwardKinematics(inner(), 6));
    }
    // The base posture moved by (dx, dy, dz) and turned by dyaw.
    Vec6 posture(double dx, double dy, double dz, double dyaw = 0.0) const {
        Vec6 p = base;
        p(2) += dyaw;
        p(3) += dx;
        p(4) += dy;
        p(5) += dz;
        return p;
    }
    // The base posture moved to angle a (degrees) on a circle of radius r in
    // the x-y plane about the base position.
    Vec6 onCircle(double degrees, double r = 0.03) const {
        // With the default radius, onCircle(90) adds (0, 0.03, 0) to the base position. The
        // orientation stays that of the base, so an arc built only from these points has no turn
        // to slow it down.
        const double a = degrees * M_PI / 180.0;
        return posture(r * std::cos(a), r * std::sin(a), 0.0);
    }
    Vec6 base;
};

// The middle point decides which way round the arc goes. From 0 to 180 degrees by way of 270 it
// must run clockwise, and from 0 to 270 by way of 180 it must sweep 270 degrees rather than the
// shorter 90.
TEST_F(CartesionSpaceTrajTest, ArcCases) {
    struct Case {
        const char *what;
        double a1, a2, a3;  // degrees about the centre
        double arcAngle;
        double normalZ;  // the arc turns counter-clockwise about -normal
    };
    const Case cases[] = {
        {"half turn counter-clockwise", 0, 90, 180, M_PI, -1.0},
        {"half turn clockwise", 0, 270, 180, M_PI, 1.0},
        {"three quarters through the far side", 0, 180, 270, 1.5 * M_PI, -1.0},
    };
    const double r = 0.03, posSpeed = 0.1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CartProbe traj(&ctrl);
        const Vec6 p1 = onCircle(c.a1), p2 = onCircle(c.a2), p3 = onCircle(c.a3);
        testing::internal::CaptureStdout();
        traj.setCartesionTrajMoveC(p1, p2, p3, 1.0, posSpeed);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // all three reachable
        EXPECT_NEAR(traj._arcAngle, c.arcAngle, 1e-9);
        EXPECT_NEAR(traj._radius, r, 1e-12);
        EXPECT_LT((traj._center - base.tail<3>()).norm(), 1e-12);
        EXPECT_NEAR(traj._circleN.z(), c.normalZ, 1e-12);
        const double T = traj._pathTime;
        // The three orientations are equal, so the arc length alone sets the time: a half turn
        // takes pi * 0.03 / 0.1, about 0.94 s, and three quarters about 1.41 s.
        EXPECT_NEAR(T, c.arcAngle * r / posSpeed, 1e-12);

        // Through p2 at its share of the arc and on to p3; always on the circle.
        Vec6 pose, vel;
        at(0.0);
        traj.getCartesionCmdMoveC(p3, pose, vel);
        EXPECT_LT((pose - p1).norm(), 1e-12);
        // Seen from +z, counter-clockwise motion has a positive turn.
        const Vec3 radial = pose.tail<3>() - traj._center;
        // The z part of radial x vel is positive for counter-clockwise motion, where normalZ is
        // -1, and negative for clockwise motion, where it is 1. The product with the minus sign is
        // thus positive in both directions.
        EXPECT_GT(c.normalZ * -radial.cross(vel.tail<3>()).z(), 0.0);
        // Adding 360 keeps the argument of fmod from going negative, since fmod keeps the sign of
        // its first operand. The clockwise case gives alpha1 = 270 degrees, of which the arc
        // covers the other 90, so p2 lies at 90 / 180 = 0.5 of the path; in the last case it lies
        // at 180 / 270 = 2/3.
        const double alpha1 = std::fmod((c.a2 - c.a1 + 360.0), 360.0) * M_PI / 180.0;
        const double share = (c.normalZ < 0 ? alpha1 : 2 * M_PI - alpha1) / c.arcAngle;
        at(share * T);
        traj.getCartesionCmdMoveC(p3, pose, vel);
        EXPECT_LT((pose - p2).norm(), 1e-9);
        at(T);
        // At exactly T the motion still counts as under way; the end is reported only for a later
        // time.
        EXPECT_FALSE(traj.getCartesionCmdMoveC(p3, pose, vel));
        EXPECT_LT((pose - p3).norm(), 1e-9);
        for (int k = 0; k <= 20; ++k) {
            at(T * k / 20.0);
            traj.getCartesionCmdMoveC(p3, pose, vel);
            EXPECT_NEAR((pose.tail<3>() - traj._center).norm(), r, 1e-12);
            EXPECT_NEAR(vel.tail<3>().norm(), c.arcAngle * r / T, 1e-12);
        }
    }
}

TEST_F(CartesionSpaceTrajTest, ArcRateIsConstantWhileTheOrientationRateStartsAtZero) {
    CartProbe traj(&ctrl);
    // p3 is the 180 degree point with 0.2 rad of yaw added. That turn alone would need 0.2 s at
    // 1.0 rad/s, against about 0.94 s for the arc.
    const Vec6 p1 = onCircle(0), p2 = onCircle(90), p3 = posture(-0.03, 0, 0, 0.2);
    traj.setCartesionTrajMoveC(p1, p2, p3, 1.0, 0.1);
    const double T = traj._pathTime;
    EXPECT_NEAR(T, M_PI * 0.03 / 0.1, 1e-12);  // the arc is slower than the turn
    Vec6 pose, vel, poseA, velA, poseB, velB;
    at(0.0);
    traj.getCartesionCmdMoveC(p3, pose, vel);
    EXPECT_EQ(vel(2), 0.0);
    const double first = vel.tail<3>().norm();
    const double h = 1e-6;
    at(T / 2);
    traj.getCartesionCmdMoveC(p3, pose, vel);
    EXPECT_NEAR(vel.tail<3>().norm(), first, 1e-12);
    EXPECT_GT(vel(2), 0.0);
    // Both rates are the time derivative of the command.
    at(T / 2 + h);
    traj.getCartesionCmdMoveC(p3, poseA, velA);
    at(T / 2 - h);
    traj.getCartesionCmdMoveC(p3, poseB, velB);
    // The central difference needs samples on both sides of T / 2, kept in their own variables so
    // that vel still holds the rate read at T / 2 itself. Taking the whole vector checks yaw and
    // position together.
    EXPECT_LT(((poseA - poseB) / (2 * h) - vel).norm(), 1e-6);
}

TEST_F(CartesionSpaceTrajTest, StraightPathTimeAndRates) {
    struct Case {
        const char *what;
        Vec6 start, end;
        double oriSpeed, posSpeed, expectedT;
    };
    // The yaw is overwritten below, not offset, so these two postures have 3.1 and -3.1 rad
    // whatever the base yaw is.
    Vec6 yawStart = posture(0, 0, 0), yawEnd = yawStart;
    yawStart(2) = 3.1;
    yawEnd(2) = -3.1;
    const Case cases[] = {
        {"position drives", posture(0, 0, 0), posture(0.02, -0.05, 0.01), 1.0, 0.1, 0.5},
        {"orientation drives", posture(0, 0, 0), posture(0.01, 0, 0, 0.3), 0.5, 0.1, 0.6},
        {"yaw crosses pi the long way", yawStart, yawEnd, 0.5, 0.1, 6.2 / 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CartesionSpaceTraj traj(&ctrl);
        testing::internal::CaptureStdout();
        traj.setCartesionTraj(c.start, c.end, c.oriSpeed, c.posSpeed);
        testing::internal::GetCapturedStdout();
        const double T = traj._pathTime;
        // The largest single component counts, not the distance: (0.02, -0.05, 0.01) at 0.1 m/s
        // takes 0.05 / 0.1 = 0.5 s, where the norm would give about 0.55 s. Yaw is subtracted
        // without wrapping, so 3.1 to -3.1 is a turn of 6.2 rad.
        EXPECT_NEAR(T, c.expectedT, 1e-12);
        Vec6 pose, vel, a, va, b, vb;
        at(0.0);
        EXPECT_FALSE(traj.getCartesionCmd(c.end, pose, vel));
        EXPECT_EQ(pose, c.start);
        EXPECT_EQ(vel, Vec6::Zero());
        const double h = 1e-6;
        for (double f : {0.2, 0.5, 0.8}) {
            // The time steps back from f * T + h to f * T - h, so this also relies on the command
            // depending on the elapsed time and not on the cycle before.
            at(f * T + h);
            traj.getCartesionCmd(c.end, a, va);
            at(f * T - h);
            traj.getCartesionCmd(c.end, b, vb);
            at(f * T);
            traj.getCartesionCmd(c.end, pose, vel);
            EXPECT_LT(((a - b) / (2 * h) - vel).norm(), 1e-6);
        }
        // The peak rate of each component stays within its speed (quintic: 15/8 of the mean).
        at(T / 2);
        traj.getCartesionCmd(c.end, pose, vel);
        EXPECT_LE(vel.head<3>().cwiseAbs().maxCoeff(), 15.0 / 8.0 * c.oriSpeed + 1e-12);
        // The first case sits right on this limit: 0.05 m in 0.5 s peaks at 15/8 * 0.1 = 0.1875
        // m/s. The small margin only absorbs rounding.
        EXPECT_LE(vel.tail<3>().cwiseAbs().maxCoeff(), 15.0 / 8.0 * c.posSpeed + 1e-12);
        at(T);
        EXPECT_FALSE(traj.getCartesionCmd(c.end, pose, vel));
        EXPECT_LT((pose - c.end).norm(), 1e-12);
    }
}

TEST_F(CartesionSpaceTrajTest, ParabolaMovesAtTheGivenSpeeds) {
    // Through a middle posture half way on the line: the same time, and the
    // same peak rates, as the straight set-up.
    const Vec6 start = posture(0, 0, 0), middle = posture(0.02, 0.01, 0, 0.1),
               end = posture(0.04, 0.02, 0, 0.2);
    CartesionSpaceTraj straight(&ctrl), parabola(&ctrl);
    straight.setCartesionTraj(start, end, 0.5, 0.1);
    // The number after the middle posture is the path fraction s at which it is passed; the two
    // speeds come last, as in the straight form.
    parabola.setCartesionTraj(start, middle, 0.5, end, 0.5, 0.1);
    EXPECT_NEAR(parabola._pathTime, straight._pathTime, 1e-15);
    EXPECT_NEAR(parabola._pathTime, 0.4, 1e-15);  // yaw: 0.2 rad at 0.5 rad/s
    // A middle posture off the line lengthens the path: x goes out and back.
    CartesionSpaceTraj detour(&ctrl);
    detour.setCartesionTraj(start, posture(0.05, 0, 0), 0.5, posture(0.0, 0.0, 0), 0.5, 0.1);
    // Start and end coincide here, so a time taken from the end points alone would be zero. The x
    // path is 0.05 m out and 0.05 m back, 0.1 m in all.
    EXPECT_NEAR(detour._pathTime, 0.1 / 0.1, 1e-15);
    // It passes the middle posture at s = 0.5, that is at half time.
    Vec6 pose, vel;
    at(0.0);
    parabola.getCartesionCmd(end, pose, vel);
    at(parabola._pathTime / 2);
    parabola.getCartesionCmd(end, pose, vel);
    EXPECT_LT((pose - middle).norm(), 1e-12);
}

TEST_F(CartesionSpaceTrajTest, AfterTheEndBothCommandsHandBackTheGivenPosture) {
    // Deliberately not the end given at set-up: it shows that once the path time is over the
    // command returns the caller's posture, not the stored one.
    const Vec6 other = (Vec6() << 1, 2, 3, 4, 5, 6).finished();
    CartesionSpaceTraj line(&ctrl), arc(&ctrl);
    line.setCartesionTraj(posture(0, 0, 0), posture(0.03, 0, 0), 0.1, 0.1);
    arc.setCartesionTrajMoveC(onCircle(0), onCircle(90), onCircle(180), 0.1, 0.1);
    Vec6 pose, vel;
    at(0.0);
    line.getCartesionCmd(other, pose, vel);
    arc.getCartesionCmdMoveC(other, pose, vel);
    at(100.0);
    EXPECT_TRUE(line.getCartesionCmd(other, pose, vel));
    EXPECT_EQ(pose, other);
    EXPECT_EQ(vel, Vec6::Zero());
    EXPECT_TRUE(arc.getCartesionCmdMoveC(other, pose, vel));
    EXPECT_EQ(pose, other);
    EXPECT_EQ(vel, Vec6::Zero());
}

TEST_F(CartesionSpaceTrajTest, UnreachablePosturesAreReportedAndIgnored) {
    CartesionSpaceTraj traj(&ctrl);
    const Vec6 far = posture(2.0, 0, 0);
    testing::internal::CaptureStdout();
    traj.setCartesionTraj(posture(0, 0, 0), posture(0.01, 0, 0), 0.5, far, 0.5, 0.1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR] The No.2 posture do not have ik solution!\n");
    // An unreachable posture is only reported; the set-up still counts as correct and the path is
    // planned. Targets that are not finite, tested further down, lower this flag instead.
    EXPECT_TRUE(traj._setCorrectly);
    EXPECT_GT(traj._pathTime, 0.0);
}

TEST_F(CartesionSpaceTrajTest, CollinearArcHasNoFiniteRadius) {
    CartesionSpaceTraj traj(&ctrl);
    traj.setCartesionTrajMoveC(posture(0, 0, 0), posture(0.01, 0, 0), posture(0.02, 0, 0), 0.1,
                               0.1);
    // Three points on a line have no common circle. The check accepts an infinite radius as well
    // as NaN.
    EXPECT_FALSE(std::isfinite(traj._radius));
}

TEST_F(CartesionSpaceTrajTest, NonFiniteTargetsAreRefusedAndHoldTheStart) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Vec6 start = posture(0, 0, 0);
    const Vec6 end = posture(0.02, 0.01, 0, 0.1);
    // Takes the posture by value, so the shared start and end stay intact for the other cases.
    auto with = [](Vec6 p, int i, double v) {
        p(i) = v;
        return p;
    };
    struct Case {
        const char *name;
        bool arc;
        std::function<void(CartesionSpaceTraj &)> setUp;
    };
    // Some cases use finite numbers that still give no finite path: a zero speed means an endless
    // path time, a middle posture at s = 1 leaves the parabola undetermined, and a collinear arc
    // has no centre.
    const Case cases[] = {
        {"NaN end", false,
         [&](CartesionSpaceTraj &t) { t.setCartesionTraj(start, with(end, 3, nan), 0.1, 0.1); }},
        {"infinite yaw", false,
         [&](CartesionSpaceTraj &t) { t.setCartesionTraj(start, with(end, 2, inf), 0.1, 0.1); }},
        {"NaN orientation speed", false,
         [&](CartesionSpaceTraj &t) { t.setCartesionTraj(start, end, nan, 0.1); }},
        {"zero position speed", false,
         [&](CartesionSpaceTraj &t) { t.setCartesionTraj(start, end, 0.1, 0.0); }},
        {"NaN middle", false,
         [&](CartesionSpaceTraj &t) {
             t.setCartesionTraj(start, with(end, 4, nan), 0.5, end, 0.1, 0.1);
         }},
        {"middle at s = 1", false,
         [&](CartesionSpaceTraj &t) { t.setCartesionTraj(start, end, 1.0, end, 0.1, 0.1); }},
        {"arc to NaN", true,
         [&](CartesionSpaceTraj &t) {
             t.setCartesionTrajMoveC(start, onCircle(90), with(end, 5, nan), 0.1, 0.1);
         }},
        {"arc at infinite speed", true,
         [&](CartesionSpaceTraj &t) {
             t.setCartesionTrajMoveC(start, onCircle(90), onCircle(180), 0.1, inf);
         }},
        {"collinear arc", true,
         [&](CartesionSpaceTraj &t) {
             t.setCartesionTrajMoveC(start, posture(0.01, 0, 0), posture(0.02, 0, 0), 0.1, 0.1);
         }},
    };
    const std::string refusal =
        "[ERROR] CartesionSpaceTraj::setCartesionTraj, a target or a speed is not a finite number; "
        "the "
        "trajectory holds its start\n";
    for (const Case &c : cases) {
        CartesionSpaceTraj traj(&ctrl);
        testing::internal::CaptureStdout();
        c.setUp(traj);
        const std::string out = testing::internal::GetCapturedStdout();
        // Only the tail is compared, since other messages may come before the refusal. The min
        // keeps the start position from going below zero when the output is shorter than the
        // message; the comparison then simply fails.
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), refusal.size())), refusal) << c.name;
        EXPECT_FALSE(traj._setCorrectly) << c.name;
        EXPECT_EQ(traj._pathTime, 0.0) << c.name;
        Vec6 pose, vel;
        const Vec6 target = posture(0.001, 0, 0);  // the caller's own target
        at(0.0);
        EXPECT_FALSE(c.arc ? traj.getCartesionCmdMoveC(target, pose, vel)
                           : traj.getCartesionCmd(target, pose, vel))
            << c.name;
        EXPECT_EQ(pose, start) << c.name;
        EXPECT_EQ(vel, Vec6::Zero()) << c.name;
        at(0.01);
        // The path time of a refused set-up is zero, so 0.01 s is already past the end and the
        // caller's target is handed back. The start is thus held only for the first cycle.
        EXPECT_TRUE(c.arc ? traj.getCartesionCmdMoveC(target, pose, vel)
                          : traj.getCartesionCmd(target, pose, vel))
            << c.name;
        EXPECT_EQ(pose, target) << c.name;
    }
}

}  // namespace
