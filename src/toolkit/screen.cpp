/*
 * Draws by changing an in-memory picture, `ui.screen`, and hands that picture to the console when
 * the program reads keys, pauses or makes a sound. The drawing functions change only cells, marks,
 * cursor and current colour, so nothing they do shows until a function that calls `Present` runs.
 * Text passes through `WriteText`, which advances the shared cursor and uses the colour last set,
 * so `SetColor` and the position come first. Saving and restoring copy the same picture, which
 * lets a window be put over a screen and taken off again.
 */
#include "toolkit/screen.h"

#include "toolkit/ui.h"

ColorRoles ColorPalette() { return ColorRoles{}; }

// Starts from the colour defaults and replaces three: accent 14 becomes 15, the list frame 4
// becomes 8 and the list title 1 becomes 15.
ColorRoles MonochromePalette() {
  ColorRoles roles;
  roles.accent = roles.bright;
  roles.listFrame = roles.dim;
  roles.listTitle = roles.bright;
  return roles;
}

void SetColor(Ui& ui, int foreground, int background) {
  ui.screen.foreground = foreground;
  ui.screen.background = background;
}

void GotoRowColumn(Ui& ui, int row, int column) {
  ui.screen.cursorRow = row;
  ui.screen.cursorColumn = column;
}

void WriteText(Ui& ui, std::string_view text) {
  TextScreen& s = ui.screen;
  const uint8_t attribute = AttributeOf(s.foreground, s.background);
  for (char c : text) {
    // Checked before each character, so text running past the right edge is cut there, and a
    // cursor off the screen writes nothing.
    if (s.cursorColumn > kScreenColumns || s.cursorRow < 1 || s.cursorRow > kScreenRows ||
        s.cursorColumn < 1) {
      break;
    }
    const auto at = static_cast<size_t>(CellOffset(s.cursorRow, s.cursorColumn));  // on the screen
    // A cell is two bytes, character then attribute, so `at / 2` below is the cell's number in the
    // two bit sets.
    s.cells[at] = static_cast<uint8_t>(c);
    s.cells[at + 1] = attribute;
    s.written.set(at / 2);
    s.charactersWritten.set(at / 2);
    ++s.cursorColumn;
  }
}

void WriteTextAt(Ui& ui, int row, int column, std::string_view text) {
  GotoRowColumn(ui, row, column);
  WriteText(ui, text);
}

uint8_t CharacterAt(const Ui& ui, int row, int column) {
  return ui.screen.cells[static_cast<size_t>(CellOffset(row, column))];
}

uint8_t AttributeAt(const Ui& ui, int row, int column) {
  return ui.screen.cells[static_cast<size_t>(CellOffset(row, column) + 1)];
}

void SetAttributeAt(Ui& ui, int row, int column, uint8_t attribute) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) return;
  const auto at = static_cast<size_t>(CellOffset(row, column));
  ui.screen.cells[at + 1] = attribute;
  // Only `written` is marked; `charactersWritten` stays as it was because the character is
  // untouched.
  ui.screen.written.set(at / 2);
}

void ShowCursor(Ui& ui) { ui.screen.cursorVisible = true; }
void HideCursor(Ui& ui) { ui.screen.cursorVisible = false; }

void SetCursorShape(Ui& ui, int topLine, int bottomLine) {
  ui.screen.cursorTopLine = topLine;
  ui.screen.cursorBottomLine = bottomLine;
}

void DrawWindow(Ui& ui, int top, int left, int bottom, int right,
                std::string_view title) {
  // `right` must be greater than `left`, or the negative width becomes a huge string length. With
  // left 10 and right 20, 9 inner cells and two edges fill columns 10 to 20.
  const int inner = right - left - 1;
  const std::string edge(static_cast<size_t>(inner), cp437::kDoubleHorizontal);
  const std::string blank(static_cast<size_t>(inner), ' ');
  WriteTextAt(ui, top, left, std::string(1, cp437::kTopLeft) + edge + cp437::kTopRight);
  WriteTextAt(ui, bottom, left,
              std::string(1, cp437::kBottomLeft) + edge + cp437::kBottomRight);
  for (int r = top + 1; r <= bottom - 1; ++r) {
    WriteTextAt(ui, r, left, std::string(1, cp437::kVertical) + blank + cp437::kVertical);
    // The shadow lies one row down and one column right and recolours what is there without
    // erasing it. `SetAttributeAt` drops the part that falls off the screen.
    SetAttributeAt(ui, r + 1, right + 1, kShadowAttribute);
    for (int c = left + 2; c <= right + 1; ++c) SetAttributeAt(ui, bottom + 1, c, kShadowAttribute);
  }
  // Comes last because it overwrites part of the top edge.
  if (!title.empty()) WriteTextAt(ui, top, left + 1, title);
}

