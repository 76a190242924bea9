#ifndef W6_TESTS_ENTRY_COUNTING_H
#define W6_TESTS_ENTRY_COUNTING_H

// A state that counts its entries, so that a test can wait for the very
// switch it asserts on rather than for some cycles.
#include <atomic>

template <class State>
class EntryCounting : public State {
public:
    using State::State;
    void enter() override {
        State::enter();
        ++entries;
    }
    std::atomic<int> entries{0};
};

#endif  // W6_TESTS_ENTRY_COUNTING_H
