#ifndef W6_KEYBOARD_H
#define W6_KEYBOARD_H

#include <termios.h>

#include <atomic>
#include <string>
#include <vector>

#include "CmdPanel.h"

// Text helpers of the terminal prompts, shared by the terminal sources.
// The numbers of one typed line: words split at white space, each converted
// with strtod (a word that does not begin with a number gives 0.0).
std::vector<double> terminalLineToNumbers(const std::string &line);
// Reads one line from standard input byte by byte (the line end is dropped);
// false when the input ended or failed before a line end, or when
// `abandoned` (if given) was set while waiting. line then holds what was
// read before the end.
bool terminalReadLine(std::string &line, const std::atomic<bool> *abandoned = nullptr);

// The terminal keyboard source: single keys and arrow keys from standard
// input in non-canonical mode without echo, one reading per 80 ms at most,
// and line prompts in canonical mode with echo. Standard input must be a
// terminal for the mode switches; another input (a pipe) is read as it is.
// While a keyboard lives, SIGINT and SIGTERM restore the terminal first and
// then take the action that was set for them before (a host's own handler,
// or the default one). The reader and integrator threads start at the first
// getState, getValues, getDValues or setValue, or at start(): never before a
// class derived from the keyboard is whole. Such a class, as every source,
// calls _stop() first in its destructor, before its own part is gone.
class Keyboard : public CmdPanel {
public:
    Keyboard(std::vector<KeyAction *> events, EmptyAction emptyAction, size_t channelNum = 1,
             double dt = 0.002);
    // Stops the panel's threads, then leaves the terminal in line mode with echo.
    ~Keyboard() override;

    std::string getString(std::string slogan) override;
    std::vector<double> stringToArray(std::string slogan) override;
    std::vector<std::vector<double>> stringToMatrix(std::string slogan) override;

protected:
    // For a source that reads keys as the keyboard does and then does more
    // in each reading: it starts the panel's threads itself once it is whole.
    struct DeferStart {};
    Keyboard(std::vector<KeyAction *> events, EmptyAction emptyAction, size_t channelNum, double dt,
             long readTimeoutUs, DeferStart);

    // One key from the terminal, waiting at most the reading's time-out;
    // empty when none came.
    std::string _readKey();
    // Standard input has ended: no key or typed line will come any more.
    bool _inputHasEnded() const { return _inputEnded; }

private:
    void _read() override;
    // The key name of the byte just read (an arrow key reads two more).
    std::string _extractKey();
    bool _readByte();
    void _pauseKey();
    void _startKey();
    // One more byte of an escape sequence, waiting at most the reading's
    // time-out; false when none came.
    bool _readFollowByte();
    void _noteInputEnded();
    // After the input's end a prompt waits out one reading's time-out and
    // answers empty; true then.
    bool _waitOutEndedInput() const;

    const long _readTimeoutUs;
    char _c = 0;
    struct termios _oldSettings {};
    struct termios _newSettings {};
    bool _isTerminal = false;              // tcgetattr of standard input succeeded
    std::atomic<bool> _inputEnded{false};  // standard input reported its end
};

#endif  // W6_KEYBOARD_H
