#include "resident/hot_key.h"

#include <array>

#include "base/escape_sequence.h"

namespace platform {

namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// The letter keys of the PC keyboard by scan code.
struct ScanLetter {
  uint8_t scan;
  char letter;
};
constexpr std::array<ScanLetter, 26> kScanLetters{{
    {0x10, 'q'}, {0x11, 'w'}, {0x12, 'e'}, {0x13, 'r'}, {0x14, 't'}, {0x15, 'y'}, {0x16, 'u'},
    {0x17, 'i'}, {0x18, 'o'}, {0x19, 'p'}, {0x1E, 'a'}, {0x1F, 's'}, {0x20, 'd'}, {0x21, 'f'},
    {0x22, 'g'}, {0x23, 'h'}, {0x24, 'j'}, {0x25, 'k'}, {0x26, 'l'}, {0x2C, 'z'}, {0x2D, 'x'},
    {0x2E, 'c'}, {0x2F, 'v'}, {0x30, 'b'}, {0x31, 'n'}, {0x32, 'm'},
}};

// Modifier bits of the kitty keyboard protocol (the parameter is 1 + bits).
constexpr int kKittyShift = 1, kKittyAlt = 2, kKittyCtrl = 4, kKittySuper = 8, kKittyHyper = 16,
              kKittyMeta = 32, kKittyCapsLock = 64, kKittyNumLock = 128;
// Event types of the kitty protocol: only a press is a key.
constexpr int kKittyPress = 1;
// xterm's modifyOtherKeys reports a key as CSI 27 ; modifiers ; code ~ with
// the modifiers of the function keys (1 + shift 1, alt 2, ctrl 4, meta 8).
constexpr int kModifyOtherKeys = 27;
constexpr int kXtermMeta = 8;

constexpr int kMissing = -1;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

uint8_t ShiftStateOfKitty(int bits) {
  uint8_t state = 0;
  if (bits & kKittyShift) state |= shift_state::kLeftShift;
  if (bits & kKittyAlt) state |= shift_state::kAlt;
  if (bits & kKittyCtrl) state |= shift_state::kCtrl;
  if (bits & (kKittySuper | kKittyHyper | kKittyMeta)) state |= shift_state::kForeign;
  if (bits & kKittyCapsLock) state |= shift_state::kCapsLock;
  if (bits & kKittyNumLock) state |= shift_state::kNumLock;
  return state;
}

uint8_t ShiftStateOfXterm(int bits) {
  uint8_t state = 0;
  if (bits & kKittyShift) state |= shift_state::kLeftShift;
  if (bits & kKittyAlt) state |= shift_state::kAlt;
  if (bits & kKittyCtrl) state |= shift_state::kCtrl;
  if (bits & kXtermMeta) state |= shift_state::kForeign;
  return state;
}

// A complete plain CSI sequence (no leader, no intermediates) at `at`.
struct CsiKey {
  SequenceParameters parameters;
  char final = 0;
  size_t length = 0;  // bytes from ESC through the final byte
};

// Larger numbers make a sequence no key.
constexpr int kLargestKeyNumber = 1000000;

std::optional<CsiKey> ReadCsiKey(std::string_view input, size_t at) {
  if (at + 2 >= input.size() || input[at + 1] != '[') return std::nullopt;
  const size_t end = input.find_first_not_of("0123456789;:", at + 2);
  if (end == std::string_view::npos || input[end] < 0x40 || input[end] > 0x7E) return std::nullopt;
  CsiKey key{ReadSequenceParameters(input.substr(at + 2, end - at - 2)), input[end], end - at + 1};
  for (size_t i = 0; i < 4; ++i) {
    if (key.parameters.At(i) > kLargestKeyNumber || key.parameters.At(i, 1) > kLargestKeyNumber) {
      return std::nullopt;
    }
  }
  return key;
}

}  // namespace

char LetterOfScanCode(uint8_t scanCode) {
  for (const ScanLetter& entry : kScanLetters)
    if (entry.scan == scanCode) return entry.letter;
  return 0;
}

void HotKeyFilter::SetKey(uint8_t shiftMask, uint8_t scanCode, uint8_t ignoreMask) {
  letter_ = LetterOfScanCode(scanCode);
  shiftMask_ = shiftMask;
  ignoreMask_ = ignoreMask;
}

bool HotKeyFilter::Wanted(char letter, uint8_t shiftState) const {
  const uint8_t counted = static_cast<uint8_t>(~ignoreMask_);
  return letter_ != 0 && Lower(letter) == letter_ &&
         (shiftState & counted) == (shiftMask_ & counted);
}

