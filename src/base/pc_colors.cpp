/*
 * Searches the whole VGA palette for the entry closest to a colour.
 */
#include "base/pc_colors.h"

#include <limits>

namespace platform {

int NearestPcColor(int red, int green, int blue) {
  int best = 0;
  long bestDistance = std::numeric_limits<long>::max();
  for (int i = 0; i < 16; ++i) {
    const long dr = red - kVgaPalette[i].red, dg = green - kVgaPalette[i].green,
               db = blue - kVgaPalette[i].blue;
    const long distance = dr * dr + dg * dg + db * db;
    // Strictly less, so a tie keeps the lower number: (0, 0, 85) is as far from 0 as from 1 and
    // gives 0.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

}  // namespace platform
