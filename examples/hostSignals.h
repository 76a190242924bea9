#ifndef W6_HOST_SIGNALS_H
#define W6_HOST_SIGNALS_H

// SIGINT, SIGTERM, SIGHUP (the terminal closed) and SIGQUIT ask the host to
// stop: the handler only sets a flag, and the host's main thread does the
// stopping in ordinary code. The first signal is a request; a second one
// ends the process the default way, for a host that cannot stop cleanly any
// more, also when a keyboard panel's handler calls this one.
void installStopSignals();
bool stopRequested();

// While true (the host waits for its link: the board, the motors or the ROS
// master, which may never answer) nothing commands the arm yet, and a stop
// signal ends the process at once with exit code 0.
void setStopEndsProcess(bool endsProcess);

// Standard input's terminal, when it is one, is left in line mode with echo
// at every end of the process: exit(), the end at a signal, and the end of
// main. Called before any panel changes it.
void restoreTerminalAtExit();

#endif  // W6_HOST_SIGNALS_H
