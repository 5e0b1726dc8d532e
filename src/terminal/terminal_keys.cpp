#include "terminal/terminal_keys.h"

#include <algorithm>

#include "base/cp437.h"
#include "base/escape_sequence.h"

namespace platform {

namespace {

constexpr char kEsc = 0x1B;
// Longer than any key or report a terminal sends: the rest is junk.
constexpr size_t kLongestSequence = 64;

constexpr Key Extended(uint8_t scanCode) { return Key{0, scanCode}; }
constexpr Key Character(uint8_t code) { return Key{code, 0}; }

// CSI number ~ (also rxvt's ^ $ @ forms with Ctrl and Shift).
struct NumberedKey {
  int number;
  Key key;
};
constexpr NumberedKey kTildeKeys[] = {
    {1, Extended(scan::kHome)},     {2, Extended(scan::kInsert)},  {3, Extended(scan::kDelete)},
    {4, Extended(scan::kEnd)},      {5, Extended(scan::kPageUp)},  {6, Extended(scan::kPageDown)},
    {7, Extended(scan::kHome)},     {8, Extended(scan::kEnd)},     {11, Extended(59)},
    {12, Extended(60)},             {13, Extended(61)},            {14, Extended(62)},
    {15, Extended(63)},             {17, Extended(64)},            {18, Extended(65)},
    {19, Extended(66)},             {20, Extended(67)},            {21, Extended(scan::kF10)},
    {23, Extended(scan::kF11)},     {24, Extended(scan::kF12)},
};

// CSI [parameters] letter.
struct FinalKey {
  char final;
  Key key;
};
constexpr FinalKey kCsiLetterKeys[] = {
    {'A', Extended(scan::kUp)},   {'B', Extended(scan::kDown)},  {'C', Extended(scan::kRight)},
    {'D', Extended(scan::kLeft)}, {'H', Extended(scan::kHome)},  {'F', Extended(scan::kEnd)},
    {'P', Extended(59)},          {'Q', Extended(60)},           {'R', Extended(61)},
    {'S', Extended(62)},          {'Z', Extended(scan::kShiftTab)},
    // rxvt's shifted arrows
    {'a', Extended(scan::kUp)},   {'b', Extended(scan::kDown)},  {'c', Extended(scan::kRight)},
    {'d', Extended(scan::kLeft)},
};

// SS3 letter: cursor keys in application mode, F1-F4, the keypad in
// application mode.
constexpr FinalKey kSs3Keys[] = {
    {'A', Extended(scan::kUp)},   {'B', Extended(scan::kDown)},  {'C', Extended(scan::kRight)},
    {'D', Extended(scan::kLeft)}, {'H', Extended(scan::kHome)},  {'F', Extended(scan::kEnd)},
    {'P', Extended(59)},          {'Q', Extended(60)},           {'R', Extended(61)},
    {'S', Extended(62)},
    {'a', Extended(scan::kUp)},   {'b', Extended(scan::kDown)},  {'c', Extended(scan::kRight)},
    {'d', Extended(scan::kLeft)},  // rxvt's Ctrl+arrows
    {'M', Character(13)},         {'X', Character('=')},         {'j', Character('*')},
    {'k', Character('+')},        {'l', Character(',')},         {'m', Character('-')},
    {'n', Character('.')},        {'o', Character('/')},         {'p', Character('0')},
    {'q', Character('1')},        {'r', Character('2')},         {'s', Character('3')},
    {'t', Character('4')},        {'u', Character('5')},         {'v', Character('6')},
    {'w', Character('7')},        {'x', Character('8')},         {'y', Character('9')},
};

// Linux console F1-F5: CSI [ A to CSI [ E.
constexpr FinalKey kLinuxFunctionKeys[] = {
    {'A', Extended(59)}, {'B', Extended(60)}, {'C', Extended(61)},
    {'D', Extended(62)}, {'E', Extended(63)},
};

// Kitty keyboard protocol: key numbers outside plain Unicode.
constexpr NumberedKey kKittyKeys[] = {
    {27, Character(27)},
    {13, Character(13)},
    {9, Character(9)},
    {127, Character(8)},
    {57399, Character('0')}, {57400, Character('1')}, {57401, Character('2')},
    {57402, Character('3')}, {57403, Character('4')}, {57404, Character('5')},
    {57405, Character('6')}, {57406, Character('7')}, {57407, Character('8')},
    {57408, Character('9')}, {57409, Character('.')}, {57410, Character('/')},
    {57411, Character('*')}, {57412, Character('-')}, {57413, Character('+')},
    {57414, Character(13)},  {57415, Character('=')},
    {57417, Extended(scan::kLeft)},   {57418, Extended(scan::kRight)},
    {57419, Extended(scan::kUp)},     {57420, Extended(scan::kDown)},
    {57421, Extended(scan::kPageUp)}, {57422, Extended(scan::kPageDown)},
    {57423, Extended(scan::kHome)},   {57424, Extended(scan::kEnd)},
    {57425, Extended(scan::kInsert)}, {57426, Extended(scan::kDelete)},
};

// Alt with a key: the PC's scan code of that key, character 0.
constexpr uint8_t kAltLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
struct AltKey {
  char character;
  uint8_t scanCode;
};
constexpr AltKey kAltOtherScan[] = {
    {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124}, {'6', 125}, {'7', 126},
    {'8', 127}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131}, {'[', 26},  {']', 27},
    {';', 39},  {'\'', 40}, {'`', 41},  {'\\', 43}, {',', 51},  {'.', 52},  {'/', 53},
    {'\x7f', 14}, {'\b', 14}, {'\r', 28}, {'\t', 165},
};

// Kitty modifier bits (the reported value is one more than these).
constexpr int kKittyShift = 1, kKittyAlt = 2, kKittyCtrl = 4, kKittyCapsLock = 64,
              kKittyNumLock = 128;

template <typename Table, typename Match>
std::optional<Key> Find(const Table& table, Match match) {
  for (const auto& entry : table) {
    if (match(entry)) return entry.key;
  }
  return std::nullopt;
}

std::optional<uint8_t> AltScanOf(char c) {
  if (c >= 'a' && c <= 'z') return kAltLetterScan[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kAltLetterScan[c - 'A'];
  for (const AltKey& k : kAltOtherScan) {
    if (k.character == c) return k.scanCode;
  }
  return std::nullopt;
}

DecodedKey MakeKey(Key key, size_t length) {
  DecodedKey d;
  d.kind = DecodedKey::kKey;
  d.key = key;
  d.length = length;
  return d;
}

DecodedKey Swallow(size_t length) {
  DecodedKey d;
  d.kind = DecodedKey::kSwallowed;
  d.length = length;
  return d;
}

DecodedKey Incomplete() {
  DecodedKey d;
  d.kind = DecodedKey::kIncomplete;
  return d;
}

// A sequence cut off by the end of the input: wait, or give it up whole.
// One too long to be a key is swallowed, and so is the rest of it.
DecodedKey CutOff(std::string_view bytes, bool noMoreComing) {
  if (bytes.size() >= kLongestSequence) {
    DecodedKey d = Swallow(bytes.size());
    d.goesOn = true;
    return d;
  }
  if (noMoreComing) return Swallow(bytes.size());
  return Incomplete();
}

// How many bytes of `bytes` belong to a sequence too long to be a key:
// parameters and intermediates up to the final byte, which is its own too;
// another byte breaks it off and is read anew. `ended`: one of those came.
size_t RestOfLongSequence(std::string_view bytes, bool& ended) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (byte >= 0x20 && byte <= 0x3F && byte != '$') continue;
    ended = true;
    const bool final = (byte >= 0x40 && byte <= 0x7E) || byte == '$';
    return final ? i + 1 : i;
  }
  return bytes.size();
}

