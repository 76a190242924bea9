#ifndef W6_DIAGNOSTICS_H
#define W6_DIAGNOSTICS_H

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

// Diagnostics go to standard output, one line each.

// Prints `line` (a line break is added) and ends the process with exit code
// -1: the end of every configuration error.
[[noreturn]] void exitWithError(std::string_view line);

// As exitWithError, with ": " and the text of the current errno appended, as
// perror writes it.
[[noreturn]] void exitWithSystemError(std::string_view prefix);

// The text with control characters written as escapes (\n, \x01), so that
// a message about a label or name from any local program stays one line and
// cannot steer the terminal.
std::string printableName(const std::string &name);

// Writes `line` and a line break to standard output without touching the
// formatting state of std::cout, which other threads may be using.
void printLine(std::string_view line);

// A warning that can repeat every cycle. The first occurrence of a stretch is
// printed in full; later ones are counted, and at most one summary line per
// interval reports how many there were, so no sender can flood the output.
// clear() ends the stretch (the condition went away): a count still pending
// is reported, and the next occurrence prints in full again. quiet() says the
// condition was absent this time and ends the stretch only once it has been
// absent for a whole interval, so a fault that comes and goes every other
// cycle stays one stretch instead of printing every other cycle.
// One limiter serves one thread; nothing on the warn() path allocates.
class WarningLimiter {
public:
    explicit WarningLimiter(std::chrono::steady_clock::duration interval = std::chrono::seconds(1));

    // One occurrence; true when this call printed the line.
    bool warn(std::string_view line);
    void clear();
    void quiet();

    bool inStretch() const { return _inStretch; }
    size_t pending() const { return _pending; }

private:
    void _printSummary();

    std::chrono::steady_clock::duration _interval;
    std::chrono::steady_clock::time_point _lastPrint{};
    std::chrono::steady_clock::time_point _lastOccurrence{};
    size_t _pending = 0;  // occurrences since the last printed line
    bool _inStretch = false;
    char _line[160] = {};  // the stretch's first line, cut to fit, for the summary
};

#endif  // W6_DIAGNOSTICS_H
