#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Keyboard.h"
#include "countOf.h"
#include "ptyStdin.h"
#include "waitFor.h"

namespace {

using namespace std::chrono_literals;

constexpr int kSentinel = 99;  // state of the key '#', typed last in a script
constexpr double kDt = 0.005;

double processCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The bindings of these tests. Value 0 doubles as the sentinel's witness: the
// key '#' sends it to zero (go-zero), which the test can watch without taking
// requests from the queue.
struct KeyBindings {
    StateAction aPress{"a", 2, KeyPress::KEY_PRESS};
    StateAction aRepeat{"a", 3, KeyPress::KEY_REPEAT};
    StateAction up{"up", 4, KeyPress::KEY_PRESS};
    StateAction down{"down", 5, KeyPress::KEY_PRESS};
    StateAction right{"right", 6, KeyPress::KEY_PRESS};
    StateAction left{"left", 7, KeyPress::KEY_PRESS};
    StateAction xPress{"x", 8, KeyPress::KEY_PRESS};
    StateAction xRepeat{"x", 9, KeyPress::KEY_REPEAT};
    StateAction sentinel{"#", kSentinel, KeyPress::KEY_PRESS};
    ValueAction witness{"w", "s", "#", 1.0, 1.0};
    std::vector<KeyAction *> list() {
        return {&aPress, &aRepeat, &up,      &down,     &right,
                &left,   &xPress,  &xRepeat, &sentinel, &witness};
    }
};

// The terminal keyboard, counting its finished readings and those that
// found no key (releases), so that a test can wait for the very reading it
// asserts on.
class ReadingKeyboard : public Keyboard {
public:
    explicit ReadingKeyboard(std::vector<KeyAction *> events)
        : Keyboard(std::move(events), EmptyAction(0), 1, kDt) {}
    // The threads stop before this part of the object is gone.
    ~ReadingKeyboard() override { _stop(); }
    size_t keyReadings() const { return _keys; }
    size_t releases() const { return _releases; }
    size_t readings() const { return _keys + _releases; }

private:
    void _read() override {
        const std::string key = _readKey();
        _takeReading(key);
        ++(key.empty() ? _releases : _keys);
    }
    std::atomic<size_t> _keys{0}, _releases{0};
};

class KeyboardTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        keyboard.reset(new ReadingKeyboard(bindings.list()));
        keyboard->start();
    }
    void TearDown() override { keyboard.reset(); }

    // Types the keys and then the sentinel; once the sentinel has been read
    // (its go-zero seen), gives every request queued, up to the sentinel's.
    std::vector<int> typeAndCollect(const std::string &keys) {
        // Let the readings before end in a release, which the queue then starts with.
        const size_t releases = keyboard->releases();
        EXPECT_TRUE(waitFor([&] { return keyboard->releases() > releases; }));
        keyboard->setValue(1.0, 0);
        EXPECT_TRUE(pty.type(keys + "#"));
        EXPECT_TRUE(waitFor([&] { return keyboard->getValues()[0] == 0.0; }));
        // The request follows the go-zero within the same reading, which has
        // ended once the reading counted now has.
        const size_t readings = keyboard->readings();
        EXPECT_TRUE(waitFor([&] { return keyboard->readings() > readings; }));
        std::vector<int> got;
        for (int i = 0; i < 64; ++i) {
            const int s = keyboard->getState();
            got.push_back(s);
            if (s == kSentinel) {
                break;
            }
        }
        return got;
    }

    // Runs a prompt on a thread of its own (as the state machine would), types
    // the answer once the terminal is in line mode, and returns the result.
    template <typename R>
    R prompt(std::function<R()> ask, const std::string &typed, std::string *printed = nullptr) {
        testing::internal::CaptureStdout();
        std::future<R> result = std::async(std::launch::async, ask);
        const bool lineMode = pty.waitForCanonical(true, 5000ms);
        EXPECT_TRUE(lineMode);
        EXPECT_TRUE(pty.isEchoing());
        pty.type(typed);
        const bool answered = result.wait_for(5s) == std::future_status::ready;
        if (!answered) {
            pty.type("\n\n");  // let a stuck prompt end
            if (result.wait_for(5s) != std::future_status::ready) {
                // The future cannot be abandoned: end the run instead of hanging.
                fprintf(stderr, "the prompt never returned\n");
                std::abort();
            }
        }
        R r = result.get();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(answered);
        if (printed != nullptr) {
            *printed = out;
        }
        // Key mode again.
        EXPECT_TRUE(pty.waitForCanonical(false, 5000ms));
        EXPECT_FALSE(pty.isEchoing());
        pty.drainOutput();
        return r;
    }

    PtyStdin pty;  // declared first: standard input is restored after the keyboard is gone
    KeyBindings bindings;
    std::unique_ptr<ReadingKeyboard> keyboard;
};

