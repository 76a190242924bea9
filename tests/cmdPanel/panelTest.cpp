/*
 * Drives CmdPanel with readings made up by the tests and compares the requests and values that
 * come out, with no terminal involved. A reading enters through feed() or, in HandSource, through
 * press() and release(); it may queue a state request in each channel, and it sets how the bound
 * values move. The requests are taken out with getState(), one for each call, so a test has to pop
 * them in order and count the empty request that each queue starts with. Value motion is advanced
 * by explicit integrate() calls, which makes the expected numbers depend on rate, step and number
 * of calls, not on timing. Cases that end the process run as death tests in a child.
 */
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CmdPanel.h"
#include "ScriptedPanel.h"

namespace {

constexpr int kEmpty = 0;  // the empty binding's state in these tests
// The step behind the expected numbers below: at rate 1.0 one integrate() moves a value by 1.0 *
// 0.01 = 0.01.
constexpr double kDt = 0.01;

// Bindings owned by the test; the panel copies what it is given.
struct Bindings {
    // Held by pointer, so the addresses given out by list() stay valid when the vector grows; they
    // end with this object.
    std::vector<std::unique_ptr<KeyAction>> owned;
    // Returns the object itself so that calls can be chained. The order of the calls is the order
    // of the list, which matters when two bindings match the same reading.
    Bindings &state(const std::string &key, int s, KeyPress p) {
        owned.emplace_back(new StateAction(key, s, p));
        return *this;
    }
    // Takes ownership, so v has to come from new. The first value added is index 0 in getValues()
    // and setValue(), the next one index 1.
    Bindings &value(ValueAction *v) {
        owned.emplace_back(v);
        return *this;
    }
    std::vector<KeyAction *> list() const {
        std::vector<KeyAction *> l;
        for (const auto &a : owned) {
            l.push_back(a.get());
        }
        return l;
    }
};

// Takes n requests out of one channel. Popping past the end is allowed and gives the empty state,
// so a queued empty request and an empty queue look the same in the result.
std::vector<int> pop(CmdPanel &panel, size_t n, size_t channel = 0) {
    std::vector<int> out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(panel.getState(channel));
    }
    return out;
}

// ------------------------------------------------------------ state requests

struct PressCase {
    const char *name;
    std::vector<std::tuple<std::string, int, KeyPress>> bindings;
    // An empty string stands for a release, any other one for a key that was read.
    std::vector<std::string> readings;
    std::vector<int> popped;  // what the channel gives afterwards, in order
};

TEST(CmdPanelStateTest, PressRulesAndQueueing) {
    const KeyPress P = KeyPress::KEY_PRESS;
    const KeyPress R = KeyPress::KEY_REPEAT;
    // Traced for the press and repeat bindings on one key: the queue starts with 0, the first "a"
    // is a press and queues 2, the second is a repeat and queues 3, the third asks for 3 again and
    // is dropped because 3 is the last entry. The pops give 0, 2, 3 and then 0 from the empty
    // queue. With the press binding alone, the second "a" matches nothing and queues the empty
    // request instead.
    const std::vector<PressCase> cases = {
        {"press binding fires once for a held key", {{"a", 2, P}}, {"a", "a", "a"}, {0, 2, 0, 0}},
        {"repeat binding fires from the second reading, queued once",
         {{"a", 3, R}},
         {"a", "a", "a"},
         {0, 3, 0}},
        {"press and repeat bindings on one key",
         {{"a", 2, P}, {"a", 3, R}},
         {"a", "a", "a"},
         {0, 2, 3, 0}},
        {"keys compare ignoring case", {{"a", 3, R}}, {"a", "A"}, {0, 3, 0}},
        {"binding written in capitals", {{"Q", 4, P}}, {"q"}, {0, 4, 0}},
        {"a release makes the next key a press", {{"a", 2, P}}, {"a", "", "a"}, {0, 2, 0, 2, 0}},
        {"the first matching binding wins", {{"a", 2, P}, {"a", 5, P}}, {"a"}, {0, 2, 0}},
        {"an unbound key requests the empty state", {{"a", 2, P}}, {"z", "z"}, {0, 0}},
        {"a new key after another is a press", {{"b", 6, P}}, {"a", "b", "b"}, {0, 6, 0, 0}},
        {"key names of several characters", {{"up", 7, P}}, {"up", "down", "up"}, {0, 7, 0, 7, 0}},
    };
    for (const PressCase &c : cases) {
        SCOPED_TRACE(c.name);
        Bindings b;
        for (const auto &t : c.bindings) {
            b.state(std::get<0>(t), std::get<1>(t), std::get<2>(t));
        }
        // A new panel for each case: its queue holds just the starting empty request, and no key
        // from the case before can turn a press into a repeat.
        ScriptedPanel panel(b.list(), EmptyAction(kEmpty));
        panel.feedAll(c.readings);
        // The number of pops comes from the expected list, so the 0 that closes a case is what
        // shows that the last request was not queued twice.
        EXPECT_EQ(pop(panel, c.popped.size()), c.popped);
    }
}

