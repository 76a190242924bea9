#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "SCurve.h"
#include "wallClock.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

SCurve planned(double deltaQ, double v, double a, double j) {
    SCurve c;
    c.setSCurve(deltaQ, v, a, j);
    return c;
}

enum class Plan { Full, SpeedBeforeAcceleration, TooShortForSpeed };

struct PlanCase {
    const char* name;
    double deltaQ, v, a, j;
    Plan plan;
};

// Total time from the closed forms of each kind of plan (normalised limits v, a, j).
double expectedTotal(const PlanCase& c) {
    const double d = std::fabs(c.deltaQ);
    const double v = c.v / d, a = c.a / d, j = c.j / d;
    switch (c.plan) {
        case Plan::Full: return 1.0 / v + v / a + a / j;
        case Plan::SpeedBeforeAcceleration: return 1.0 / v + 2.0 * std::sqrt(v / j);
        case Plan::TooShortForSpeed: return 4.0 * std::cbrt(0.5 / j);
    }
    return 0.0;
}

const PlanCase kPlans[] = {
    {"two radians", 2.0, 1.0, 2.0, 8.0, Plan::Full},
    {"two radians backwards", -2.0, 1.0, 2.0, 8.0, Plan::Full},
    {"slow cruise", 1.0, 0.1, 10.0, 10.0, Plan::SpeedBeforeAcceleration},
    {"short hop", 1.0, 10.0, 1.0, 100.0, Plan::TooShortForSpeed},
    {"irregular", 1.7, 0.9, 2.3, 11.0, Plan::Full},
    {"irregular backwards", -0.37, 0.29, 3.1, 7.3, Plan::SpeedBeforeAcceleration},
    {"long line", 250.0, 30.0, 12.0, 40.0, Plan::Full},
    {"tiny angle", 1e-3, 0.5, 1.0, 4.0, Plan::TooShortForSpeed},
};

TEST(SCurvePlan, ReferenceProfile) {
    for (const double deltaQ : {2.0, -2.0}) {
        const SCurve c = planned(deltaQ, 1.0, 2.0, 8.0);
        EXPECT_DOUBLE_EQ(c._J, 4.0);
        EXPECT_DOUBLE_EQ(c._A, 1.0);
        EXPECT_DOUBLE_EQ(c._V, 0.5);
        const double T[7] = {0.25, 0.25, 0.25, 1.25, 0.25, 0.25, 0.25};
        for (int k = 0; k < 7; ++k) EXPECT_NEAR(c._T[k], T[k], 1e-15) << k;
        EXPECT_NEAR(c.getT(), 2.75, 1e-15);
        EXPECT_NEAR(c.gets(1.375), 0.5, 1e-15);
    }
}

TEST(SCurvePlan, SpeedLimitBeforeAccelerationLimit) {
    const SCurve c = planned(1.0, 0.1, 10.0, 10.0);
    EXPECT_NEAR(c._A, 1.0, 1e-15);
    EXPECT_NEAR(c._T[0], 0.1, 1e-15);
    EXPECT_EQ(c._T[1], 0.0);
    EXPECT_EQ(c._T[5], 0.0);
    EXPECT_NEAR(c._T[3], 9.8, 1e-12);
    EXPECT_NEAR(c.getT(), 10.2, 1e-12);
    EXPECT_NEAR(c._V, 0.1, 1e-15);
}

TEST(SCurvePlan, DistanceTooShortForTheSpeedLimit) {
    const SCurve c = planned(1.0, 10.0, 1.0, 100.0);
    const double A = std::cbrt(5000.0);
    EXPECT_NEAR(c._A, A, 1e-12);
    EXPECT_GT(c._A, 1.0);  // the acceleration limit is not consulted
    EXPECT_NEAR(c._V, A * A / 100.0, 1e-12);
    EXPECT_NEAR(c._T[0], A / 100.0, 1e-15);
    EXPECT_EQ(c._T[1], 0.0);
    EXPECT_EQ(c._T[3], 0.0);
    EXPECT_NEAR(c.getT(), 4.0 * A / 100.0, 1e-12);
    EXPECT_NEAR(c._sEnd[2], 0.5, 1e-12);
}

