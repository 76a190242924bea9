/*
 * Runs the state machine with recording states and a scripted panel, and compares the order of
 * their calls with a written list. The requests are queued before the machine is built; its loop
 * then takes them one per cycle, while the states of a test report to one shared Recorder. The
 * test thread waits in first() until enough calls have come in, and the end of the inner scope
 * destroys the machine. The loop goes on past the expected calls, so mostly only the beginning of
 * the record is compared. Recorder, states and panel are declared before the machine because it
 * uses them until its destruction.
 */
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FiniteStateMachine.h"
#include "ScriptedPanel.h"
#include "countOf.h"

namespace {

using namespace std::chrono_literals;

constexpr int kEmpty = 0;  // the panel's no-request state
constexpr double kDt = 0.002;

// Every call of every test state, in order, with the thread it ran on.
class Recorder {
public:
    // The event and its thread go in under one lock, so the same index in both lists means the
    // same call. The waiter is woken after the lock is released and can take it at once.
    void add(const std::string &event) {
        {
            std::lock_guard<std::mutex> lock(_m);
            _events.push_back(event);
            _threads.push_back(std::this_thread::get_id());
        }
        _cv.notify_all();
    }
    // The first n events, once there are that many (fewer after a time-out).
    std::vector<std::string> first(size_t n) {
        std::unique_lock<std::mutex> lock(_m);
        // The condition also covers events that arrived before the wait began. The time limit
        // turns a stuck machine into a failed comparison instead of a hanging test.
        _cv.wait_for(lock, 10s, [&] { return _events.size() >= n; });
        const size_t k = std::min(n, _events.size());
        return std::vector<std::string>(_events.begin(), _events.begin() + static_cast<long>(k));
    }
    // Hands out a copy, so a test can walk through it while the loop thread is still adding.
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> lock(_m);
        return _threads;
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(_m);
        return _events.size();
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(_m);
        return _events;
    }

private:
    std::mutex _m;
    std::condition_variable _cv;
    std::vector<std::string> _events;
    std::vector<std::thread::id> _threads;
};

using Answer = std::function<ArmFSMStateName(int cmd, int runs)>;

// A state that records its calls under a short tag and answers checkChange
// through a rule given by the test (with the number of its runs so far).
class RecordingState : public BaseState {
public:
    // The recorder is kept by reference and must outlive the state.
    RecordingState(Recorder &rec, std::string tag, ArmFSMStateName number, std::string name,
                   Answer answer)
        : BaseState(number, std::move(name)),
          _rec(rec),
          _tag(std::move(tag)),
          _answer(std::move(answer)) {}
    void enter() override { _rec.add(_tag + ":enter"); }
    // The count rises before checkChange is called in the same cycle, so the check after the third
    // run sees 3. It covers the state's whole life; enter does not reset it.
    void run() override {
        ++_runs;
        _rec.add(_tag + ":run");
    }
    void exit() override { _rec.add(_tag + ":exit"); }
    // The request is part of the event text, as in "P:check(12)", so the expected lists also prove
    // which request reached which state.
    ArmFSMStateName checkChange(int cmd) override {
        _rec.add(_tag + ":check(" + std::to_string(cmd) + ")");
        return _answer(cmd, _runs);
    }

private:
    Recorder &_rec;
    std::string _tag;
    Answer _answer;
    int _runs = 0;
};

// Passes the listed requests on, stays otherwise.
Answer passes(ArmFSMStateName own, std::set<int> on) {
    // Both values are captured by copy because the rule outlives this call. With own STATE_PASSIVE
    // and the set {2}, request 2 answers 2, while 0 or 3 answers STATE_PASSIVE, which means stay.
    return [own, on](int cmd, int) {
        return on.count(cmd) != 0 ? static_cast<ArmFSMStateName>(cmd) : own;
    };
}

Answer always(ArmFSMStateName answer) {
    return [answer](int, int) { return answer; };
}

