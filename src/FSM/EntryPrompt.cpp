/*
 * Uses the thread's joinable state as the record of a prompt not yet taken, so both ways of ending
 * one join it.
 */
#include "EntryPrompt.h"

#include <utility>

#include "CmdPanel.h"

EntryPrompt::~EntryPrompt() { abandon(); }

void EntryPrompt::start(CmdPanel *panel, std::function<void()> ask) {
    abandon();
    _panel = panel;
    _returned = false;
    _thread = std::thread([this, ask = std::move(ask)] {
        ask();
        _returned = true;
    });
}

bool EntryPrompt::answered() {
    if (!_thread.joinable() || !_returned) return false;
    _thread.join();
    return true;
}

void EntryPrompt::abandon() {
    if (!_thread.joinable()) return;
    _panel->abandonPrompts(true);
    // The flag stays raised until the join, or the prompt could go on waiting.
    _thread.join();
    _panel->abandonPrompts(false);
}