TEST(CmdPanelStateTest, EveryQueueStartsWithOneEmptyRequest) {
    Bindings b;
    b.state("a", 2, KeyPress::KEY_PRESS);
    // The empty state is 9 here, so that a plain zero from an empty queue could not pass for it.
    ScriptedPanel panel(b.list(), EmptyAction(9), 3);
    for (size_t ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(panel.getState(ch), 9);
    }
    panel.feed("a");
    EXPECT_EQ(panel.getState(1), 2);
    EXPECT_EQ(panel.getState(1), 9);  // empty now: the empty binding's state
}

// A request is compared with the last entry still in the queue, not with the last one ever queued.
// Once the 3 has been popped there is nothing to compare with, so a further repeat of "b" queues 3
// again.
TEST(CmdPanelStateTest, AnEmptiedQueueTakesTheSameRequestAgain) {
    Bindings b;
    b.state("b", 3, KeyPress::KEY_REPEAT);
    ScriptedPanel panel(b.list(), EmptyAction(kEmpty));
    panel.feedAll({"b", "b"});
    EXPECT_EQ(pop(panel, 2), (std::vector<int>{0, 3}));
    panel.feed("b");  // the same request as the one just popped
    EXPECT_EQ(panel.getState(), 3);
    panel.feed("b");  // queue empty again
    panel.feed("b");  // the same as the queue's last entry: not queued twice
    EXPECT_EQ(pop(panel, 2), (std::vector<int>{3, kEmpty}));
}

TEST(CmdPanelStateTest, ChannelsHaveQueuesOfTheirOwn) {
    Bindings b;
    b.state("a", 2, KeyPress::KEY_PRESS).state("c", 4, KeyPress::KEY_PRESS);
    ScriptedPanel panel(b.list(), EmptyAction(kEmpty), 2);
    panel.feedAll({"a", "c"});
    EXPECT_EQ(pop(panel, 3, 0), (std::vector<int>{0, 2, 4}));
    // The key before was "c", so this "a" is a press again and adds a second 2 to both queues.
    panel.feed("a");
    EXPECT_EQ(pop(panel, 1, 0), (std::vector<int>{2}));
    // Channel 1 saw every request although channel 0 took them all.
    EXPECT_EQ(pop(panel, 5, 1), (std::vector<int>{0, 2, 4, 2, 0}));
}

TEST(CmdPanelStateTest, AnEmptyListIsAccepted) {
    // With no bindings each reading asks for the empty state 5, which equals the starting entry,
    // so nothing is added and the later pops come from an empty queue.
    ScriptedPanel panel({}, EmptyAction(5));
    panel.feedAll({"a", "a", ""});
    EXPECT_EQ(pop(panel, 3), (std::vector<int>{5, 5, 5}));
    EXPECT_TRUE(panel.getValues().empty());
    EXPECT_TRUE(panel.getDValues().empty());
}

// An action that carries a type tag but none of the data of the class which the tag stands for.
class OddAction : public KeyAction {
public:
    explicit OddAction(ActionType t) : KeyAction(t) {}
};

TEST(CmdPanelStateTest, BindingsOfAnotherKindAreSkipped) {
    OddAction odd(static_cast<ActionType>(7));
    OddAction fakeState(ActionType::ACTION_STATE);  // says state, is no StateAction
    OddAction fakeValue(ActionType::ACTION_VALUE);
    StateAction real("a", 2, KeyPress::KEY_PRESS);
    testing::internal::CaptureStdout();
    // Four entries have to be passed over before the real binding: a tag of 7, two tags that do
    // not fit their object, and a null pointer. Trusting the tag alone would read fields that an
    // OddAction does not have.
    ScriptedPanel panel({&odd, &fakeState, nullptr, &fakeValue, &real}, EmptyAction(kEmpty));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The entry tagged as a value must not have been given a slot among the values.
    EXPECT_TRUE(panel.getValues().empty());
    panel.feed("a");
    EXPECT_EQ(pop(panel, 2), (std::vector<int>{0, 2}));
}

