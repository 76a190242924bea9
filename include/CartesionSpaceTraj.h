#ifndef W6_CARTESIONSPACETRAJ_H
#define W6_CARTESIONSPACETRAJ_H

// CartesionSpaceTraj is declared with the trajectory interface.
#include "Trajectory.h"

#endif
