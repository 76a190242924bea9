#include "IOInterface.h"

#include <algorithm>
#include <iostream>

#include "CmdPanel.h"

IOInterface::IOInterface(CmdPanel *cmdPanel) : _cmdPanel(cmdPanel) {}

IOInterface::~IOInterface() {
    delete _cmdPanel;
    _cmdPanel = nullptr;
}

bool IOInterface::calibration() { return false; }

void UserValue::setData(std::vector<double> rawData) {
    if (rawData.size() != 7) {
        std::cout << "[ERROR] UserValue::setData, the size of rawDate is " << rawData.size()
                  << " but not 7" << std::endl;
    }
    // A panel with fewer value bindings: the values it lacks read as 0.
    rawData.resize(std::max<size_t>(rawData.size(), 7), 0.0);
    gripperValue = rawData[6];
    for (int i = 0; i < 6; ++i) {
        axisValues[i] = rawData[static_cast<size_t>(i)];
    }
}
