#ifndef W6_LOWLEVEL_STATE_H
#define W6_LOWLEVEL_STATE_H

#include <vector>

#include "mathTypes.h"

class LPFilter;

// The panel's seven current user values, copied in by every exchange.
struct UserValue {
    Vec6 axisValues = Vec6::Zero();  // one per joint, or x, y, z, rx, ry, rz
    double gripperValue = 0.0;

    // The first six values into axisValues, the seventh into gripperValue.
    // A vector of another length is reported; missing values become 0.
    void setData(std::vector<double> rawData);
};

// The measured state of one control cycle, filled by the link. Vectors hold
// the six joints, then the gripper as the last entry.
struct LowlevelState {
    std::vector<double> q;    // rad
    std::vector<double> dq;   // rad/s
    std::vector<double> ddq;  // rad/s²
    std::vector<double> tau;  // N·m
    std::vector<double> qFiltered;
    std::vector<double> dqFiltered;
    std::vector<double> tauFiltered;
    UserValue userValue;
    LPFilter *qFilter = nullptr;    // not owned
    LPFilter *dqFilter = nullptr;   // not owned
    LPFilter *tauFilter = nullptr;  // not owned
};

#endif  // W6_LOWLEVEL_STATE_H
