#ifndef W6_MOVE_ROW_SOURCE_H
#define W6_MOVE_ROW_SOURCE_H

#include <cstddef>
#include <vector>

#include "UDPCmdProtocol.h"

struct CtrlComponents;

// What a move state asks for: one target posture (joint and line moves) or
// a middle and an end posture (circle move), and its terminal texts.
struct MoveRowRequest {
    size_t postures;        // 1 or 2
    const char *firstLine;  // terminal entry: printed before the rows are read
    const char *rowsHint;   // terminal entry: the text handed to the panel's prompt
};

// The step of a move state's entry that takes the target rows (roll, pitch,
// yaw, x, y, z each): the only step in which the command families differ.
// The SDK family reads the panel's last command datagram; the KEYBOARD family
// asks on the terminal. Used on the state machine's thread.
class MoveRowSource {
public:
    MoveRowSource(CtrlComponents *ctrlComp, MoveRowRequest request);

    // A new entry: its first attempt takes the rows at once.
    void beginEntry();
    // The rows of the next attempt; false when there are none this time (the
    // entry then simply tries again). SDK family: a later attempt of the same
    // entry waits, polling once per control period, until the kept datagram
    // differs from the one just refused, so each refused datagram is echoed
    // and refused once.
    bool takeRows(std::vector<std::vector<double>> &rows);

private:
    CtrlComponents *_ctrlComp;  // not owned
    MoveRowRequest _request;
    bool _firstAttempt = true;
    SendCmd _taken{};  // the datagram of the last attempt
};

#endif  // W6_MOVE_ROW_SOURCE_H
