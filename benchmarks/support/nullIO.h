#ifndef W6_BENCH_NULL_IO_H
#define W6_BENCH_NULL_IO_H

#include "IOInterface.h"

// A link that exchanges nothing, so that a benchmark times the states alone.
// It owns the panel it is given, as every link does.
class NullIO : public IOInterface {
public:
    explicit NullIO(CmdPanel *panel = nullptr) : IOInterface(panel) {}
    bool sendRecv(const LowlevelCmd *, LowlevelState *) override { return true; }
};

#endif  // W6_BENCH_NULL_IO_H
