/*
 * Runs a panel with its reading and integrating threads live and checks their start and stop
 * output, held keys, prompts and request channels. The tests steer the reader through held keys,
 * prompts or a played script, then poll with waitFor, since the threads advance on their own
 * schedule. Claims that something stays still are checked across a fixed sleep instead.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedPanel.h"
#include "waitFor.h"

namespace {

using namespace std::chrono_literals;

TEST(CmdPanelThreadTest, BothThreadsStartAndStopInOrder) {
    testing::internal::CaptureStdout();
    {
        ScriptedPanel panel({}, EmptyAction(0), 1, 0.01);
        panel.startReading(2ms);
        EXPECT_TRUE(waitFor([&] { return panel.readings() > 2; }));
    }
    // The inner scope has destroyed the panel by now, so the lines printed while its threads stop
    // are in the capture.
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the very start, so nothing may be printed before
    // these two lines, and the reader's must come first.
    EXPECT_EQ(out.rfind("[Loop Start] named: CmdPanelRead, period: 0(ms), cpu unspecified\n"
                        "[Loop Start] named: CmdPanelRun, period: 9(ms), cpu unspecified\n",
                        0),
              0u)
        << out;
    const size_t readEnd = out.find(
        "[Loop End] named: CmdPanelRead\n"
        "[REPORT] The time out rate of thread CmdPanelRead is 0%\n");
    const size_t runEnd = out.find(
        "[Loop End] named: CmdPanelRun\n"
        "[REPORT] The time out rate of thread CmdPanelRun is ");
    EXPECT_NE(readEnd, std::string::npos) << out;
    EXPECT_NE(runEnd, std::string::npos) << out;
    EXPECT_LT(readEnd, runEnd);
    EXPECT_EQ(out.find("shutdown nothing"), std::string::npos) << out;
}

TEST(CmdPanelThreadTest, AHeldKeyMovesTheValueUntilReleased) {
    ValueAction v("q", "a", 1.0, 0.0);
    {
        ScriptedPanel panel({&v}, EmptyAction(0), 1, 0.005);
        panel.startReading(1ms);
        panel.holdKey("q");
        ASSERT_TRUE(waitFor([&] { return panel.getValues()[0] > 0.05; }));
        EXPECT_EQ(panel.getDValues()[0], 1.0);
        panel.holdKey("");
        // The value is sampled only once the rate is zero; before that an integration could still
        // add to it. The 30ms then cover about six periods of 5ms.
        ASSERT_TRUE(waitFor([&] { return panel.getDValues()[0] == 0.0; }));
        const double stopped = panel.getValues()[0];
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(panel.getValues()[0], stopped);
    }
}

TEST(CmdPanelThreadTest, APromptPausesReadingsAndIntegration) {
    ValueAction v("q", "a", 1.0, 0.0);
    {
        ScriptedPanel panel({&v}, EmptyAction(0), 1, 0.005);
        panel.startReading(1ms);
        panel.holdKey("q");
        ASSERT_TRUE(waitFor([&] { return panel.getValues()[0] > 0.02; }));

        panel.beginPrompt();
        // Sampled as soon as beginPrompt() returns, with no settling time: from here until
        // endPrompt() no new reading may be counted.
        const size_t readings = panel.readings();
        // An integration in progress may still end; after it nothing moves.
        std::this_thread::sleep_for(20ms);
        const double value = panel.getValues()[0];
        std::this_thread::sleep_for(40ms);
        EXPECT_EQ(panel.readings(), readings);
        EXPECT_EQ(panel.getValues()[0], value);
        panel.endPrompt();

        // Back to work: readings resume and the value goes on from where it stood.
        ASSERT_TRUE(waitFor([&] { return panel.readings() > readings + 2; }));
        ASSERT_TRUE(waitFor([&] { return panel.getValues()[0] > value + 0.01; }));
    }
}

TEST(CmdPanelThreadTest, APromptFromInsideAReadingDoesNotWaitForItself) {
    {
        ScriptedPanel panel({}, EmptyAction(0), 1, 0.01);
        panel.startReading(1ms);
        // The prompt opens on the reader thread. If beginning it waited for the current reading to
        // end, that reading could never finish and promptInsideDone() would stay false.
        panel.promptInsideNextReading();
        EXPECT_TRUE(waitFor([&] { return panel.promptInsideDone(); }));
        const size_t after = panel.readings();
        EXPECT_TRUE(waitFor([&] { return panel.readings() > after + 2; }));
    }
}

// The state machine's side: while both panel threads run, another thread
// takes requests of a second channel and the rates, as the state machine and
// the link do. The first channel then holds exactly the scripted requests.
TEST(CmdPanelThreadTest, ChannelsFillWhileAnotherThreadConsumes) {
    StateAction press("a", 2, KeyPress::KEY_PRESS);
    StateAction repeat("b", 3, KeyPress::KEY_REPEAT);
    ValueAction v("q", "s", 1.0, -1.0, 1.0, 0.0);
    ScriptedPanel panel({&press, &repeat, &v}, EmptyAction(0), 2, 0.002);
    panel.startReading(500us);
    std::atomic<bool> done{false};
    std::atomic<size_t> taken{0};
    // The thread uses panel, done and taken by reference, so it must be joined before they go. The
    // checks up to the join are EXPECTs: a failed ASSERT would return with the thread still
    // joinable, and its destructor would terminate the program.
    std::thread consumer([&] {
        while (!done) {
            panel.getState(1);
            panel.getDValues();
            panel.getValues();
            ++taken;
            std::this_thread::sleep_for(100us);
        }
    });
    panel.play({"a", "a", "a", "q", "q", "q", "b", "b", "b", "b", "", "a"});
    // The reading that took the last key has ended once the next one starts.
    EXPECT_TRUE(panel.waitDone(5000ms));
    const size_t last = panel.readings();
    EXPECT_TRUE(waitFor([&] { return panel.readings() > last; }));
    done = true;
    consumer.join();
    EXPECT_GT(taken, 0u);
    std::vector<int> popped;
    for (int i = 0; i < 8; ++i) {
        popped.push_back(panel.getState(0));
    }
    // Three readings of a give one 2, four of b give one 3, and the a after the empty reading
    // gives a second 2; the q readings add no number of their own.
    EXPECT_EQ(popped, (std::vector<int>{0, 2, 0, 3, 0, 2, 0, 0}));
}

}  // namespace
