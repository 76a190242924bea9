#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>
#include <utility>

#include "Keyboard.h"
#include "pollWait.h"

namespace {
constexpr long kReadTimeoutUs = 80000;  // a keyboard reading waits at most this long for a key
constexpr char kEsc = 27;
constexpr long kAbandonCheckUs = 10000;  // an abandoned prompt returns within this time

// A SIGINT, SIGTERM, SIGHUP or SIGQUIT (Ctrl-\) must not leave the terminal
// without echo and line mode. The handler does only what is safe in a handler
// (tcsetattr, sigaction, raise), then hands the signal on to whatever was
// installed before.
constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kRestoreSignalCount = sizeof kRestoreSignals / sizeof kRestoreSignals[0];
struct termios gRestoreSettings {};
struct sigaction gPreviousActions[kRestoreSignalCount] {};

const struct sigaction &previousAction(int sig) {
    size_t i = 0;
    while (i + 1 < kRestoreSignalCount && kRestoreSignals[i] != sig) ++i;
    return gPreviousActions[i];
}

void restoreTerminalOnSignal(int sig, siginfo_t *info, void *context) {
    const int savedErrno = errno;  // the interrupted code may be about to read it
    tcsetattr(STDIN_FILENO, TCSANOW, &gRestoreSettings);
    const struct sigaction &previous = previousAction(sig);
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(sig, info, context);
    } else if (previous.sa_handler == SIG_DFL) {
        // Blocked until this handler returns, then the default action.
        sigaction(sig, &previous, nullptr);
        raise(sig);
    } else if (previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
    }
    errno = savedErrno;
}

void installTerminalRestore(const struct termios &settings) {
    gRestoreSettings = settings;
    struct sigaction action {};
    action.sa_sigaction = restoreTerminalOnSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kRestoreSignalCount; ++i) {
        sigaction(kRestoreSignals[i], &action, &gPreviousActions[i]);
    }
}

void removeTerminalRestore() {
    for (size_t i = 0; i < kRestoreSignalCount; ++i) {
        sigaction(kRestoreSignals[i], &gPreviousActions[i], nullptr);
    }
}
}  // namespace

std::vector<double> terminalLineToNumbers(const std::string &line) {
    std::vector<double> numbers;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        numbers.push_back(std::strtod(word.c_str(), nullptr));
    }
    return numbers;
}

bool terminalReadLine(std::string &line, const std::atomic<bool> *abandoned) {
    line.clear();
    while (true) {
        if (abandoned != nullptr) {
            // Look at the flag between short waits: a read would hold the
            // prompt's thread until the operator types.
            if (*abandoned) return false;
            const int ready = waitReadable(STDIN_FILENO, kAbandonCheckUs);
            if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        }
        char c;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) {
            if (c == '\n') {
                return true;
            }
            line.push_back(c);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;  // end of input or a failed read
        }
    }
}

Keyboard::Keyboard(std::vector<KeyAction *> events, EmptyAction emptyAction, size_t channelNum,
                   double dt)
    : Keyboard(std::move(events), std::move(emptyAction), channelNum, dt, kReadTimeoutUs,
               DeferStart{}) {
    // A class derived from the keyboard is not built yet here: the threads,
    // which call its operations, start at the first use instead.
    _startOnFirstUse = true;
}

Keyboard::Keyboard(std::vector<KeyAction *> events, EmptyAction emptyAction, size_t channelNum,
                   double dt, long readTimeoutUs, DeferStart)
    : CmdPanel(std::move(events), std::move(emptyAction), channelNum, dt),
      _readTimeoutUs(readTimeoutUs) {
    struct termios settings;
    if (tcgetattr(STDIN_FILENO, &settings) == 0) {
        _isTerminal = true;
        _oldSettings = settings;
        _oldSettings.c_lflag |= (ICANON | ECHO);
        _newSettings = settings;
        _newSettings.c_lflag &= ~(ICANON | ECHO);
        installTerminalRestore(_oldSettings);
    } else {
        // A pipe or a closed input: its bytes are still read as keys.
        std::cout << "[WARNING] Keyboard::Keyboard, the standard input is not a terminal;"
                     " keys are read without terminal settings"
                  << std::endl;
    }

    _startKey();
}

