#include "MoveRowSource.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "CmdPanel.h"
#include "CtrlComponents.h"
#include "IOInterface.h"
#include "buildConfig.h"

MoveRowSource::MoveRowSource(CtrlComponents *ctrlComp, MoveRowRequest request)
    : _ctrlComp(ctrlComp), _request(request) {}

void MoveRowSource::beginEntry() { _firstAttempt = true; }

#if defined(W6_FAMILY_KEYBOARD)

bool MoveRowSource::takeRows(std::vector<std::vector<double>> &rows) {
    _firstAttempt = false;
    std::cout << _request.firstLine << std::endl;
    rows = _ctrlComp->ioInterface->cmdPanel()->stringToMatrix(_request.rowsHint);
    // The circle move reports missing rows itself; the others ask again.
    return _request.postures == 2 || !rows.empty();
}

#else

namespace {
// Never poll faster than this, whatever the control period.
constexpr double kMinPollPeriod = 0.001;  // s
}  // namespace

bool MoveRowSource::takeRows(std::vector<std::vector<double>> &rows) {
    CmdPanel *panel = _ctrlComp->ioInterface->cmdPanel();
    SendCmd cmd = panel->getSendCmd();
    if (!_firstAttempt) {
        const auto poll =
            std::chrono::duration<double>(std::max(_ctrlComp->controlPeriod, kMinPollPeriod));
        while (std::memcmp(&cmd, &_taken, sizeof cmd) == 0) {
            std::this_thread::sleep_for(poll);
            cmd = panel->getSendCmd();
        }
    }
    _firstAttempt = false;
    _taken = cmd;

    rows.assign(_request.postures, std::vector<double>(6, 0.0));
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t i = 0; i < 6; ++i) rows[r][i] = sendCmdPosture(cmd, 6 * r + i);
    }
    std::cout << "The posture of end of arm:";
    if (_request.postures > 1) std::cout << std::endl;
    for (const std::vector<double> &row : rows) {
        for (double v : row) std::cout << ' ' << v;
        std::cout << std::endl;
    }
    return true;
}

#endif
