/*
 * Checks the pose helpers mostly against rotations that Eigen builds from AngleAxis, so that the
 * expected values do not come from the functions under test. Rounded results are compared with
 * isApprox, whose tolerance is relative to the size of the operands. Exact equality is kept for
 * entries that must come through without any rounding. The random cases use fixed seeds, and no
 * test depends on another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <Eigen/Geometry>

#include "mathTools.h"

namespace {

const double kPi = 3.141592653589793;

// Roll acts first, about x, then pitch about y, then yaw about z; the factors do not commute.
Mat3 eigenRpy(double roll, double pitch, double yaw) {
    return (Eigen::AngleAxisd(yaw, Vec3::UnitZ()) * Eigen::AngleAxisd(pitch, Vec3::UnitY()) *
            Eigen::AngleAxisd(roll, Vec3::UnitX()))
        .toRotationMatrix();
}

TEST(PoseFunctions, RpyMatchesElementaryProduct) {
    const double cases[][3] = {{0, 0, 0},    {0.1, -0.2, 0.3}, {kPi / 2, 0, 0},  {0, kPi / 2, 0},
                               {0, 0, -kPi}, {-2.5, 1.2, 3.0}, {1.0, -1.5, -0.7}};
    for (const auto &c : cases) {
        EXPECT_TRUE(rpyToRotMat(c[0], c[1], c[2]).isApprox(eigenRpy(c[0], c[1], c[2]), 1e-14))
            << c[0] << " " << c[1] << " " << c[2];
    }
    // Pins the sign of pitch without the reference: a quarter turn about y takes x to -z.
    EXPECT_TRUE((rpyToRotMat(0, kPi / 2, 0) * Vec3::UnitX()).isApprox(Vec3(0, 0, -1), 1e-15));
}

TEST(PoseFunctions, RotZAndSkew) {
    for (double t : {-3.0, -0.5, 0.0, 1e-7, 0.8, 3.1}) {
        EXPECT_TRUE(
            rotZ(t).isApprox(Eigen::AngleAxisd(t, Vec3::UnitZ()).toRotationMatrix(), 1e-15));
    }
    const Vec3 a(0.3, -1.2, 2.0), b(-0.7, 0.4, 1.1);
    EXPECT_TRUE((skew(a) * b).isApprox(a.cross(b), 1e-15));
    EXPECT_TRUE((skew(a) + skew(a).transpose()).isZero(0.0));
}

TEST(PoseFunctions, So3IsExactIdentityBelowThreshold) {
    // The vector's length decides, not the sum of its components: the third case sums to 1.5e-6 in
    // magnitude but is only about 8.7e-7 long.
    const Vec3 shortOnes[] = {Vec3::Zero(), Vec3(9.99e-7, 0, 0), Vec3(5e-7, -5e-7, 5e-7),
                              Vec3(0, 0, -9.999999e-7)};
    for (const Vec3 &w : shortOnes) {
        EXPECT_EQ(so3ToRotMat(w), Mat3::Identity()) << w.transpose();
        const HomoMat T = homoMatrix(Vec3(1, 2, 3), w);
        HomoMat expected = HomoMat::Identity();
        expected.col(3).head<3>() = Vec3(1, 2, 3);
        EXPECT_EQ(T, expected);
    }
    // Exactly 1e-6 already turns.
    const Mat3 R = so3ToRotMat(Vec3(0, 0, 1e-6));
    EXPECT_NE(R, Mat3::Identity());
    EXPECT_NEAR(R(1, 0), std::sin(1e-6), 1e-20);
    EXPECT_NEAR(R(0, 1), -std::sin(1e-6), 1e-20);
}

TEST(PoseFunctions, So3MatchesRotZAndAngleAxis) {
    for (double t : {1e-6, 1e-3, 0.5, 2.0, kPi - 1e-9, 3.5}) {
        EXPECT_TRUE(so3ToRotMat(Vec3(0, 0, t)).isApprox(rotZ(t), 1e-14)) << t;
        EXPECT_TRUE(so3ToRotMat(Vec3(0, 0, -t)).isApprox(rotZ(-t), 1e-14)) << t;
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    for (int k = 0; k < 50; ++k) {
        const Vec3 w(u(rng), u(rng), u(rng));
        // The length can reach about 5.2, so turns beyond pi are covered too.
        const Mat3 expected = Eigen::AngleAxisd(w.norm(), w.normalized()).toRotationMatrix();
        EXPECT_TRUE(so3ToRotMat(w).isApprox(expected, 1e-13)) << w.transpose();
    }
}

TEST(PoseFunctions, HomoMatrixLayoutAndInverse) {
    const Mat3 R = eigenRpy(0.4, -0.3, 1.9);
    const Vec3 p(0.1, -0.2, 0.3);
    const HomoMat T = homoMatrix(p, R);
    EXPECT_EQ(T.topLeftCorner(3, 3), R);
    EXPECT_EQ(Vec3(T.col(3).head<3>()), p);
    EXPECT_EQ(T.row(3), Eigen::RowVector4d(0, 0, 0, 1));

    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    for (int k = 0; k < 50; ++k) {
        const HomoMat Tk = homoMatrix(Vec3(u(rng), u(rng), u(rng)), Vec3(u(rng), u(rng), u(rng)));
        EXPECT_TRUE((homoMatrixInverse(Tk) * Tk).isApprox(HomoMat::Identity(), 1e-13));
        EXPECT_TRUE((homoMatrixInverse(Tk)).isApprox(Tk.inverse(), 1e-12));
        // Exact, so the bottom row must not pick up rounding.
        EXPECT_EQ(homoMatrixInverse(Tk).row(3), Eigen::RowVector4d(0, 0, 0, 1));
    }
}

TEST(PoseFunctions, PostureRoundTrip) {
    // Angles come first, then the position. Pitch stays inside +-pi/2, since beyond it the same
    // rotation has another triple. The all-zero case must come back exactly, because a relative
    // tolerance of a zero vector is zero.
    const Vec6 cases[] = {(Vec6() << 0.1, -0.2, 0.3, 1, 2, 3).finished(),
                          (Vec6() << 0, 0, 0, 0, 0, 0).finished(),
                          (Vec6() << -3.0, 1.5, 3.1, -0.4, 0.25, 0.9).finished(),
                          (Vec6() << kPi, -1.2, -2.9, 0, 0, -1).finished()};
    for (const Vec6 &P : cases) {
        const HomoMat T = homoMatrixPosture(P);
        EXPECT_TRUE(T.topLeftCorner(3, 3).isApprox(eigenRpy(P(0), P(1), P(2)), 1e-14));
        const Vec6 back = homoToPosture(T);
        EXPECT_TRUE(back.isApprox(P, 1e-12)) << back.transpose() << " vs " << P.transpose();
    }
    // At the pole the pitch still comes out as pi/2.
    const Vec6 pole = homoToPosture(homoMatrix(Vec3::Zero(), rpyToRotMat(0, kPi / 2, 0)));
    // The sine is flat here: an error of 1e-16 in it moves the angle by about 1.5e-8. Roll and yaw
    // are not separately determined at the pole, so they are left out.
    EXPECT_NEAR(pole(1), kPi / 2, 1e-7);
}

TEST(PoseFunctions, StdVecToEigenVec) {
    EXPECT_EQ(stdVecToEigenVec({}).size(), 0);
    const VecX v = stdVecToEigenVec({1.5, -2.0, 3.25});
    // Stops the test before a short vector is indexed out of range.
    ASSERT_EQ(v.size(), 3);
    EXPECT_EQ(v(0), 1.5);
    EXPECT_EQ(v(1), -2.0);
    EXPECT_EQ(v(2), 3.25);
}

}  // namespace
