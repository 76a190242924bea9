#ifndef W6_TESTS_WAIT_FOR_H
#define W6_TESTS_WAIT_FOR_H

#include <chrono>
#include <functional>
#include <thread>

// Polls cond every millisecond until it holds; false once the time-out has
// passed, so that no test waits without bound.
inline bool waitFor(const std::function<bool()> &cond,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

#endif  // W6_TESTS_WAIT_FOR_H
