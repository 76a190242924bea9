#ifndef W6_DEMO_H
#define W6_DEMO_H

#include "hostOptions.h"

// The demonstration: the host against the stand-in board in this process, on
// free ports, commanded by a stand-in user program over the UDP command
// protocol through every kind of state. Prints the state changes, a table of
// the visits, the teach/replay comparison and the path of the CSV file of the
// joint trajectories. Returns the process's exit code.
int runDemo(const HostOptions &options);

#endif  // W6_DEMO_H
