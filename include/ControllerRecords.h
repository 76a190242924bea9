#ifndef W6_CONTROLLER_RECORDS_H
#define W6_CONTROLLER_RECORDS_H

#include "CtrlComponents.h"
#include "LPFilter.h"
#include "LowlevelCmd.h"
#include "LowlevelState.h"

class IOInterface;
class ArmDynKineModel;

// What a host builds between its link and its states: the command and state
// records with every vector sized for the arm (zeros), the three filters of
// the measured values, and the control components that hand them to the
// states. The host fills the components' table and recording directory when
// it has them. Owns nothing but its members; io and model are not owned and
// must outlive it. Not copyable: the components point into it.
struct ControllerRecords {
    ControllerRecords(IOInterface *io, ArmDynKineModel *model, double period);
    ControllerRecords(const ControllerRecords &) = delete;
    ControllerRecords &operator=(const ControllerRecords &) = delete;

    static constexpr double kCutOffHz = 20.0;  // of the three filters
    LPFilter qFilter, dqFilter, tauFilter;
    LowlevelCmd cmd;
    LowlevelState state;
    CtrlComponents comp;
};

#endif  // W6_CONTROLLER_RECORDS_H
