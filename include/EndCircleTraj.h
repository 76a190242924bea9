#ifndef W6_ENDCIRCLETRAJ_H
#define W6_ENDCIRCLETRAJ_H

// EndCircleTraj is declared with the end-effector trajectory base.
#include "EndHomoTraj.h"

#endif
