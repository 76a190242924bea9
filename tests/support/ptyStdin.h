#ifndef W6_TESTS_PTY_STDIN_H
#define W6_TESTS_PTY_STDIN_H

// A pseudo-terminal of the test's own on the process's standard input, so that
// a terminal source can be driven without touching the developer's terminal.
// The test writes keys to the master; the source reads them from fd 0.
// Standard input is restored (and the pty closed) when the object goes.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

class PtyStdin {
public:
    PtyStdin() {
        if (openpty(&_master, &_slave, nullptr, nullptr, nullptr) != 0) {
            _master = _slave = -1;
            return;
        }
        fcntl(_master, F_SETFD, FD_CLOEXEC);
        fcntl(_slave, F_SETFD, FD_CLOEXEC);
        _savedStdin = dup(STDIN_FILENO);
        dup2(_slave, STDIN_FILENO);
    }

    ~PtyStdin() {
        if (_savedStdin >= 0) {
            dup2(_savedStdin, STDIN_FILENO);
            close(_savedStdin);
        }
        closeMaster();
        if (_slave >= 0) {
            close(_slave);
        }
    }

    PtyStdin(const PtyStdin &) = delete;
    PtyStdin &operator=(const PtyStdin &) = delete;

    bool ok() const { return _master >= 0 && _savedStdin >= 0; }
    int masterFd() const { return _master; }
    int slaveFd() const { return _slave; }

    // Types bytes as a terminal would deliver them.
    bool type(const std::string &bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(_master, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Whether the terminal is in line mode (ICANON) right now.
    bool isCanonical() const {
        struct termios t;
        return tcgetattr(_slave, &t) == 0 && (t.c_lflag & ICANON) != 0;
    }

    bool isEchoing() const {
        struct termios t;
        return tcgetattr(_slave, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }

    // Polls until the terminal's line mode is as wanted; false after timeout.
    bool waitForCanonical(bool canonical, std::chrono::milliseconds timeout) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (isCanonical() == canonical) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return isCanonical() == canonical;
    }

    // What the terminal has written back (echoes) so far, without waiting.
    std::string drainOutput() {
        std::string out;
        char buf[256];
        struct pollfd p {
            _master, POLLIN, 0
        };
        while (_master >= 0 && poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
            const ssize_t n = read(_master, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

    // Hangs the terminal up: standard input ends for its reader.
    void closeMaster() {
        if (_master >= 0) {
            close(_master);
            _master = -1;
        }
    }

private:
    int _master = -1;
    int _slave = -1;
    int _savedStdin = -1;
};

#endif  // W6_TESTS_PTY_STDIN_H
