#ifndef W6_TESTS_UNREAD_STDOUT_H
#define W6_TESTS_UNREAD_STDOUT_H

// Standard output as a pipe that nobody reads (64 KiB fill it), as a paused
// terminal or a stuck log reader leaves it: a writer blocks once it is full.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class UnreadStdout {
public:
    UnreadStdout() {
        _ok = pipe(_fds) == 0;
        if (!_ok) return;
        std::fflush(stdout);
        _saved = dup(STDOUT_FILENO);
        dup2(_fds[1], STDOUT_FILENO);
    }
    ~UnreadStdout() {
        restore();
        if (_ok) close(_fds[0]);
    }
    UnreadStdout(const UnreadStdout &) = delete;
    UnreadStdout &operator=(const UnreadStdout &) = delete;

    bool ok() const { return _ok; }

    // Standard output back as it was. A writer still stuck on the full pipe
    // stays stuck until drain() reads it.
    void restore() {
        if (!_ok || _saved < 0) return;
        dup2(_saved, STDOUT_FILENO);
        close(_saved);
        close(_fds[1]);
        _saved = -1;
        fcntl(_fds[0], F_SETFL, O_NONBLOCK);
    }
    // Restores standard output, then reads what has been written so far,
    // which unblocks a writer stuck on the full pipe.
    std::string drain() {
        restore();
        char chunk[4096];
        ssize_t n;
        while (_ok && (n = read(_fds[0], chunk, sizeof chunk)) > 0) {
            _printed.append(chunk, static_cast<size_t>(n));
        }
        return _printed;
    }

private:
    bool _ok = false;
    int _fds[2] = {-1, -1};
    int _saved = -1;
    std::string _printed;
};

#endif  // W6_TESTS_UNREAD_STDOUT_H
