#ifndef W6_TESTS_WAIT_FOR_H
#define W6_TESTS_WAIT_FOR_H

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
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

// Runs `step` on a thread of its own and waits for it to return. A step
// that has not returned once the time-out has passed cannot be ended from
// here: the test program then stops with a failure instead of hanging.
inline void finishWithin(const std::function<void()> &step, const char *what,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([step, done] {
        step();
        *done = true;
    });
    if (!waitFor([&] { return done->load(); }, timeout)) {
        std::fprintf(stderr, "%s did not return within %lld ms\n", what,
                     static_cast<long long>(timeout.count()));
        std::_Exit(1);
    }
    thread.join();
}

#endif  // W6_TESTS_WAIT_FOR_H
