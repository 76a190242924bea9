#ifndef W6_CTRL_COMPONENTS_H
#define W6_CTRL_COMPONENTS_H

#include <string>

#include "armLayout.h"

struct LowlevelCmd;
struct LowlevelState;
class IOInterface;
class ArmDynKineModel;
class CSVTool;

// What the host builds at start-up and hands to every state and trajectory.
// The record owns nothing: the host keeps every pointee alive while states,
// trajectories, the link or the state machine exist.
struct CtrlComponents {
    int dof = static_cast<int>(ARM_JOINT_NUM);  // joints the states handle (at most 6)
    std::string recordDirectory;                // prefix of recorded-trajectory files
    LowlevelCmd *lowlevelCmd = nullptr;         // not owned
    LowlevelState *lowlevelState = nullptr;     // not owned
    IOInterface *ioInterface = nullptr;         // not owned
    ArmDynKineModel *dynKineModel = nullptr;    // not owned
    CSVTool *savedPostures = nullptr;           // not owned
    double controlPeriod = 0.0;                 // s; also the state machine's period
};

#endif  // W6_CTRL_COMPONENTS_H
