#ifndef W6_BUILD_CONFIG_H
#define W6_BUILD_CONFIG_H

// Every library target is compiled with exactly one setting and one command
// family (see configurations.cmake). Fail early on a build that sets neither or both.
#if defined(W6_BUILD_SIMULATION) == defined(W6_BUILD_REAL_ARM)
#error "define exactly one of W6_BUILD_SIMULATION and W6_BUILD_REAL_ARM"
#endif
#if defined(W6_FAMILY_SDK) == defined(W6_FAMILY_KEYBOARD)
#error "define exactly one of W6_FAMILY_SDK and W6_FAMILY_KEYBOARD"
#endif

#endif  // W6_BUILD_CONFIG_H
