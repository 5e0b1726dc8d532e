// The PC's sixteen colours: as the VGA shows them, and in the order
// terminals number them.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

struct Rgb {
  int red, green, blue;
};
// The VGA text-mode palette, in PC colour order.
constexpr std::array<Rgb, 16> kVgaPalette{{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// The PC puts blue in bit 0 and red in bit 2, ANSI colour numbers the other
// way round: the one swap turns either into the other (green and the
// brightness bit stay).
constexpr int SwapPcAndAnsiColor(int color) {
  return (color & 0x0A) | ((color & 1) << 2) | ((color >> 2) & 1);
}

// The PC colour the VGA shows nearest to a colour (by squared distance).
int NearestPcColor(int red, int green, int blue);

}  // namespace platform
