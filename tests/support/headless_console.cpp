/*
 * Runs the console on a virtual clock: a queued key is due once its time is at or before `now`,
 * and waits, pauses and sounds move `now` forward instead of sleeping. Just the front of the queue
 * is looked at, so keys come out in the order typed and a late one holds back those behind it.
 * What the program shows, writes or plays is kept in public members for the test to read.
 */
#include "support/headless_console.h"

#include "base/errors.h"
#include "base/text_screen.h"

namespace platform {

void HeadlessConsole::ThrowIfStopped() const {
  if (stopped) throw StopRequested();
}

void HeadlessConsole::Type(std::string_view text, double at) {
  for (char c : text) PressKey(Key{static_cast<uint8_t>(c), 0}, at);
}

void HeadlessConsole::PressKey(Key key, double at) {
  // A negative time, the default, becomes 0: due at once, yet still behind keys queued earlier.
  keys.push_back(QueuedKey{key, at < 0 ? 0 : at});
}

void HeadlessConsole::Attach(TextScreen&) {
  ++attaches;
  attached = true;
}

void HeadlessConsole::Detach(const TextScreen&, bool keepOnScreen) {
  ++detaches;
  attached = false;
  keptOnScreen = keepOnScreen;
}

void HeadlessConsole::Present(const TextScreen& screen) {
  ++presents;
  shown = screen.cells;
}

void HeadlessConsole::Teletype(std::string_view text, uint8_t attribute) {
  teletype.append(text);
  teletypeAttributes.insert(teletypeAttributes.end(), text.size(), attribute);
}

bool HeadlessConsole::KeyWaiting() {
  ThrowIfStopped();
  return KeyDue();
}

std::optional<Key> HeadlessConsole::ReadKey() {
  if (!KeyDue()) return std::nullopt;
  Key key = keys.front().key;
  keys.pop_front();
  return key;
}

bool HeadlessConsole::WaitForKey(int timeoutMs) {
  if (onWait) onWait(*this);
  ThrowIfStopped();
  if (KeyDue()) return true;
  if (keys.empty()) throw OutOfKeys();
  const double next = keys.front().at;
  if (timeoutMs >= 0 && next > now + timeoutMs / 1000.0) {
    now += timeoutMs / 1000.0;
    return false;
  }
  now = next;
  return true;
}

LockStates HeadlessConsole::ReadLockStates() {
  ++lockReads;
  return lockStatesKnown ? locks : LockStates{};
}

void HeadlessConsole::ResetKeyboardToggles() {
  ++toggleResets;
  locks.scrollLock = false;
}

void HeadlessConsole::PlaySound(std::span<const Tone> tones) {
  if (onSound) onSound(*this);
  SoundRecord record;
  record.tones.assign(tones.begin(), tones.end());
  record.at = now;
  double ticks = 0;
  for (const Tone& t : tones) ticks += t.ticks;
  sounds.push_back(std::move(record));
  ThrowIfStopped();  // the sound began; its wait is cut short
  now += ticks / kTicksPerSecond;
}

void HeadlessConsole::Beep() {
  SoundRecord record;
  record.beep = true;
  record.at = now;
  sounds.push_back(std::move(record));
}

void HeadlessConsole::Pause(double seconds) {
  ThrowIfStopped();
  pauses.push_back(PauseRecord{seconds, false, seconds, shown});
  now += seconds;
}

// The key that ends the pause stays queued for ReadKey. From now 1.0, a key at 1.5 ends a
// two-second pause with waited 0.5.
void HeadlessConsole::PauseWithKey(double seconds) {
  ThrowIfStopped();
  PauseRecord record{seconds, false, seconds, shown};
  if (KeyDue()) {
    record.endedByKey = true;
    record.waited = 0;
  } else if (!keys.empty() && keys.front().at <= now + seconds) {
    record.endedByKey = true;
    record.waited = keys.front().at - now;
    now = keys.front().at;
  } else {
    now += seconds;
  }
  pauses.push_back(record);
}

}  // namespace platform
