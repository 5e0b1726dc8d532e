// Random and adversarial streams of shell output, the same for every run
// and every standard library (their own generator, no distributions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace output_streams {

struct Random {
  uint64_t state;
  uint64_t Next() {  // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
};

// Pieces that sit at the seams of the readers: sequences cut by ESC, CAN,
// SUB and bytes above ASCII, strings of every kind ended every way, BEL
// inside the strings that BEL does not end, characters cut by controls,
// SGR forms libvterm reads otherwise, sequences longer than any held.
inline std::string Stream(uint64_t seed) {
  static constexpr std::string_view kPieces[] = {
      "a", "text ", "\r\n", "\n", "\r", "\t", "\b", "\x07", "\x0e", "\x0f", "\x18", "\x1a",
      "\x7f", std::string_view("\0", 1), "\x1b", "\x1b\x1b", "\x1b[", "\x1b]", "\x1bP", "\x1bX",
      "\x1b^", "\x1b_",
      "\x1bk", "\x1b\\", "\x9b", "\x80", "\xbf", "\xc3", "\xc3\xa9", "\xe2\x94\x80", "\xe0\x80",
      "\xed\xa0\x80", "\xf0\x9f\x98\x80", "\xf4\x90\x80\x80", "\xf8", "\xfc", "\xfe", "\xff",
      "\x1b[m", "\x1b[0m", "\x1b[1;31m", "\x1b[2m", "\x1b[8m", "\x1b[53m", "\x1b[6m",
      "\x1b[4:3m", "\x1b[4:4m", "\x1b[38:2::10:20:30m", "\x1b[38;2;1;2;3m", "\x1b[48;5;7m",
      "\x1b[58;5;3m", "\x1b[58:2:1:2:3m", "\x1b[59m", "\x1b[13m", "\x1b[22;25;28;55m",
      "\x1b[H", "\x1b[5;7H", "\x1b[2J", "\x1b[K", "\x1b[3A", "\x1b[4h", "\x1b[4l", "\x1b[?7l",
      "\x1b[?7h", "\x1b[?6h", "\x1b[?5h", "\x1b[?2004h", "\x1b[?2004l", "\x1b[?1049h",
      "\x1b[?1049l", "\x1b[?1048h", "\x1b[s", "\x1b[u", "\x1b" "7", "\x1b" "8", "\x1b" "c",
      "\x1b(0",
      "\x1b(B", "\x1b)0", "\x1b#6", "\x1b#8", "\x1b[2 q", "\x1b[!p", "\x1b[3;20r", "\x1b[r",
      "\x1b[?69h", "\x1b[?1J", "\x1b[1$p", "\x1b[>c", "\x1b[=1;2c", "\x1b[1;2\n3m",
      "\x1b[1\x1b[2m", "\x1b[3\x18m", "\x1b[3\xc3\xa9m", "\x1b(\xc3\xa9", "\x1b \x80" "F",
      "\x1b]0;title\x07", "\x1b]2;x\x1b\\", "\x1b]8;;u\x1b[m", "\x1bPq#0\x1b\\",
      "\x1bP1$r\x07", "\x1b_apc\x07more\x1b\\", "\x1b^pm\x1b\\", "\x1bXsos\x18", "\x1bktitle\x1b\\",
      "\x1b]\x0e\x1b" "7", "\x1b_\x1b[1m", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18m",
      "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18H", "\x1b[4:::::::::::::::::::m",
      "\x1b[3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19 A", "\x1b(\x0e" "0", "\x1b#\x0f" "6",
      "\x1b[?\x0e" "5h", "\x1b\x0e" "7", "\x1b_\x0e\x07\x1b\\",
  };
  Random random{seed};
  std::string bytes;
  const size_t length = random.Below(400);
  while (bytes.size() < length) {
    switch (random.Below(8)) {
      case 0:  // any byte at all
        bytes += static_cast<char>(random.Below(256));
        break;
      case 1: {  // a control sequence too long for any reader to hold
        bytes += "\x1b[";
        const size_t count = 60 + random.Below(300);
        for (size_t i = 0; i < count; ++i) bytes += "0123456789;:"[random.Below(12)];
        bytes += "mHK"[random.Below(3)];
        break;
      }
      default: {
        const std::string_view piece = kPieces[random.Below(std::size(kPieces))];
        bytes.append(piece.data(), piece.size());
        break;
      }
    }
  }
  return bytes;
}

inline uint64_t Fnv1a(std::string_view bytes) {
  uint64_t hash = 0xCBF29CE484222325;
  for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3;
  return hash;
}

}  // namespace output_streams
