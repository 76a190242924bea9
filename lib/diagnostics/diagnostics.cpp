#include "diagnostics.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

std::string printableName(const std::string &name) {
    std::string shown;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (u < 0x20 || u == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", u);
            shown += code;
        } else {
            shown += c;
        }
    }
    return shown;
}

void exitWithError(std::string_view line) {
    std::cout << line << std::endl;
    std::exit(-1);
}

void exitWithSystemError(std::string_view prefix) {
    const int err = errno;
    std::cout << prefix << ": " << std::strerror(err) << std::endl;
    std::exit(-1);
}

void printLine(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

WarningLimiter::WarningLimiter(std::chrono::steady_clock::duration interval)
    : _interval(interval) {}

bool WarningLimiter::warn(std::string_view line) {
    const auto now = std::chrono::steady_clock::now();
    _lastOccurrence = now;
    if (!_inStretch) {
        _inStretch = true;
        _pending = 0;
        _lastPrint = now;
        const size_t n = std::min(line.size(), sizeof _line - 1);
        std::memcpy(_line, line.data(), n);
        _line[n] = '\0';
        printLine(line);
        return true;
    }
    ++_pending;
    if (now - _lastPrint >= _interval) {
        _lastPrint = now;
        _printSummary();
    }
    return false;
}

void WarningLimiter::clear() {
    if (_pending > 0) {
        _printSummary();
    }
    _inStretch = false;
    _pending = 0;
}

void WarningLimiter::quiet() {
    if (_inStretch && std::chrono::steady_clock::now() - _lastOccurrence >= _interval) {
        clear();
    }
}

void WarningLimiter::_printSummary() {
    std::printf("%s (%zu more since the last report)\n", _line, _pending);
    std::fflush(stdout);
    _pending = 0;
}