size_t HotKeyFilter::MatchCsiKey(std::string_view input, size_t at) const {
  const std::optional<CsiKey> csi = ReadCsiKey(input, at);
  if (!csi) return 0;
  const SequenceParameters& p = csi->parameters;
  if (csi->final == 'u' && p.At(0) > 0 && p.At(0) < 128) {
    const int modifiers = p.At(1) == kMissing ? 1 : p.At(1);
    const int event = p.At(1, 1) == kMissing ? kKittyPress : p.At(1, 1);
    if (event != kKittyPress || modifiers < 1) return 0;
    const char key = static_cast<char>(p.At(0));
    return IsLetter(key) && Wanted(key, ShiftStateOfKitty(modifiers - 1)) ? csi->length : 0;
  }
  if (csi->final == '~' && p.Count() == 3 && p.At(0) == kModifyOtherKeys && p.At(1) >= 1 &&
      p.At(2) > 0 && p.At(2) < 128) {
    const char key = static_cast<char>(p.At(2));
    return IsLetter(key) && Wanted(key, ShiftStateOfXterm(p.At(1) - 1)) ? csi->length : 0;
  }
  return 0;
}

size_t HotKeyFilter::MatchAt(std::string_view input, size_t at) const {
  // Both bytes must have come in one read: an Esc typed on its own and a
  // letter typed after it are two keys.
  if (at + 1 >= input.size()) return 0;
  const char next = input[at + 1];
  if (next == '[') return MatchCsiKey(input, at);
  // ESC O followed by more is an SS3 key (an arrow, F1-F4), not Alt+O.
  if (next == 'O' && at + 2 < input.size()) return 0;
  if (IsLetter(next)) {
    const bool upper = next >= 'A' && next <= 'Z';  // Shift or Caps Lock
    const uint8_t state = shift_state::kAlt | (upper ? shift_state::kLeftShift : 0);
    return Wanted(next, state) ? 2 : 0;
  }
  if (next >= 1 && next <= 26) {  // Ctrl+Alt+letter: ESC and the control code
    const char letter = static_cast<char>('a' + next - 1);
    return Wanted(letter, shift_state::kAlt | shift_state::kCtrl) ? 2 : 0;
  }
  return 0;
}

// A marker split across reads is still found: what has been seen of one
// ("ESC [ 2 0 0 ~" begins a paste, "ESC [ 2 0 1 ~" ends it) is kept.
void HotKeyFilter::TrackPaste(uint8_t byte, const PasteModeReader& pasteMode) {
  markerSeen_.push_back(static_cast<char>(byte));
  const std::string_view seen = markerSeen_;
  const bool startSoFar = kPasteStart.substr(0, seen.size()) == seen;
  const bool endSoFar = kPasteEnd.substr(0, seen.size()) == seen;
  if (startSoFar || endSoFar) {
    if (seen.size() == kPasteStart.size()) {
      markerSeen_.clear();
      if (startSoFar) {
        PasteStarts(pasteMode);
      } else {
        inPaste_ = false;
      }
    }
    return;
  }
  markerSeen_.clear();
  if (byte == static_cast<uint8_t>(kEsc)) markerSeen_.push_back(kEsc);
}

void HotKeyFilter::PasteStarts(const PasteModeReader& pasteMode) {
  if (!pasteMode) {
    inPaste_ = true;
    return;
  }
  const PasteMode mode = pasteMode();
  if (inPaste_ && mode.on && mode.ends == pasteModeEnds_) return;  // text of the paste
  inPaste_ = mode.on;
  pasteModeEnds_ = mode.ends;
}

bool HotKeyFilter::PasteEndedByMode(const PasteModeReader& pasteMode) const {
  if (!pasteMode) return false;
  const PasteMode mode = pasteMode();
  return !mode.on || mode.ends != pasteModeEnds_;
}

std::optional<HotKeyMatch> HotKeyFilter::Find(std::string_view input,
                                              const PasteModeReader& pasteMode) {
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == kEsc && letter_ != 0) {
      const size_t length = MatchAt(input, i);
      if (length > 0 && (!inPaste_ || PasteEndedByMode(pasteMode))) {
        inPaste_ = false;
        markerSeen_.clear();
        return HotKeyMatch{i, length};
      }
    }
    TrackPaste(static_cast<uint8_t>(input[i]), pasteMode);
  }
  return std::nullopt;
}

}  // namespace platform
