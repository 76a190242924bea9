#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "stdoutToStderr.h"

#include "diagnostics.h"

using namespace std::chrono_literals;

TEST(ExitWithError, LineReachesStandardOutput) {
    // Death tests run in a child; its stdout is checked through stderr redirection.
    EXPECT_EXIT(
        {
            stdoutToStderr();
            exitWithError("[ERROR] bad setting");
        },
        ::testing::ExitedWithCode(255), "\\[ERROR\\] bad setting\n");
}

TEST(ExitWithSystemError, AppendsTheErrnoText) {
    EXPECT_EXIT(
        {
            stdoutToStderr();
            errno = ENOENT;
            exitWithSystemError("open device");
        },
        ::testing::ExitedWithCode(255), "open device: No such file or directory\n");
}

class WarningLimiterTest : public ::testing::Test {
protected:
    // Runs f with stdout captured and returns what it printed.
    template <class F>
    std::string printed(F f) {
        ::testing::internal::CaptureStdout();
        f();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(WarningLimiterTest, FirstOfAStretchPrintsLaterOnesAreCounted) {
    WarningLimiter limiter(1h);
    std::string out = printed([&] {
        EXPECT_TRUE(limiter.warn("[WARNING] stale reply"));
        for (int i = 0; i < 5; ++i) EXPECT_FALSE(limiter.warn("[WARNING] stale reply"));
    });
    EXPECT_EQ(out, "[WARNING] stale reply\n");
    EXPECT_TRUE(limiter.inStretch());
    EXPECT_EQ(limiter.pending(), 5u);

    out = printed([&] { limiter.clear(); });
    EXPECT_EQ(out, "[WARNING] stale reply (5 more since the last report)\n");
    EXPECT_FALSE(limiter.inStretch());

    out = printed([&] { EXPECT_TRUE(limiter.warn("[WARNING] stale reply")); });
    EXPECT_EQ(out, "[WARNING] stale reply\n");
}

TEST_F(WarningLimiterTest, ClearWithoutRepeatsPrintsNothing) {
    WarningLimiter limiter(1h);
    const std::string out = printed([&] {
        limiter.warn("[WARNING] once");
        limiter.clear();
        limiter.clear();
    });
    EXPECT_EQ(out, "[WARNING] once\n");
}

// The intervals are long beside a busy machine's preemptions, so that two
// calls in a row cannot fall into different intervals.
TEST_F(WarningLimiterTest, SummaryAtMostOncePerInterval) {
    WarningLimiter limiter(300ms);
    const std::string out = printed([&] {
        limiter.warn("[WARNING] w");
        limiter.warn("[WARNING] w");
        std::this_thread::sleep_for(350ms);
        limiter.warn("[WARNING] w");  // the interval passed: two counted so far
        limiter.warn("[WARNING] w");
    });
    EXPECT_EQ(out, "[WARNING] w\n[WARNING] w (2 more since the last report)\n");
    EXPECT_EQ(limiter.pending(), 1u);
}

TEST_F(WarningLimiterTest, LongLineIsCutInTheSummaryOnly) {
    WarningLimiter limiter(1h);
    const std::string longLine(400, 'x');
    const std::string out = printed([&] {
        limiter.warn(longLine);
        limiter.warn(longLine);
        limiter.clear();
    });
    const auto firstBreak = out.find('\n');
    EXPECT_EQ(out.substr(0, firstBreak), longLine);
    const std::string summary = out.substr(firstBreak + 1);
    EXPECT_LT(summary.size(), 200u);
    EXPECT_NE(summary.find("(1 more since the last report)"), std::string::npos);
}

// quiet(): a fault that comes and goes within the interval stays one stretch.
TEST_F(WarningLimiterTest, QuietEndsTheStretchOnlyAfterAQuietInterval) {
    WarningLimiter limiter(300ms);
    std::string out = printed([&] {
        for (int i = 0; i < 4; ++i) {
            limiter.warn("[WARNING] w");
            limiter.quiet();  // absent the next cycle, but not for an interval
        }
    });
    EXPECT_EQ(out, "[WARNING] w\n");
    EXPECT_TRUE(limiter.inStretch());
    std::this_thread::sleep_for(350ms);
    out = printed([&] { limiter.quiet(); });
    EXPECT_EQ(out, "[WARNING] w (3 more since the last report)\n");
    EXPECT_FALSE(limiter.inStretch());
}