TEST(SCurvePlan, TotalTimeMatchesClosedForms) {
    for (const PlanCase& p : kPlans) {
        const SCurve c = planned(p.deltaQ, p.v, p.a, p.j);
        EXPECT_NEAR(c.getT(), expectedTotal(p), 1e-12 * expectedTotal(p)) << p.name;
        EXPECT_NEAR(c._sEnd[6], 1.0, 1e-12) << p.name;
        double sum = 0.0;
        for (int k = 0; k < 7; ++k) {
            EXPECT_GE(c._T[k], 0.0) << p.name << " segment " << k;
            sum += c._T[k];
        }
        EXPECT_NEAR(sum, c._tEnd[6], 1e-15 * sum) << p.name;
        EXPECT_EQ(c._T[0], c._T[2]);
        EXPECT_EQ(c._T[0], c._T[4]);
        EXPECT_EQ(c._T[0], c._T[6]);
        EXPECT_EQ(c._T[1], c._T[5]);
    }
}

TEST(SCurveQuery, BoundariesBelongToTheLaterSegment) {
    for (const PlanCase& p : kPlans) {
        const SCurve c = planned(p.deltaQ, p.v, p.a, p.j);
        // Speed and acceleration at the start of segments 1 to 6.
        const double startDs[6] = {c._v1, c._v2, c._V, c._V, c._V - c._v1, c._V - c._v2};
        const double startDDs[6] = {c._A, c._A, 0.0, 0.0, -c._A, -c._A};
        for (int k = 0; k < 6; ++k) {
            const double t = c._tEnd[k];
            int later = k + 1;  // a segment of zero length hands over to the next one
            while (later < 7 && c._tEnd[later] == t) ++later;
            if (later == 7) continue;
            EXPECT_EQ(c.gets(t), c._sEnd[later - 1]) << p.name << " end of " << k;
            EXPECT_EQ(c.getDs(t), startDs[later - 1]) << p.name << " end of " << k;
            EXPECT_EQ(c.getDDs(t), startDDs[later - 1]) << p.name << " end of " << k;
        }
        // At the end of segment 2 the profile cruises.
        if (c._T[3] > 0.0) {
            EXPECT_EQ(c.getDs(c._tEnd[2]), c._V) << p.name;
            EXPECT_EQ(c.getDDs(c._tEnd[2]), 0.0) << p.name;
        }
    }
}

TEST(SCurveQuery, EndedProfile) {
    for (const PlanCase& p : kPlans) {
        const SCurve c = planned(p.deltaQ, p.v, p.a, p.j);
        for (const double t : {c.getT(), c.getT() + 1e-9, c.getT() * 2.0, 1e9,
                               std::numeric_limits<double>::infinity(), kNaN, -kNaN}) {
            EXPECT_EQ(c.gets(t), 1.0) << p.name << " t=" << t;
            EXPECT_EQ(c.getDs(t), 0.0) << p.name << " t=" << t;
            EXPECT_EQ(c.getDDs(t), 0.0) << p.name << " t=" << t;
        }
        // Just before the end it is already there, to rounding.
        const double before = c.getT() * (1.0 - 1e-12);
        EXPECT_NEAR(c.gets(before), 1.0, 1e-12) << p.name;
        EXPECT_NEAR(c.getDs(before), 0.0, 1e-9) << p.name;
    }
}

