// The console the program runs on: the screen it draws its cell buffer to,
// the keys it reads, its lock states, sounds and pauses. One real terminal
// implementation and one headless implementation for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct TextScreen;

namespace platform {

// A key as the PC reports it: a character code, or character 0 and a scan
// code for an extended key.
struct Key {
  uint8_t character = 0;
  uint8_t scan = 0;
  bool operator==(const Key&) const = default;
};

// The code the editors work with: the character, or the scan code of an
// extended key.
constexpr int KeyCode(Key key) { return key.character != 0 ? key.character : key.scan; }

struct LockStates {
  bool capsLock = false;
  bool numLock = false;
  bool scrollLock = false;
  bool operator==(const LockStates&) const = default;
};

// One tone: frequency in hertz, duration in clock ticks of 1/18.2 s.
struct Tone {
  int hertz = 0;
  double ticks = 0;
};
constexpr double kTicksPerSecond = 18.2;

class Console {
 public:
  virtual ~Console() = default;

  // Take over the display for drawing: raw keys, the cell buffer shown.
  // `screen` is set to what the display shows now (blank on an empty
  // screen, the interrupted program's screen at a pop-up).
  virtual void Attach(TextScreen& screen) = 0;
  // Give the display back. With keepOnScreen the last drawn window stays
  // visible after the program (the error screen); otherwise every cell the
  // program changed shows what was there before.
  virtual void Detach(const TextScreen& screen, bool keepOnScreen) = 0;
  // Bring the display up to date with the cell buffer (changed cells only).
  virtual void Present(const TextScreen& screen) = 0;
  // Line-mode output at the terminal's own cursor, outside the cell buffer:
  // '\n' is a line end, and the terminal scrolls. Text is CP437.
  virtual void Teletype(std::string_view text, uint8_t attribute) = 0;

  // Keys. Neither call waits.
  virtual bool KeyWaiting() = 0;
  virtual std::optional<Key> ReadKey() = 0;
  // Block until a key is waiting or timeoutMs has passed (negative: no
  // limit). Returns whether a key is waiting. Never spins.
  virtual bool WaitForKey(int timeoutMs) = 0;

  // Whether the host lets the program read Caps Lock and Num Lock at all.
  virtual bool LockStatesKnown() = 0;
  virtual LockStates ReadLockStates() = 0;
  // At a pop-up: Scroll Lock off, held-down Alt, Ctrl and Shift forgotten.
  virtual void ResetKeyboardToggles() = 0;

  // A whole sound: its tones played one after another.
  virtual void PlaySound(std::span<const Tone> tones) = 0;
  virtual void Beep() = 0;
  // Pauses; keys typed meanwhile stay waiting.
  virtual void Pause(double seconds) = 0;
  virtual void PauseWithKey(double seconds) = 0;  // ends early on a key

  virtual bool IsMonochrome() = 0;
};

}  // namespace platform
