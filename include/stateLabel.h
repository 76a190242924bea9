#ifndef W6_STATE_LABEL_H
#define W6_STATE_LABEL_H

#include <string>

#include "CtrlComponents.h"
#include "diagnostics.h"  // printableName

// The label or recording name that a state takes when it is entered: the
// label text of the last command datagram in the SDK family, the line typed
// at `prompt` in the KEYBOARD family. The only step of the entries that
// differs between the two families.
std::string takeStateLabel(const CtrlComponents *ctrlComp, const std::string &prompt);

// A recording name becomes part of a path and may come from any local
// program: it must not hold '/', a NUL byte or a control character.
bool recordingNameAllowed(const std::string &name);

// recordDirectory + "Traj_" + name + ".csv"; the directory is taken as it is.
std::string recordingFileName(const CtrlComponents *ctrlComp, const std::string &name);

#endif  // W6_STATE_LABEL_H