Key KeyOfByte(uint8_t byte) {
  switch (byte) {
    case 0: return Extended(scan::kCtrlAt);
    case 8:
    case 127: return Character(8);
    case 10:
    case 13: return Character(13);
    default: return Character(byte);
  }
}

// CSI code;modifiers[:event] u of the kitty keyboard protocol.
DecodedKey KittyKey(const SequenceParameters& p, size_t length) {
  const int code = p.At(0);
  const bool hasModifiers = p.At(1) >= 1;
  const int modifiers = hasModifiers ? p.At(1) - 1 : 0;
  const bool release = p.At(1, 1) == 3;  // the event type; a press when left out
  DecodedKey d = Swallow(length);
  if (hasModifiers) {
    d.locks = LockStates{(modifiers & kKittyCapsLock) != 0, (modifiers & kKittyNumLock) != 0, false};
  }
  if (code < 0 || release) return d;

  auto found = Find(kKittyKeys, [&](const NumberedKey& k) { return k.number == code; });
  if (!found && code >= 57344 && code <= 63743) return d;  // other keys of the private range
  const bool letter = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
  Key key;
  if (modifiers & kKittyAlt) {
    const auto altScan = code < 128 ? AltScanOf(static_cast<char>(code)) : std::nullopt;
    if (!altScan) return d;
    key = Extended(*altScan);
  } else if (found) {
    key = *found;
  } else if ((modifiers & kKittyCtrl) && letter) {
    key = Character(static_cast<uint8_t>(code & 0x1F));
  } else {
    int character = code;
    const int shifted = p.At(0, 1);  // the shifted key's code, when reported
    if (modifiers & kKittyShift) {
      if (shifted > 0) {
        character = shifted;
      } else if (code >= 'a' && code <= 'z') {
        character = code - 32;
      }
    }
    if ((modifiers & kKittyCapsLock) && letter) {
      character = (character >= 'a' && character <= 'z') ? character - 32
                  : (character >= 'A' && character <= 'Z') ? character + 32
                                                           : character;
    }
    const auto byte = UnicodeToCp437(static_cast<char32_t>(character));
    if (!byte) return d;
    key = KeyOfByte(*byte);
  }
  DecodedKey result = MakeKey(key, length);
  result.locks = d.locks;
  return result;
}

