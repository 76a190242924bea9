#ifndef W6_MOVE_ROW_SOURCE_H
#define W6_MOVE_ROW_SOURCE_H

#include <cstddef>
#include <vector>

#include "EntryPrompt.h"
#include "UDPCmdProtocol.h"

struct CtrlComponents;

// What a move state asks for: the postures that its state number's entry
// reads (armStateTable.h), and its terminal texts.
struct MoveRowRequest {
    int state;              // the number of the state that asks
    const char *firstLine;  // terminal entry: printed before the rows are read
    const char *rowsHint;   // terminal entry: the text handed to the panel's prompt
};

// The step of a move state's entry that takes the target rows (roll, pitch,
// yaw, x, y, z each): the only step in which the command families differ.
// It never waits: a state without rows holds the arm and asks again in its
// next cycle. The SDK family reads the panel's last command datagram; the
// KEYBOARD family asks on the terminal, the prompt on a thread of its own.
// Used on the state machine's thread.
class MoveRowSource {
public:
    MoveRowSource(CtrlComponents *ctrlComp, MoveRowRequest request);

    // A new entry: its first attempt takes the rows at once (SDK family).
    void beginEntry();
    // The rows of the next attempt; false when there are none yet. SDK
    // family: a later attempt of the same entry takes a datagram only when
    // it differs from the one refused last and is addressed to this state,
    // so each refused datagram is echoed and refused once. KEYBOARD family:
    // starts the prompt when none runs; its answer comes in a later call
    // (an empty answer where rows are required asks again silently).
    bool takeRows(std::vector<std::vector<double>> &rows);
    // The entry ends (its rows taken, or the state left): a prompt still
    // waiting is abandoned.
    void endEntry();

private:
    CtrlComponents *_ctrlComp;  // not owned
    MoveRowRequest _request;
    size_t _postures;  // how many postures the state's entry reads: 1 or 2
    bool _firstAttempt = true;
    SendCmd _taken{};  // the datagram of the last attempt
    EntryPrompt _prompt;
    std::vector<std::vector<double>> _typed;  // written by the prompt's thread
};

#endif  // W6_MOVE_ROW_SOURCE_H