TEST_F(KeyboardTest, KeysGiveOnePressThenRepeats) {
    EXPECT_EQ(typeAndCollect("aaa"), (std::vector<int>{0, 2, 3, kSentinel}));
    // Upper and lower case count as one key.
    EXPECT_EQ(typeAndCollect("aA"), (std::vector<int>{0, 2, 3, kSentinel}));
}

TEST_F(KeyboardTest, ArrowKeysHaveNames) {
    EXPECT_EQ(typeAndCollect("\x1b[A\x1b[B\x1b[C\x1b[D"),
              (std::vector<int>{0, 4, 5, 6, 7, kSentinel}));
}

TEST_F(KeyboardTest, OtherEscapeSequencesRepeatThePreviousKey) {
    EXPECT_EQ(typeAndCollect("x\x1b[Z"), (std::vector<int>{0, 8, 9, kSentinel}));
    EXPECT_EQ(typeAndCollect("x\x1bq"), (std::vector<int>{0, 8, 9, kSentinel}));
}

TEST_F(KeyboardTest, ALoneEscapeDoesNotHangTheReader) {
    keyboard->setValue(1.0, 0);
    const size_t keys = keyboard->keyReadings();
    ASSERT_TRUE(pty.type("x\x1b"));
    // Nothing follows the ESC: its reading repeats the x, after its time-out.
    ASSERT_TRUE(waitFor([&] { return keyboard->keyReadings() == keys + 2; }));
    EXPECT_EQ(typeAndCollect(""), (std::vector<int>{0, 8, 9, 0, kSentinel}));
}

TEST_F(KeyboardTest, NoKeyWithinTheTimeOutIsARelease) {
    const size_t keys = keyboard->keyReadings();
    ASSERT_TRUE(pty.type("a"));
    ASSERT_TRUE(waitFor([&] { return keyboard->keyReadings() == keys + 1; }));
    EXPECT_EQ(typeAndCollect("a"), (std::vector<int>{0, 2, 0, 2, kSentinel}));

    // A value moves while its key repeats and stops on the release.
    ASSERT_TRUE(pty.type("wwww"));
    EXPECT_TRUE(waitFor([&] { return keyboard->getDValues()[0] == 1.0; }));
    EXPECT_TRUE(waitFor([&] { return keyboard->getDValues()[0] == 0.0; }));
    const double stopped = keyboard->getValues()[0];
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(keyboard->getValues()[0], stopped);
}

TEST_F(KeyboardTest, GetStringReadsOneLineInLineMode) {
    std::string printed;
    const std::string line = prompt<std::string>(
        [&] { return keyboard->getString("[Test] Type a label:"); }, "a home b\n", &printed);
    EXPECT_EQ(line, "a home b");
    EXPECT_NE(printed.find("[Test] Type a label:\n"), std::string::npos) << printed;
    // The a's went to the prompt, not to the panel; keys are read again afterwards.
    EXPECT_EQ(typeAndCollect("a"), (std::vector<int>{0, 2, kSentinel}));
}

TEST_F(KeyboardTest, StringToArrayConvertsEveryWord) {
    EXPECT_EQ(prompt<std::vector<double>>([&] { return keyboard->stringToArray("numbers"); },
                                          "0.1  0.2 abc   3\n"),
              (std::vector<double>{0.1, 0.2, 0.0, 3.0}));
    EXPECT_EQ(prompt<std::vector<double>>([&] { return keyboard->stringToArray("numbers"); }, "\n"),
              std::vector<double>{});
    EXPECT_EQ(prompt<std::vector<double>>([&] { return keyboard->stringToArray("numbers"); },
                                          "-1.5e2 7x +.5\n"),
              (std::vector<double>{-150.0, 7.0, 0.5}));
}

