#ifndef W6_POLL_WAIT_H
#define W6_POLL_WAIT_H

#include <poll.h>

#include <cerrno>
#include <ctime>

// Waits until `fd` has data to read, at most `timeoutUs` microseconds (a
// negative time-out waits without end). Returns 1 when readable, 0 on time-out,
// -1 on an error (errno tells). Any descriptor number works, unlike select.
inline int waitReadable(int fd, long timeoutUs) {
    pollfd p{fd, POLLIN, 0};
    timespec ts{};
    timespec *limit = nullptr;
    if (timeoutUs >= 0) {
        ts.tv_sec = timeoutUs / 1000000;
        ts.tv_nsec = (timeoutUs % 1000000) * 1000;
        limit = &ts;
    }
    const int r = ppoll(&p, 1, limit, nullptr);
    if (r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        return 0;
    }
    return r > 0 ? 1 : r;
}

#endif  // W6_POLL_WAIT_H
