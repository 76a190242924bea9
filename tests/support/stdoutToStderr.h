#ifndef W6_TESTS_STDOUT_TO_STDERR_H
#define W6_TESTS_STDOUT_TO_STDERR_H

#include <unistd.h>

#include <cstdio>
#include <iostream>

// Inside a death test: the code under test reports on stdout, but a death
// test matches what the child wrote to stderr.
inline void stdoutToStderr() {
    std::cout.flush();
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

#endif  // W6_TESTS_STDOUT_TO_STDERR_H
