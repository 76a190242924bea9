#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "codecFrame.h"
#include "motor_ctrl.h"

namespace {

std::array<uint8_t, 34> libraryFrame(const codecframe::Command &c) {
    MOTOR_send s;
    std::memset(&s, 0, sizeof s);
    s.id = c.id;
    s.mode = c.mode;
    s.T = c.T;
    s.W = c.W;
    s.Pos = c.Pos;
    s.K_P = c.K_P;
    s.K_W = c.K_W;
    modify_data(&s);
    std::array<uint8_t, 34> bytes;
    std::memcpy(bytes.data(), &s.motor_send_data, bytes.size());
    return bytes;
}

// The library packs its frames itself; they must be the controller codec's,
// byte for byte, for in-range, saturated, limp and far-off commands alike.
TEST(MotorLibraryFrames, MatchTheControllersCodec) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    std::vector<codecframe::Command> cases = {
        {0, 10, 0, 0, 0, 0, 0},
        {1, 10, 0.5f, -1.0f, 1.5f, 0.25f, 0.5f},
        {7, 10, -0.001f, 0.001f, -6.2832f, 0.0001f, -0.0001f},  // truncation toward zero
        {300, 266, 1.0f, 2.0f, 6.2832f, 1.0f, 1.0f},            // low bytes of id and mode
        {2, 10, 128.0f, 256.0f, 0.5f, 16.0f, 32.0f},            // just past each field
        {2, 10, -200.0f, -300.0f, 0.5f, -16.0f, -40.0f},
        {2, 10, big, -big, 0.5f, big, -big},
        {3, 10, 1.0f, 2.0f, 823551.5625f, 0.5f, 0.25f},  // the farthest count that fits
        {3, 10, 1.0f, 2.0f, -823551.5625f, 0.5f, 0.25f},
        {3, 10, 1.0f, 2.0f, 823551.625f, 5.0f, 0.25f},  // the first that does not
        {3, 10, 1.0f, 2.0f, 1e30f, 5.0f, 0.25f},
        {3, 10, 1.0f, 2.0f, -big, 5.0f, 0.25f},
        {4, 10, 1.0f, 2.0f, nan, 0.5f, 0.25f},
        {4, 10, 1.0f, 2.0f, -inf, 0.5f, 0.25f},
        {4, 10, 1.0f, nan, 0.5f, 0.5f, 0.25f},
        {4, 10, inf, 2.0f, 0.5f, 0.5f, 0.25f},
        {4, 10, 1.0f, 2.0f, 0.5f, nan, 0.25f},
        {4, 10, 1.0f, 2.0f, 0.5f, 0.5f, -inf},
        {5, 10, 1e30f, 2.0f, 1e30f, 1e30f, 1e30f},  // far off and saturated at once
    };
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> wide(-400.0f, 400.0f);
    std::uniform_real_distribution<float> turns(-2e6f, 2e6f);  // across the position field
    for (int i = 0; i < 2000; ++i) {
        cases.push_back({static_cast<unsigned short>(i % 300), 10, wide(rng), wide(rng),
                         i % 2 ? turns(rng) : wide(rng), wide(rng) / 20.0f, wide(rng) / 10.0f});
    }
    testing::internal::CaptureStdout();  // the codec's warnings on its limp frames
    for (size_t i = 0; i < cases.size(); ++i) {
        const codecframe::Command &c = cases[i];
        EXPECT_EQ(libraryFrame(c), codecframe::encode(c))
            << "case " << i << ": T " << c.T << " W " << c.W << " Pos " << c.Pos << " K_P " << c.K_P
            << " K_W " << c.K_W;
    }
    testing::internal::GetCapturedStdout();
}

}  // namespace
