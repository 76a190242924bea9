#include "IOInterface.h"

#include <vector>

#include "CmdPanel.h"
#include "LPFilter.h"

namespace {

void filterCopy(const std::vector<double> &raw, std::vector<double> &filtered, LPFilter *filter) {
    filtered = raw;
    if (filter != nullptr) {
        filter->addValue(filtered);
    }
}

}  // namespace

IOInterface::IOInterface(CmdPanel *cmdPanel) : _cmdPanel(cmdPanel) {}

IOInterface::~IOInterface() {
    delete _cmdPanel;
    _cmdPanel = nullptr;
}

bool IOInterface::calibration() { return false; }

void IOInterface::_refreshFiltered(LowlevelState *state) {
    filterCopy(state->q, state->qFiltered, state->qFilter);
    filterCopy(state->dq, state->dqFiltered, state->dqFilter);
    filterCopy(state->tau, state->tauFiltered, state->tauFilter);
}

void IOInterface::_copyUserValues(LowlevelState *state) const {
    if (_cmdPanel != nullptr) {
        state->userValue.setData(_cmdPanel->getDValues());
    }
}
