#include "stateLabel.h"

#include "CmdPanel.h"
#include "IOInterface.h"
#include "buildConfig.h"

std::string takeStateLabel(const CtrlComponents *ctrlComp, const std::string &prompt) {
    CmdPanel *panel = ctrlComp->ioInterface->cmdPanel();
#if defined(W6_FAMILY_KEYBOARD)
    return panel->getString(prompt);
#else
    (void)prompt;
    return sendCmdLabel(panel->getSendCmd());
#endif
}

namespace {

bool isControl(char c) {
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
