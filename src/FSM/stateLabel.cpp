/*
 * Supplies a state's label, from a typed prompt or from the last command sent, as the build
 * selects, and checks and builds recording file names. In the prompt build take() yields nothing
 * until begin() has started a prompt and it was answered.
 */
#include "stateLabel.h"

#include <utility>

#include "CmdPanel.h"
#include "IOInterface.h"
#include "buildConfig.h"

StateLabelSource::StateLabelSource(const CtrlComponents *ctrlComp, std::string prompt)
    : _ctrlComp(ctrlComp), _prompt(std::move(prompt)) {}

void StateLabelSource::abandon() { _entryPrompt.abandon(); }

#if defined(W6_FAMILY_KEYBOARD)

void StateLabelSource::begin() {
    CmdPanel *panel = _ctrlComp->ioInterface->cmdPanel();
    // This lambda writes _typed on the prompt's thread; take() reads it only once answered()
    // holds.
    _entryPrompt.start(panel, [this, panel] { _typed = panel->getString(_prompt); });
}

bool StateLabelSource::ready() const { return _entryPrompt.returned(); }

bool StateLabelSource::take(std::string &label) {
    if (!_entryPrompt.answered()) return false;
    label = std::move(_typed);
    return true;
}

#else

void StateLabelSource::begin() {}

bool StateLabelSource::ready() const { return true; }

bool StateLabelSource::take(std::string &label) {
    label = sendCmdLabel(_ctrlComp->ioInterface->cmdPanel()->getSendCmd());
    return true;
}

#endif

namespace {

bool isControl(char c) {
    // Where char is signed, byte 0xC3 would be -61, below 0x20, and UTF-8 names would be refused.
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

}  // namespace

bool recordingNameAllowed(const std::string &name) {
    for (char c : name) {
        if (c == '/' || isControl(c)) return false;  // NUL is a control character
    }
    return true;
}

std::string recordingFileName(const CtrlComponents *ctrlComp, const std::string &name) {
    return ctrlComp->recordDirectory + "Traj_" + name + ".csv";
}
