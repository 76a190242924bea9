#ifndef W6_TESTS_KEYBOARD_ENTRY_RIG_H
#define W6_TESTS_KEYBOARD_ENTRY_RIG_H

// The terminal-entry states with the real terminal keyboard on a pty of the
// test's own: the test types each prompt's lines as an operator would, once
// the prompt has switched the terminal to line mode. The recording link
// stands in for the arm; the trajectory clock advances one control period
// per exchange.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FiniteStateMachine.h"
#include "Keyboard.h"
#include "armLayout.h"
#include "countOf.h"
#include "ptyStdin.h"
#include "stateRig.h"
#include "waitFor.h"
#include "wallClock.h"

// The terminal keyboard, counting the prompts it has begun.
class CountingKeyboard : public Keyboard {
public:
    CountingKeyboard(std::vector<KeyAction *> events)
        : Keyboard(std::move(events), EmptyAction(0), 1, 0.002) {}
    // The threads stop before this part of the object is gone.
    ~CountingKeyboard() override { _stop(); }
    std::string getString(std::string slogan) override {
        ++_prompts;
        return Keyboard::getString(std::move(slogan));
    }
    std::vector<std::vector<double>> stringToMatrix(std::string slogan) override {
        ++_prompts;
        return Keyboard::stringToMatrix(std::move(slogan));
    }
    size_t prompts() const { return _prompts; }

private:
    std::atomic<size_t> _prompts{0};
};

inline double &entryRigNow() {
    static double now = 500.0;
    return now;
}
inline double entryRigClock() { return entryRigNow(); }

// Seven value bindings, so that each exchange copies seven user values.
inline std::vector<KeyAction *> entryRigBindings() {
    static std::vector<ValueAction> values = [] {
        std::vector<ValueAction> v;
        for (size_t i = 0; i < ARM_RECORD_NUM; ++i)
            v.emplace_back("u" + std::to_string(i), "d" + std::to_string(i), 1.0, 0.0);
        return v;
    }();
    std::vector<KeyAction *> list;
    for (ValueAction &v : values) list.push_back(&v);
    return list;
}

class KeyboardEntryRig {
public:
    KeyboardEntryRig() : keyboard(new CountingKeyboard(entryRigBindings())), rig(keyboard) {
        // Threads started now print their start lines now, not inside a prompt.
        keyboard->start();
        savedClock = trajectoryClock;
        trajectoryClock = entryRigClock;
        rig.io.setFollowCommand(true);
        const double period = rig.comp.controlPeriod;
        rig.io.setScript([period](size_t, const LowlevelCmd &, RecordingIO::Measured &) {
            entryRigNow() += period;
        });
    }
    ~KeyboardEntryRig() { trajectoryClock = savedClock; }
    KeyboardEntryRig(const KeyboardEntryRig &) = delete;
    KeyboardEntryRig &operator=(const KeyboardEntryRig &) = delete;

