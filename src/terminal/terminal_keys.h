// The key decoder: the bytes a terminal sends turned into the PC's keys (a
// character code, or character 0 and a scan code). The sequences of
// xterm-like terminals, the Linux console and rxvt are data (tables in
// terminal_keys.cpp); a short parser splits the input into CSI, SS3, Alt
// and UTF-8 pieces. Mouse, focus and paste reports and unknown sequences
// are swallowed whole; their bytes never become keys, also when one is
// longer than any key and comes in many reads.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "base/key_codes.h"
#include "terminal/console.h"

namespace platform {

// An Esc, or the start of a sequence, with nothing after it is complete
// when no further byte arrives within this time.
constexpr int kEscapeWaitMs = 25;

// The key at the front of some input.
struct DecodedKey {
  enum Kind { kKey, kSwallowed, kIncomplete };
  Kind kind = kSwallowed;
  size_t length = 0;   // bytes taken (kKey, kSwallowed)
  Key key;
  std::optional<LockStates> locks;  // Caps and Num Lock as the kitty protocol reported them
  // kSwallowed: a sequence longer than any key that the end of the input
  // cut off; the bytes that follow, up to its final byte, are still its own.
  bool goesOn = false;
};

// Decodes the front of `bytes` (not empty). `utf8`: characters arrive as
// UTF-8, otherwise as Latin-1. `noMoreComing`: the short wait is over, so a
// sequence that could still go on is taken as it is (a lone Esc is Esc).
DecodedKey DecodeKey(std::string_view bytes, bool utf8, bool noMoreComing);

// Input bytes in, keys out, with the incomplete tail held back.
class KeyDecoder {
 public:
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}
  void SetUtf8(bool utf8) { utf8_ = utf8; }

  void Feed(std::string_view bytes);
  bool HasKey() const { return !keys_.empty(); }
  Key Front() const { return keys_.front(); }
  Key Pop();
  // Bytes wait for the rest of their sequence: the caller waits up to
  // kEscapeWaitMs for more input, and calls Expire when none came.
  bool HoldsBack() const { return !pending_.empty(); }
  void Expire();
  // Forgets keys and held-back bytes.
  void Clear();
  // Forgets the keys decoded so far, except one `kept` key when it was
  // among them; held-back bytes stay, to complete their sequence.
  void DropKeysBut(Key kept);
  // The bytes of the keys not read yet and of the held-back tail, in the
  // order they came; the decoder is empty afterwards.
  std::string TakeUnread();
  // The lock states last reported by the kitty keyboard protocol.
  std::optional<LockStates> KittyLocks() const { return kittyLocks_; }

 private:
  void Decode(bool noMoreComing);

  bool utf8_;
  bool inLongSequence_ = false;  // swallowing the rest of one (DecodedKey::goesOn)
  std::string pending_;
  std::deque<Key> keys_;
  std::deque<std::string> keyBytes_;  // what each key came as
  std::optional<LockStates> kittyLocks_;
};

}  // namespace platform
