#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/bind/bind.hpp>

#include "Loop.h"
#include "countOf.h"
#include "stdoutToStderr.h"
#include "waitFor.h"

namespace {

using namespace std::chrono_literals;

void noWork() {}

// A loop body that counts its cycles, overruns the cycles it is told to, and
// at a stop cycle holds until the test is about to shut the loop down, so
// that exactly that many cycles run. The stop cycle overruns too.
class GatedBody {
public:
    GatedBody(double period, std::set<size_t> overrun, std::set<size_t> stops)
        : _period(period), _overrun(std::move(overrun)), _stops(std::move(stops)) {}

    static void body(void *obj) { static_cast<GatedBody *>(obj)->_cycle(); }

    // Waits until the loop holds at stop cycle n, lets it go and shuts it down.
    bool stopAt(size_t n, Loop &loop) {
        {
            std::unique_lock<std::mutex> lock(_m);
            if (!_cv.wait_for(lock, 10s, [&] { return _heldAt == n; })) {
                return false;
            }
            _release = true;
        }
        _cv.notify_all();
        loop.shutdown();
        return true;
    }

    size_t cycles() const { return _cycles; }

private:
    void _cycle() {
        const size_t k = ++_cycles;
        if (_stops.count(k) != 0) {
            std::unique_lock<std::mutex> lock(_m);
            _heldAt = k;
            _release = false;
            _cv.notify_all();
            _cv.wait_for(lock, 10s, [&] { return _release; });
            lock.unlock();
            // Room for the owner to clear the running flag before this cycle ends.
            std::this_thread::sleep_for(std::chrono::duration<double>(3.0 * _period));
        } else if (_overrun.count(k) != 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(2.0 * _period));
        }
    }

    double _period;
    std::set<size_t> _overrun;
    std::set<size_t> _stops;
    std::atomic<size_t> _cycles{0};
    std::mutex _m;
    std::condition_variable _cv;
    size_t _heldAt = 0;
    bool _release = false;
};

struct PeriodCase {
    float period;
    const char *printed;
};

TEST(LoopTest, StartLinePrintsThePeriodTruncatedAfterWidening) {
    const PeriodCase cases[] = {
        {0.002f, "2(ms)"}, {0.005f, "4(ms)"}, {0.01f, "9(ms)"}, {0.0f, "0(ms)"}, {0.02f, "19(ms)"}};
    for (const PeriodCase &c : cases) {
        testing::internal::CaptureStdout();
        {
            LoopFunc loop("L", c.period, -1, boost::bind(&noWork));
            loop.start();
            std::this_thread::sleep_for(5ms);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind(std::string("[Loop Start] named: L, period: ") + c.printed +
                                ", cpu unspecified\n",
                            0),
                  0u)
            << out;
    }
}

TEST(LoopTest, PeriodZeroNeverCountsAnOverrun) {
    testing::internal::CaptureStdout();
    {
        LoopFunc loop("Fast", 0.0f, -1, boost::bind(&noWork));
        loop.start();
        std::this_thread::sleep_for(20ms);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(out, "time out."), 0u);
    EXPECT_NE(out.find("[Loop End] named: Fast\n[REPORT] The time out rate of thread Fast is 0%\n"),
              std::string::npos)
        << out;
}

TEST(LoopTest, OneOverrunCycleOfFourReportsTwentyFivePercent) {
    const float period = 0.02f;
    GatedBody body(period, {}, {4});
    testing::internal::CaptureStdout();
    LoopFunc loop("Over", period, -1, boost::bind(&GatedBody::body, &body));
    loop.start();
    ASSERT_TRUE(body.stopAt(4, loop));
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(body.cycles(), 4u);
    EXPECT_EQ(countOf(out, "[WARNING] Loop Over time out.\n"), 1u) << out;
    EXPECT_EQ(countOf(out,
                      "[WARNING] The wait time 20ms of AbsoluteTimer is not enough!\n"
                      "The program has already cost "),
              1u)
        << out;
    // The timer's two lines come before the loop's own warning.
    EXPECT_LT(out.find("The program has already cost "), out.find("[WARNING] Loop Over time out."));
    EXPECT_NE(
        out.find("[Loop End] named: Over\n[REPORT] The time out rate of thread Over is 25%\n"),
        std::string::npos)
        << out;
}

TEST(LoopTest, OverrunsInEveryCycleWarnOnceThenOnceASecond) {
    // Each cycle takes 3 ms of a 2 ms period, for about 1.5 s.
    std::atomic<int> cycles{0};
    testing::internal::CaptureStdout();
    {
        LoopFunc loop("Slow", 0.002f, -1, [&cycles] {
            ++cycles;
            std::this_thread::sleep_for(3ms);
        });
        loop.start();
        std::this_thread::sleep_for(1500ms);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GT(cycles, 100);
    EXPECT_EQ(countOf(out, "The program has already cost "), 1u) << out;
    EXPECT_EQ(countOf(out, "[WARNING] Loop Slow time out.\n"), 1u) << out;
    // The counts: one summary line of each kind a second, no more.
    const size_t timerSummaries = countOf(out, "AbsoluteTimer is not enough! (");
    const size_t loopSummaries = countOf(out, "[WARNING] Loop Slow time out. (");
    EXPECT_GE(timerSummaries, 1u) << out;
    EXPECT_LE(timerSummaries, 2u) << out;
    EXPECT_GE(loopSummaries, 1u) << out;
    EXPECT_LE(loopSummaries, 2u) << out;
    EXPECT_NE(out.find("more since the last report)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[REPORT] The time out rate of thread Slow is "), std::string::npos) << out;
}

TEST(LoopTest, PeriodsUpToAnHourAreAccepted) {
    testing::internal::CaptureStdout();
    for (float period : {0.0f, 1e-6f, 0.5f, Loop::kMaxPeriod}) {
        LoopFunc loop("Long", period, -1, boost::bind(&noWork));
    }  // never started: only the idle warning on destruction
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(out, "[Warning] Loop Long shutdown nothing.\n"), 4u) << out;
    EXPECT_EQ(countOf(out, "[ERROR]"), 0u) << out;
}

