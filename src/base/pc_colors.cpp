/*
 * Scans the sixteen palette entries for the smallest sum of squared channel differences.
 */
#include "base/pc_colors.h"

#include <cstddef>
#include <limits>

namespace platform {

int NearestPcColor(int red, int green, int blue) {
  int best = 0;
  long bestDistance = std::numeric_limits<long>::max();
  for (int i = 0; i < 16; ++i) {
    const Rgb& color = kVgaPalette[static_cast<size_t>(i)];
    const long dr = red - color.red, dg = green - color.green, db = blue - color.blue;
    const long distance = dr * dr + dg * dg + db * db;
    // Strictly less, so on a tie the lower colour number is kept.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

}  // namespace platform