DecodedKey DecodeCsi(std::string_view bytes, bool noMoreComing) {
  if (bytes.size() == 2) {
    return noMoreComing ? MakeKey(Extended(*AltScanOf('[')), 2) : Incomplete();
  }
  if (bytes[2] == '[') {  // the Linux console's F1-F5
    if (bytes.size() == 3) return CutOff(bytes, noMoreComing);
    const char final = bytes[3];
    auto key = Find(kLinuxFunctionKeys, [&](const FinalKey& k) { return k.final == final; });
    return key ? MakeKey(*key, 4) : Swallow(4);
  }
  if (bytes[2] == 'M') {  // a mouse report: CSI M and three bytes
    return bytes.size() >= 6 ? Swallow(6) : CutOff(bytes, noMoreComing);
  }
  size_t end = 2;
  while (end < bytes.size() && bytes[end] >= 0x30 && bytes[end] <= 0x3F) ++end;
  const size_t parametersEnd = end;
  while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x2F && bytes[end] != '$') ++end;
  if (end == bytes.size()) return CutOff(bytes, noMoreComing);
  const char final = bytes[end];
  if (!((final >= 0x40 && final <= 0x7E) || final == '$')) {
    return Swallow(end);  // broken off: the byte that broke it is read anew
  }
  const size_t length = end + 1;
  const std::string_view parameterText = bytes.substr(2, parametersEnd - 2);
  if (!parameterText.empty() && parameterText[0] >= 0x3C) {
    return Swallow(length);  // private: SGR mouse reports, answers to queries
  }
  if (parametersEnd != end) return Swallow(length);  // intermediates: nothing we know
  const SequenceParameters p = ReadSequenceParameters(parameterText);

  if (final == '~' || final == '^' || final == '$' || final == '@') {
    const int number = p.At(0);
    auto key = Find(kTildeKeys, [&](const NumberedKey& k) { return k.number == number; });
    return key ? MakeKey(*key, length) : Swallow(length);  // 200~/201~ paste marks too
  }
  if (final == 'u') return KittyKey(p, length);
  auto key = Find(kCsiLetterKeys, [&](const FinalKey& k) { return k.final == final; });
  return key ? MakeKey(*key, length) : Swallow(length);  // focus I/O and the rest
}

DecodedKey DecodeSs3(std::string_view bytes, bool noMoreComing) {
  if (bytes.size() == 2) {
    return noMoreComing ? MakeKey(Extended(*AltScanOf('O')), 2) : Incomplete();
  }
  size_t end = 2;
  while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
  if (end == bytes.size()) return CutOff(bytes, noMoreComing);
  const char final = bytes[end];
  if (final < 0x40 || final > 0x7E) return Swallow(end);
  auto key = Find(kSs3Keys, [&](const FinalKey& k) { return k.final == final; });
  return key ? MakeKey(*key, end + 1) : Swallow(end + 1);
}