TEST(SCurveQuery, NegativeTimeGivesTheFirstCubic) {
    const SCurve c = planned(2.0, 1.0, 2.0, 8.0);
    EXPECT_DOUBLE_EQ(c.gets(-0.5), 4.0 * -0.125 / 6.0);
    EXPECT_DOUBLE_EQ(c.getDs(-0.5), 4.0 * 0.25 / 2.0);
    EXPECT_DOUBLE_EQ(c.getDDs(-0.5), -2.0);
    EXPECT_EQ(c.gets(0.0), 0.0);
    EXPECT_EQ(c.getDs(0.0), 0.0);
    EXPECT_EQ(c.getDDs(0.0), 0.0);
}

TEST(SCurveQuery, ZeroDistanceBehavesAsEnded) {
    const SCurve c = planned(0.0, 1.0, 2.0, 8.0);
    EXPECT_EQ(c.getT(), 0.0);
    for (const double t : {-1.0, 0.0, 0.1, 2.75, 100.0, kNaN}) {
        EXPECT_EQ(c.gets(t), 1.0) << t;
        EXPECT_EQ(c.getDs(t), 0.0) << t;
        EXPECT_EQ(c.getDDs(t), 0.0) << t;
    }
}

// Dense sampling of every plan: s runs monotonically and continuously from 0
// to 1, ds and dds are the numeric derivatives of s and ds, the profile is
// symmetric about its middle, and the limits hold.
TEST(SCurveQuery, DerivativesContinuityAndLimits) {
    for (const PlanCase& p : kPlans) {
        const SCurve c = planned(p.deltaQ, p.v, p.a, p.j);
        const double d = std::fabs(p.deltaQ);
        const double T = c.getT();
        const double h = 1e-5 * T;
        const double J = c._J;
        const int samples = 4000;
        double previous = c.gets(0.0);
        double maxJump = 0.0;
        for (int i = 1; i < samples; ++i) {
            const double t = T * i / samples;
            const double s = c.gets(t);
            ASSERT_GE(s, previous) << p.name << " t=" << t;
            maxJump = std::max(maxJump, s - previous);
            previous = s;

            const double ds = c.getDs(t);
            const double dds = c.getDDs(t);
            const double numericDs = (c.gets(t + h) - c.gets(t - h)) / (2.0 * h);
            const double numericDDs = (c.getDs(t + h) - c.getDs(t - h)) / (2.0 * h);
            EXPECT_NEAR(numericDs, ds, J * h * h + 1e-12 / h) << p.name << " t=" << t;
            EXPECT_NEAR(numericDDs, dds, J * h + 1e-12 / h) << p.name << " t=" << t;
            EXPECT_NEAR(c.gets(T - t), 1.0 - s, 1e-12) << p.name << " t=" << t;
            EXPECT_NEAR(c.getDs(T - t), ds, 1e-12 * c._V) << p.name << " t=" << t;

            EXPECT_GE(ds, -1e-15) << p.name;
            EXPECT_LE(ds * d, p.v * (1.0 + 1e-12)) << p.name << " t=" << t;
            EXPECT_LE(std::fabs(dds), c._A * (1.0 + 1e-12)) << p.name << " t=" << t;
            if (p.plan != Plan::TooShortForSpeed) {
                EXPECT_LE(std::fabs(dds) * d, p.a * (1.0 + 1e-12)) << p.name;
            }
            const double jerk = (c.getDDs(t + h) - c.getDDs(t)) / h;
            EXPECT_LE(std::fabs(jerk) * d, p.j * (1.0 + 1e-6)) << p.name << " t=" << t;
        }
        EXPECT_LE(maxJump, c._V * T / samples * (1.0 + 1e-9)) << p.name;
        // Across every segment end the three values join up.
        for (int k = 0; k < 7; ++k) {
            const double t = c._tEnd[k];
            const double e = 1e-9 * T;
            EXPECT_NEAR(c.gets(t - e), c.gets(t), c._V * e * 2.0) << p.name << " end of " << k;
            EXPECT_NEAR(c.getDs(t - e), c.getDs(t), c._A * e * 2.0 + 1e-12) << p.name << " end of " << k;
            EXPECT_NEAR(c.getDDs(t - e), c.getDDs(t), J * e * 2.0 + 1e-9) << p.name << " end of " << k;
        }
        // The peak speed and acceleration are those planned.
        EXPECT_NEAR(c.getDs(0.5 * T), c._V, 1e-12 * c._V) << p.name;
        EXPECT_NEAR(c.getDDs(c._tEnd[0]), c._A, 1e-12 * c._A) << p.name;
    }
}

