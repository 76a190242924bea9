#ifndef W6_STOPFORTIME_H
#define W6_STOPFORTIME_H

// StopForTime is declared with the trajectory interface.
#include "Trajectory.h"

#endif