DecodedKey DecodeEscape(std::string_view bytes, bool noMoreComing) {
  if (bytes.size() == 1) return noMoreComing ? MakeKey(Character(27), 1) : Incomplete();
  const char next = bytes[1];
  if (next == '[') return DecodeCsi(bytes, noMoreComing);
  if (next == 'O') return DecodeSs3(bytes, noMoreComing);
  if (const auto altScan = AltScanOf(next)) return MakeKey(Extended(*altScan), 2);
  return MakeKey(Character(27), 1);  // Esc, and the next byte is a key of its own
}

// One character in UTF-8: its code page 437 byte, or swallowed.
DecodedKey DecodeUtf8(std::string_view bytes, bool noMoreComing) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  size_t length = 0;
  char32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07;
  } else {
    return Swallow(1);  // a stray continuation byte or an impossible lead
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return noMoreComing ? Swallow(bytes.size()) : Incomplete();
    const auto b = static_cast<uint8_t>(bytes[i]);
    if ((b & 0xC0) != 0x80) return Swallow(i);  // cut short: the new byte starts afresh
    c = (c << 6) | (b & 0x3F);
  }
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return Swallow(length);
  const auto byte = UnicodeToCp437(c);
  // The glyphs of the control codes (♪ is 13) are characters, not keys such
  // as Enter or Esc: a pasted ♪ must not end a field.
  if (!byte || *byte < 32 || *byte == 127) return Swallow(length);
  return MakeKey(KeyOfByte(*byte), length);
}

}  // namespace

DecodedKey DecodeKey(std::string_view bytes, bool utf8, bool noMoreComing) {
  const auto first = static_cast<uint8_t>(bytes[0]);
  if (first == kEsc) return DecodeEscape(bytes, noMoreComing);
  if (first < 0x80) return MakeKey(KeyOfByte(first), 1);
  if (utf8) return DecodeUtf8(bytes, noMoreComing);
  const auto byte = UnicodeToCp437(first);  // Latin-1
  if (!byte || *byte < 32 || *byte == 127) return Swallow(1);  // ¶ is a glyph, not Ctrl+T
  return MakeKey(KeyOfByte(*byte), 1);
}

void KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  Decode(false);
}

Key KeyDecoder::Pop() {
  const Key key = keys_.front();
  keys_.pop_front();
  keyBytes_.pop_front();
  return key;
}

void KeyDecoder::Expire() { Decode(true); }

void KeyDecoder::Clear() {
  inLongSequence_ = false;
  pending_.clear();
  keys_.clear();
  keyBytes_.clear();
}

void KeyDecoder::DropKeysBut(Key kept) {
  const auto found = std::find(keys_.begin(), keys_.end(), kept);
  if (found == keys_.end()) {
    keys_.clear();
    keyBytes_.clear();
    return;
  }
  std::string bytes = std::move(keyBytes_[static_cast<size_t>(found - keys_.begin())]);
  keys_.assign(1, kept);
  keyBytes_.assign(1, std::move(bytes));
}

std::string KeyDecoder::TakeUnread() {
  std::string bytes;
  for (const std::string& b : keyBytes_) bytes += b;
  bytes += pending_;
  Clear();
  return bytes;
}

void KeyDecoder::Decode(bool noMoreComing) {
  size_t at = 0;
  if (inLongSequence_) {
    bool ended = false;
    at = RestOfLongSequence(pending_, ended);
    inLongSequence_ = !ended;
  }
  while (at < pending_.size()) {
    const DecodedKey d = DecodeKey(std::string_view(pending_).substr(at), utf8_, noMoreComing);
    if (d.kind == DecodedKey::kIncomplete) break;
    if (d.goesOn) inLongSequence_ = true;
    if (d.locks) kittyLocks_ = d.locks;
    if (d.kind == DecodedKey::kKey) {
      keys_.push_back(d.key);
      keyBytes_.push_back(pending_.substr(at, d.length));
    }
    at += d.length;
  }
  pending_.erase(0, at);
}

}  // namespace platform
