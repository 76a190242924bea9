#ifndef W6_HOST_SIGNALS_H
#define W6_HOST_SIGNALS_H

// SIGINT and SIGTERM ask the host to stop: the handler only sets a flag,
// and the host's main thread does the stopping in ordinary code. The first
// signal is a request; a second one ends the process the default way, for
// a host that cannot stop cleanly any more.
void installStopSignals();
bool stopRequested();

#endif  // W6_HOST_SIGNALS_H
