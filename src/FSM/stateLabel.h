#ifndef W6_STATE_LABEL_H
#define W6_STATE_LABEL_H

#include <string>

#include "CtrlComponents.h"
#include "EntryPrompt.h"
#include "diagnostics.h"  // printableName

// The label or recording name that a state takes when it is entered: the
// label text of the last command datagram in the SDK family, the line typed
// at `prompt` in the KEYBOARD family. The only step of the entries that
// differs between the two families. It does not hold up the state machine's
// thread: the SDK family has the label at once; the KEYBOARD family runs the
// prompt on a thread of its own and the state asks for the answer in each
// cycle.
class StateLabelSource {
public:
    StateLabelSource(const CtrlComponents *ctrlComp, std::string prompt);

    // A new entry: the KEYBOARD family shows the prompt.
    void begin();
    // True once the label is there (then in `label`).
    bool take(std::string &label);
    // take() would give the label now.
    bool ready() const;
    // The entry ends: a prompt still waiting is abandoned.
    void abandon();

private:
    const CtrlComponents *_ctrlComp;  // not owned
    std::string _prompt;
    EntryPrompt _entryPrompt;
    std::string _typed;  // written by the prompt's thread
};

// A recording name becomes part of a path and may come from any local
// program: it must not hold '/', a NUL byte or a control character.
bool recordingNameAllowed(const std::string &name);

// recordDirectory + "Traj_" + name + ".csv"; the directory is taken as it is.
std::string recordingFileName(const CtrlComponents *ctrlComp, const std::string &name);

#endif  // W6_STATE_LABEL_H
