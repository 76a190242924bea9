#ifndef W6_STANDIN_SERVE_PRIORITY_H
#define W6_STANDIN_SERVE_PRIORITY_H

#include <pthread.h>
#include <sched.h>

namespace w6standin {

// A stand-in answers within the link's fixed time-outs as the hardware it
// replaces does, even while every core of the machine is busy: its serving
// thread runs ahead of ordinary threads where the system allows it (root or
// CAP_SYS_NICE). Elsewhere it stays an ordinary thread. It serves briefly and
// then waits, so it never holds a core for long.
inline void serveAheadOfOrdinaryThreads() {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

}  // namespace w6standin

#endif  // W6_STANDIN_SERVE_PRIORITY_H
