#ifndef W6_TESTS_COUNT_OF_H
#define W6_TESTS_COUNT_OF_H

#include <cstddef>
#include <string>

// How often part occurs in text, overlapping occurrences included.
inline size_t countOf(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

#endif  // W6_TESTS_COUNT_OF_H
