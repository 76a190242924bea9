/*
 * Checks LPFilter against values worked out by hand or by a separate recursion, y = (1 - w) y + w
 * x, kept per channel. The filter writes its output over the sample it is given, so the tests copy
 * or recompute an input they need again. A channel starts at its first finite sample, which passes
 * unchanged. Captured standard output shows when a wrong size or a non-finite sample is reported
 * and when repeats are only counted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "LPFilter.h"
#include "countOf.h"

namespace {
// A filter whose new-sample weight is exactly w: x = w / (1 - w) = T · 2π · fc.
LPFilter withWeight(double w, unsigned long channels) {
    // With fc = 1 / 2π the product 2π · fc is 1, so the period alone sets x. For w = 0.25, T = 1/3
    // and the weight is (1/3) / (4/3) = 0.25. w must stay below 1, or the division breaks down.
    return LPFilter(w / (1.0 - w), 1.0 / 6.283185307179586, channels);
}
}  // namespace

TEST(LPFilter, WeightFromPeriodAndCutOff) {
    // The expected weight is x / (1 + x) with x = 2π · fc · T: for 0.002 s and 20 Hz, x = 0.2513
    // and w = 0.2513 / 1.2513 = 0.20085.
    const struct {
        double T, fc, expected;
    } cases[] = {
        {0.002, 20.0, 0.2513274122871834 / 1.2513274122871834},
        {0.001, 5.0, 0.031415926535897934 / 1.031415926535897934},
        {0.01, 100.0, 6.283185307179586 / 7.283185307179586},
    };
    for (const auto &c : cases) {
        LPFilter f(c.T, c.fc, 1);
        // w = T / (T + RC) with RC = 1 / (2π fc)
        const double rc = 1.0 / (6.283185307179586 * c.fc);
        EXPECT_NEAR(f.weight(), c.T / (c.T + rc), 1e-15);
        EXPECT_NEAR(f.weight(), c.expected, 1e-15);
    }
    EXPECT_NEAR(LPFilter(0.002, 20.0, 1).weight(), 0.20085, 5e-6);
}

TEST(LPFilter, StepResponseWithQuarterWeight) {
    LPFilter f = withWeight(0.25, 1);
    ASSERT_NEAR(f.weight(), 0.25, 1e-15);
    // The leading 0 seeds the filter; without it the first 1 would pass straight through. After
    // that each output is 0.75 of the last plus 0.25: 0.25, then 0.1875 + 0.25 = 0.4375.
    const double inputs[] = {0.0, 1.0, 1.0, 1.0, 1.0};
    const double outputs[] = {0.0, 0.25, 0.4375, 0.578125, 0.68359375};
    for (size_t k = 0; k < 5; ++k) {
        double x = inputs[k];
        f.addValue(x);
        EXPECT_NEAR(x, outputs[k], 1e-12) << "sample " << k;
    }
}

TEST(LPFilter, FirstSampleAndConstantsPassAndClearRestarts) {
    LPFilter f(0.002, 20.0, 3);
    std::vector<double> v{1.5, -2.0, 7.0};
    f.addValue(v);
    EXPECT_EQ(v, (std::vector<double>{1.5, -2.0, 7.0}));
    // A constant input is a fixed point of the recursion, but only up to rounding, hence a
    // tolerance here and exact equality for the first sample.
    for (int k = 0; k < 50; ++k) {
        std::vector<double> c{1.5, -2.0, 7.0};
        f.addValue(c);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(c[i], v[i], 1e-12);
        }
    }
    // Channel 0 goes from 1.5 to about 3.2, which shows that the filter still held its history
    // just before clear().
    std::vector<double> moved{10.0, 10.0, 10.0};
    f.addValue(moved);
    EXPECT_LT(moved[0], 10.0);
    f.clear();
    std::vector<double> again{-4.0, 0.5, 3.0};
    f.addValue(again);
    EXPECT_EQ(again, (std::vector<double>{-4.0, 0.5, 3.0}));
}

TEST(LPFilter, VectorMatchesIndependentRecursionPerChannel) {
    const double w = LPFilter(0.002, 20.0, 2).weight();
    LPFilter f(0.002, 20.0, 2);
    // The fixed seed repeats the same noise on every run.
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0.0, 1.0);
    double p0 = 0, p1 = 0;
    for (int k = 0; k < 200; ++k) {
        // Channel 1 is offset by 3, so mixing up the channels would show.
        std::vector<double> v{noise(rng), 3.0 + noise(rng)};
        const std::vector<double> raw = v;
        f.addValue(v);
        if (k == 0) {
            p0 = raw[0];
            p1 = raw[1];
        } else {
            p0 = (1 - w) * p0 + w * raw[0];
            p1 = (1 - w) * p1 + w * raw[1];
        }
        ASSERT_NEAR(v[0], p0, 1e-12);
        ASSERT_NEAR(v[1], p1, 1e-12);
    }
}

TEST(LPFilter, WrongSizesWarnAndStayInBounds) {
    {
        LPFilter f = withWeight(0.5, 2);
        std::vector<double> longer{2.0, 4.0, 99.0};
        testing::internal::CaptureStdout();
        f.addValue(longer);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[WARNING] LPFilter::addValue(std::vector), the size of LPFilter is 2, not 3\n");
        EXPECT_EQ(longer[2], 99.0);  // passed through unfiltered
        // Channel 0 gives 0.5 · 2 + 0.5 · 4 = 3, while the third value has no channel and stays as
        // it is.
        std::vector<double> longer2{4.0, 4.0, -1.0};
        testing::internal::CaptureStdout();
        f.addValue(longer2);
        // Ends the capture, since gtest allows one at a time. The text is dropped because the next
        // report states the count.
        testing::internal::GetCapturedStdout();
        EXPECT_DOUBLE_EQ(longer2[0], 3.0);
        EXPECT_EQ(longer2[2], -1.0);

        // Only channel 0 has a sample: 0.5 · 3 + 0.5 · 10 = 6.5. The vector must not grow to the
        // filter's size.
        std::vector<double> shorter{10.0};
        testing::internal::CaptureStdout();
        f.addValue(shorter);
        // Another size is another warning; the repeat of the first is counted.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[WARNING] LPFilter::addValue(std::vector), the size of LPFilter is 2, not 3 "
                  "(1 more since the last report)\n"
                  "[WARNING] LPFilter::addValue(std::vector), the size of LPFilter is 2, not 1\n");
        ASSERT_EQ(shorter.size(), 1u);
        EXPECT_DOUBLE_EQ(shorter[0], 6.5);
    }
    {
        LPFilter f = withWeight(0.5, 3);
        double x = 8.0;
        testing::internal::CaptureStdout();
        f.addValue(x);
        // The assignment yields x itself, so the output is written back into it: 0.5 · 8 + 0.5 · 0
        // = 4.
        f.addValue(x = 0.0);
        // Once per stretch: the repeat is only counted.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[WARNING] LPFilter::addValue(double), the size of LPFilter is 3, not 1\n");
        EXPECT_DOUBLE_EQ(x, 4.0);  // channel 0 filtered
    }
    {
        // With no channels there is nothing to filter with: both forms warn and leave the values
        // unchanged.
        LPFilter empty = withWeight(0.5, 0);
        double x = 1.25;
        std::vector<double> v{1.0, 2.0};
        testing::internal::CaptureStdout();
        empty.addValue(x);
        empty.addValue(v);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("the size of LPFilter is 0, not 1"), std::string::npos);
        EXPECT_NE(out.find("the size of LPFilter is 0, not 2"), std::string::npos);
        EXPECT_EQ(x, 1.25);
        EXPECT_EQ(v, (std::vector<double>{1.0, 2.0}));
    }
}

TEST(LPFilter, ANonFiniteSampleIsSkippedAndTheFilterRecovers) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // Channel 1 gets a NaN, then +inf, then -inf in the middle of a rising
    // input; the other channels are fed normally. Every output matches an
    // independent recursion that simply leaves those three samples out.
    LPFilter f = withWeight(0.25, 3);
    const double bad[] = {nan, inf, -inf};
    double expected[3] = {0.0, 0.0, 0.0};
    testing::internal::CaptureStdout();
    for (int k = 0; k < 20; ++k) {
        std::vector<double> v{1.0 * k, 2.0 * k, -1.0 * k};
        const bool skip = k >= 5 && k < 8;
        if (skip) v[1] = bad[k - 5];
        f.addValue(v);
        for (size_t i = 0; i < 3; ++i) {
            // Recomputes the clean input, because v now holds outputs.
            const double x = 1.0 * k * (i == 0 ? 1.0 : i == 1 ? 2.0 : -1.0);
            if (k == 0) {
                expected[i] = x;
            } else if (!(skip && i == 1)) {
                // Left out for channel 1 at samples 5 to 7, so its output must stay at the value
                // of sample 4, 3.8984375.
                expected[i] = 0.75 * expected[i] + 0.25 * x;
            }
            EXPECT_NEAR(v[i], expected[i], 1e-12) << "sample " << k << ", channel " << i;
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // One warning for the stretch of three, and the count once it ends.
    EXPECT_EQ(out,
              "[WARNING] LPFilter::addValue, a sample is not finite and is skipped\n"
              "[WARNING] LPFilter::addValue, a sample is not finite and is skipped (2 more since "
              "the last report)\n");

    // The one-value form, and a NaN as the very first sample: the channel
    // starts at its first finite sample.
    LPFilter one = withWeight(0.5, 1);
    double x = nan;
    testing::internal::CaptureStdout();
    one.addValue(x);
    EXPECT_TRUE(std::isnan(x));  // nothing to give yet
    one.addValue(x = 4.0);
    EXPECT_EQ(x, 4.0);
    // An infinity gives back the held output and leaves it unchanged, so the next sample yields
    // 0.5 · 4 + 0.5 · 0 = 2.
    one.addValue(x = inf);
    EXPECT_EQ(x, 4.0);
    one.addValue(x = 0.0);
    EXPECT_EQ(x, 2.0);
    const std::string out1 = testing::internal::GetCapturedStdout();
    // The finite 4 between the NaN and the infinity ends the first stretch, so each gets its own
    // plain warning. The newline in the search text excludes lines that carry a count.
    EXPECT_EQ(countOf(out1, "a sample is not finite and is skipped\n"), 2u)
        << out1;  // two stretches
}
