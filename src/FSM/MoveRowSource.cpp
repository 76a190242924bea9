/*
 * Hands a move state its target rows without blocking, either from the terminal or from the last
 * command datagram, depending on the build. The state polls takeRows until it returns true, then
 * judges the rows itself.
 */
#include "MoveRowSource.h"

#include <cstring>
#include <sstream>

#include "CmdPanel.h"
#include "CtrlComponents.h"
#include "IOInterface.h"
#include "armStateTable.h"
#include "buildConfig.h"
#include "diagnostics.h"

MoveRowSource::MoveRowSource(CtrlComponents *ctrlComp, MoveRowRequest request)
    : _ctrlComp(ctrlComp),
      _request(request),
      _postures(entryPostures(armStateTakes(request.state))) {}

void MoveRowSource::beginEntry() { _firstAttempt = true; }

void MoveRowSource::endEntry() { _prompt.abandon(); }

#if defined(W6_FAMILY_KEYBOARD)

bool MoveRowSource::takeRows(std::vector<std::vector<double>> &rows) {
    _firstAttempt = false;
    if (_prompt.answered()) {
        // _typed is written on the prompt's thread; answered() has joined it, so this move cannot
        // race.
        rows = std::move(_typed);
        // The circle move reports missing rows itself; the others ask again.
        if (_postures == 2 || !rows.empty()) return true;
    }
    // An empty answer falls through to here with the thread joined, so the prompt restarts in the
    // same call.
    if (!_prompt.running()) {
        CmdPanel *panel = _ctrlComp->ioInterface->cmdPanel();
        _prompt.start(panel, [this, panel] {
            printLine(_request.firstLine);
            _typed = panel->stringToMatrix(_request.rowsHint);
        });
    }
    return false;
}

#else

bool MoveRowSource::takeRows(std::vector<std::vector<double>> &rows) {
    const SendCmd cmd = _ctrlComp->ioInterface->cmdPanel()->getSendCmd();
    // The first attempt skips the comparison because _taken may stem from an earlier entry, and
    // the same target may be wanted again.
    if (!_firstAttempt &&
        (cmd.state != _request.state || std::memcmp(&cmd, &_taken, sizeof cmd) == 0)) {
        return false;
    }
    _firstAttempt = false;
    _taken = cmd;

    rows.assign(_postures, std::vector<double>(POSTURE_LENGTH, 0.0));
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t i = 0; i < POSTURE_LENGTH; ++i) {
            // Rows lie end to end: with six values each, row 1 item 2 is index 8.
            rows[r][i] = sendCmdPosture(cmd, POSTURE_LENGTH * r + i);
        }
    }
    // Formatted locally: the stream's own state is shared with other threads.
    std::ostringstream echo;
    echo << "The posture of end of arm:";
    for (const std::vector<double> &row : rows) {
        if (_postures > 1) echo << '\n';
        for (double v : row) echo << ' ' << v;
    }
    printLine(echo.str());
    return true;
}

#endif
