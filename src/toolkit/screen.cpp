#include "toolkit/screen.h"

#include "shell/program_context.h"

ColorRoles ColorPalette() { return ColorRoles{}; }

ColorRoles MonochromePalette() {
  ColorRoles roles;
  roles.accent = roles.bright;
  roles.listFrame = roles.dim;
  roles.listTitle = roles.bright;
  return roles;
}

void SetColor(ProgramContext& ctx, int foreground, int background) {
  ctx.screen.foreground = foreground;
  ctx.screen.background = background;
}

void GotoRowColumn(ProgramContext& ctx, int row, int column) {
  ctx.screen.cursorRow = row;
  ctx.screen.cursorColumn = column;
}

void WriteText(ProgramContext& ctx, std::string_view text) {
  TextScreen& s = ctx.screen;
  const uint8_t attribute = AttributeOf(s.foreground, s.background);
  for (char c : text) {
    if (s.cursorColumn > kScreenColumns || s.cursorRow < 1 || s.cursorRow > kScreenRows ||
        s.cursorColumn < 1) {
      break;
    }
    const int at = CellOffset(s.cursorRow, s.cursorColumn);
    s.cells[at] = static_cast<uint8_t>(c);
    s.cells[at + 1] = attribute;
    s.written.set(at / 2);
    s.charactersWritten.set(at / 2);
    ++s.cursorColumn;
  }
}

void WriteTextAt(ProgramContext& ctx, int row, int column, std::string_view text) {
  GotoRowColumn(ctx, row, column);
  WriteText(ctx, text);
}

uint8_t CharacterAt(const ProgramContext& ctx, int row, int column) {
  return ctx.screen.cells[CellOffset(row, column)];
}

uint8_t AttributeAt(const ProgramContext& ctx, int row, int column) {
  return ctx.screen.cells[CellOffset(row, column) + 1];
}

void SetAttributeAt(ProgramContext& ctx, int row, int column, uint8_t attribute) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) return;
  ctx.screen.cells[CellOffset(row, column) + 1] = attribute;
  ctx.screen.written.set(CellOffset(row, column) / 2);
}

void ShowCursor(ProgramContext& ctx) { ctx.screen.cursorVisible = true; }
void HideCursor(ProgramContext& ctx) { ctx.screen.cursorVisible = false; }

void SetCursorShape(ProgramContext& ctx, int topLine, int bottomLine) {
  ctx.screen.cursorTopLine = topLine;
  ctx.screen.cursorBottomLine = bottomLine;
}

void DrawWindow(ProgramContext& ctx, int top, int left, int bottom, int right,
                std::string_view title) {
  const int inner = right - left - 1;
  const std::string edge(inner, cp437::kDoubleHorizontal);
  const std::string blank(inner, ' ');
  WriteTextAt(ctx, top, left, std::string(1, cp437::kTopLeft) + edge + cp437::kTopRight);
  WriteTextAt(ctx, bottom, left,
              std::string(1, cp437::kBottomLeft) + edge + cp437::kBottomRight);
  for (int r = top + 1; r <= bottom - 1; ++r) {
    WriteTextAt(ctx, r, left, std::string(1, cp437::kVertical) + blank + cp437::kVertical);
    SetAttributeAt(ctx, r + 1, right + 1, kShadowAttribute);
    for (int c = left + 2; c <= right + 1; ++c) SetAttributeAt(ctx, bottom + 1, c, kShadowAttribute);
  }
  if (!title.empty()) WriteTextAt(ctx, top, left + 1, title);
}

void DrawWindow(ProgramContext& ctx, const WindowRect& rect, std::string_view title) {
  DrawWindow(ctx, rect.top, rect.left, rect.bottom, rect.right, title);
}

SavedScreen SaveScreen(const ProgramContext& ctx) {
  SavedScreen saved;
  saved.row = ctx.screen.cursorRow;
  saved.column = ctx.screen.cursorColumn;
  saved.image = ctx.screen.cells;
  saved.written = ctx.screen.written;
  saved.charactersWritten = ctx.screen.charactersWritten;
  return saved;
}

void RestoreScreen(ProgramContext& ctx, const SavedScreen& saved) {
  ctx.screen.cells = saved.image;
  ctx.screen.written = saved.written;
  ctx.screen.charactersWritten = saved.charactersWritten;
  if (saved.row >= 1 && saved.row <= 24) {
    GotoRowColumn(ctx, saved.row, saved.column);
    ShowCursor(ctx);
  }
}

void FlushKeyboard(ProgramContext& ctx) {
  while (ctx.console.KeyWaiting()) ctx.console.ReadKey();
}

bool KeyWaiting(ProgramContext& ctx) {
  ctx.console.Present(ctx.screen);
  return ctx.console.KeyWaiting();
}

platform::Key WaitAndReadKey(ProgramContext& ctx) {
  ctx.console.Present(ctx.screen);
  for (;;) {
    if (ctx.console.WaitForKey(-1)) {
      if (auto key = ctx.console.ReadKey()) return *key;
    }
  }
}

std::optional<platform::Key> ReadKeyNow(ProgramContext& ctx) {
  ctx.console.Present(ctx.screen);
  return ctx.console.ReadKey();
}

bool WaitForKeyFor(ProgramContext& ctx, int timeoutMs) {
  ctx.console.Present(ctx.screen);
  return ctx.console.WaitForKey(timeoutMs);
}

void Pause(ProgramContext& ctx, double seconds) {
  ctx.console.Present(ctx.screen);
  ctx.console.Pause(seconds);
}

void PauseWithKey(ProgramContext& ctx, double seconds) {
  ctx.console.Present(ctx.screen);
  ctx.console.PauseWithKey(seconds);
}

namespace {

void AppendSweep(std::vector<platform::Tone>& tones, int from, int to, int step, double ticks) {
  for (int hz = from; step > 0 ? hz <= to : hz >= to; hz += step) tones.push_back({hz, ticks});
}

void Play(ProgramContext& ctx, const std::vector<platform::Tone>& tones) {
  ctx.console.Present(ctx.screen);
  ctx.console.PlaySound(tones);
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

void PlayAlarm(ProgramContext& ctx) { Play(ctx, AlarmTones()); }
void PlayChirp(ProgramContext& ctx) { Play(ctx, ChirpTones()); }
void PlayTripleTone(ProgramContext& ctx) { Play(ctx, TripleTones()); }
void PlayLimitTone(ProgramContext& ctx) { Play(ctx, LimitTones()); }

void Beep(ProgramContext& ctx) {
  ctx.console.Present(ctx.screen);
  ctx.console.Beep();
}

std::string PadRight(std::string_view text, int width) {
  if (width <= 0) return {};
  std::string result(text.substr(0, static_cast<size_t>(width)));
  result.resize(static_cast<size_t>(width), ' ');
  return result;
}

std::string TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

std::string TrimBoth(std::string_view text) {
  std::string trimmed = TrimRight(text);
  size_t start = 0;
  while (start < trimmed.size() && trimmed[start] == ' ') ++start;
  return trimmed.substr(start);
}

char UpperCase437(char c) {
  const auto b = static_cast<uint8_t>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  switch (b) {
    case 132: return static_cast<char>(142);  // ä Ä
    case 148: return static_cast<char>(153);  // ö Ö
    case 129: return static_cast<char>(154);  // ü Ü
    case 130: return static_cast<char>(144);  // é É
    case 164: return static_cast<char>(165);  // ñ Ñ
    case 134: return static_cast<char>(143);  // å Å
    case 135: return static_cast<char>(128);  // ç Ç
    default: return c;
  }
}

std::string UpperCase437(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperCase437(c);
  return result;
}
