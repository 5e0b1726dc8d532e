// A console for tests: the cell buffer is the display, keys come from a
// queue (each with the virtual time at which it is pressed), the clock
// never waits but records, sounds are recorded.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "base/text_screen.h"
#include "terminal/console.h"

namespace platform {

// Thrown when the program waits for a key and the test has typed no more.
struct OutOfKeys : std::exception {
  const char* what() const noexcept override { return "the test typed no more keys"; }
};

class HeadlessConsole : public Console {
 public:
  struct QueuedKey {
    Key key;
    double at = 0;  // virtual seconds
  };
  struct SoundRecord {
    bool beep = false;
    std::vector<Tone> tones;
    double at = 0;
  };
  struct PauseRecord {
    double seconds = 0;     // asked for
    bool endedByKey = false;
    double waited = 0;      // virtual time that passed
    ScreenImage shown{};    // the display while it lasted
  };

  // Typing. Text is CP437; "\r" is Enter, "\x1b" is Esc, "\b" Backspace.
  void Type(std::string_view text, double at = -1);
  void PressKey(Key key, double at = -1);
  void PressExtended(uint8_t scan, double at = -1) { PressKey(Key{0, scan}, at); }

  // Console.
  void Attach(TextScreen& screen) override;
  void Detach(const TextScreen& screen, bool keepOnScreen) override;
  void Present(const TextScreen& screen) override;
  void Teletype(std::string_view text, uint8_t attribute) override;
  bool KeyWaiting() override;
  std::optional<Key> ReadKey() override;
  bool WaitForKey(int timeoutMs) override;
  bool LockStatesKnown() override { return lockStatesKnown; }
  LockStates ReadLockStates() override;
  void ResetKeyboardToggles() override;
  void PlaySound(std::span<const Tone> tones) override;
  void Beep() override;
  void Pause(double seconds) override;
  void PauseWithKey(double seconds) override;
  bool IsMonochrome() override { return monochrome; }

  // What the program did.
  double now = 0;
  std::deque<QueuedKey> keys;
  std::vector<SoundRecord> sounds;
  std::vector<PauseRecord> pauses;
  ScreenImage shown{};           // the display as last presented
  std::string teletype;          // line-mode output, as written
  std::vector<uint8_t> teletypeAttributes;  // one per byte of teletype
  int attaches = 0, detaches = 0, presents = 0;
  bool attached = false;
  bool keptOnScreen = false;
  int lockReads = 0;
  int toggleResets = 0;

  // What the host reports.
  LockStates locks;
  bool lockStatesKnown = true;
  bool monochrome = false;
  // Called at every wait for a key, before the queue is looked at: a test
  // reads the screen or changes lock states here.
  std::function<void(HeadlessConsole&)> onWait;
  // Called at every sound before it plays, with the display as presented.
  std::function<void(HeadlessConsole&)> onSound;
  // The terminal closed or a stop signal came: as on the terminal, every
  // wait from then on (for a key, a pause, a sound) throws StopRequested.
  bool stopped = false;

 private:
  bool KeyDue() const { return !keys.empty() && keys.front().at <= now; }
  void ThrowIfStopped() const;
};

}  // namespace platform
