/*
 * Turns screen buffers and plain text into the escape sequences and characters a terminal needs,
 * and picks the output style from environment variables. RenderChanges compares the wanted screen
 * with a TerminalState cell by cell; for a cell that differs, MoveTo brings the cursor there,
 * PenChange sets the colours and AppendGlyph adds the character. TerminalState is updated while
 * the bytes are still being collected, so the returned string must reach the terminal complete and
 * in order. RenderTeletype and RenderRowsAsLines keep no such state: they start from an unknown
 * pen and leave it reset.
 */
#include "terminal/terminal_output.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/cp437.h"
#include "base/pc_colors.h"

namespace platform {

namespace {

// An attribute byte holds the foreground in bits 0-3, the background in bits 4-6 and blink in bit
// 7: 0x9E is foreground 14 on background 1, blinking.
int ForegroundOf(uint8_t attribute) { return attribute & 0x0F; }
int BackgroundOf(uint8_t attribute) { return (attribute >> 4) & 0x07; }
bool BlinkOf(uint8_t attribute) { return (attribute & 0x80) != 0; }

std::string ForegroundParameter(int color, ColorMode mode) {
  if (mode == ColorMode::kTrueColor) {
    const Rgb& rgb = kVgaPalette[static_cast<size_t>(color)];
    return "38;2;" + std::to_string(rgb.red) + ";" + std::to_string(rgb.green) + ";" +
           std::to_string(rgb.blue);
  }
  // Bit 3 picks the bright range from 90; the low three bits are reordered because PC and ANSI
  // number the colours differently.
  return std::to_string(((color & 8) ? 90 : 30) + SwapPcAndAnsiColor(color & 7));
}

std::string BackgroundParameter(int color, ColorMode mode) {
  if (mode == ColorMode::kTrueColor) {
    const Rgb& rgb = kVgaPalette[static_cast<size_t>(color)];
    return "48;2;" + std::to_string(rgb.red) + ";" + std::to_string(rgb.green) + ";" +
           std::to_string(rgb.blue);
  }
  return std::to_string(40 + SwapPcAndAnsiColor(color));
}

// On a monochrome display an attribute is shown by intensity alone.
struct Intensity {
  bool bold = false, dim = false, blink = false, reverse = false;
  bool operator==(const Intensity&) const = default;
};

// Foregrounds 9-15 are bold, 8 is dim, and only background 7 reverses. 0x1F is therefore just
// bold, its background lost, and 0x70 is reverse video alone.
Intensity IntensityOf(uint8_t attribute) {
  Intensity i;
  i.bold = ForegroundOf(attribute) > 8;
  i.dim = ForegroundOf(attribute) == 8;
  i.blink = BlinkOf(attribute);
  i.reverse = BackgroundOf(attribute) == 7;
  return i;
}

std::string Sgr(const std::string& parameters) { return "\x1b[" + parameters + "m"; }

void AddParameter(std::string& list, const std::string& parameter) {
  if (!list.empty()) list += ';';
  list += parameter;
}

// Whether two attributes look the same in this style.
bool SameLook(uint8_t a, uint8_t b, const OutputStyle& style) {
  if (style.colors == ColorMode::kMonochrome) return IntensityOf(a) == IntensityOf(b);
  return a == b;
}

std::string CursorPosition(int row, int column) {
  if (row == 1 && column == 1) return "\x1b[H";
  if (column == 1) return "\x1b[" + std::to_string(row) + "H";
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// Rows and columns count from 1.
size_t CellIndex(int row, int column) {
  return static_cast<size_t>((row - 1) * kScreenColumns + (column - 1));
}

bool HasGlyph(const TerminalState& state, size_t i) {
  return !state.glyphs.text[i].empty() || state.glyphs.rightHalves[i];
}

bool Changed(const TerminalState& state, const TextScreen& wanted, size_t i) {
  return !state.known[i] || state.cells[2 * i] != wanted.cells[2 * i] ||
         state.cells[2 * i + 1] != wanted.cells[2 * i + 1] ||
         (state.foreign[i] && wanted.written[i]) ||
         (HasGlyph(state, i) && wanted.charactersWritten[i]);
}

// The shortest way to the cell: nothing, the characters already shown up to
// it written again, a cursor-forward, or a cursor position. Cells written
// again count as written: over another program's screen they must be
// repainted with its own cells afterwards.
void MoveTo(TerminalState& state, int row, int column, const OutputStyle& style, std::string& out,
            std::bitset<kScreenCells>* written) {
  if (state.row == row && state.column == column) return;
  if (state.row == row && state.column >= 1 && state.column < column) {
    const int gap = column - state.column;
    const std::string forward = "\x1b[" + (gap > 1 ? std::to_string(gap) : std::string()) + "C";
    std::string again;
    bool canRewrite = state.pen.has_value();
    // Rewriting sends no SGR codes, so each skipped cell must be known, show its own CP437
    // character and look right in the current pen. Ties go to rewriting: across a gap of 3, three
    // ASCII characters cost 3 bytes against 4 for the forward move.
    for (int c = state.column; canRewrite && c < column; ++c) {
      const size_t i = CellIndex(row, c);
      canRewrite = state.known[i] && !state.foreign[i] && !HasGlyph(state, i) &&
                   SameLook(*state.pen, state.cells[2 * i + 1], style);
      if (canRewrite) AppendGlyph(again, state.cells[2 * i], style);
      canRewrite = canRewrite && again.size() <= forward.size();
    }
    if (canRewrite && written) {
      for (int c = state.column; c < column; ++c) written->set(CellIndex(row, c));
    }
    out += canRewrite ? again : forward;
    state.column = column;
    return;
  }
  out += CursorPosition(row, column);
  state.row = row;
  state.column = column;
}

bool ColourlessTerm(const std::string& term) {
  if (term.empty() || term == "dumb" || term == "unknown") return true;
  if (term.size() > 2 && term.rfind("vt", 0) == 0 && std::isdigit(static_cast<unsigned char>(term[2]))) {
    return true;  // vt52, vt100, vt220 ...
  }
  auto endsWith = [&](std::string_view suffix) {
    return term.size() >= suffix.size() && term.compare(term.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return endsWith("-m") || endsWith("-mono");
}

bool IsBlankBlack(uint8_t character, uint8_t attribute) {
  const bool blank = character == ' ' || character == 0 || character == 255;
  return blank && BackgroundOf(attribute) == 0;
}

}  // namespace

bool MonochromeTerminal(const EnvironmentReader& environment) {
  return !environment("NO_COLOR").empty() || ColourlessTerm(environment("TERM"));
}

OutputStyle StyleFromEnvironment(const EnvironmentReader& environment) {
  OutputStyle style;
  const std::string colorTerm = environment("COLORTERM");
  // Tested first, so that NO_COLOR or a colourless TERM wins over a COLORTERM that promises true
  // colour.
  if (MonochromeTerminal(environment)) {
    style.colors = ColorMode::kMonochrome;
  } else if (colorTerm == "truecolor" || colorTerm == "24bit") {
    style.colors = ColorMode::kTrueColor;
  }
  // The first variable that is not empty decides alone: LC_ALL=C gives ASCII even when LANG names
  // UTF-8.
  std::string locale = environment("LC_ALL");
  if (locale.empty()) locale = environment("LC_CTYPE");
  if (locale.empty()) locale = environment("LANG");
  std::transform(locale.begin(), locale.end(), locale.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  style.utf8 = locale.find("utf-8") != std::string::npos || locale.find("utf8") != std::string::npos;
  return style;
}

void TerminalState::Forget() { *this = TerminalState{}; }

int CursorStyleOf(int topLine, int bottomLine) {
  return (bottomLine - topLine <= 2 && topLine >= 4) ? 4 : 2;
}

std::string PenChange(std::optional<uint8_t> from, uint8_t attribute, const OutputStyle& style) {
  std::string parameters;
  if (style.colors == ColorMode::kMonochrome) {
    const Intensity want = IntensityOf(attribute);
    if (from && IntensityOf(*from) == want) return "";
    // Each change starts from a full reset, because SGR has no code that ends bold or dim alone
    // (22 ends both). Going from 0x07 to 0x0F sends 0;1.
    parameters = "0";
    if (want.bold) AddParameter(parameters, "1");
    if (want.dim) AddParameter(parameters, "2");
    if (want.blink) AddParameter(parameters, "5");
    if (want.reverse) AddParameter(parameters, "7");
    return Sgr(parameters);
  }
  const int foreground = ForegroundOf(attribute);
  const int background = BackgroundOf(attribute);
  const bool blink = BlinkOf(attribute);
  if (!from) {
    parameters = "0";
    AddParameter(parameters, ForegroundParameter(foreground, style.colors));
    AddParameter(parameters, BackgroundParameter(background, style.colors));
    if (blink) AddParameter(parameters, "5");
    return Sgr(parameters);
  }
  if (ForegroundOf(*from) != foreground) {
    AddParameter(parameters, ForegroundParameter(foreground, style.colors));
  }
  if (BackgroundOf(*from) != background) {
    AddParameter(parameters, BackgroundParameter(background, style.colors));
  }
  if (BlinkOf(*from) != blink) AddParameter(parameters, blink ? "5" : "25");
  return parameters.empty() ? "" : Sgr(parameters);
}

void AppendGlyph(std::string& out, uint8_t byte, const OutputStyle& style) {
  if (style.utf8) {
    AppendCp437AsUtf8(out, byte);
  } else {
    out += Cp437ToAscii(byte);
  }
}

std::string RenderChanges(TerminalState& state, const TextScreen& wanted, const OutputStyle& style,
                          std::bitset<kScreenCells>* written) {
  std::string out;
  bool anyChange = false;
  // This scan comes first so that a screen without changes does not make the cursor go off and on.
  for (size_t i = 0; i < kScreenCells && !anyChange; ++i) anyChange = Changed(state, wanted, i);
  // The cursor is hidden while cells are drawn, so it does not flit about.
  if (anyChange && state.cursorVisible != false) {
    out += "\x1b[?25l";
    state.cursorVisible = false;
  }

  // Foreign characters can only be sent as UTF-8.
  auto keepsGlyph = [&](size_t i) { return style.utf8 && !wanted.charactersWritten[i]; };
  auto leftHalfAt = [&](size_t i) {
    // In the last column the next index belongs to the following row, or lies past the screen, so
    // it cannot be this cell's right half.
    return style.utf8 && i % kScreenColumns != kScreenColumns - 1 && state.glyphs.rightHalves[i + 1];
  };
  auto moveAndPen = [&](size_t i, uint8_t attribute) {
    // The move must come before the pen: MoveTo may rewrite cells in the pen the terminal still
    // has, and tests them against state.pen.
    MoveTo(state, static_cast<int>(i / kScreenColumns) + 1,
           static_cast<int>(i % kScreenColumns) + 1, style, out, written);
    out += PenChange(state.pen, attribute, style);
    state.pen = attribute;
  };
  auto shown = [&](size_t i) {
    state.cells[2 * i] = wanted.cells[2 * i];
    state.cells[2 * i + 1] = wanted.cells[2 * i + 1];
    state.known[i] = true;
    state.foreign[i] = false;
    if (written) written->set(i);
  };
  auto advance = [&](int width) {
    // After the last column the terminal's cursor may wait to wrap.
    state.column += width;
    // An unknown position forces an absolute move next time, since terminals differ in where the
    // cursor stands after column 80.
    if (state.column > kScreenColumns) state.row = state.column = 0;
  };
  auto drawCell = [&](size_t i) {
    moveAndPen(i, wanted.cells[2 * i + 1]);
    std::string& glyph = state.glyphs.text[i];
    if (keepsGlyph(i) && state.glyphs.rightHalves[i]) glyph = " ";  // its left half is gone
    if (keepsGlyph(i) && !glyph.empty()) {
      // The text stays in the state after it is sent, so a later colour change can draw the glyph
      // again.
      out += glyph;
    } else {
      AppendGlyph(out, wanted.cells[2 * i], style);
      glyph.clear();
    }
    state.glyphs.rightHalves[i] = false;
    shown(i);
    advance(1);
  };
  // A wide character shows whole or not at all, in one colour: where only
  // one half is the program's (a shadow's end), that half's.
  auto drawWide = [&](size_t left) {
    const size_t right = left + 1;
    if (keepsGlyph(left) && keepsGlyph(right)) {
      const size_t colourOf = wanted.written[right] && !wanted.written[left] ? right : left;
      moveAndPen(left, wanted.cells[2 * colourOf + 1]);
      out += state.glyphs.text[left];
      shown(left);
      shown(right);
      advance(2);
      return;
    }
    // The program wrote over one half: the other half is a blank.
    for (const size_t i : {left, right}) {
      // Clearing the bits and the text first breaks the pair before drawCell runs. If the program
      // wrote A over the right half, the left is sent as a space and the right as A.
      state.glyphs.rightHalves[i] = false;
      if (keepsGlyph(i)) state.glyphs.text[i] = " ";
      drawCell(i);
    }
  };

  for (size_t i = 0; anyChange && i < kScreenCells; ++i) {
    // A change in either half redraws the pair, and the extra increment keeps the right half from
    // being drawn a second time.
    if (leftHalfAt(i)) {
      if (Changed(state, wanted, i) || Changed(state, wanted, i + 1)) drawWide(i);
      ++i;
    } else if (Changed(state, wanted, i)) {
      drawCell(i);
    }
  }

  const int cursorStyle = CursorStyleOf(wanted.cursorTopLine, wanted.cursorBottomLine);
  if (state.cursorStyle != cursorStyle) {
    out += "\x1b[" + std::to_string(cursorStyle) + " q";
    state.cursorStyle = cursorStyle;
  }
  if (wanted.cursorVisible) {
    // Clamping keeps the cursor on the screen for a position such as row 0. The move precedes the
    // show sequence, so a hidden cursor does not reappear at its old place.
    MoveTo(state, std::clamp(wanted.cursorRow, 1, kScreenRows),
           std::clamp(wanted.cursorColumn, 1, kScreenColumns), style, out, written);
    if (state.cursorVisible != true) {
      out += "\x1b[?25h";
      state.cursorVisible = true;
    }
  } else if (state.cursorVisible != false) {
    out += "\x1b[?25l";
    state.cursorVisible = false;
  }
  return out;
}

std::string ClearToBlack(TerminalState& state, const OutputStyle& style) {
  std::string out;
  // Many terminals fill erased cells with the current background, so black is selected before the
  // clear.
  switch (style.colors) {
    case ColorMode::kStandard16: out = Sgr("0;40"); break;
    case ColorMode::kTrueColor: out = Sgr("0;48;2;0;0;0"); break;
    case ColorMode::kMonochrome: out = Sgr("0"); break;
  }
  out += "\x1b[H\x1b[2J";
  for (size_t i = 0; i < kScreenCells; ++i) {
    state.cells[2 * i] = ' ';
    state.cells[2 * i + 1] = 0x07;
  }
  state.known.set();
  state.foreign.reset();
  state.glyphs = ForeignGlyphs{};
  state.pen.reset();  // the terminal's default foreground: no attribute of ours
  state.row = state.column = 1;
  return out;
}

std::string RenderTeletype(std::string_view text, uint8_t attribute, const OutputStyle& style) {
  std::string out;
  bool penSet = false;
  // The pen is set only when a character needs it, so an empty line carries no SGR codes. Only the
  // newline is special; other control bytes go through AppendGlyph as characters.
  for (char c : text) {
    if (c == '\n') {
      if (penSet) out += Sgr("0");
      out += "\r\n";
      penSet = false;
      continue;
    }
    if (!penSet) out += PenChange(std::nullopt, attribute, style);
    penSet = true;
    AppendGlyph(out, static_cast<uint8_t>(c), style);
  }
  if (penSet) out += Sgr("0");
  return out;
}

std::string RenderRowsAsLines(const TextScreen& screen, int firstRow, int lastRow,
                              const OutputStyle& style) {
  std::string out;
  for (int row = std::max(firstRow, 1); row <= std::min(lastRow, kScreenRows); ++row) {
    auto blankAt = [&](int column) {
      const auto at = static_cast<size_t>(CellOffset(row, column));
      return IsBlankBlack(screen.cells[at], screen.cells[at + 1]);
    };
    // For a wholly blank row last falls to 0 while first stays 1, so only the line end is written.
    // Blanks inside the window are kept, since trimming stops at the first other cell from each
    // side.
    int first = 1;
    int last = kScreenColumns;
    while (last >= 1 && blankAt(last)) --last;
    while (first <= last && blankAt(first)) ++first;
    // The black margins around the window are the terminal's own blanks.
    if (first <= last) out += std::string(static_cast<size_t>(first - 1), ' ');
    // Unknown at the start of each row because the row before ended in a reset, so the first cell
    // gets a complete sequence.
    std::optional<uint8_t> pen;
    for (int column = first; column <= last; ++column) {
      const auto at = static_cast<size_t>(CellOffset(row, column));
      out += PenChange(pen, screen.cells[at + 1], style);
      pen = screen.cells[at + 1];
      AppendGlyph(out, screen.cells[at], style);
    }
    if (pen) out += Sgr("0");
    out += "\r\n";
  }
  return out;
}

namespace {

// Words joined by spaces into lines of at most `columns`; nullopt when a
// word is longer than that or more than `rows` lines are needed.
std::optional<std::vector<std::string>> WrapWords(const std::vector<std::string>& words,
                                                  int columns, int rows) {
  std::vector<std::string> lines;
  for (const std::string& word : words) {
    // A word may itself contain spaces, as "80 x 25." does, and is still not split.
    if (static_cast<int>(word.size()) > columns) return std::nullopt;
    if (!lines.empty() && static_cast<int>(lines.back().size() + 1 + word.size()) <= columns) {
      lines.back() += " " + word;
    } else {
      lines.push_back(word);
    }
  }
  if (static_cast<int>(lines.size()) > rows) return std::nullopt;
  return lines;
}

}  // namespace

std::vector<std::string> TooSmallMessage(int columns, int rows) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  const std::string size = std::to_string(columns) + " x " + std::to_string(rows) + ".";
  const std::vector<std::vector<std::string>> forms = {
      {"ADDRIBOX", "needs", "a", "terminal", "of", "at", "least", "80 x 25;", "this", "one", "is",
       size},
      {"ADDRIBOX", "needs", "80 x 25;", "this", "one", "is", size},
      {"ADDRIBOX", "needs", "80 x 25."},
      {"needs", "80x25"},
  };
  for (const std::vector<std::string>& words : forms) {
    if (auto lines = WrapWords(words, columns, rows)) return *lines;
  }
  // Reached when even the two-word form fails: 5 columns by 1 row gives 80x25, and 3 columns give
  // 80x.
  return {std::string("80x25").substr(0, static_cast<size_t>(columns))};
}

}  // namespace platform