// ------------------------------------------------------------ exits

using CmdPanelDeathTest = testing::Test;

// The messages go to standard output; the death test matches what the child
// wrote to standard error, so the child's standard output is sent there.
#define ON_STDERR(statement)                \
    {                                       \
        dup2(STDERR_FILENO, STDOUT_FILENO); \
        statement;                          \
    }

TEST(CmdPanelDeathTest, ZeroChannelsEndTheProcessBeforeAnyBinding) {
    // In this style the child starts the test program afresh and runs this test up to the death
    // statement, instead of going on from a bare fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EmptyAction inList(0);
    // The list also holds an EmptyAction, which ends the process with a different message when the
    // channel number is valid. Expecting the channel message shows that the channel number is
    // checked first.
    EXPECT_EXIT(ON_STDERR(ScriptedPanel({&inList}, EmptyAction(0), 0)),
                testing::ExitedWithCode(255),
                "\\[ERROR\\] CmdPanel::CmdPanel, _channelNum cannot smaller than 1\n");
}

TEST(CmdPanelDeathTest, AnEmptyBindingInTheListEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StateAction s("a", 2, KeyPress::KEY_PRESS);
    EmptyAction inList(0);
    // The valid binding comes first, so the check has to look beyond the first entry of the list.
    EXPECT_EXIT(ON_STDERR(ScriptedPanel({&s, &inList}, EmptyAction(0), 1)),
                testing::ExitedWithCode(255),
                "\\[ERROR\\] Keyboard::Keyboard, events cannot have EmptyAction\n");
}

TEST(CmdPanelDeathTest, AZeroStepEndsTheProcessDuringConstruction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char *msg = "\\[ERROR\\] ValueAction::getValue, run setDt\\(\\) before getValue\\(\\)\n";
    // A step is rate * dt, so it can be zero in two ways: here 0.0 * 0.01, further down 1.0 * 0.0.
    // Both have to end the process while the panel is being built, as no reading or integrate()
    // follows.
    ValueAction zeroRate("q", "a", 0.0, 0.0);
    EXPECT_EXIT(ON_STDERR(ScriptedPanel({&zeroRate}, EmptyAction(0), 1, kDt)),
                testing::ExitedWithCode(255), msg);
    ValueAction fine("q", "a", 1.0, 0.0);
    EXPECT_EXIT(ON_STDERR(ScriptedPanel({&fine}, EmptyAction(0), 1, 0.0)),
                testing::ExitedWithCode(255), msg);
}

TEST(CmdPanelDeathTest, AChannelThatDoesNotExistEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScriptedPanel panel({}, EmptyAction(0), 2);
    // With two channels, 1 is the highest valid id; the 2 used next is the first one out of range.
    EXPECT_EQ(panel.getState(1), 0);
    EXPECT_EXIT(ON_STDERR(panel.getState(2)), testing::ExitedWithCode(255),
                "\\[ERROR\\] CmdPanel::getState\\(\\). The CmdPanel only has 2 channels, channelID "
                "cannot larger than 1, but it is setted to 2\n");
}

// ------------------------------------------------------------ values

