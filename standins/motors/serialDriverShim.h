#ifndef W6_SERIAL_DRIVER_SHIM_H
#define W6_SERIAL_DRIVER_SHIM_H

// The tests' view of the serial-driver shim (serialDriverShim.c), which the
// tests load with LD_PRELOAD. Looked up at run time: loaded() is false when
// the test runs without it.

#include <dlfcn.h>
#include <termios.h>

namespace w6standin {

class SerialDriverShim {
public:
    static bool loaded() { return fn<int (*)()>("w6shim_gets") != nullptr; }
    static int flags() { return call<int>("w6shim_flags"); }
    static int customDivisor() { return call<int>("w6shim_custom_divisor"); }
    static int baudBase() { return call<int>("w6shim_baud_base"); }
    static int gets() { return call<int>("w6shim_gets"); }
    static int sets() { return call<int>("w6shim_sets"); }
    static int termiosSets() { return call<int>("w6shim_termios_sets"); }
    static termios lastTermios() {
        termios t{};
        if (auto f = fn<void (*)(termios *)>("w6shim_termios")) f(&t);
        return t;
    }
    static void failReads(int count) {
        if (auto f = fn<void (*)(int)>("w6shim_fail_reads")) f(count);
    }
    static void reset() {
        if (auto f = fn<void (*)()>("w6shim_reset")) f();
    }

private:
    template <typename F>
    static F fn(const char *name) {
        return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    }
    template <typename R>
    static R call(const char *name) {
        auto f = fn<R (*)()>(name);
        return f ? f() : R{};
    }
};

}  // namespace w6standin

#endif  // W6_SERIAL_DRIVER_SHIM_H
