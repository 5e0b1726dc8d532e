// The shadow's cut on any output, in any batches: a cut that leaves the
// parts of a flood it can prove hidden unparsed shows what a parse of every
// byte shows, every cell of the whole screen, with the same modes, cursor
// and pen to put back. The input chooses the screen, a resize, and where
// the batches the cut is given end; the rest of it is repeated into a flood
// of many screenfuls, so that the cut has something to cut.
//
//   byte 0: the screen (bits 0-2), the size resized to (bits 3-5),
//           whether the screen is resized (bit 7)
//   byte 1: how many batch lengths follow (bits 0-3, none: one batch), and
//           before which batch the resize comes (bits 4-7)
//   then that many lengths, taken in turn: n < 128 is n + 1 bytes,
//           otherwise (n - 127) * 256
//   then the output.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_program.h"
#include "resident/shadow_cut.h"

namespace {

constexpr size_t kFloodBytes = 48 << 10;
constexpr int kSizes[][2] = {{25, 80}, {43, 132}, {24, 80}, {10, 40}, {40, 132}, {5, 20}};

std::string WholeScreen(platform::ShadowCut& cut) {
  cut.Flush();
  return platform::RepaintOf(cut.View());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int* const screen = kSizes[(data[0] & 7) % 6];
  const int* const resized = kSizes[((data[0] >> 3) & 7) % 6];
  const bool resize = (data[0] & 0x80) != 0;
  const size_t lengths = data[1] & 0x0F;
  const size_t resizeBefore = data[1] >> 4;
  if (size < 2 + lengths + 1) return 0;
  const uint8_t* const length = data + 2;
  const std::string_view unit(reinterpret_cast<const char*>(data + 2 + lengths),
                              size - 2 - lengths);
  std::string flood;
  while (flood.size() < kFloodBytes) flood += unit;

  platform::ShadowCut cut(screen[0], screen[1], true, platform::InvalidUtf8::kOneCell);
  platform::ShadowCut all(screen[0], screen[1], false, platform::InvalidUtf8::kOneCell);
  const std::string_view bytes = flood;
  // The full parse takes the bytes in one batch on either side of the resize.
  size_t allAt = 0;
  const auto resizeBoth = [&](size_t at) {
    cut.Resize(resized[0], resized[1]);
    all.Parse(bytes.substr(0, at));
    all.Resize(resized[0], resized[1]);
    allAt = at;
  };
  size_t at = 0, batch = 0;
  bool resizeDue = resize;
  for (; at < bytes.size(); ++batch) {
    if (resizeDue && batch == resizeBefore) {
      resizeBoth(at);
      resizeDue = false;
    }
    size_t piece = bytes.size();
    if (lengths > 0) {
      const uint8_t n = length[batch % lengths];
      piece = n < 128 ? n + 1u : (n - 127u) * 256u;
    }
    piece = std::min(piece, bytes.size() - at);
    cut.Parse(bytes.substr(at, piece));
    at += piece;
  }
  if (resizeDue) resizeBoth(at);
  all.Parse(bytes.substr(allAt));
  fuzz::Require(WholeScreen(cut) == WholeScreen(all), "the screens differ");
  // What libvterm keeps for itself (insert mode, auto-wrap, tab stops, the
  // origin, the margins, the charset) shows in what is written next.
  const std::string reveal =
      "\r\nx\ty\tz\x1b[3Gins\x1b[1;1Ho" + std::string(150, 'w') + "\r\nq\n\n";
  cut.Parse(reveal);
  all.Parse(reveal);
  fuzz::Require(WholeScreen(cut) == WholeScreen(all), "the screens differ after more output");
  return 0;
}