TEST(CmdPanelValueTest, UpKeyMovesFromItsSecondReading) {
    Bindings b;
    b.value(new ValueAction("q", "a", 1.0, 0.0));
    ScriptedPanel panel(b.list(), EmptyAction(kEmpty), 1, kDt);

    panel.feed("q");  // a press: the value stands
    EXPECT_EQ(panel.lastPress(), KeyPress::KEY_PRESS);
    panel.integrate();
    EXPECT_EQ(panel.getValues(), (std::vector<double>{0.0}));
    EXPECT_EQ(panel.getDValues(), (std::vector<double>{0.0}));

    panel.feed("q");
    EXPECT_EQ(panel.lastPress(), KeyPress::KEY_REPEAT);
    // No reading comes in between: a key counts as held until the next reading, so three steps of
    // 0.01 add up to 0.03.
    for (int i = 0; i < 3; ++i) {
        panel.integrate();
    }
    // The value is a sum of rounded steps and needs a tolerance, while the rate can be compared
    // exactly.
    EXPECT_NEAR(panel.getValues()[0], 0.03, 1e-12);
    EXPECT_EQ(panel.getDValues()[0], 1.0);

    panel.feed("a");  // another key: a press, which stops the value
    panel.integrate();
    EXPECT_NEAR(panel.getValues()[0], 0.03, 1e-12);
    EXPECT_EQ(panel.getDValues()[0], 0.0);
    // The second "a" is a repeat and moves the value down by one step, from 0.03 to 0.02.
    panel.feed("a");
    panel.integrate();
    EXPECT_NEAR(panel.getValues()[0], 0.02, 1e-12);
    EXPECT_EQ(panel.getDValues()[0], -1.0);
}

TEST(CmdPanelValueTest, LimitsInEitherOrderHoldTheValue) {
    for (auto limits : {std::pair<double, double>{1.0, -1.0}, {-1.0, 1.0}}) {
        SCOPED_TRACE(limits.first);
        Bindings b;
        // Starts at 0.995, less than one step from the upper limit: the first step would reach
        // 1.005 and is clipped to 1.0. The rate already reads 0 in that cycle, although the value
        // still moved by 0.005.
        b.value(new ValueAction("q", "a", 1.0, limits.first, limits.second, 0.995));
        ScriptedPanel panel(b.list(), EmptyAction(kEmpty), 1, kDt);
        panel.feedAll({"q", "q"});
        for (int i = 0; i < 3; ++i) {
            panel.integrate();
            EXPECT_EQ(panel.getValues()[0], 1.0);
            EXPECT_EQ(panel.getDValues()[0], 0.0);  // pinned: no rate while pushing outward
        }
        panel.feedAll({"a", "a"});
        panel.integrate();  // back inside: the full rate in this very cycle
        EXPECT_NEAR(panel.getValues()[0], 0.99, 1e-12);
        EXPECT_EQ(panel.getDValues()[0], -1.0);
        // From 0.99 down to -1.0 takes 199 steps of 0.01; 300 leave a good number of cycles in
        // which the value has to stay on the limit.
        for (int i = 0; i < 300; ++i) {
            panel.integrate();
        }
        EXPECT_EQ(panel.getValues()[0], -1.0);
        EXPECT_EQ(panel.getDValues()[0], 0.0);
    }
}

// Over a seeded random sequence of readings every integration step moves the
// value by exactly rate * dt, except where a limit clips it (and the rate then
// reads 0 with the value on the limit).
TEST(CmdPanelValueTest, EveryStepMovesByRateTimesPeriod) {
    Bindings b;
    // Moves by 0.7 * 0.01 = 0.007 a step between -0.3 and 0.4, starting at 0.1. The limits are not
    // a whole number of steps away, so reaching one gives a shortened step. The second value has
    // no limits.
    b.value(new ValueAction("q", "a", 0.7, -0.3, 0.4, 0.1));
    b.value(new ValueAction("w", "s", 2.0, 0.0));
    ScriptedPanel panel(b.list(), EmptyAction(kEmpty), 1, kDt);
    // The fixed seed repeats the same sequence in each run. The draws are reduced with % because
    // the output of mt19937 is fixed by the standard, while that of the library distributions is
    // not.
    std::mt19937 rng(1234);
    // Besides the four bound keys: a release, a key bound to nothing, and "Q", which counts as the
    // same key as "q".
    const std::vector<std::string> keys = {"q", "a", "w", "s", "", "x", "Q"};
    std::vector<double> before = panel.getValues();
    int moved = 0;
    int clipped = 0;
    for (int step = 0; step < 3000; ++step) {
        // About one cycle in four gets a new reading; in the others the last one stays in force,
        // so that values have time to travel.
        if (rng() % 4 == 0) {
            panel.feed(keys[rng() % keys.size()]);
        }
        panel.integrate();
        const std::vector<double> v = panel.getValues();
        const std::vector<double> d = panel.getDValues();
        for (size_t i = 0; i < 2; ++i) {
            const double delta = v[i] - before[i];
            if (d[i] != 0.0) {
                EXPECT_NEAR(delta, d[i] * kDt, 1e-12);
                ++moved;
            } else if (delta != 0.0) {
                // Just value 0 has limits. If value 1 moved while its rate reads 0, that would be
                // an error, not a clipped step.
                ASSERT_EQ(i, 0u);
                EXPECT_TRUE(v[i] == -0.3 || v[i] == 0.4) << v[i];
                ++clipped;
            }
        }
        EXPECT_GE(v[0], -0.3);
        EXPECT_LE(v[0], 0.4);
        before = v;
    }
    // Without these two counts the loop would also pass if the values never moved or never met a
    // limit.
    EXPECT_GT(moved, 100);  // the sequence did exercise moving values
    EXPECT_GT(clipped, 0);
}

