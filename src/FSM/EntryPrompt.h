#ifndef W6_ENTRY_PROMPT_H
#define W6_ENTRY_PROMPT_H

#include <atomic>
#include <functional>
#include <thread>

class CmdPanel;

// A prompt of the command panel on a thread of its own, so that a state
// waiting for typed input goes on commanding the arm: the state machine's
// thread starts it, then asks once per cycle whether it has been answered.
// The panel's prompt has the terminal to itself while it runs.
class EntryPrompt {
public:
    EntryPrompt() = default;
    // Abandons a prompt still running.
    ~EntryPrompt();
    EntryPrompt(const EntryPrompt &) = delete;
    EntryPrompt &operator=(const EntryPrompt &) = delete;

    // Runs `ask` (which calls one of the panel's prompts and keeps its
    // answer) on the prompt thread. A prompt still running is abandoned first.
    void start(CmdPanel *panel, std::function<void()> ask);
    // True once, when the prompt started last has returned: its answer is
    // then the caller's to read.
    bool answered();
    // The prompt started last has returned and its answer is not taken yet.
    bool returned() const { return _thread.joinable() && _returned; }
    // A prompt has been started and has not been taken or abandoned.
    bool running() const { return _thread.joinable(); }
    // Ends a running prompt (the panel's prompt returns at once, what was
    // typed is dropped) and joins its thread; nothing when none runs.
    void abandon();

private:
    CmdPanel *_panel = nullptr;  // not owned
    std::thread _thread;
    std::atomic<bool> _returned{false};
};

#endif  // W6_ENTRY_PROMPT_H
