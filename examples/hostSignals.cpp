#include "hostSignals.h"

#include <cerrno>

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gStopEndsProcess = 0;
volatile sig_atomic_t gTerminalSaved = 0;
struct termios gTerminal {};

// Only calls that are safe in a signal handler below. A process in the
// background of its terminal leaves the settings alone: it would be stopped.
bool mayChangeTerminal(int fd) {
    const pid_t foreground = tcgetpgrp(fd);
    return foreground < 0 || foreground == getpgrp();
}

void restoreTerminal() {
    if (gTerminalSaved && mayChangeTerminal(STDIN_FILENO)) {
        tcsetattr(STDIN_FILENO, TCSANOW, &gTerminal);
    }
}

// Output held with Ctrl-S would hold the stop (a thread waits in a line):
// flow control switched off and on again lets the output go on.
void releaseHeldOutput() {
    struct termios settings {};
    if (tcgetattr(STDOUT_FILENO, &settings) != 0 || !(settings.c_iflag & IXON) ||
        !mayChangeTerminal(STDOUT_FILENO)) {
        return;
    }
    struct termios withoutFlowControl = settings;
    withoutFlowControl.c_iflag &= ~static_cast<tcflag_t>(IXON);
    tcsetattr(STDOUT_FILENO, TCSANOW, &withoutFlowControl);
    tcsetattr(STDOUT_FILENO, TCSANOW, &settings);
}

void restoreTerminalOnExit() { restoreTerminal(); }

void onStopSignal(int sig) {
    // The interrupted code may be about to read errno.
    const int savedErrno = errno;
    if (gStop) {
        restoreTerminal();
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(sig, &fallback, nullptr);
        raise(sig);  // taken once the handler returns
        return;
    }
    gStop = 1;
    releaseHeldOutput();
    if (gStopEndsProcess) {
        restoreTerminal();
        static const char kLine[] = "arm_host: stopped before the link was up\n";
        pollfd out{STDOUT_FILENO, POLLOUT, 0};
        if (poll(&out, 1, 0) == 1 && (out.revents & POLLOUT)) {
            ssize_t written = write(STDOUT_FILENO, kLine, sizeof kLine - 1);
            (void)written;
        }
        _exit(0);
    }
    errno = savedErrno;
}

}  // namespace

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : kStopSignals) sigaction(sig, &action, nullptr);
}

bool stopRequested() { return gStop != 0; }

void setStopEndsProcess(bool endsProcess) { gStopEndsProcess = endsProcess ? 1 : 0; }

void restoreTerminalAtExit() {
    if (gTerminalSaved || tcgetattr(STDIN_FILENO, &gTerminal) != 0) return;
    gTerminal.c_lflag |= (ICANON | ECHO);
    gTerminalSaved = 1;
    std::atexit(restoreTerminalOnExit);
}