TEST(CmdPanelValueTest, GoZeroActsOnItsFirstReadingOnly) {
    Bindings b;
    // The third key is the go-zero key.
    b.value(new ValueAction("q", "a", "z", 1.0, 0.0));
    ScriptedPanel panel(b.list(), EmptyAction(kEmpty), 1, kDt);
    panel.feedAll({"q", "q"});
    for (int i = 0; i < 5; ++i) {
        panel.integrate();
    }
    EXPECT_NEAR(panel.getValues()[0], 0.05, 1e-12);
    panel.feed("z");
    EXPECT_NEAR(panel.getValues()[0], 0.05, 1e-12);  // until the next integration
    panel.integrate();
    EXPECT_EQ(panel.getValues()[0], 0.0);
    EXPECT_EQ(panel.getDValues()[0], 0.0);

    // Moves the value away from zero first; otherwise a go-zero that wrongly acted on the repeat
    // would not show.
    panel.setValue(0.5, 0);
    panel.feed("z");  // a repeat of the go-zero key does nothing
    panel.integrate();
    EXPECT_EQ(panel.getValues()[0], 0.5);
}

TEST(CmdPanelValueTest, AReleaseStopsEveryValueAndNeverGoesToZero) {
    Bindings b;
    // A release carries no key, and a binding without a go-zero key must not take that for its
    // own. The start value 0.5 makes a wrong return to zero visible.
    b.value(new ValueAction("q", "a", 1.0, 0.5));                  // no go-zero key
    b.value(new ValueAction("w", "s", "z", 1.0, -1.0, 1.0, 0.5));  // with one
    ScriptedPanel panel(b.list(), EmptyAction(kEmpty), 1, kDt);
    panel.feedAll({"q", "q"});
    panel.integrate();
    EXPECT_NEAR(panel.getValues()[0], 0.51, 1e-12);
    panel.feed("");
    EXPECT_EQ(panel.lastPress(), KeyPress::KEY_REPEAT);  // the release keeps the press kind
    panel.integrate();
    EXPECT_NEAR(panel.getValues()[0], 0.51, 1e-12);
    EXPECT_EQ(panel.getValues()[1], 0.5);
    EXPECT_EQ(panel.getDValues(), (std::vector<double>{0.0, 0.0}));

    panel.feed("w");  // after a release: a press, so still no motion
    EXPECT_EQ(panel.lastPress(), KeyPress::KEY_PRESS);
    // Go-zero acts on a press, so a release that still has the kind KEY_PRESS is the case most
    // likely to be mistaken for one. The releases above had KEY_REPEAT.
    panel.feed("");  // a release with the press kind KEY_PRESS
    panel.integrate();
    EXPECT_EQ(panel.getValues()[1], 0.5);
    EXPECT_NEAR(panel.getValues()[0], 0.51, 1e-12);
}

