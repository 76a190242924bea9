#ifndef W6_TESTS_CODEC_FRAME_H
#define W6_TESTS_CODEC_FRAME_H

// The controller codec's command frame for plain values, in a translation unit
// of its own: the controller's records and the motor library's records share
// their names and never meet in one file.

#include <array>
#include <cstdint>

namespace codecframe {

struct Command {
    unsigned short id, mode;
    float T, W, Pos, K_P, K_W;
};

// Motor type 0 and a zero reserved word, as the motor library sends.
std::array<uint8_t, 34> encode(const Command &c);

}  // namespace codecframe

#endif  // W6_TESTS_CODEC_FRAME_H
