#include "IOInterface.h"

#include <algorithm>
#include <cstdio>

#include "CmdPanel.h"
#include "diagnostics.h"

IOInterface::IOInterface(CmdPanel *cmdPanel) : _cmdPanel(cmdPanel) {}

IOInterface::~IOInterface() {
    delete _cmdPanel;
    _cmdPanel = nullptr;
}

bool IOInterface::calibration() { return false; }

void UserValue::setData(std::vector<double> rawData) {
    // Every exchange copies the values: a wrong count repeats every cycle.
    // The copy runs on the thread of the exchange, which keeps its own.
    thread_local WarningLimiter sizeWarning;
    thread_local size_t warnedSize = 0;
    if (rawData.size() != 7) {
        if (sizeWarning.inStretch() && warnedSize != rawData.size()) sizeWarning.clear();
        warnedSize = rawData.size();
        char line[96];
        std::snprintf(line, sizeof line,
                      "[ERROR] UserValue::setData, the size of rawDate is %zu but not 7",
                      rawData.size());
        sizeWarning.warn(line);
    } else if (sizeWarning.inStretch()) {
        sizeWarning.clear();
    }
    // A panel with fewer value bindings: the values it lacks read as 0.
    rawData.resize(std::max<size_t>(rawData.size(), 7), 0.0);
    gripperValue = rawData[6];
    for (int i = 0; i < 6; ++i) {
        axisValues[i] = rawData[static_cast<size_t>(i)];
    }
}