TEST(CmdPanelValueTest, SetValueMovesTheValueAndZeroesTheRate) {
    Bindings b;
    b.value(new ValueAction("q", "a", 1.0, 0.0));
    b.value(new ValueAction("w", "s", 1.0, 0.0));
    ScriptedPanel panel(b.list(), EmptyAction(kEmpty), 1, kDt);
    panel.feedAll({"q", "q"});
    panel.integrate();
    EXPECT_EQ(panel.getDValues()[0], 1.0);

    // Both the value and the zero rate can be read at once, without an integrate() in between. The
    // key is still held, so the next step goes from 5.0 to 5.01.
    panel.setValue(5.0, 0);
    EXPECT_EQ(panel.getValues()[0], 5.0);
    EXPECT_EQ(panel.getDValues()[0], 0.0);
    panel.integrate();  // the held key goes on from there
    EXPECT_NEAR(panel.getValues()[0], 5.01, 1e-12);
    EXPECT_EQ(panel.getDValues()[0], 1.0);

    testing::internal::CaptureStdout();
    // Id 2 is one past the last of two values, and the vector after it is one element short. Both
    // calls print a line and change no value, not even the first.
    panel.setValue(7.0, 2);
    panel.setValue(std::vector<double>{1.0});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "[ERROR] CmdPanel::setValue, the id is 2, but the CmdPanel only has 2 values\n"
              "[ERROR] CmdPanel::setValue, the size of values is error\n");
    EXPECT_NEAR(panel.getValues()[0], 5.01, 1e-12);
    EXPECT_EQ(panel.getValues()[1], 0.0);

    // A vector of the right size sets each value by its index and also clears the rate that the
    // held key had given value 0.
    panel.setValue(std::vector<double>{-1.0, 2.0});
    EXPECT_EQ(panel.getValues(), (std::vector<double>{-1.0, 2.0}));
    EXPECT_EQ(panel.getDValues(), (std::vector<double>{0.0, 0.0}));
}

// ------------------------------------------------------------ optional operations

TEST(CmdPanelOptionalTest, TheBaseSaysWhatItLacksAndAnswersNeutrally) {
    ScriptedPanel panel({}, EmptyAction(kEmpty));
    testing::internal::CaptureStdout();
    EXPECT_EQ(panel.getString("label?"), "NONE");
    EXPECT_TRUE(panel.stringToArray("numbers?").empty());
    EXPECT_TRUE(panel.stringToMatrix("rows?").empty());
    const SendCmd cmd = panel.getSendCmd();
    const RecvState state = panel.getRecvState();
    // The text is compared as a whole, which also fixes the order of the lines and the spelling
    // string2Array() for stringToArray().
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Do not have function: getString()\n"
              "Do not have function: string2Array()\n"
              "Do not have function: stringToMatrix()\n"
              "Do not have function: getSendCmd()\n"
              "Do not have function: getRecvState()\n");
    // One zero buffer, sized for RecvState, serves both comparisons, so SendCmd must not be the
    // larger of the two.
    const unsigned char zeros[sizeof(RecvState)] = {};
    EXPECT_EQ(std::memcmp(&cmd, zeros, sizeof cmd), 0);
    EXPECT_EQ(std::memcmp(&state, zeros, sizeof state), 0);
}

}  // namespace

// ------------------------------------------------------------ a source of the test's own

// A source outside the library, built on the panel's protected interface:
// each reading is a press (after the key is written) or a release, then the
// request is queued with the datagram of the reading.
class HandSource : public CmdPanel {
public:
    HandSource(std::vector<KeyAction *> events, size_t channels = 1)
        : CmdPanel(std::move(events), EmptyAction(kEmpty), channels, kDt) {}
    void press(const std::string &key, int32_t datagramState = 0) {
        // The datagram and the key are filled in before _updateState() queues the request, so that
        // the request belongs to this reading and not to the one before.
        _readingCmd.state = datagramState;
        _keyCmd.key = key;
        _pressKeyboard();
        _updateState();
    }
    void release() {
        _releaseKeyboard();
        _updateState();
    }
    // A press that is no repeat of the reading before, as a new command is.
    void pressAnew(const std::string &key, int32_t datagramState) {
        // No _updateState() after this release: it makes the next key count as a press without
        // putting an empty request in between.
        _releaseKeyboard();
        press(key, datagramState);
    }
    // The datagram queued with the request popped last.
    int32_t takenDatagramState() {
        // Has to be called after the getState() it asks about and before the next one, since it
        // tells about the last request popped. The lock is held while the field is copied out.
        std::lock_guard<std::mutex> lock(_panelMutex);
        return _takenCmd.state;
    }

private:
    // Does nothing, because the readings come from the test's own calls to press() and release().
    void _read() override {}
};

TEST(CmdPanelSourceTest, ASourceOfItsOwnReadsThroughTheProtectedInterface) {
    Bindings b;
    b.state("a", 2, KeyPress::KEY_PRESS).state("a", 3, KeyPress::KEY_REPEAT);
    HandSource source(b.list());
    source.press("a");
    source.press("a");
    source.release();
    source.press("a");
    // In order: the starting empty request, the press, the repeat, the empty request of the
    // release, the press after it, and last the empty queue.
    EXPECT_EQ(pop(source, 6), (std::vector<int>{kEmpty, 2, 3, kEmpty, 2, kEmpty}));
}