void DrawWindow(Ui& ui, const WindowRect& rect, std::string_view title) {
  DrawWindow(ui, rect.top, rect.left, rect.bottom, rect.right, title);
}

SavedScreen SaveScreen(const Ui& ui) {
  SavedScreen saved;
  saved.row = ui.screen.cursorRow;
  saved.column = ui.screen.cursorColumn;
  saved.image = ui.screen.cells;
  saved.written = ui.screen.written;
  saved.charactersWritten = ui.screen.charactersWritten;
  return saved;
}

void RestoreScreen(Ui& ui, const SavedScreen& saved) {
  ui.screen.cells = saved.image;
  ui.screen.written = saved.written;
  ui.screen.charactersWritten = saved.charactersWritten;
  // For any other saved row the cells come back, but the cursor keeps its present place and
  // visibility.
  if (saved.row >= 1 && saved.row <= 24) {
    GotoRowColumn(ui, saved.row, saved.column);
    ShowCursor(ui);
  }
}

void FlushKeyboard(Ui& ui) {
  while (ui.console.KeyWaiting()) ui.console.ReadKey();
}

bool KeyWaiting(Ui& ui) {
  ui.console.Present(ui.screen);
  return ui.console.KeyWaiting();
}

platform::Key WaitAndReadKey(Ui& ui) {
  ui.console.Present(ui.screen);
  // A wait may end without a key to read, so only a key really read leaves the loop.
  for (;;) {
    if (ui.console.WaitForKey(-1)) {
      if (auto key = ui.console.ReadKey()) return *key;
    }
  }
}

std::optional<platform::Key> ReadKeyNow(Ui& ui) {
  ui.console.Present(ui.screen);
  return ui.console.ReadKey();
}

bool WaitForKeyFor(Ui& ui, int timeoutMs) {
  ui.console.Present(ui.screen);
  return ui.console.WaitForKey(timeoutMs);
}

void Pause(Ui& ui, double seconds) {
  ui.console.Present(ui.screen);
  ui.console.Pause(seconds);
}

void PauseWithKey(Ui& ui, double seconds) {
  ui.console.Present(ui.screen);
  ui.console.PauseWithKey(seconds);
}

namespace {

// Both ends are inclusive and the sign of `step` gives the direction; it must not be 0. From 100
// to 3000 by 150 gives 20 tones, the last at 2950.
void AppendSweep(std::vector<platform::Tone>& tones, int from, int to, int step, double ticks) {
  for (int hz = from; step > 0 ? hz <= to : hz >= to; hz += step) tones.push_back({hz, ticks});
}

void Play(Ui& ui, const std::vector<platform::Tone>& tones) {
  ui.console.Present(ui.screen);
  ui.console.PlaySound(tones);
}

}  // namespace

std::vector<platform::Tone> ChirpTones() {
  std::vector<platform::Tone> tones;
  AppendSweep(tones, 100, 3000, 150, 0.05);
  return tones;
}

std::vector<platform::Tone> AlarmTones() {
  std::vector<platform::Tone> tones;
  AppendSweep(tones, 100, 3000, 150, 0.05);
  AppendSweep(tones, 100, 3000, 250, 0.05);
  AppendSweep(tones, 2100, 400, -250, 0.05);
  AppendSweep(tones, 100, 3000, 150, 0.05);
  AppendSweep(tones, 2100, 400, -250, 0.05);
  AppendSweep(tones, 100, 3000, 150, 0.05);
  return tones;
}

std::vector<platform::Tone> TripleTones() { return {{1000, 1}, {2000, 1}, {3000, 1}}; }
std::vector<platform::Tone> LimitTones() { return {{100, 1}}; }

void PlayAlarm(Ui& ui) { Play(ui, AlarmTones()); }
void PlayChirp(Ui& ui) { Play(ui, ChirpTones()); }
void PlayTripleTone(Ui& ui) { Play(ui, TripleTones()); }
void PlayLimitTone(Ui& ui) { Play(ui, LimitTones()); }

void Beep(Ui& ui) {
  ui.console.Present(ui.screen);
  ui.console.Beep();
}