    // The arm at q, commanded and measured.
    void placeArm(const Vec6 &q) {
        for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
            rig.cmd.q[i] = q[static_cast<Eigen::Index>(i)];
            rig.state.q[i] = rig.cmd.q[i];
        }
        rig.io.setMeasuredQ(rig.state.q);
    }
    Vec6 postureOf(const Vec6 &q) { return homoToPosture(rig.model.forwardKinematics(q, 6)); }

    // Runs `entry` (a state's enter()) on a thread of its own, as the state
    // machine's thread would, and types answers[k] at the (k+1)-th prompt.
    // A prompt that does not come in time, or an entry that asks for more,
    // fails the test; an entry still waiting then cannot be ended from here,
    // so the test program stops rather than hang.
    void enterTyping(const std::function<void()> &entry, const std::vector<std::string> &answers) {
        const size_t before = keyboard->prompts();
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        std::thread thread([&] {
            entry();
            done.set_value();
        });
        bool ok = true;
        for (size_t k = 0; k < answers.size() && ok; ++k) {
            ok = waitFor([&] { return keyboard->prompts() > before + k && pty.isCanonical(); });
            if (ok) ok = pty.type(answers[k]);
            pty.drainOutput();  // the echo, so that the terminal never blocks
        }
        if (!ok || finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready ||
            keyboard->prompts() != before + answers.size()) {
            std::fprintf(stderr, "the entry asked %zu times for %zu typed answers, or hung\n",
                         keyboard->prompts() - before, answers.size());
            std::_Exit(1);
        }
        thread.join();
    }

    // A state that waits for its typed targets or label without holding up
    // the machine: enters it, then runs its cycles on a thread of its own,
    // as the state machine's thread would, until it no longer waits (the
    // cycle that takes the answer included), typing answers[k] at the
    // (k+1)-th prompt. A prompt that does not come in time, a state that
    // asks for more or goes on waiting fails the test; its cycles are
    // stopped then.
    template <class State>
    void enterTypingInCycles(State &state, const std::vector<std::string> &answers) {
        const size_t before = keyboard->prompts();
        std::atomic<bool> stop{false};
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        state.enter();
        std::thread cycles([&] {
            while (state.waiting() && !stop) {
                state.run();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            done.set_value();
        });
        bool ok = true;
        for (size_t k = 0; k < answers.size() && ok; ++k) {
            ok = waitFor([&] { return keyboard->prompts() > before + k && pty.isCanonical(); });
            if (ok) ok = pty.type(answers[k]);
            pty.drainOutput();
        }
        ok = ok && finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        stop = true;
        cycles.join();
        EXPECT_TRUE(ok) << "the state did not take the typed answers";
        EXPECT_EQ(keyboard->prompts(), before + answers.size());
    }

    // `prompting` as the machine's first state, whose entry prompts: while
    // the prompt waits for the operator the arm gets the hold command (the
    // positions commanded last, `at`, at rest) in every cycle, and stop()
    // abandons the prompt (the terminal reads keys again) and ends the
    // machine in passive.
    void expectHeldWhilePromptingUntilStop(BaseState &prompting, BaseState &passive,
                                           const Vec6 &at) {
        const size_t before = keyboard->prompts();
        std::unique_ptr<FiniteStateMachine> fsm;
        finishWithin(
            [&] {
                fsm.reset(new FiniteStateMachine({&prompting, &passive}, keyboard, 0,
                                                 rig.comp.controlPeriod));
            },
            "the machine's construction");
        EXPECT_TRUE(waitFor([&] { return keyboard->prompts() > before && pty.isCanonical(); }));
        const size_t firstHeld = rig.io.sent().size();
        EXPECT_TRUE(rig.io.waitForExchanges(rig.io.exchanges() + 300)) << "the arm got no commands";
        EXPECT_TRUE(pty.isCanonical());  // still prompting
        const std::vector<RecordingIO::SentCommand> sent = rig.io.sent();
        for (size_t i = firstHeld; i < sent.size(); ++i) {
            ASSERT_TRUE(firstSix(sent[i].q).isApprox(at, 1e-12)) << i;
            ASSERT_TRUE(firstSix(sent[i].dq).isZero()) << i;
        }
        finishWithin([&] { fsm->stop(); }, "stop()");
        EXPECT_FALSE(pty.isCanonical());
        EXPECT_TRUE(firstSix(rig.io.lastSent().kp).isZero());
        pty.drainOutput();
    }

    PtyStdin pty;                // first: standard input is restored after the keyboard
    CountingKeyboard *keyboard;  // owned by rig.io
    StateRig rig;
    ClockFunction savedClock;
};

// A state whose wait for its typed answers the test can see.
template <class State>
class WaitingProbe : public State {
public:
    using State::State;
    bool waiting() const { return this->_waiting; }
};

// A posture as a typed line: six numbers and the line end.
inline std::string typedRow(const Vec6 &v) {
    std::ostringstream line;
    line << std::setprecision(17);
    for (int i = 0; i < 6; ++i) line << (i ? " " : "") << v[i];
    line << "\n";
    return line.str();
}

#endif  // W6_TESTS_KEYBOARD_ENTRY_RIG_H
