// Recognising the hot key in what the terminal sends while the program
// sleeps behind the shell. The terminal reports Alt+letter as ESC and the
// letter in one burst, or, with the kitty keyboard protocol or xterm's
// modifyOtherKeys on, as a CSI sequence that names the key and its
// modifiers. Nothing inside a bracketed paste is a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The PC's shift-state bits, as the hot key's masks name them.
namespace shift_state {
constexpr uint8_t kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08;
constexpr uint8_t kScrollLock = 0x10, kNumLock = 0x20, kCapsLock = 0x40;
// A modifier the PC keyboard does not have (Super, Hyper, Meta): never ignored.
constexpr uint8_t kForeign = 0x80;
}  // namespace shift_state

// The letter a PC scan code stands for (0x14 is 't'), 0 for none.
char LetterOfScanCode(uint8_t scanCode);

// The shell's bracketed-paste mode as far as its output has gone: whether
// it is on, and how many times it has been switched off so far. Terminals
// mark pastes only while it is on, so a marker that comes while it is off
// is typed text, and a paste is over once the mode has been switched off.
struct PasteMode {
  bool on = true;
  uint64_t ends = 0;
};
// Asked only at a paste marker and at a hot key inside a paste, since
// knowing may wait for the shadow to parse what the shell wrote.
using PasteModeReader = std::function<PasteMode()>;

struct HotKeyMatch {
  size_t start = 0;   // where the key's bytes begin in the input
  size_t length = 0;  // how many bytes it took
};

class HotKeyFilter {
 public:
  // shiftMask: the shift-state bits that must be held; ignoreMask: bits
  // that do not matter. A scan code without a letter disables the filter.
  void SetKey(uint8_t shiftMask, uint8_t scanCode, uint8_t ignoreMask);

  // Looks at the bytes of one read from the terminal. Returns the first
  // hot key outside a bracketed paste, if any. The paste state follows the
  // input up to the end of the key, or to the end of the input without one.
  // Without a paste mode every marker counts.
  std::optional<HotKeyMatch> Find(std::string_view input, const PasteModeReader& pasteMode = {});

  bool InPaste() const { return inPaste_; }

 private:
  bool Wanted(char letter, uint8_t shiftState) const;
  // The key a sequence starting with ESC at `at` stands for, if it is the
  // hot key: how many bytes it took.
  size_t MatchAt(std::string_view input, size_t at) const;
  size_t MatchCsiKey(std::string_view input, size_t at) const;
  void TrackPaste(uint8_t byte, const PasteModeReader& pasteMode);
  void PasteStarts(const PasteModeReader& pasteMode);
  bool PasteEndedByMode(const PasteModeReader& pasteMode) const;

  char letter_ = 0;
  uint8_t shiftMask_ = 0;
  uint8_t ignoreMask_ = 0;
  bool inPaste_ = false;
  uint64_t pasteModeEnds_ = 0;  // PasteMode::ends when the paste began
  // How much of a paste marker ("ESC [ 2 0 0 ~" or "ESC [ 2 0 1 ~") has
  // been seen, so that a marker split across reads is still found.
  std::string markerSeen_;
};

}  // namespace platform