// A panel whose queue holds a scripted list of requests, one binding per number.
class RequestPanel : public ScriptedPanel {
public:
    // The bindings are made before the base class is built and deleted in this body, so
    // ScriptedPanel must be done with the pointers by the end of its constructor.
    explicit RequestPanel(const std::set<int> &numbers, size_t channels = 1)
        : ScriptedPanel(bindingsFor(numbers), EmptyAction(kEmpty), channels, kDt) {
        _owned.clear();
    }
    // Queues the requests after the initial empty request; the empty state
    // is queued by a reading without a key.
    void queue(const std::vector<int> &requests) {
        // Request 12 is fed as the key "k12" and then as a reading without a key. So queue({2, 1})
        // leaves 0, 2, 0, 1, 0, counting the empty request that is there from the start.
        for (int r : requests) {
            feed(r == kEmpty ? std::string() : "k" + std::to_string(r));
            if (r != kEmpty) {
                feed(std::string());  // so that the same request can follow again
            }
        }
    }

private:
    // Static because it runs while the base class is still waiting for its arguments, when no
    // member of this object may be used yet.
    static std::vector<KeyAction *> bindingsFor(const std::set<int> &numbers) {
        _owned.clear();
        std::vector<KeyAction *> list;
        for (int n : numbers) {
            // The key name must match the one that queue and the tests feed, also for a negative
            // number: -1 becomes "k-1".
            _owned.emplace_back(new StateAction("k" + std::to_string(n), n, KeyPress::KEY_PRESS));
            list.push_back(_owned.back().get());
        }
        return list;
    }
    // Holds the actions between bindingsFor and the constructor body. An ordinary member would not
    // do, as it is built only after the base class. All panels share it, so it is cleared before
    // each filling.
    static std::vector<std::unique_ptr<KeyAction>> _owned;
};
std::vector<std::unique_ptr<KeyAction>> RequestPanel::_owned;

using Events = std::vector<std::string>;

TEST(FiniteStateMachineTest, CalibrationFromPassiveAndBack) {
    Recorder rec;
    RecordingState passive(rec, "P", STATE_PASSIVE, "passive",
                           passes(STATE_PASSIVE, {2, 3, 12, 23}));
    // Leaves at its first check whatever the request is, like a state that finishes at once.
    RecordingState calib(rec, "C", STATE_CALIBRATION, "arm calibration", always(STATE_PASSIVE));
    RequestPanel panel({12});
    panel.queue({12});  // the queue: 0, 12, 0

    testing::internal::CaptureStdout();
    // A normal cycle is one run and one check. A change found by a check is carried out in the
    // following cycle as exit, enter and run. The list has four checks for three queued requests:
    // once the queue is used up, the panel keeps answering 0.
    const Events expected = {
        "P:enter", "P:run",       "P:check(0)",
        "P:run",   "P:check(12)",           // answers 12: the change is due
        "P:exit",  "C:enter",     "C:run",  // the change cycle takes no request
        "C:run",   "C:check(0)",            // answers 1
        "C:exit",  "P:enter",     "P:run",
        "P:run",   "P:check(0)"};
    Events got;
    {
        FiniteStateMachine fsm({&passive, &calib}, &panel, 0, kDt);
        got = rec.first(expected.size());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, expected);
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix. The 2(ms) is kDt, 0.002 s, in milliseconds.
    EXPECT_EQ(out.rfind("FSM start from passive\n[Loop Start] named: FSM, period: 2(ms), ", 0), 0u)
        << out;
    EXPECT_EQ(countOf(out, "Switched from passive to arm calibration\n"), 1u) << out;
    EXPECT_EQ(countOf(out, "Switched from arm calibration to passive\n"), 1u) << out;
    // Each message occurs once, so comparing their positions proves their order.
    EXPECT_LT(out.find("Switched from passive"), out.find("Switched from arm calibration"));
}

TEST(FiniteStateMachineTest, TheFirstEnterRunsOnTheConstructingThread) {
    Recorder rec;
    RecordingState passive(rec, "P", STATE_PASSIVE, "passive", passes(STATE_PASSIVE, {2}));
    RecordingState joint(rec, "J", STATE_JOINT_SPACE, "joint space control",
                         passes(STATE_JOINT_SPACE, {1}));
    RequestPanel panel({1, 2});
    // The queue becomes 0, 2, 0, 1, 0, which takes the machine to joint space and back to passive.
    panel.queue({2, 1});
    testing::internal::CaptureStdout();
    {
        FiniteStateMachine fsm({&passive, &joint}, &panel, 0, kDt);
        // Only the wait matters here. Sixteen events cover the first enter, both changes and one
        // more run in passive, so the second enter of passive is among the calls checked below.
        rec.first(16);
    }
    testing::internal::GetCapturedStdout();
    const std::vector<std::thread::id> threads = rec.threads();
    // Fatal, because after a time-out the list could be shorter than the indexes used below.
    ASSERT_GE(threads.size(), 16u);
    // The constructor itself calls the first enter; the loop's own thread makes the calls that
    // follow.
    EXPECT_EQ(threads[0], std::this_thread::get_id());
    // The cycles (the last exchange at the stop runs on this thread again).
    for (size_t i = 1; i < 16; ++i) {
        EXPECT_NE(threads[i], std::this_thread::get_id()) << rec.events()[i];
        EXPECT_EQ(threads[i], threads[1]) << rec.events()[i];
    }
}

