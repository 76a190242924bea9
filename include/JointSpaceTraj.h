#ifndef W6_JOINTSPACETRAJ_H
#define W6_JOINTSPACETRAJ_H

// JointSpaceTraj is declared with the trajectory interface.
#include "Trajectory.h"

#endif