Keyboard::~Keyboard() {
    // Threads first: no reading may touch the terminal once it is restored.
    _stop();
    _pauseKey();
    if (_isTerminal) {
        removeTerminalRestore();
    }
}

void Keyboard::_startKey() {
    if (_isTerminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &_newSettings);
    }
    _running = true;
}

void Keyboard::_pauseKey() {
    if (_isTerminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &_oldSettings);
    }
    _running = false;
}

void Keyboard::_noteInputEnded() {
    if (!_inputEnded) {
        _inputEnded = true;
        std::cout << "[WARNING] Keyboard::_read, the standard input has ended;"
                     " no more keys are read"
                  << std::endl;
    }
}

void Keyboard::_read() { _takeReading(_readKey()); }

std::string Keyboard::_readKey() {
    if (_inputEnded) {
        // An ended input is readable at once forever: wait out the time-out
        // rather than spin, and read it as no key.
        std::this_thread::sleep_for(std::chrono::microseconds(_readTimeoutUs));
        return "";
    }
    std::string key;
    const int ready = waitReadable(STDIN_FILENO, _readTimeoutUs);
    if (ready < 0 && errno != EINTR) {
        // A failing wait (no standard input at all) fails at once every
        // time: like an ended input, it must not make the reader spin.
        _noteInputEnded();
    } else if (ready > 0 && _readByte()) {
        key = _extractKey();
    }
    return key;
}

bool Keyboard::_readByte() {
    const ssize_t n = read(STDIN_FILENO, &_c, 1);
    if (n == 1) {
        return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        _noteInputEnded();
    }
    return false;
}

bool Keyboard::_readFollowByte() {
    return waitReadable(STDIN_FILENO, _readTimeoutUs) > 0 && _readByte();
}

std::string Keyboard::_extractKey() {
    if (_c != kEsc) {
        return std::string(1, _c);
    }
    // An arrow key is ESC '[' and a letter. Anything else after ESC, or a
    // lone ESC, repeats the previous reading's key name.
    if (_readFollowByte() && _c == '[' && _readFollowByte()) {
        switch (_c) {
            case 'A':
                return "up";
            case 'B':
                return "down";
            case 'C':
                return "right";
            case 'D':
                return "left";
            default:
                break;
        }
    }
    return _keyCmd.key;
}

bool Keyboard::_waitOutEndedInput() const {
    // Nothing more can be typed: a caller that asks again must not spin.
    if (!_inputEnded) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(_readTimeoutUs));
    return true;
}

std::string Keyboard::getString(std::string slogan) {
    if (_waitOutEndedInput()) return "";
    _beginPrompt();
    _pauseKey();
    std::cout << slogan << std::endl;
    std::string line;
    if (!terminalReadLine(line, &_promptsAbandoned) && !_promptsAbandoned) {
        _noteInputEnded();
    }
    _startKey();
    _endPrompt();
    return line;
}

std::vector<double> Keyboard::stringToArray(std::string slogan) {
    if (_waitOutEndedInput()) return {};
    _beginPrompt();
    _pauseKey();
    std::cout << slogan << std::endl;
    std::string line;
    if (!terminalReadLine(line, &_promptsAbandoned) && !_promptsAbandoned) {
        _noteInputEnded();
    }
    std::vector<double> numbers = terminalLineToNumbers(line);
    _startKey();
    _endPrompt();
    return numbers;
}

std::vector<std::vector<double>> Keyboard::stringToMatrix(std::string slogan) {
    if (_waitOutEndedInput()) return {};
    _beginPrompt();
    _pauseKey();
    std::cout << slogan << std::endl;
    std::vector<std::vector<double>> rows;
    std::string line;
    while (true) {
        const bool complete = terminalReadLine(line, &_promptsAbandoned);
        if (!line.empty()) {
            rows.push_back(terminalLineToNumbers(line));
        }
        if (!complete) {
            if (!_promptsAbandoned) _noteInputEnded();
            break;
        }
        if (line.empty()) {
            break;
        }
    }
    _startKey();
    _endPrompt();
    return rows;
}
