/*
 * Keeps what the concrete interfaces share: the command panel, which it owns and deletes, the time
 * of the last reply, and the refresh of filtered and user values.
 */
#include "IOInterface.h"

#include <vector>

#include "CmdPanel.h"
#include "LPFilter.h"
#include "wallClock.h"

namespace {

// The filter works in place on the copy, so raw stays unfiltered; without a filter both are equal.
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

double IOInterface::replyAge() const {
    const double last = _lastReply.load();
    // A negative stamp means no reply so far and reads as age 0.
    return last < 0.0 ? 0.0 : monotonicSeconds() - last;
}

void IOInterface::_replyArrived() { _lastReply = monotonicSeconds(); }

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