TEST_F(KeyboardTest, StringToMatrixReadsRowsUntilAnEmptyLine) {
    using Rows = std::vector<std::vector<double>>;
    std::string printed;
    EXPECT_EQ(prompt<Rows>([&] { return keyboard->stringToMatrix("roll pitch yaw x y z"); },
                           "0.1 0.2 0.3 0.4 0.5 0.6\n7 8\n\n", &printed),
              (Rows{{0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {7.0, 8.0}}));
    EXPECT_NE(printed.find("roll pitch yaw x y z\n"), std::string::npos);
    EXPECT_EQ(prompt<Rows>([&] { return keyboard->stringToMatrix("rows"); }, "   \n1\n\n"),
              (Rows{{}, {1.0}}));
    EXPECT_EQ(prompt<Rows>([&] { return keyboard->stringToMatrix("rows"); }, "\n"), Rows{});
    EXPECT_EQ(typeAndCollect("a"), (std::vector<int>{0, 2, kSentinel}));
}

TEST_F(KeyboardTest, AHungUpTerminalEndsTheInputQuietly) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(pty.type("www"));
    ASSERT_TRUE(waitFor([&] { return keyboard->getValues()[0] > 1.0; }));
    pty.closeMaster();
    // No key after the end: the value stops instead of repeating the last key.
    EXPECT_TRUE(waitFor([&] { return keyboard->getDValues()[0] == 0.0; }));
    const double stopped = keyboard->getValues()[0];
    const double cpu0 = processCpuSeconds();
    std::this_thread::sleep_for(400ms);
    const double cpu = processCpuSeconds() - cpu0;
    EXPECT_EQ(keyboard->getValues()[0], stopped);
    EXPECT_LT(cpu, 0.2) << "the reader spins on the ended input";
    keyboard.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(out, "[WARNING] Keyboard::_read, the standard input has ended"), 1u) << out;
}

// A state that asks again whenever a prompt comes back empty must not spin
// once the terminal has ended: each prompt then waits out a reading.
TEST_F(KeyboardTest, PromptsAfterTheEndAnswerEmptyWithoutSpinning) {
    testing::internal::CaptureStdout();
    pty.closeMaster();
    keyboard->getString("label");  // notes the end, if the reader has not yet
    const double cpu0 = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(keyboard->stringToMatrix("rows").empty());
        EXPECT_TRUE(keyboard->getString("label").empty());
    }
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(elapsed, 8 * 70ms);
    EXPECT_LT(processCpuSeconds() - cpu0, 0.2) << "the prompts spin on the ended input";
    keyboard.reset();
    testing::internal::GetCapturedStdout();
}

// A source derived from the keyboard: while its constructor runs, no thread
// of the panel may call into it yet.
class DerivedKeyboard : public Keyboard {
public:
    DerivedKeyboard() : Keyboard({}, EmptyAction(0), 1, kDt) {
        printedWhileBuilding = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
    }
    // As every source: the threads stop before its own part goes.
    ~DerivedKeyboard() override { _stop(); }
    std::string printedWhileBuilding;
};