TEST(FiniteStateMachineTest, ARequestDuringAChangeGoesToTheNewStateNextCycle) {
    Recorder rec;
    RecordingState passive(rec, "P", STATE_PASSIVE, "passive", passes(STATE_PASSIVE, {2}));
    RecordingState joint(rec, "J", STATE_JOINT_SPACE, "joint space control",
                         passes(STATE_JOINT_SPACE, {1, 3}));
    RecordingState cart(rec, "X", STATE_CARTESIAN_SPACE, "cartesian space control",
                        passes(STATE_CARTESIAN_SPACE, {}));
    RequestPanel panel({2, 3});
    // Requests back to back, without an empty one in between.
    panel.feed("k2");
    panel.feed("k3");  // the queue: 0, 2, 3
    // Request 2 is taken by passive's check. The change cycle has no check, so 3 stays in the
    // queue until joint space has had its own first full cycle; it is neither lost nor given to
    // passive.
    const Events expected = {"P:enter", "P:run",   "P:check(0)", "P:run", "P:check(2)",
                             "P:exit",  "J:enter", "J:run",      "J:run", "J:check(3)",
                             "J:exit",  "X:enter", "X:run",      "X:run", "X:check(0)"};
    testing::internal::CaptureStdout();
    Events got;
    {
        FiniteStateMachine fsm({&passive, &joint, &cart}, &panel, 0, kDt);
        got = rec.first(expected.size());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(countOf(out, "Switched from passive to joint space control\n"), 1u) << out;
    EXPECT_EQ(countOf(out, "Switched from joint space control to cartesian space control\n"), 1u)
        << out;
}

TEST(FiniteStateMachineTest, AnswersThatNameNoStateChangeNothing) {
    Recorder rec;
    // Maps 26 to 13 and passes everything else on: 2 is its own number (stay),
    // and only 3 names another state here. (Not passive: a passive request
    // goes before the others queued.)
    Answer answer = [](int cmd, int) {
        return cmd == REQUEST_NEXT ? STATE_TRAJECTORY : static_cast<ArmFSMStateName>(cmd);
    };
    RecordingState joint(rec, "J", STATE_JOINT_SPACE, "joint space control", answer);
    RecordingState cartesian(rec, "C", STATE_CARTESIAN_SPACE, "cartesian space control",
                             passes(STATE_CARTESIAN_SPACE, {}));
    const std::vector<int> requests = {2, 26, 13, 14, 24, 25, -1, 99, 3};
    RequestPanel panel({2, 26, 13, 14, 24, 25, -1, 99, 3});
    // Each request differs from the one before it, so no empty reading is needed in between.
    for (int r : requests) {
        panel.feed("k" + std::to_string(r));
    }
    // Each of the nine requests costs exactly one run and one check, also when its answer names no
    // state in the list. That makes 3 + 18 + 3 = 24 events.
    Events expected = {"J:enter", "J:run", "J:check(0)"};
    for (int r : requests) {
        expected.push_back("J:run");
        expected.push_back("J:check(" + std::to_string(r) + ")");
    }
    expected.insert(expected.end(), {"J:exit", "C:enter", "C:run"});

    testing::internal::CaptureStdout();
    Events got;
    {
        FiniteStateMachine fsm({&joint, &cartesian}, &panel, 0, kDt);
        got = rec.first(expected.size());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, expected);
    // Answers that lead nowhere print no change message either; the only one belongs to request 3.
    EXPECT_EQ(countOf(out, "Switched from "), 1u) << out;
    EXPECT_EQ(countOf(out, "Switched from joint space control to cartesian space control\n"), 1u)
        << out;
}

TEST(FiniteStateMachineTest, RequestNextReachesAHostBuiltState) {
    Recorder rec;
    // The state turns the request into another state's number: 26 comes in and STATE_TRAJECTORY
    // goes out. The machine looks for the answer in its list, not for the request.
    Answer answer = [](int cmd, int) {
        return cmd == REQUEST_NEXT ? STATE_TRAJECTORY : STATE_JOINT_SPACE;
    };
    RecordingState joint(rec, "J", STATE_JOINT_SPACE, "joint space control", answer);
    RecordingState first(rec, "T", STATE_TRAJECTORY, "host trajectory", always(STATE_TRAJECTORY));
    RecordingState second(rec, "U", STATE_TRAJECTORY, "second of the same number",
                          always(STATE_TRAJECTORY));
    RequestPanel panel({26});
    panel.queue({26});
    const Events expected = {"J:enter", "J:run",   "J:check(0)", "J:run", "J:check(26)",
                             "J:exit",  "T:enter", "T:run",      "T:run", "T:check(0)"};
    testing::internal::CaptureStdout();
    Events got;
    {
        // Two states with one number: the first in the list is the one changed to.
        FiniteStateMachine fsm({&joint, &first, &second}, &panel, 0, kDt);
        got = rec.first(expected.size());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(countOf(out, "Switched from joint space control to host trajectory\n"), 1u) << out;
}

TEST(FiniteStateMachineTest, AFlagSetInRunIsSeenByTheSameCyclesCheck) {
    Recorder rec;
    // Ends by itself on its third run, as a finished move does.
    Answer finished = [](int, int runs) {
        return runs >= 3 ? STATE_JOINT_SPACE : STATE_MOVE_JOINT;
    };
    RecordingState move(rec, "M", STATE_MOVE_JOINT, "move joint control", finished);
    RecordingState joint(rec, "J", STATE_JOINT_SPACE, "joint space control",
                         passes(STATE_JOINT_SPACE, {}));
    // Without bindings every check gets 0, so the change below comes from the state alone.
    RequestPanel panel({});
    const Events expected = {"M:enter", "M:run",      "M:check(0)", "M:run",   "M:check(0)",
                             "M:run",   "M:check(0)", "M:exit",     "J:enter", "J:run"};
    testing::internal::CaptureStdout();
    Events got;
    {
        FiniteStateMachine fsm({&move, &joint}, &panel, 0, kDt);
        got = rec.first(expected.size());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(countOf(out, "Switched from move joint control to joint space control\n"), 1u);
}

TEST(FiniteStateMachineTest, TheMachineFollowsItsOwnChannel) {
    Recorder rec;
    RecordingState passive(rec, "P", STATE_PASSIVE, "passive", passes(STATE_PASSIVE, {12}));
    RecordingState calib(rec, "C", STATE_CALIBRATION, "arm calibration",
                         passes(STATE_CALIBRATION, {}));
    RequestPanel panel({12}, 2);
    panel.queue({12});
    // Channel 0 is emptied; the machine follows channel 1, which still holds 12.
    for (int i = 0; i < 3; ++i) {
        // The three readings take 0, 12 and 0 from channel 0. A machine reading that channel would
        // never see 12 and never reach calibration.
        panel.getState(0);
    }
    const Events expected = {"P:enter",     "P:run",  "P:check(0)", "P:run",
                             "P:check(12)", "P:exit", "C:enter",    "C:run"};
    testing::internal::CaptureStdout();
    Events got;
    {
        FiniteStateMachine fsm({&passive, &calib}, &panel, 1, kDt);
        got = rec.first(expected.size());
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, expected);
}

TEST(FiniteStateMachineTest, DestructionStopsTheLoopWithOneLastPassiveRun) {
    Recorder rec;
    RecordingState passive(rec, "P", STATE_PASSIVE, "passive", passes(STATE_PASSIVE, {}));
    RequestPanel panel({});
    testing::internal::CaptureStdout();
    {
        FiniteStateMachine fsm({&passive}, &panel, 0, kDt);
        // Nine events are the first enter and four full cycles of run and check.
        rec.first(9);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // Taken after the destructor has returned. The 20 ms pause is ten periods of 2 ms, in which a
    // loop still running would add events.
    const size_t after = rec.size();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(rec.size(), after);  // no cycle after the destruction
    const Events events = rec.events();
    // Passive already: no exit, no second entry, one more run on this thread.
    for (size_t i = 1; i < events.size(); ++i) {
        EXPECT_NE(events[i], "P:exit");
        EXPECT_NE(events[i], "P:enter");
    }
    // The closing run has no check after it and is made by the thread that destroys the machine,
    // not by the loop.
    EXPECT_EQ(events.back(), "P:run");
    EXPECT_EQ(rec.threads().back(), std::this_thread::get_id());
    EXPECT_NE(out.find("[Loop End] named: FSM\n[REPORT] The time out rate of thread FSM is "),
              std::string::npos)
        << out;
}

TEST(FiniteStateMachineTest, StopLeavesTheActiveStateForPassiveOnce) {
    Recorder rec;
    RecordingState joint(rec, "J", STATE_JOINT_SPACE, "joint space control",
                         passes(STATE_JOINT_SPACE, {}));
    RecordingState other(rec, "X", STATE_CARTESIAN_SPACE, "cartesian space control",
                         passes(STATE_CARTESIAN_SPACE, {}));
    // Passive stands behind two other states, so stop has to find it by its number and not by its
    // place. The second passive state shows that the first match is taken.
    RecordingState passive(rec, "P", STATE_PASSIVE, "passive", passes(STATE_PASSIVE, {}));
    RecordingState second(rec, "Q", STATE_PASSIVE, "second passive", passes(STATE_PASSIVE, {}));
    RequestPanel panel({});
    testing::internal::CaptureStdout();
    size_t before = 0;
    {
        FiniteStateMachine fsm({&joint, &other, &passive, &second}, &panel, 0, kDt);
        // Seven events are the first enter and three full cycles, so the loop is well under way
        // when it is stopped.
        rec.first(7);
        fsm.stop();
        // No lock or pause is needed before this count: once stop has returned, the loop adds
        // nothing more.
        before = rec.size();
        fsm.stop();  // stopped already: nothing more
        EXPECT_EQ(rec.size(), before);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rec.size(), before);  // nor at the destruction
    const Events events = rec.events();
    // Fatal, because both the iterator below and the unsigned size() - 3 need at least three
    // entries.
    ASSERT_GE(events.size(), 3u);
    const Events last(events.end() - 3, events.end());
    EXPECT_EQ(last, (Events{"J:exit", "P:enter", "P:run"}));  // the first passive state of the list
    const auto threads = rec.threads();
    // The exit, the enter and the last run are made by the thread that called stop, after the loop
    // has ended.
    for (size_t i = threads.size() - 3; i < threads.size(); ++i) {
        EXPECT_EQ(threads[i], std::this_thread::get_id());
    }
    // The report comes once although the machine is stopped twice and then destroyed.
    EXPECT_EQ(countOf(out, "[REPORT] The time out rate of thread FSM is "), 1u) << out;
    // The move to passive at a stop is silent, unlike a change made in a cycle.
    EXPECT_EQ(countOf(out, "Switched from "), 0u) << out;
}

TEST(FiniteStateMachineTest, WithoutAPassiveStateOnlyTheLoopStops) {
    Recorder rec;
    RecordingState joint(rec, "J", STATE_JOINT_SPACE, "joint space control",
                         passes(STATE_JOINT_SPACE, {}));
    RequestPanel panel({});
    testing::internal::CaptureStdout();
    {
        FiniteStateMachine fsm({&joint}, &panel, 0, kDt);
        rec.first(5);
    }
    testing::internal::GetCapturedStdout();
    // With no passive state to go to, the active state is not left, not even at the destruction.
    for (const std::string &e : rec.events()) {
        EXPECT_NE(e, "J:exit");
    }
    const auto threads = rec.threads();
    // Apart from the first enter, each call belongs to the loop thread, so there is no closing run
    // on the test thread as there is with a passive state.
    for (size_t i = 1; i < threads.size(); ++i) {
        EXPECT_NE(threads[i], std::this_thread::get_id()) << rec.events()[i];
    }
}

TEST(FiniteStateMachineTest, AnEmptyListThrowsBeforeAnything) {
    RequestPanel panel({});
    testing::internal::CaptureStdout();
    // The empty output shows that the exception comes before the start message, and so before any
    // state is entered.
    EXPECT_THROW(FiniteStateMachine({}, &panel, 0, kDt), std::out_of_range);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(FiniteStateMachineDeathTest, ABadChannelEndsTheProcess) {
    // This style starts the test program afresh for the child instead of continuing from a fork,
    // which matters because the machine runs a thread of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Recorder rec;
    RecordingState passive(rec, "P", STATE_PASSIVE, "passive", passes(STATE_PASSIVE, {}));
    RequestPanel panel({});
    // The panel has one channel, so 0 is the only valid number and 1 is just past it. The pause
    // keeps the child alive long enough for an error raised on the loop's thread; a child that
    // outlived it would fail the test.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            FiniteStateMachine fsm({&passive}, &panel, 1, kDt);
            std::this_thread::sleep_for(5s);
        },
        testing::ExitedWithCode(255),
        "The CmdPanel only has 1 channels, channelID cannot larger than 0, but it is setted to 1");
}

}  // namespace
