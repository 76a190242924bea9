/*
 * Tests a jerk-limited motion profile of seven segments: its planned numbers, its answers for a
 * given time, and the clock behind queries that pass no time. A plan is set from a distance and
 * limits; position then runs from 0 to 1, and speed, acceleration and jerk are divided by the
 * absolute distance, so tests multiply by it to compare with the limits. One table of plans feeds
 * the closed-form, boundary, end and sampling tests; a second holds recorded plans for an exact
 * comparison. The clock tests swap in a hand-stepped clock through a global pointer and must clear
 * it, since the last test needs it null.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "SCurve.h"
#include "wallClock.h"

namespace {

// NaN compares false with every number, so it shows which way the segment choice falls when no
// comparison holds. The ended-profile test also uses it with the sign flipped.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Plans on a fresh object, so no clock state from an earlier plan can leak into a test. The limits
// are in the caller's units; the sign of deltaQ gives the direction.
SCurve planned(double deltaQ, double v, double a, double j) {
    SCurve c;
    c.setSCurve(deltaQ, v, a, j);
    return c;
}

// TooShortForSpeed: the jerk alone covers the accelerating half within the
// acceleration limit; ShortAtAccelerationLimit: it would need more, so the
// half ramps to the limit and holds it.
enum class Plan { Full, SpeedBeforeAcceleration, TooShortForSpeed, ShortAtAccelerationLimit };

// One set of limits with the kind of plan it must lead to. The kind is written by hand, not
// computed, because it selects the formula the result is checked against; a row with the wrong
// kind fails on its total time.
struct PlanCase {
    const char *name;
    double deltaQ, v, a, j;
    Plan plan;
};

// Total time from the closed forms of each kind of plan (normalised limits v, a, j).
double expectedTotal(const PlanCase &c) {
    // The profile covers a distance of 1 whatever the direction, so the limits are divided by the
    // absolute distance: 2.0 with limits 1, 2, 8 gives 0.5, 1, 4. A zero distance would divide by
    // zero, so such a plan has a test of its own and no row in the table.
    const double d = std::fabs(c.deltaQ);
    const double v = c.v / d, a = c.a / d, j = c.j / d;
    switch (c.plan) {
        case Plan::Full:
            // A ramp lasts v/a + a/j and covers half of what full speed would in that time, so the
            // two ramps together add one ramp time to 1/v. For 0.5, 1, 4 that is 2 + 0.5 + 0.25 =
            // 2.75.
            return 1.0 / v + v / a + a / j;
        case Plan::SpeedBeforeAcceleration:
            // The speed is reached before the acceleration limit, so each ramp is two jerk
            // segments of sqrt(v/j). For "slow cruise" this gives 10 + 2 * 0.1 = 10.2.
            return 1.0 / v + 2.0 * std::sqrt(v / j);
        case Plan::TooShortForSpeed:
            // Four equal jerk segments and nothing else. Half the move is j tj^3 = 1/2, so tj =
            // cbrt(0.5 / j); for "tiny angle" j is 4000, tj is 0.05 and the total 0.2.
            return 4.0 * std::cbrt(0.5 / j);
        // Each half: A (tj + ta) (2 tj + ta) / 2 = 1/2 with A = a, tj = a / j.
        case Plan::ShortAtAccelerationLimit:
            // With x = 2 tj + ta the equation above becomes x (x - tj) = 1/a. Its positive root,
            // doubled for the two halves, is this sum; a = 1 and j = 100 give 0.01 + sqrt(4.0001),
            // about 2.01.
            return a / j + std::sqrt(a * a / (j * j) + 4.0 / a);
    }
    // Every enumerator returns inside the switch, so this is reached only by a value outside the
    // enum.
    return 0.0;
}

// Both directions and all four kinds of plan are present. The kind follows from the divided
// limits: in the first row sqrt(0.5 * 4) = 1.41 exceeds the acceleration limit 1, so the ramp
// holds that limit, and 1/v = 2 exceeds the ramp time 0.75, which leaves a cruise.
const PlanCase kPlans[] = {
    {"two radians", 2.0, 1.0, 2.0, 8.0, Plan::Full},
    {"two radians backwards", -2.0, 1.0, 2.0, 8.0, Plan::Full},
    {"slow cruise", 1.0, 0.1, 10.0, 10.0, Plan::SpeedBeforeAcceleration},
    {"short hop", 1.0, 10.0, 1.0, 100.0, Plan::ShortAtAccelerationLimit},
    {"short hop backwards", -0.3, 5.0, 2.0, 50.0, Plan::ShortAtAccelerationLimit},
    {"irregular", 1.7, 0.9, 2.3, 11.0, Plan::Full},
    {"irregular backwards", -0.37, 0.29, 3.1, 7.3, Plan::SpeedBeforeAcceleration},
    {"long line", 250.0, 30.0, 12.0, 40.0, Plan::Full},
    {"tiny angle", 1e-3, 0.5, 1.0, 4.0, Plan::TooShortForSpeed},
};

// A plan with round numbers to check by hand. The limits over the distance 2 are 0.5, 1 and 4;
// then tj = 1/4, ta = 0.5/1 - 0.25 = 0.25 and the cruise is 2 - 0.5 - 0.25 = 1.25. Both signs must
// give the same profile, as it holds no direction.
TEST(SCurvePlan, ReferenceProfile) {
    for (const double deltaQ : {2.0, -2.0}) {
        const SCurve c = planned(deltaQ, 1.0, 2.0, 8.0);
        EXPECT_DOUBLE_EQ(c._J, 4.0);
        EXPECT_DOUBLE_EQ(c._A, 1.0);
        EXPECT_DOUBLE_EQ(c._V, 0.5);
        const double T[7] = {0.25, 0.25, 0.25, 1.25, 0.25, 0.25, 0.25};
        for (int k = 0; k < 7; ++k) EXPECT_NEAR(c._T[k], T[k], 1e-15) << k;
        EXPECT_NEAR(c.getT(), 2.75, 1e-15);
        // 1.375 is half of the total 2.75, and a symmetric profile has covered half the way by
        // then.
        EXPECT_NEAR(c.gets(1.375), 0.5, 1e-15);
    }
}

// The peak acceleration is sqrt(0.1 * 10) = 1, well below the limit 10, so the segments of
// constant acceleration vanish. Their length is compared exactly, because a tiny leftover would be
// a segment of its own. The cruise is 10.2 - 4 * 0.1 = 9.8.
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

TEST(SCurvePlan, ShortMoveWithinTheAccelerationLimitRidesTheJerk) {
    // (J^2 / 2)^(1/3) = 200 against the limit 1000 (both over the distance).
    const SCurve c = planned(1e-3, 0.5, 1.0, 4.0);
    // The limits over 0.001 are 500, 1000 and 4000. With tj = cbrt(0.5 / 4000) = 0.05 the peak
    // acceleration is 4000 * 0.05 = 200 and the peak speed 200 * 0.05 = 10, both under their
    // limits.
    EXPECT_NEAR(c._A, 200.0, 1e-12);
    EXPECT_NEAR(c._T[0], 0.05, 1e-15);
    EXPECT_EQ(c._T[1], 0.0);
    EXPECT_EQ(c._T[3], 0.0);
    EXPECT_NEAR(c._V, 10.0, 1e-12);
    EXPECT_NEAR(c.getT(), 0.2, 1e-15);
    // Without a cruise the speeding-up half ends exactly at the middle of the way.
    EXPECT_NEAR(c._sEnd[2], 0.5, 1e-12);
}

TEST(SCurvePlan, ShortMoveAboveTheAccelerationLimitHoldsTheLimit) {
    // The jerk alone would need (5000)^(1/3) = 17.1 against the limit 1.
    const SCurve c = planned(1.0, 10.0, 1.0, 100.0);
    // Exact, not near: the peak must be the limit itself, and tj must be the limit over the jerk,
    // 1 / 100.
    EXPECT_EQ(c._A, 1.0);
    EXPECT_EQ(c._T[0], 0.01);
    // Half of the move: (0.01 + ta) (0.02 + ta) / 2 = 1/2.
    const double ta = c._T[1];
    // The equation is checked rather than a value of ta, so the test does not depend on how the
    // root was computed. Here ta is about 0.99, which makes the peak speed about 1.0 against the
    // permitted 10.
    EXPECT_NEAR((0.01 + ta) * (0.02 + ta), 1.0, 1e-14);
    EXPECT_GT(ta, 0.0);
    EXPECT_EQ(c._T[5], ta);
    EXPECT_EQ(c._T[3], 0.0);  // no cruise
    EXPECT_NEAR(c._V, 0.01 + ta, 1e-15);
    EXPECT_LT(c._V, 10.0);  // a reduced top speed
    EXPECT_NEAR(c._sEnd[2], 0.5, 1e-12);
    EXPECT_NEAR(c._sEnd[6], 1.0, 1e-12);
    EXPECT_NEAR(c.getT(), 0.01 + std::sqrt(0.0001 + 4.0), 1e-12);
}

TEST(SCurvePlan, TotalTimeMatchesClosedForms) {
    for (const PlanCase &p : kPlans) {
        const SCurve c = planned(p.deltaQ, p.v, p.a, p.j);
        // The tolerance scales with the total, as the plans last from 0.2 to more than 10 time
        // units and rounding grows with the size.
        EXPECT_NEAR(c.getT(), expectedTotal(p), 1e-12 * expectedTotal(p)) << p.name;
        EXPECT_NEAR(c._sEnd[6], 1.0, 1e-12) << p.name;
        double sum = 0.0;
        for (int k = 0; k < 7; ++k) {
            EXPECT_GE(c._T[k], 0.0) << p.name << " segment " << k;
            sum += c._T[k];
        }
        // The stored segment ends must agree with the sum of the lengths, since one set places a
        // query in its segment and the other describes the plan.
        EXPECT_NEAR(sum, c._tEnd[6], 1e-15 * sum) << p.name;
        // The four jerk segments share one length and the two segments of constant acceleration
        // another, compared exactly; the mirror symmetry sampled further down rests on this.
        EXPECT_EQ(c._T[0], c._T[2]);
        EXPECT_EQ(c._T[0], c._T[4]);
        EXPECT_EQ(c._T[0], c._T[6]);
        EXPECT_EQ(c._T[1], c._T[5]);
    }
}

// A time that equals a segment end must be answered with the start values of the segment that
// follows. The comparisons are exact, so a query that evaluated the earlier segment at its end
// could differ by rounding and fail.
TEST(SCurveQuery, BoundariesBelongToTheLaterSegment) {
    for (const PlanCase &p : kPlans) {
        const SCurve c = planned(p.deltaQ, p.v, p.a, p.j);
        // Speed and acceleration at the start of segments 1 to 6.
        const double startDs[6] = {c._v1, c._v2, c._V, c._V, c._V - c._v1, c._V - c._v2};
        const double startDDs[6] = {c._A, c._A, 0.0, 0.0, -c._A, -c._A};
        for (int k = 0; k < 6; ++k) {
            const double t = c._tEnd[k];
            // In a plan without a cruise, for example, segments 2 and 3 end at the same time; for
            // k = 2 the search moves from 3 to 4, and the start of the slowing half is expected.
            int later = k + 1;  // a segment of zero length hands over to the next one
            while (later < 7 && c._tEnd[later] == t) ++later;
            // The time is then also the end of the whole profile, which has no following segment.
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
    for (const PlanCase &p : kPlans) {
        const SCurve c = planned(p.deltaQ, p.v, p.a, p.j);
        // The total time itself already counts as ended, so the results are exactly 1, 0 and 0 and
        // not the last cubic evaluated there. Infinity and NaN of either sign must give the same
        // answer.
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

// Times before the start are not clamped: they continue the first segment, J t^3 / 6 and its
// derivatives. With J = 4 and t = -0.5 the position is -1/12, the speed is 0.5 and the
// acceleration -2.
TEST(SCurveQuery, NegativeTimeGivesTheFirstCubic) {
    const SCurve c = planned(2.0, 1.0, 2.0, 8.0);
    EXPECT_DOUBLE_EQ(c.gets(-0.5), 4.0 * -0.125 / 6.0);
    EXPECT_DOUBLE_EQ(c.getDs(-0.5), 4.0 * 0.25 / 2.0);
    EXPECT_DOUBLE_EQ(c.getDDs(-0.5), -2.0);
    EXPECT_EQ(c.gets(0.0), 0.0);
    EXPECT_EQ(c.getDs(0.0), 0.0);
    EXPECT_EQ(c.getDDs(0.0), 0.0);
}

// Dividing by a zero distance would give infinite or NaN limits. The expected result is a profile
// that has already ended, even for a negative time, unlike a plan with a real distance.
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
    for (const PlanCase &p : kPlans) {
        const SCurve c = planned(p.deltaQ, p.v, p.a, p.j);
        const double d = std::fabs(p.deltaQ);
        const double T = c.getT();
        // The step for the numeric derivatives is 1e-5 of the total, while samples lie 2.5e-4 of
        // it apart. As i runs from 1 to samples - 1, t - h and t + h stay inside the profile and
        // the special answers outside it never enter.
        const double h = 1e-5 * T;
        const double J = c._J;
        const int samples = 4000;
        double previous = c.gets(0.0);
        double maxJump = 0.0;
        for (int i = 1; i < samples; ++i) {
            const double t = T * i / samples;
            const double s = c.gets(t);
            // Fatal, because after one step backwards the remaining samples would mostly repeat
            // the failure.
            ASSERT_GE(s, previous) << p.name << " t=" << t;
            maxJump = std::max(maxJump, s - previous);
            previous = s;

            const double ds = c.getDs(t);
            const double dds = c.getDDs(t);
            const double numericDs = (c.gets(t + h) - c.gets(t - h)) / (2.0 * h);
            const double numericDDs = (c.getDs(t + h) - c.getDs(t - h)) / (2.0 * h);
            // Both bounds have two parts: the error of the central difference, which grows with J
            // and h, and rounding, which dividing by a small h enlarges.
            EXPECT_NEAR(numericDs, ds, J * h * h + 1e-12 / h) << p.name << " t=" << t;
            // The acceleration has a kink where segments meet, so a difference taken across it may
            // be off by a share of J h; the bound allows for that.
            EXPECT_NEAR(numericDDs, dds, J * h + 1e-12 / h) << p.name << " t=" << t;
            // The slowing half mirrors the other: what is covered by t equals what is still to
            // cover at T - t, and the speeds at both times are equal.
            EXPECT_NEAR(c.gets(T - t), 1.0 - s, 1e-12) << p.name << " t=" << t;
            EXPECT_NEAR(c.getDs(T - t), ds, 1e-12 * c._V) << p.name << " t=" << t;

            EXPECT_GE(ds, -1e-15) << p.name;
            EXPECT_LE(ds * d, p.v * (1.0 + 1e-12)) << p.name << " t=" << t;
            EXPECT_LE(std::fabs(dds), c._A * (1.0 + 1e-12)) << p.name << " t=" << t;
            EXPECT_LE(std::fabs(dds) * d, p.a * (1.0 + 1e-12)) << p.name << " t=" << t;
            // The jerk has no query of its own, so it is taken from two accelerations. A step
            // across a segment end mixes two jerk values, which cannot exceed the limit when
            // neither does.
            const double jerk = (c.getDDs(t + h) - c.getDDs(t)) / h;
            EXPECT_LE(std::fabs(jerk) * d, p.j * (1.0 + 1e-6)) << p.name << " t=" << t;
        }
        // No step between samples may be longer than the peak speed covers in that interval, which
        // rules out a jump in position that the monotonic check would let through.
        EXPECT_LE(maxJump, c._V * T / samples * (1.0 + 1e-9)) << p.name;
        // Across every segment end the three values join up.
        for (int k = 0; k < 7; ++k) {
            // The values just before a segment end and at it come from different segments. In the
            // interval e each may change only by its own greatest rate times e, and the bound
            // allows twice that plus some rounding.
            const double t = c._tEnd[k];
            const double e = 1e-9 * T;
            EXPECT_NEAR(c.gets(t - e), c.gets(t), c._V * e * 2.0) << p.name << " end of " << k;
            EXPECT_NEAR(c.getDs(t - e), c.getDs(t), c._A * e * 2.0 + 1e-12)
                << p.name << " end of " << k;
            EXPECT_NEAR(c.getDDs(t - e), c.getDDs(t), J * e * 2.0 + 1e-9)
                << p.name << " end of " << k;
        }
        // The peak speed and acceleration are those planned.
        EXPECT_NEAR(c.getDs(0.5 * T), c._V, 1e-12 * c._V) << p.name;
        EXPECT_NEAR(c.getDDs(c._tEnd[0]), c._A, 1e-12 * c._A) << p.name;
    }
}

// Plans drawn once from a seeded generator (mt19937_64, seed 20270101: the
// sign, then log-uniform |deltaQ| in [1e-3, 1e2], speed in [1e-2, 1e1],
// acceleration in [1e-1, 2e1], jerk in [5e-1, 2e2]), with what the profile
// planned for them before short moves kept the acceleration limit: _A, _V,
// tj, ta and tv. Hexadecimal literals keep every bit.
struct RecordedPlan {
    // The inputs, in the caller's units, with deltaQ carrying the direction.
    double deltaQ, v, a, j;
    // The recorded results. A and V are divided by the absolute distance; tj, ta and tv are the
    // lengths of segments 0, 1 and 3, and the others follow by symmetry.
    double A, V, tj, ta, tv;
};
// The test sorts the rows itself by comparing A times the distance with a. Row 0 gives about
// 0.0102 * 46.13 = 0.473, equal to its limit, so it must be reproduced; row 6 gives about 165.3 *
// 0.00508 = 0.84 against 0.113, so its plan must differ.
const RecordedPlan kRecorded[] = {
    {0x1.7102c848cb9d3p+5, 0x1.0a6a3c50ffb63p-1, 0x1.e3f0c9ec83a2fp-2, 0x1.2772d7c0d6c8ep+1,
     0x1.4fbb6a013fep-7, 0x1.71a62001fa39p-7, 0x1.a353076b4508cp-3, 0x1.cae4993a84ea3p-1,
     0x1.5d5caca5b6c08p+6},
    {0x1.55da1b8a1884p+0, 0x1.7f9c61a263f7bp+1, 0x1.5ab72dda82013p+2, 0x1.1f5e2278553f3p+0,
     0x1.69f59c17a5c0dp-1, 0x1.30675893e517dp-1, 0x1.ae960aa6378f6p-1, 0x0p+0, 0x0p+0},
    {-0x1.e4e07b98bcefcp+0, 0x1.ee95e6f2a83ecp+0, 0x1.1dba102d1da3ep+3, 0x1.1b04b14d58f8ap+2,
     0x1.65987122a57f3p+0, 0x1.abe38ce475989p-1, 0x1.3252913497819p-1, 0x0p+0, 0x0p+0},
    {0x1.01a835d3947b5p-3, 0x1.77b58fac24641p+0, 0x1.98537fe0bfb98p+3, 0x1.32795259c5959p+6,
     0x1.c834b7e522124p+5, 0x1.55be5f771968p+2, 0x1.7f89f8ec31a4ep-4, 0x0p+0, 0x0p+0},
    {0x1.f26a635b430b2p-4, 0x1.cff64fa96b264p-4, 0x1.4d6ee8001ebc8p+3, 0x1.dfe7d5d67bb5cp+5,
     0x1.56c106cb25f8ap+4, 0x1.dc9b87af16bcp-1, 0x1.63f95ac21ffb3p-5, 0x0p+0, 0x1.f9861f8f5b9f9p-1},
    {0x1.93f85e59db1e9p+3, 0x1.59e26282e82f8p-3, 0x1.341012b5e8b1ap+0, 0x1.eb342989281edp+0,
     0x1.71677ebd27114p-5, 0x1.b6617b3f5dc52p-7, 0x1.2fcd1ebe7c529p-2, 0x0p+0,
     0x1.289e2569f00abp+6},
    {-0x1.4cb4155610a0bp-8, 0x1.a04b2041458e1p+2, 0x1.d047c691bd64cp-4, 0x1.e879311f0b1bbp+3,
     0x1.4ab23230499f1p+7, 0x1.22f5f7fe17692p+3, 0x1.c27adaf4581b6p-5, 0x0p+0, 0x0p+0},
    {-0x1.b6d214887acd3p+3, 0x1.a786b1a2ed2e8p-3, 0x1.7751fbaaec84fp+1, 0x1.65b618bf94bc9p+3,
     0x1.c623bd69e17ep-4, 0x1.ee27ab4ec6dccp-7, 0x1.168e896d22c4ap-3, 0x0p+0, 0x1.0828184f3f202p+6},
    {-0x1.5b570e2cefb27p-1, 0x1.04f63e3d437c1p-2, 0x1.9bfebd2648e7p+1, 0x1.6a00ad3d879d7p+1,
     0x1.405d557981392p+0, 0x1.80ac64c53945p-2, 0x1.3363759add6e5p-2, 0x0p+0, 0x1.07e37f7a4ae2ap+1},
    {-0x1.4c9cfe228cbb5p-2, 0x1.ae09c31176404p-2, 0x1.73d8ae5ea5048p-1, 0x1.1c7c1d3e137d3p+4,
     0x1.1e32407d946f1p+1, 0x1.4afbfa8f7f105p+0, 0x1.4e9d40e1974a8p-5, 0x1.132629212d50ap-1,
     0x1.3c1f999a2676ap-3},
    {0x1.37fda3d47118bp+4, 0x1.ad0f4cc528d48p-3, 0x1.00646da230a93p-3, 0x1.38eb5ba0eab05p+5,
     0x1.a4c23e958d865p-8, 0x1.600f3780ca8e2p-7, 0x1.a3829a70cf4e1p-9, 0x1.ab957bacbf0ebp+0,
     0x1.6d981b21f2e97p+6},
    {-0x1.12ae774708ceep-9, 0x1.b70ba4dae62d5p+2, 0x1.5b5efeb2c8a1p+1, 0x1.1f11f06d13302p+1,
     0x1.4c2a95bc3a628p+6, 0x1.9c64f9ace05fbp+2, 0x1.3dd4e66f651f4p-4, 0x0p+0, 0x0p+0},
    {-0x1.9677400aef8a3p-7, 0x1.1b4e4b03e5d77p+3, 0x1.baf2ba6e665adp-1, 0x1.a856e2a75be73p+5,
     0x1.a233bac55b5f2p+7, 0x1.47332824250f4p+3, 0x1.909645df26c15p-5, 0x0p+0, 0x0p+0},
    {0x1.0ae8d86028784p-8, 0x1.d8f48ed93b0a7p-3, 0x1.05df3895fbe67p-1, 0x1.8e671d81223bbp+6,
     0x1.4e5bbb0fbf6ebp+9, 0x1.24914668ba7d7p+4, 0x1.c0018c3100cecp-6, 0x0p+0, 0x0p+0},
    {0x1.c0907d04df1bap+1, 0x1.0b24ed51ce32cp+1, 0x1.bd81e056130e4p+1, 0x1.4351f8a55410dp-1,
     0x1.034aae3397705p-2, 0x1.6c5bdca35e714p-2, 0x1.67bbb86cb2616p+0, 0x0p+0, 0x0p+0},
    {0x1.2251650652593p-9, 0x1.2e00e10e961c4p-1, 0x1.d166ab3df692fp-2, 0x1.5d085aba30855p+6,
     0x1.cb77a957c407dp+9, 0x1.56f68b316357bp+4, 0x1.7e2cde617849fp-6, 0x0p+0, 0x0p+0},
    {0x1.6873175dd9c91p-1, 0x1.eb66dafc398c8p+0, 0x1.27b6abe575359p+3, 0x1.84b48a97b17ffp+2,
     0x1.ab57f6c66ed15p+1, 0x1.4ac1b40e865p+0, 0x1.8c477d318b7b3p-2, 0x0p+0, 0x0p+0},
    {0x1.62c0c82ae4ccfp-1, 0x1.7ba7197961288p+1, 0x1.703cf84a1ddcep+2, 0x1.c78bc74b66144p+0,
     0x1.7d0e03537f3d4p+0, 0x1.b9b3877966769p-1, 0x1.28be58295d5f6p-1, 0x0p+0, 0x0p+0},
    {-0x1.6bc6218cf053bp+5, 0x1.7a24008b44185p-7, 0x1.7d0d144765605p+2, 0x1.dd1c59573b41dp+6,
     0x1.a6ba0652e03eap-6, 0x1.0a1c3defee904p-12, 0x1.424f07941e24cp-7, 0x0p+0,
     0x1.ec8b8e7bdb657p+11},
    {0x1.6508fe3ba9d5p-2, 0x1.b5f520d1756f5p-5, 0x1.371f58cb620a6p+1, 0x1.0da7b55be6fd7p+1,
     0x1.eccf4f5e60a77p-1, 0x1.3a05ce5d4432ep-3, 0x1.464036f9bfdc1p-3, 0x0p+0,
     0x1.8d0184596cc1bp+2},
    {-0x1.1acd415a5ed6ap-9, 0x1.2256e8b887ce1p-5, 0x1.2a4c0c36a4783p-3, 0x1.cd068434bf9c7p+2,
     0x1.6298d9ab42825p+7, 0x1.2d4abe7239525p+3, 0x1.b3087dcc50463p-5, 0x0p+0, 0x0p+0},
    {-0x1.3d75664967687p+4, 0x1.b70bc1b7d03c7p+1, 0x1.59e1e234dd466p+1, 0x1.8f891c62d2cc4p+0,
     0x1.dda3cfb65f375p-4, 0x1.620c6e4b0d452p-3, 0x1.7b849192f979dp+0, 0x0p+0,
     0x1.68e67e531f926p+1},
    {-0x1.0365c916e3946p+5, 0x1.16f58aea8fd77p-2, 0x1.2130c47b6f1c1p+2, 0x1.77dda45949fabp+5,
     0x1.c3ef4a5f37accp-4, 0x1.134e2a53e45fdp-7, 0x1.37e53441b1e86p-4, 0x0p+0,
     0x1.db7cd81507c27p+6},
    {-0x1.ca5fd028b253bp+0, 0x1.c6b754d6320fep-2, 0x1.6f6431dd015c1p+3, 0x1.b7004a866a9cep-1,
     0x1.60e3812086ff6p-2, 0x1.fbe9f54cdefb4p-3, 0x1.707630786089cp-1, 0x0p+0,
     0x1.4be35cc60576ap+1},
    {-0x1.b8b1b3164d37bp-4, 0x1.4a62a65b5b749p-4, 0x1.50a3f7e976a4ep+1, 0x1.35148e0b9c1dap+0,
     0x1.7342af8e34e6p+1, 0x1.7fd7c5d266dcdp-1, 0x1.08ad13cce8677p-2, 0x0p+0, 0x1.a245223bbc107p-1},
    {0x1.a4ba560c6619fp-9, 0x1.8868686660a85p-1, 0x1.721342a7e16ep-2, 0x1.8bebf03c6a77fp-1,
     0x1.ebabf80439ac9p+4, 0x1.f5bba1998a3a1p+1, 0x1.053d13a9696dcp-3, 0x0p+0, 0x0p+0},
    {-0x1.f228cbcf6638p+2, 0x1.2ac09df10471dp+3, 0x1.49bd8c7bc6323p+0, 0x1.781b1d2d28c8ep+0,
     0x1.0b6e4040cf0c1p-2, 0x1.720879d9de434p-2, 0x1.62378a2558822p+0, 0x0p+0, 0x0p+0},
    {-0x1.bbaf573ea927cp-3, 0x1.35f0d1d03b51fp-3, 0x1.b74bb53139c88p+0, 0x1.7a01945e838d6p+6,
     0x1.faef5be17f487p+2, 0x1.65a9b423e35edp-1, 0x1.2981f1f40655dp-6, 0x1.1edc0cacfd62ep-4,
     0x1.533dfcc2f34aep+0},
    {-0x1.1015a9d3ba973p-5, 0x1.b98f47f08e9b5p-3, 0x1.b8cd8aea64f75p-4, 0x1.b6736c5ac0e7bp+6,
     0x1.5fdf352e16187p+7, 0x1.2c21c9b1b13a4p+3, 0x1.b4b6ebd0f0bb4p-5, 0x0p+0, 0x0p+0},
    {0x1.4abd2d5613063p-2, 0x1.06c96191ec23bp+0, 0x1.9c54e19809665p+0, 0x1.f55e8b7c7bbc8p+1,
     0x1.0c213285e9154p+2, 0x1.728432162f905p+0, 0x1.61c143353c41ep-2, 0x0p+0, 0x0p+0},
    {0x1.2604ba2ca835bp-6, 0x1.17822b764eeddp-3, 0x1.23c1afbc2cd82p+1, 0x1.3b1806f7ba044p+0,
     0x1.a991b699bd7b3p+3, 0x1.4a11bab6d99b4p+1, 0x1.8d1ac32cf667ep-3, 0x0p+0, 0x0p+0},
    {-0x1.ca4c0915dc37ap-8, 0x1.ef46dc2badc6cp-2, 0x1.a61168e0fe635p+2, 0x1.6283bc79af0f3p+5,
     0x1.0fcb80d2428edp+8, 0x1.750a4beae551dp+3, 0x1.5f5c9041c8f7dp-5, 0x0p+0, 0x0p+0},
    {0x1.01736d11916c3p+0, 0x1.9bd04fd71018p-3, 0x1.63f113a1cb3bcp+1, 0x1.201aa3873dc0ap+2,
     0x1.e46120b72dbc4p-1, 0x1.997e2f81635c4p-3, 0x1.b0d7e1449c846p-3, 0x0p+0,
     0x1.2507ee3db10b7p+2},
    {-0x1.bba962a08ad76p-1, 0x1.d5c1b658783fp-1, 0x1.7a5d71cab6a1p-2, 0x1.3bab21c93cf06p+1,
     0x1.980f1366813ebp+0, 0x1.c9159b7131b99p-1, 0x1.1ec1b4eeae076p-1, 0x0p+0, 0x0p+0},
    {0x1.ee06c75c0fbacp+4, 0x1.267e6a06c1ea2p-5, 0x1.0a8c991c35416p+3, 0x1.108116d7e4cadp+1,
     0x1.25979806a9297p-7, 0x1.31353ec4de97bp-10, 0x1.0a20e61217521p-3, 0x0p+0,
     0x1.ad524b3a997dap+9},
    {0x1.697e797dae70bp-10, 0x1.58defc7f2ba73p-1, 0x1.4924921ffb02cp-2, 0x1.beef1fb915116p+0,
     0x1.738b8a634ce44p+6, 0x1.b427a659facbap+2, 0x1.2c84609e6c7f7p-4, 0x0p+0, 0x0p+0},
    {0x1.89d417a314221p-7, 0x1.8be3a31a2d01fp+1, 0x1.7351d8c5b19ecp+0, 0x1.2806384094312p+2,
     0x1.4ff2f697755efp+5, 0x1.25433af2b2923p+2, 0x1.bef1b1372af6dp-4, 0x0p+0, 0x0p+0},
    {-0x1.3c54ce8401e1bp+5, 0x1.4e4714dd77405p-2, 0x1.cf750852c2dedp+3, 0x1.f2e3bce58bdb3p+4,
     0x1.4a7c8bdc83739p-4, 0x1.0e860bde2506bp-7, 0x1.a31a86eab030dp-4, 0x0p+0,
     0x1.e3b193d3df962p+6},
    {0x1.83d281b657e0ep+3, 0x1.7971dca6d1532p-1, 0x1.1f8300dd5ad35p+1, 0x1.3402622245f27p-1,
     0x1.c2235dd55f8b3p-5, 0x1.f24cb7d286c3ep-5, 0x1.1b63e0e0e0f8cp+0, 0x0p+0,
     0x1.c73abdf5a1bddp+3},
    {0x1.e6bea8eff91ccp-4, 0x1.1812fde0c272ap+2, 0x1.21712cf711567p-2, 0x1.56297af60898ap+7,
     0x1.94c8c70d4f145p+6, 0x1.c73f2788325c9p+2, 0x1.1fea0aa8893dfp-4, 0x0p+0, 0x0p+0},
    {-0x1.ab19b96f2acdep-8, 0x1.375765be658e7p-6, 0x1.234b41687148fp+0, 0x1.8febcf1b9bb23p+3,
     0x1.2b1c15bd75328p+6, 0x1.753aeda4d3d46p+1, 0x1.3f700fa2437dep-5, 0x0p+0, 0x1.0f52c4163ec8p-2},
    {-0x1.8ba1301463a7bp+1, 0x1.c6860b18fa055p-3, 0x1.184d156aaf48bp+0, 0x1.28004a7c7c795p+6,
     0x1.6abfafbbf5c66p-2, 0x1.261bc7386b46ep-4, 0x1.e4d7e263a191dp-7, 0x1.80d0b8f6f6568p-3,
     0x1.b6b2ee40d74b1p+3},
    {0x1.e04298ae232ap+4, 0x1.e7f4aa586c977p-1, 0x1.188da37850ee4p+2, 0x1.f6aadfb04c0ap+4,
     0x1.2b184029ba5e4p-3, 0x1.041a2263cb2cep-5, 0x1.1dc3143ef603cp-3, 0x1.3efa6cc07b474p-4,
     0x1.f236d416d241dp+4},
    {-0x1.0c96ae2f3b503p-5, 0x1.2777f3075c072p-3, 0x1.f4e57701b28f2p-3, 0x1.2cc627bb3b8c6p+2,
     0x1.5bd15c480e161p+4, 0x1.a5ff9caeb2d97p+1, 0x1.3699285746c65p-3, 0x0p+0, 0x0p+0},
    {0x1.c936e6d31df8fp-4, 0x1.2bbcf1939f057p+1, 0x1.b2636b78c7e0fp-3, 0x1.cb8a90013397ep+0,
     0x1.43a21616fb3bbp+2, 0x1.971017a3da32dp+0, 0x1.41fe972e48f28p-2, 0x0p+0, 0x0p+0},
    {0x1.7553dba6c5acp-1, 0x1.7bc65873185fbp-5, 0x1.12111390d4ba5p-2, 0x1.03792631c4996p+7,
     0x1.77de63e13b672p-2, 0x1.046bc7c33de97p-4, 0x1.0e65eb4b0b09cp-9, 0x1.5e83c6775afdp-3,
     0x1.f1b301fc892f7p+3},
    {-0x1.0aa9ad0b6e0d5p-6, 0x1.449517128c621p-3, 0x1.ba6784875b885p-1, 0x1.54ae02fa6aeafp+6,
     0x1.de76c479a1a73p+7, 0x1.5dfb2919ad5e8p+3, 0x1.7682fbed42763p-5, 0x0p+0, 0x0p+0},
    {-0x1.45878d339d608p+0, 0x1.45378e217f3f5p-3, 0x1.9f622388877c4p+1, 0x1.c00470b3a9a81p+1,
     0x1.2c2e6ac5ef8ap-1, 0x1.ff822e1070b18p-4, 0x1.b4393f01d1f69p-3, 0x0p+0, 0x1.e53a5cf2653d9p+2},
};

// The peak |dds| of a plan in the owner's units, sampled densely.
double sampledPeakAcceleration(const SCurve &c, double distance) {
    // The samples include both ends. Multiplying the peak by the distance turns the divided
    // acceleration back into the units of the limit a.
    const double T = c.getT();
    double peak = 0.0;
    for (int i = 0; i <= 20000; ++i) peak = std::max(peak, std::fabs(c.getDDs(T * i / 20000.0)));
    return peak * distance;
}

TEST(SCurvePlan, ShortMovesKeepTheAccelerationLimitAndNothingElseChanges) {
    int unchanged = 0, capped = 0;
    for (const RecordedPlan &r : kRecorded) {
        const SCurve c = planned(r.deltaQ, r.v, r.a, r.j);
        const double d = std::fabs(r.deltaQ);
        // The index in the table names the row in a failure message.
        const std::string name = "plan " + std::to_string(&r - kRecorded);
        EXPECT_LE(sampledPeakAcceleration(c, d), r.a * (1.0 + 1e-12)) << name;
        EXPECT_NEAR(c._sEnd[6], 1.0, 1e-12) << name;
        // The small margin matters for rows planned right at their limit, where the product may
        // land a rounding step above it and would otherwise be put in the wrong branch.
        if (r.A * d <= r.a * (1.0 + 1e-12)) {
            // The recorded plan kept its limit: the same plan, bit for bit.
            ++unchanged;
            EXPECT_EQ(c._A, r.A) << name;
            EXPECT_EQ(c._V, r.V) << name;
            EXPECT_EQ(c._T[0], r.tj) << name;
            EXPECT_EQ(c._T[1], r.ta) << name;
            EXPECT_EQ(c._T[3], r.tv) << name;
        } else {
            // It did not (a short move): now at the limit, slower, no cruise.
            ++capped;
            // A precondition for the checks below: only a recorded plan without a cruise may have
            // exceeded its limit.
            ASSERT_EQ(r.tv, 0.0) << name;
            EXPECT_NEAR(c._A * d, r.a, 1e-12 * r.a) << name;
            EXPECT_EQ(c._T[3], 0.0) << name;
            EXPECT_GT(c._T[1], 0.0) << name;
            EXPECT_LT(c._V, r.V) << name;
            EXPECT_LE(c._V * d, r.v) << name;
            // These recorded plans had four jerk segments and nothing else, so they lasted 4 tj.
            // Holding a lower acceleration must take longer.
            EXPECT_GT(c.getT(), 4.0 * r.tj) << name;
            EXPECT_NEAR(c.getDs(0.5 * c.getT()), c._V, 1e-12 * c._V) << name;
        }
    }
    // The table holds both kinds.
    EXPECT_GE(unchanged, 20);
    EXPECT_GE(capped, 10);
}

// A clock that the test steps by hand, counting its reads.
double gFakeNow = 0.0;
// Added after each read; zero leaves the time still until the test moves it.
double gFakeStep = 0.0;
// Shows how often a query consulted the clock, which its return value alone would not reveal.
int gFakeReads = 0;
// Returns the time from before the step, so with a start of 1000 and a step of 0.25 the reads give
// 1000, 1000.25, 1000.5 and so on.
double fakeClock() {
    ++gFakeReads;
    const double now = gFakeNow;
    gFakeNow += gFakeStep;
    return now;
}

// Runs the profile on the fake clock with the reference plan of total time 2.75. The clock
// variables are globals, so each test must begin by resetting them.
class SCurveClock : public ::testing::Test {
protected:
    void SetUp() override {
        gFakeNow = 1000.0;
        gFakeStep = 0.0;
        gFakeReads = 0;
        trajectoryClock = fakeClock;
        _curve.setSCurve(2.0, 1.0, 2.0, 8.0);
    }
    // The pointer outlives the fixture. Left set, it would feed the fake time to later tests, and
    // the wall-clock test expects it to be null.
    void TearDown() override { trajectoryClock = nullptr; }
    SCurve _curve;
};

TEST_F(SCurveClock, FirstQueryStartsTheClock) {
    // The plan alone does not start the clock; the first query without a time does, and so answers
    // for time 0.
    EXPECT_EQ(_curve.gets(), 0.0);
    EXPECT_EQ(gFakeReads, 2);  // start time, then the time of the query
    gFakeNow = 1001.375;
    EXPECT_NEAR(_curve.gets(), 0.5, 1e-12);
    EXPECT_EQ(gFakeReads, 3);
    // The clock may also go back: each query is worked out from the start time alone and keeps no
    // memory of the previous one. 0.125 lies inside the first segment, where speed and
    // acceleration are both nonzero.
    gFakeNow = 1000.125;
    EXPECT_DOUBLE_EQ(_curve.getDs(), _curve.getDs(0.125));
    EXPECT_DOUBLE_EQ(_curve.getDDs(), _curve.getDDs(0.125));
    gFakeNow = 1010.0;
    EXPECT_EQ(_curve.gets(), 1.0);
}

TEST_F(SCurveClock, EveryQueryReadsTheClockAnew) {
    gFakeStep = 0.25;
    // The query with a time does not read the clock, so the order in which the two arguments are
    // evaluated makes no difference.
    EXPECT_EQ(_curve.gets(), _curve.gets(0.25));      // start 1000, read 1000.25
    EXPECT_EQ(_curve.getDs(), _curve.getDs(0.5));     // 1000.5
    EXPECT_EQ(_curve.getDDs(), _curve.getDDs(0.75));  // 1000.75
    // One read for the start and one for each of the three queries.
    EXPECT_EQ(gFakeReads, 4);
}

TEST_F(SCurveClock, RestartAndReplanStopTheClock) {
    _curve.gets();
    gFakeNow = 2000.0;
    // Without the restart, 1000 time units would have passed and the query would answer 1 instead
    // of 0.
    _curve.restart();
    EXPECT_EQ(_curve.gets(), 0.0);
    gFakeNow = 2000.5;
    EXPECT_DOUBLE_EQ(_curve.gets(), _curve.gets(0.5));

    // Planning again must also forget the start time. The speed of 0 at 3000 would also fit an old
    // start, because the profile would have ended; the second check tells them apart, as 5 units
    // in lies in the cruise from 0.2 to 10 at speed 0.1.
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
    // Starting the clock here would shift later queries without a time, so the flag is checked as
    // well as the number of reads.
    EXPECT_FALSE(_curve._started);
    gFakeNow = 1500.0;
    EXPECT_EQ(_curve.gets(), 0.0);  // started now, not at planning time
    EXPECT_EQ(_curve._startTime, 1500.0);
}

// No test clock: the profile's own queries read the wall clock.
TEST(SCurveWallClock, WithoutATestClockTheProfileReadsGettimeofday) {
    // Holds only if the fixture above has cleared the pointer, whatever order the tests run in.
    EXPECT_EQ(trajectoryClock, nullptr);
    SCurve c;
    c.setSCurve(2.0, 1.0, 2.0, 8.0);
    const double s = c.gets();
    EXPECT_GE(s, 0.0);
    // The first query starts the clock and reads it again at once, so the position is near 0; it
    // would reach 1 only if 2.75 seconds passed between the two reads.
    EXPECT_LT(s, 1.0);
    EXPECT_TRUE(c._started);
}

}  // namespace
