#include "LowlevelState.h"

#include <algorithm>
#include <cstdio>

#include "armLayout.h"
#include "diagnostics.h"

void UserValue::setData(std::vector<double> rawData) {
    // Every exchange copies the values: a wrong count repeats every cycle.
    // The copy runs on the thread of the exchange, which keeps its own.
    thread_local WarningLimiter sizeWarning;
    thread_local size_t warnedSize = 0;
    if (rawData.size() != ARM_RECORD_NUM) {
        if (sizeWarning.inStretch() && warnedSize != rawData.size()) sizeWarning.clear();
        warnedSize = rawData.size();
        char line[96];
        std::snprintf(line, sizeof line,
                      "[ERROR] UserValue::setData, the size of rawDate is %zu but not %zu",
                      rawData.size(), ARM_RECORD_NUM);
        sizeWarning.warn(line);
    } else if (sizeWarning.inStretch()) {
        sizeWarning.clear();
    }
    // A panel with fewer value bindings: the values it lacks read as 0.
    rawData.resize(std::max(rawData.size(), ARM_RECORD_NUM), 0.0);
    gripperValue = rawData[ARM_GRIPPER_INDEX];
    for (size_t i = 0; i < ARM_JOINT_NUM; ++i) {
        axisValues[static_cast<Eigen::Index>(i)] = rawData[i];
    }
}
