#ifndef W6_ENDLINETRAJ_H
#define W6_ENDLINETRAJ_H

// EndLineTraj is declared with the end-effector trajectory base.
#include "EndHomoTraj.h"

#endif