TEST(LoopDeathTest, PeriodsNoWaitCanKeepEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        float period;
        const char *printed;
    };
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {-0.002f, "-0.002"},
        {3601.0f, "3601"},
        {1e30f, "1e\\+30"},
    };
    for (const Case &c : cases) {
        EXPECT_EXIT(
            {
                stdoutToStderr();
                LoopFunc loop("Bad", c.period, -1, boost::bind(&noWork));
                loop.start();
                loop.shutdown();
            },
            testing::ExitedWithCode(255),
            std::string(
                "^\\[ERROR\\] Loop Bad: the period must lie between 0 and 3600 s, but it is ") +
                c.printed + " s\n$")
            << c.printed;
    }
}

TEST(LoopTest, RestartKeepsCountingAcrossRuns) {
    const float period = 0.02f;
    // First run: cycles 1-4, the fourth overruns. Second run: cycles 5-6, the
    // sixth overruns. Both reports cover everything run so far.
    GatedBody body(period, {}, {4, 6});
    testing::internal::CaptureStdout();
    LoopFunc loop("Again", period, -1, boost::bind(&GatedBody::body, &body));
    loop.start();
    ASSERT_TRUE(body.stopAt(4, loop));
    loop.start();
    ASSERT_TRUE(body.stopAt(6, loop));
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(body.cycles(), 6u);
    EXPECT_EQ(countOf(out, "[Loop Start] named: Again"), 2u);
    EXPECT_EQ(countOf(out, "[Loop End] named: Again\n"), 2u);
    EXPECT_NE(out.find("The time out rate of thread Again is 25%\n"), std::string::npos) << out;
    EXPECT_NE(out.find("The time out rate of thread Again is 33.3333%\n"), std::string::npos)
        << out;
}

TEST(LoopTest, StartTwiceShutdownIdleAndDestroyMessages) {
    testing::internal::CaptureStdout();
    {
        LoopFunc loop("Twice", 0.005f, -1, boost::bind(&noWork));
        loop.shutdown();  // idle
        loop.start();
        loop.start();  // running already: no second thread
        loop.shutdown();
    }  // destroyed after a shutdown: the warning once more
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(out, "[Warning] Loop Twice shutdown nothing.\n"), 2u) << out;
    EXPECT_EQ(countOf(out, "[Error] Loop Twice is already running.\n"), 1u) << out;
    EXPECT_EQ(countOf(out, "[Loop Start] named: Twice"), 1u) << out;
    EXPECT_EQ(countOf(out, "[Loop End] named: Twice\n"), 1u) << out;
    EXPECT_EQ(countOf(out, "[REPORT] The time out rate of thread Twice is "), 1u) << out;
}

TEST(LoopTest, DestroyingARunningLoopStopsItWithoutWarning) {
    std::atomic<int> cycles{0};
    testing::internal::CaptureStdout();
    {
        LoopFunc loop("Run", 0.002f, -1, [&cycles] { ++cycles; });
        loop.start();
        EXPECT_TRUE(waitFor([&] { return cycles >= 3; }));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const int after = cycles;
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(cycles, after);  // the thread is gone
    EXPECT_EQ(countOf(out, "shutdown nothing"), 0u) << out;
    EXPECT_NE(out.find("[Loop End] named: Run\n[REPORT] The time out rate of thread Run is "),
              std::string::npos)
        << out;
}

TEST(LoopTest, CpuNumbersBelowOneAreNotBound) {
    for (int cpu : {0, -1, -7}) {
        testing::internal::CaptureStdout();
        {
            LoopFunc loop("Free", 0.005f, cpu, boost::bind(&noWork));
            loop.start();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("period: 4(ms), cpu unspecified\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Error: Set affinity failed."), std::string::npos) << out;
    }
}

TEST(LoopTest, CpuOutsideTheSetFailsToBindAndRunsOn) {
    std::atomic<int> cycles{0};
    testing::internal::CaptureStdout();
    {
        LoopFunc loop("Far", 0.002f, 1024, [&cycles] { ++cycles; });
        loop.start();
        EXPECT_TRUE(waitFor([&] { return cycles >= 2; }));  // unbound, but running
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Loop Start] named: Far, period: 2(ms), run at cpu: 1024 \n"
                       "Error: Set affinity failed.\n"),
              std::string::npos)
        << out;
}

TEST(LoopTest, AValidCpuBindsTheThread) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int cpu = -1;
    for (int i = 1; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &allowed)) {
            cpu = i;
            break;
        }
    }
    if (cpu < 0) {
        GTEST_SKIP() << "no CPU above 0 available to this process";
    }

    std::atomic<int> seenCpu{-1};
    std::atomic<int> cycles{0};
    testing::internal::CaptureStdout();
    {
        LoopFunc loop("Bound", 0.002f, cpu, [&] {
            if (++cycles > 2) {  // the binding is made after the thread has started
                seenCpu = sched_getcpu();
            }
        });
        loop.start();
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (seenCpu != cpu && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(1ms);
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(seenCpu, cpu);
    EXPECT_NE(out.find("run at cpu: " + std::to_string(cpu) + " \n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Error: Set affinity failed."), std::string::npos) << out;
}

}  // namespace