// A clock that the test steps by hand, counting its reads.
double gFakeNow = 0.0;
double gFakeStep = 0.0;
int gFakeReads = 0;
double fakeClock() {
    ++gFakeReads;
    const double now = gFakeNow;
    gFakeNow += gFakeStep;
    return now;
}

class SCurveClock : public ::testing::Test {
protected:
    void SetUp() override {
        gFakeNow = 1000.0;
        gFakeStep = 0.0;
        gFakeReads = 0;
        trajectoryClock = fakeClock;
        _curve.setSCurve(2.0, 1.0, 2.0, 8.0);
    }
    void TearDown() override { trajectoryClock = gettimeofdaySeconds; }
    SCurve _curve;
};

TEST_F(SCurveClock, FirstQueryStartsTheClock) {
    EXPECT_EQ(_curve.gets(), 0.0);
    EXPECT_EQ(gFakeReads, 2);  // start time, then the time of the query
    gFakeNow = 1001.375;
    EXPECT_NEAR(_curve.gets(), 0.5, 1e-12);
    EXPECT_EQ(gFakeReads, 3);
    gFakeNow = 1000.125;
    EXPECT_DOUBLE_EQ(_curve.getDs(), _curve.getDs(0.125));
    EXPECT_DOUBLE_EQ(_curve.getDDs(), _curve.getDDs(0.125));
    gFakeNow = 1010.0;
    EXPECT_EQ(_curve.gets(), 1.0);
}

TEST_F(SCurveClock, EveryQueryReadsTheClockAnew) {
    gFakeStep = 0.25;
    EXPECT_EQ(_curve.gets(), _curve.gets(0.25));        // start 1000, read 1000.25
    EXPECT_EQ(_curve.getDs(), _curve.getDs(0.5));       // 1000.5
    EXPECT_EQ(_curve.getDDs(), _curve.getDDs(0.75));    // 1000.75
    EXPECT_EQ(gFakeReads, 4);
}

TEST_F(SCurveClock, RestartAndReplanStopTheClock) {
    _curve.gets();
    gFakeNow = 2000.0;
    _curve.restart();
    EXPECT_EQ(_curve.gets(), 0.0);
    gFakeNow = 2000.5;
    EXPECT_DOUBLE_EQ(_curve.gets(), _curve.gets(0.5));

    _curve.setSCurve(1.0, 0.1, 10.0, 10.0);
    gFakeNow = 3000.0;
    EXPECT_EQ(_curve.getDs(), 0.0);
    gFakeNow = 3005.0;
    EXPECT_DOUBLE_EQ(_curve.getDs(), 0.1);
}

TEST_F(SCurveClock, QueriesWithATimeLeaveTheClockAlone) {
    _curve.gets(1.0);
    _curve.getDs(1.0);
    _curve.getDDs(1.0);
    _curve.getT();
    EXPECT_EQ(gFakeReads, 0);
    EXPECT_FALSE(_curve._started);
    gFakeNow = 1500.0;
    EXPECT_EQ(_curve.gets(), 0.0);  // started now, not at planning time
    EXPECT_EQ(_curve._startTime, 1500.0);
}

TEST(SCurveWallClock, DefaultClockIsGettimeofday) {
    EXPECT_EQ(trajectoryClock, &gettimeofdaySeconds);
    SCurve c;
    c.setSCurve(2.0, 1.0, 2.0, 8.0);
    const double s = c.gets();
    EXPECT_GE(s, 0.0);
    EXPECT_LT(s, 1.0);
    EXPECT_TRUE(c._started);
}

}  // namespace