TEST(CmdPanelSourceTest, ARequestCarriesTheDatagramOfItsReading) {
    Bindings b;
    b.state("9", 9, KeyPress::KEY_PRESS);
    HandSource source(b.list());
    // The same request from two datagrams in a row is two requests; a
    // release between two readings makes the second a press again.
    source.press("9", 1);
    // The release leaves the datagram of the reading before in place, so its empty request is
    // expected with datagram 1.
    source.release();
    source.press("9", 2);
    source.press("9", 2);  // a repeat: the empty request, with the same datagram
    source.press("9", 2);  // the same again queues nothing new
    // Asks for the empty state with datagram 2, just like the entry queued last, so it adds
    // nothing.
    source.release();
    source.press("9", 3);
    // State 9 is already the last entry, but with datagram 3. An entry is dropped as a duplicate
    // when both state and datagram match, so this one is queued.
    source.pressAnew("9", 4);  // right behind the same state from another datagram
    // Takes out the starting empty request, which belongs to none of the readings listed below.
    EXPECT_EQ(source.getState(), kEmpty);
    const std::vector<std::pair<int, int32_t>> want = {{9, 1},      {kEmpty, 1}, {9, 2},
                                                       {kEmpty, 2}, {9, 3},      {9, 4}};
    for (const auto &w : want) {
        EXPECT_EQ(source.getState(), w.first);
        EXPECT_EQ(source.takenDatagramState(), w.second);
    }
    EXPECT_EQ(source.getState(), kEmpty);  // nothing more queued
}

TEST(CmdPanelSourceTest, AFloodIsBoundedAndAPassiveRequestGoesFirst) {
    Bindings b;
    b.state("1", 1, KeyPress::KEY_PRESS)
        .state("2", 2, KeyPress::KEY_PRESS)
        .state("3", 3, KeyPress::KEY_PRESS);
    // Has to be greater than REQUEST_QUEUE_LIMIT, or nothing would be dropped.
    constexpr size_t kFlood = 10000;
    struct Case {
        const char *name;
        bool passiveAtTheEnd;
    };
    for (const Case c : {Case{"flood", false}, Case{"flood then passive", true}}) {
        SCOPED_TRACE(c.name);
        HandSource source(b.list(), 2);
        testing::internal::CaptureStdout();
        // The two keys alternate, so each reading is a press and differs from the last entry. One
        // key held down would give a single press followed by repeats. The last index, 9999, is
        // odd, so the flood ends with "3".
        for (size_t i = 0; i < kFlood; ++i) source.press(i % 2 == 0 ? "2" : "3");
        // State 1 is the passive request: it has to replace whatever is waiting, so that it is the
        // first and only one popped.
        if (c.passiveAtTheEnd) source.press("1");
        const std::string out = testing::internal::GetCapturedStdout();
        for (size_t channel = 0; channel < 2; ++channel) {
            std::vector<int> popped;
            // Stops at the first empty state. The starting empty request must therefore be gone
            // from the front by now, pushed out by the flood or by the passive request; otherwise
            // nothing would be collected.
            for (int s = source.getState(channel); s != kEmpty; s = source.getState(channel)) {
                popped.push_back(s);
                // Ends the test if a queue never runs empty, instead of looping forever.
                ASSERT_LE(popped.size(), kFlood + 2);
            }
            if (c.passiveAtTheEnd) {
                EXPECT_EQ(popped, std::vector<int>{1});
            } else {
                // The newest requests are kept, the oldest dropped.
                ASSERT_EQ(popped.size(), CmdPanel::REQUEST_QUEUE_LIMIT);
                EXPECT_EQ(popped.back(), 3);
                // The oldest request kept has index 10000 minus the limit, and an even index means
                // "2", so this line relies on an even limit.
                EXPECT_EQ(popped.front(), 2);
            }
        }
        // Reported once per channel, then counted.
        const std::string line = "the oldest is dropped";
        size_t count = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) {
            ++count;
        }
        // Two channels may each report once. The count covers both together, as they print to the
        // same output.
        EXPECT_LE(count, 2u) << out;
        EXPECT_GE(count, 1u) << out;
    }
}