TEST(KeyboardStartTest, ThreadsStartOnceTheWholeSourceIsBuilt) {
    PtyStdin pty;
    ASSERT_TRUE(pty.ok());
    const std::string started = "[Loop Start] named: CmdPanelRead";
    struct Case {
        const char *name;
        std::function<void(Keyboard &)> firstUse;
    };
    const Case cases[] = {
        {"getState", [](Keyboard &k) { k.getState(); }},
        {"getDValues", [](Keyboard &k) { k.getDValues(); }},
        {"start, twice", [](Keyboard &k) { k.start(), k.start(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        std::string afterUse;
        {
            DerivedKeyboard keyboard;
            EXPECT_EQ(keyboard.printedWhileBuilding.find(started), std::string::npos)
                << keyboard.printedWhileBuilding;
            c.firstUse(keyboard);
            afterUse = testing::internal::GetCapturedStdout();
        }
        size_t count = 0;
        for (size_t at = afterUse.find(started); at != std::string::npos;
             at = afterUse.find(started, at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, 1u) << afterUse;
    }
}

// The terminal is left in line mode with echo, whatever mode it had before.
TEST(KeyboardTeardownTest, TheTerminalIsLeftInLineModeWithEcho) {
    PtyStdin pty;
    ASSERT_TRUE(pty.ok());
    struct termios raw;
    ASSERT_EQ(tcgetattr(pty.slaveFd(), &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(pty.slaveFd(), TCSANOW, &raw), 0);
    {
        Keyboard keyboard({}, EmptyAction(0), 1, kDt);
        EXPECT_FALSE(pty.isCanonical());
        EXPECT_FALSE(pty.isEchoing());
    }
    EXPECT_TRUE(pty.isCanonical());
    EXPECT_TRUE(pty.isEchoing());
}

// A host stopped by a signal: the terminal comes back in line mode with echo,
// and the signal still does what was set up for it before the keyboard.
void hostStop(int) { _exit(3); }  // a host's own stop handler

struct SignalCase {
    int signal;
    bool hostHandler;  // the host installed its own handler first
};

class KeyboardSignalTest : public testing::TestWithParam<SignalCase> {};

TEST_P(KeyboardSignalTest, TheTerminalIsRestored) {
    const SignalCase c = GetParam();
    PtyStdin pty;
    ASSERT_TRUE(pty.ok());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (c.hostHandler) {
            signal(c.signal, hostStop);
        }
        Keyboard keyboard({}, EmptyAction(0), 1, kDt);
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(10);
        // Short sleeps rather than pause(): a sanitizer runtime hands a signal
        // to its handler only at a call it sees.
        while (true) usleep(1000);
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    EXPECT_FALSE(pty.isCanonical());
    ASSERT_EQ(kill(child, c.signal), 0);

    int status = 0;
    const bool ended = waitFor([&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        kill(child, SIGKILL);  // nothing may outlive the test
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    if (c.hostHandler) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal);
    }
    EXPECT_TRUE(pty.isCanonical());
    EXPECT_TRUE(pty.isEchoing());
}

INSTANTIATE_TEST_SUITE_P(Signals, KeyboardSignalTest,
                         testing::Values(SignalCase{SIGTERM, false}, SignalCase{SIGINT, false},
                                         SignalCase{SIGTERM, true}, SignalCase{SIGINT, true}));

// Standard input as a pipe: no terminal settings to change, the bytes are
// read as keys, and the pipe's end stops the readings without a spin.
TEST(KeyboardPipeTest, APipeIsReadAsKeysUntilItsEnd) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);

    StateAction aPress("a", 2, KeyPress::KEY_PRESS);
    ValueAction w("w", "s", 1.0, 0.0);
    testing::internal::CaptureStdout();
    std::vector<int> got;
    double cpu = 0.0;
    bool stoppedMoving = false;
    {
        Keyboard keyboard({&aPress, &w}, EmptyAction(0), 1, kDt);
        EXPECT_EQ(write(fds[1], "awww", 4), 4);
        EXPECT_TRUE(waitFor([&] { return keyboard.getValues()[0] > 0.0; }));
        close(fds[1]);
        stoppedMoving = waitFor([&] { return keyboard.getDValues()[0] == 0.0; });
        const double stopped = keyboard.getValues()[0];
        const double cpu0 = processCpuSeconds();
        std::this_thread::sleep_for(400ms);
        cpu = processCpuSeconds() - cpu0;
        EXPECT_EQ(keyboard.getValues()[0], stopped);
        for (int i = 0; i < 3; ++i) {
            got.push_back(keyboard.getState());
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    dup2(saved, STDIN_FILENO);
    close(saved);

    EXPECT_TRUE(stoppedMoving);
    EXPECT_LT(cpu, 0.2) << "the reader spins on the ended input";
    EXPECT_EQ(got, (std::vector<int>{0, 2, 0}));
    EXPECT_EQ(countOf(out, "[WARNING] Keyboard::Keyboard, the standard input is not a terminal"),
              1u)
        << out;
    EXPECT_EQ(countOf(out, "[WARNING] Keyboard::_read, the standard input has ended"), 1u) << out;
}

// The input of a CI job: /dev/null, readable at once and always at its end.
TEST(KeyboardPipeTest, ANullInputIsAnEndedInput) {
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    const int null = open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    dup2(null, STDIN_FILENO);
    close(null);
    testing::internal::CaptureStdout();
    double cpu = 0.0;
    {
        Keyboard keyboard({}, EmptyAction(0), 1, kDt);
        keyboard.start();
        std::this_thread::sleep_for(50ms);
        const double cpu0 = processCpuSeconds();
        std::this_thread::sleep_for(400ms);
        cpu = processCpuSeconds() - cpu0;
        EXPECT_EQ(keyboard.getState(), 0);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    dup2(saved, STDIN_FILENO);
    close(saved);
    EXPECT_LT(cpu, 0.2) << "the reader spins on the null input";
    EXPECT_EQ(countOf(out, "the standard input is not a terminal"), 1u) << out;
    EXPECT_EQ(countOf(out, "[WARNING] Keyboard::_read, the standard input has ended"), 1u) << out;
}

TEST(TerminalTextTest, LinesToNumbers) {
    EXPECT_EQ(terminalLineToNumbers(" 1  -2.5\t3e1 abc 4.5kg "),
              (std::vector<double>{1.0, -2.5, 30.0, 0.0, 4.5}));
    EXPECT_TRUE(terminalLineToNumbers("").empty());
    EXPECT_TRUE(terminalLineToNumbers(" \t ").empty());
}

TEST(TerminalTextTest, ReadLineKeepsTheTextBeforeTheEnd) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int saved = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    EXPECT_EQ(write(fds[1], "first\nlast", 10), 10);
    close(fds[1]);
    std::string line;
    EXPECT_TRUE(terminalReadLine(line));
    EXPECT_EQ(line, "first");
    EXPECT_FALSE(terminalReadLine(line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(terminalReadLine(line));
    EXPECT_EQ(line, "");
    dup2(saved, STDIN_FILENO);
    close(saved);
}

}  // namespace
