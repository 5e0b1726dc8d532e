/*
 * Runs a program inside a tmux server of its own and reads back, cell by cell, what that terminal
 * shows. The constructor starts a detached session of a fixed size, and typing, capturing and the
 * final kill are each a tmux client run by Tmux() on the same socket. Capture() gets the screen as
 * text with escape sequences, which CellsOfCapture() turns into cells by carrying a pen that
 * ApplySgr() changes. The waits repeat Capture() until their condition holds or time runs out.
 */
#include "e2e/outer_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "e2e/pty_harness.h"

namespace e2e {

namespace {

constexpr int kPollIntervalMs = 20;
// One tmux command never takes this long unless the server is stuck.
constexpr int kCommandTimeoutMs = 5000;
// target_ wraps this as "=outer:", which tmux reads as the session of exactly this name, at its
// current window.
constexpr const char* kSessionName = "outer";

// The steady clock, so that setting the system time can neither stretch nor cut a deadline.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The interval between two looks at the screen.
void PauseBetweenPolls() { poll(nullptr, 0, kPollIntervalMs); }

// Bounds the number of looks as well as the time: 1000 ms gives 51, and the added one means that a
// timeout of 0 still looks once.
int PollsIn(int timeoutMs) { return timeoutMs / kPollIntervalMs + 1; }

// Within single quotes the shell changes nothing, so only the quote itself needs care: the string
// is closed, an escaped quote added and the string opened again. it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// ---------------------------------------------------------------------------
// Reading capture-pane -e

// A parameter and its sub-parameters; -1 where one is left empty.
using Parameter = std::vector<int>;

// "38;5;196" gives {38}, {5}, {196} and "4:3" gives {4, 3}. Empty text gives one parameter holding
// -1, so every parameter has at least one value and ApplySgr can read p[0] unchecked.
std::vector<Parameter> ParametersOf(std::string_view text) {
  std::vector<Parameter> parameters(1);
  int value = -1;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      // The cap keeps a long run of digits from overflowing the int.
      if (value > 100000) value = 100000;
    } else if (c == ':' || c == ';') {
      parameters.back().push_back(value);
      value = -1;
      if (c == ';') parameters.emplace_back();
    }
  }
  parameters.back().push_back(value);
  return parameters;
}

// A sub-parameter that is absent reads as -1, the same as one left empty.
int At(const Parameter& parameter, size_t i) { return i < parameter.size() ? parameter[i] : -1; }
int OrZero(int value) { return value < 0 ? 0 : value; }

// A colour of 38, 48 or 58 in its colon form (within `parameter`) or its
// semicolon form (the parameters after it, `next` moved past them).
OuterColor ColorOf(const std::vector<Parameter>& parameters, size_t& next) {
  const Parameter& first = parameters[next];
  std::vector<int> values;
  if (first.size() > 1) {
    values.assign(first.begin() + 1, first.end());
  } else {
    const int kind = next + 1 < parameters.size() ? At(parameters[next + 1], 0) : -1;
    // How many parameters belong to the colour: 5 and an index, or 2 and three components. They
    // must be passed over, or the 1 of "38;5;1" would be taken for bold.
    const size_t count = kind == 5 ? 2 : kind == 2 ? 4 : 1;
    for (size_t i = 1; i <= count && next + i < parameters.size(); ++i) {
      values.push_back(At(parameters[next + i], 0));
    }
    // Held to the last parameter there is, so a sequence cut short cannot move `next` past the
    // end.
    next += std::min(count, parameters.size() - 1 - next);
  }
  // Stays the default colour when the values are too few, as in "38;5".
  OuterColor color;
  if (At(values, 0) == 5 && values.size() >= 2) {
    color.kind = OuterColor::Kind::kIndexed;
    color.index = OrZero(values[1]);
  } else if (At(values, 0) == 2 && values.size() >= 4) {
    // With a colour space (38:2:cs:r:g:b) or without one.
    const size_t at = values.size() >= 5 && first.size() > 1 ? 2 : 1;
    color.kind = OuterColor::Kind::kRgb;
    // 38:2::10:20:30 leaves five values with red at 2; 38:2:10:20:30 leaves four with red at 1.
    // The semicolon form has no place for a colour space, so its red is at 1 too.
    color.red = OrZero(At(values, at));
    color.green = OrZero(At(values, at + 1));
    color.blue = OrZero(At(values, at + 2));
  }
  return color;
}

OuterColor Indexed(int index) {
  OuterColor color;
  color.kind = OuterColor::Kind::kIndexed;
  color.index = index;
  return color;
}

// Codes take effect from left to right on the pen as it stands: "0;1" clears everything and then
// sets bold. A code not listed here leaves the pen alone.
void ApplySgr(OuterCell& pen, std::string_view text) {
  const std::vector<Parameter> parameters = ParametersOf(text);
  for (size_t i = 0; i < parameters.size(); ++i) {
    const Parameter& p = parameters[i];
    const int code = p[0];
    const int sub = At(p, 1);
    // An empty sequence, ESC [ m, arrives as -1 and resets just as 0 does.
    if (code <= 0) {
      pen = OuterCell{};
    } else if (code == 1) {
      pen.bold = true;
    } else if (code == 2) {
      pen.dim = true;
    } else if (code == 3) {
      pen.italic = true;
    } else if (code == 4) {
      // The number is the style: 4 alone is 1, 4:3 is 3 and 4:0 turns the underline off.
      pen.underline = p.size() > 1 ? OrZero(sub) : 1;
    } else if (code == 5) {
      // tmux writes overline, its SGR 53, as "5:3".
      if (sub == 3) {
        pen.overline = true;
      } else {
        pen.blink = true;
      }
    } else if (code == 6) {
      pen.blink = true;
    } else if (code == 7) {
      pen.reverse = true;
    } else if (code == 8) {
      pen.hidden = true;
    } else if (code == 9) {
      pen.strike = true;
    } else if (code == 21) {
      pen.underline = 2;
    } else if (code == 22) {
      // Bold and dim share this one code for off.
      pen.bold = pen.dim = false;
    } else if (code == 23) {
      pen.italic = false;
    } else if (code == 24) {
      pen.underline = 0;
    } else if (code == 25) {
      pen.blink = false;
    } else if (code == 27) {
      pen.reverse = false;
    } else if (code == 28) {
      pen.hidden = false;
    } else if (code == 29) {
      pen.strike = false;
    } else if (code >= 30 && code <= 37) {
      pen.foreground = Indexed(code - 30);
    } else if (code == 38) {
      // ColorOf moves `i` past the parameters it used, so the loop goes on with the next real
      // code.
      pen.foreground = ColorOf(parameters, i);
    } else if (code == 39) {
      pen.foreground = OuterColor{};
    } else if (code >= 40 && code <= 47) {
      pen.background = Indexed(code - 40);
    } else if (code == 48) {
      pen.background = ColorOf(parameters, i);
    } else if (code == 49) {
      pen.background = OuterColor{};
    } else if (code == 53) {
      pen.overline = true;
    } else if (code == 55) {
      pen.overline = false;
    } else if (code == 58) {
      pen.underlineColor = ColorOf(parameters, i);
    } else if (code == 59) {
      pen.underlineColor = OuterColor{};
    } else if (code >= 90 && code <= 97) {
      // The bright colours follow the first eight: 94 becomes index 12.
      pen.foreground = Indexed(code - 90 + 8);
    } else if (code >= 100 && code <= 107) {
      pen.background = Indexed(code - 100 + 8);
    }
  }
}

// A stray continuation byte counts as one, so the reader moves on even in malformed text.
size_t Utf8Length(uint8_t lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// The length of the slice picks the formula. E2 86 92 gives 0x2000 + 0x180 + 0x12 = 0x2192, the
// arrow.
char32_t CodePointOf(std::string_view utf8) {
  const auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<uint8_t>(utf8[i])); };
  switch (utf8.size()) {
    case 2:
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    case 4:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
    default:
      return utf8.empty() ? 0 : byte(0);
  }
}

// East Asian wide and emoji ranges: two cells.
bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

std::string ColorText(const OuterColor& color) {
  switch (color.kind) {
    case OuterColor::Kind::kDefault:
      return "default";
    case OuterColor::Kind::kIndexed:
      return "#" + std::to_string(color.index);
    case OuterColor::Kind::kRgb:
      return "rgb(" + std::to_string(color.red) + "," + std::to_string(color.green) + "," +
             std::to_string(color.blue) + ")";
  }
  return "?";
}

}  // namespace

// Cells lie row after row and start out as default ones, which is what remains where a captured
// line is shorter than the screen. Lines beyond `rows` are not read.
std::vector<OuterCell> CellsOfCapture(std::string_view capture, int rows, int columns) {
  std::vector<OuterCell> cells(static_cast<size_t>(rows) * columns);
  // Kept across line ends: an attribute holds on the next row until a sequence changes it.
  OuterCell pen;
  int row = 0, column = 0;
  size_t i = 0;
  while (i < capture.size() && row < rows) {
    const auto byte = static_cast<uint8_t>(capture[i]);
    if (byte == '\n') {
      ++row;
      column = 0;
      ++i;
      continue;
    }
    // An escape sequence fills no cell, so the column stays as it is.
    if (byte == 0x1B) {
      size_t end = i + 1;
      if (end < capture.size() && capture[end] == '[') {
        ++end;
        while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7E)) ++end;
        // Of the sequences that begin with ESC [, those ending in m set the pen; the rest are
        // skipped.
        if (end < capture.size() && capture[end] == 'm') {
          ApplySgr(pen, capture.substr(i + 2, end - i - 2));
        }
        // For a sequence with no final byte this lies past the end of the text, and the loop
        // stops.
        i = end + 1;
      } else {
        // Anything else (a hyperlink's OSC) runs to its string terminator.
        const size_t terminator = capture.find("\x1b\\", end);
        i = terminator == std::string_view::npos ? capture.size() : terminator + 2;
      }
      continue;
    }
    // A character cut off by the end of the capture is shortened to the bytes that are there.
    const size_t length = std::min(Utf8Length(byte), capture.size() - i);
    const std::string_view character = capture.substr(i, length);
    i += length;
    if (column < columns) {
      OuterCell& cell = cells[static_cast<size_t>(row) * columns + column];
      cell = pen;
      cell.text = std::string(character);
    }
    // A wide character at column 3 is stored there and moves the column to 5; cell 4 is then its
    // right half, with the same pen but no text, so that joining the cells gives the character
    // once. In the last column there is no room for a right half, and the bounds check leaves it
    // out.
    column += IsWide(CodePointOf(character)) ? 2 : 1;
    if (column - 1 < columns && IsWide(CodePointOf(character))) {
      OuterCell& rightHalf = cells[static_cast<size_t>(row) * columns + column - 1];
      rightHalf = pen;
      rightHalf.text = "";
    }
  }
  return cells;
}

// Leaves out attributes that are off and a default underline colour, to keep the messages of
// FirstDifference short.
std::string Describe(const OuterCell& cell) {
  std::ostringstream out;
  out << "'" << cell.text << "' " << ColorText(cell.foreground) << " on "
      << ColorText(cell.background);
  if (cell.underlineColor.kind != OuterColor::Kind::kDefault) {
    out << " underline colour " << ColorText(cell.underlineColor);
  }
  out << (cell.bold ? " bold" : "") << (cell.dim ? " dim" : "") << (cell.italic ? " italic" : "")
      << (cell.blink ? " blink" : "") << (cell.reverse ? " reverse" : "")
      << (cell.hidden ? " hidden" : "") << (cell.strike ? " strike" : "")
      << (cell.overline ? " overline" : "");
  if (cell.underline != 0) out << " underline " << cell.underline;
  return out.str();
}

// Works on a copy: the caller's cell keeps its own text.
OuterCell WithText(OuterCell cell, std::string text) {
  cell.text = std::move(text);
  return cell;
}

// Rows and columns count from 1. Outside the screen the answer is one static default cell, so the
// reference stays valid and Text() may run over the edge.
const OuterCell& OuterScreen::At(int row, int column) const {
  static const OuterCell kOutside{};
  if (row < 1 || row > rows || column < 1 || column > columns) return kOutside;
  return cells[static_cast<size_t>(row - 1) * columns + (column - 1)];
}

// `length` counts cells, not bytes: the result is longer in bytes where a cell holds more than
// ASCII, and the right half of a wide character adds nothing.
std::string OuterScreen::Text(int row, int column, int length) const {
  std::string text;
  for (int c = column; c < column + length; ++c) text += At(row, c).text;
  return text;
}

std::string OuterScreen::Dump() const {
  std::string out = "\n";
  for (int row = 1; row <= rows; ++row) {
    out += (row < 10 ? " " : "") + std::to_string(row) + "|" + Text(row, 1, columns) + "|\n";
  }
  out += "cursor " + std::to_string(cursorRow) + ";" + std::to_string(cursorColumn) +
         (cursorVisible ? " visible" : " hidden") + "\n";
  return out;
}

// An empty result means the screens are equal, which WaitForStill relies on. Size is compared
// first, because the loops take their limits from `before` alone; the cursor comes after the
// cells.
std::string FirstDifference(const OuterScreen& before, const OuterScreen& after) {
  if (before.rows != after.rows || before.columns != after.columns) return "the size changed";
  for (int row = 1; row <= before.rows; ++row) {
    for (int column = 1; column <= before.columns; ++column) {
      if (!(before.At(row, column) == after.At(row, column))) {
        return "row " + std::to_string(row) + " column " + std::to_string(column) + ": " +
               Describe(before.At(row, column)) + " became " + Describe(after.At(row, column));
      }
    }
  }
  if (before.cursorRow != after.cursorRow || before.cursorColumn != after.cursorColumn) {
    return "cursor " + std::to_string(before.cursorRow) + ";" +
           std::to_string(before.cursorColumn) + " became " + std::to_string(after.cursorRow) +
           ";" + std::to_string(after.cursorColumn);
  }
  if (before.cursorVisible != after.cursorVisible) return "the cursor's visibility changed";
  return "";
}

// ---------------------------------------------------------------------------
// The terminal

OuterTerminal::OuterTerminal(const OuterTerminalOptions& options)
    : socket_(options.directory + "tmux.socket"),
      target_(std::string("=") + kSessionName + ":"),
      rows_(options.rows),
      columns_(options.columns) {
  // env -i starts from an empty environment, so the program sees just what is listed here; exec
  // lets it take the place of the shell tmux starts.
  std::string command = "exec env -i";
  std::map<std::string, std::string> environment;
  for (const char* passed :
       {"PATH", "TMPDIR", "XDG_RUNTIME_DIR", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
        "TSAN_OPTIONS"}) {
    // A variable that is unset here stays unset for the program, instead of being passed on empty.
    if (const char* value = std::getenv(passed)) environment[passed] = value;
  }
  environment["LANG"] = "C.UTF-8";
  environment["SHELL"] = "/bin/sh";
  // Comes after the fixed values, so a test can replace any of them.
  for (const auto& [name, value] : options.environment) environment[name] = value;
  for (const auto& [name, value] : environment) command += " " + ShellQuoted(name + "=" + value);
  // What tmux tells the programs of its panes about itself.
  for (const char* own : {"TERM", "TMUX", "TERM_PROGRAM", "TERM_PROGRAM_VERSION"}) {
    // In double quotes, unlike the rest, because the pane's shell has to fill in the values tmux
    // gave it before env -i clears them. A name the test set itself is left out here.
    if (!options.environment.count(own)) command += std::string(" ") + own + "=\"$" + own + "\"";
  }
  command += " " + ShellQuoted(options.program.empty() ? DefaultProgram() : options.program);
  for (const std::string& argument : options.arguments) command += " " + ShellQuoted(argument);

  const std::string directory =
      options.workingDirectory.empty() ? options.directory : options.workingDirectory;
  // -f /dev/null keeps the user's own tmux settings out of the test, and -d needs no terminal to
  // attach to. started_ tells that tmux made the session, not that the program in it is running.
  started_ = Tmux({"-f", "/dev/null", "new-session", "-d", "-s", kSessionName, "-x",
                   std::to_string(columns_), "-y", std::to_string(rows_), "-c", directory,
                   command})
                 .has_value();
}

// Ends the server and with it the session. The result is ignored, as there may be no server left.
OuterTerminal::~OuterTerminal() { Tmux({"kill-server"}); }

// Runs one tmux client and returns its standard output, or nothing if it could not be started,
// took too long or ended with anything but status 0.
std::optional<std::string> OuterTerminal::Tmux(const std::vector<std::string>& arguments) const {
  std::vector<std::string> words{"tmux", "-S", socket_};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // These point into `words`, which must not grow from here on.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The client's own environment: not the test's tmux, if it runs in one.
  std::vector<std::string> environment{"LANG=C.UTF-8", "TERM=xterm-256color", "SHELL=/bin/sh"};
  if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int out[2];
  // Both ends close at exec, while the copy dup2 makes on standard output lacks the flag and stays
  // open.
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    dup2(out[1], STDOUT_FILENO);
    execvpe("tmux", argv.data(), envp.data());
    _exit(127);
  }
  // Without this the parent would hold a writing end itself and read would not see the end of the
  // output.
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return std::nullopt;
  }
  std::string text;
  // One deadline for the whole command: output that keeps trickling in does not extend it.
  const long long deadline = NowMs() + kCommandTimeoutMs;
  bool timedOut = false;
  for (;;) {
    const long long left = deadline - NowMs();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd fd{out[0], POLLIN, 0};
    // A wait that ran out or was interrupted goes back to the deadline check.
    if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[65536];
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  // Must come before waitpid, which would otherwise wait for a client that is stuck.
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// Each byte goes as two hex digits, Escape as 1b, so tmux does not look for key names in the text.
// The cast matters for bytes above 7F, which a signed char would print as a longer number.
bool OuterTerminal::Type(std::string_view bytes) {
  std::vector<std::string> arguments{"send-keys", "-t", target_, "-H"};
  for (const char c : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<uint8_t>(c));
    arguments.emplace_back(hex);
  }
  return Tmux(arguments).has_value();
}

std::optional<OuterScreen> OuterTerminal::Capture() {
  // One command list, so that the cells and the cursor are of one moment.
  const std::optional<std::string> text =
      Tmux({"capture-pane", "-p", "-e", "-N", "-t", target_, ";", "display-message", "-p", "-t",
            target_, "#{cursor_x} #{cursor_y} #{cursor_flag}"});
  if (!text || text->size() < 2) return std::nullopt;
  // Starts before the final newline to find the one ahead of the cursor line. In "ab\n3 0 1\n"
  // that is index 2: the cells come from "ab\n" and the cursor from "3 0 1". The size check above
  // keeps the subtraction from wrapping.
  const size_t lastLine = text->rfind('\n', text->size() - 2);
  if (lastLine == std::string::npos) return std::nullopt;
  OuterScreen screen;
  screen.rows = rows_;
  screen.columns = columns_;
  screen.cells = CellsOfCapture(std::string_view(*text).substr(0, lastLine + 1), rows_, columns_);
  int x = 0, y = 0, visible = 1;
  if (std::sscanf(text->c_str() + lastLine + 1, "%d %d %d", &x, &y, &visible) != 3) {
    return std::nullopt;
  }
  // tmux counts from 0, OuterScreen from 1.
  screen.cursorColumn = x + 1;
  screen.cursorRow = y + 1;
  screen.cursorVisible = visible != 0;
  // Replaced only by a complete capture; a failed one leaves the earlier screen.
  last_ = screen;
  return screen;
}

bool OuterTerminal::WaitUntil(const std::function<bool(const OuterScreen&)>& done,
                              int timeoutMs) {
  // Time and number of looks both limit the wait. A failed capture counts as a look and is tried
  // again.
  const long long deadline = NowMs() + timeoutMs;
  for (int poll = 0, polls = PollsIn(timeoutMs); poll < polls; ++poll) {
    if (const std::optional<OuterScreen> screen = Capture(); screen && done(*screen)) return true;
    if (NowMs() >= deadline) break;
    PauseBetweenPolls();
  }
  return false;
}

bool OuterTerminal::WaitForText(int row, int column, std::string_view utf8, int timeoutMs) {
  return WaitUntil(
      [&](const OuterScreen& screen) {
        // A text has at least as many bytes as cells, so its byte count reads enough cells; the
        // surplus is then cut off.
        return screen.Text(row, column, static_cast<int>(utf8.size())).substr(0, utf8.size()) ==
               utf8;
      },
      timeoutMs);
}

// True once captures have shown no difference for `stillMs`. Unlike WaitUntil, it gives up at the
// first capture that fails.
bool OuterTerminal::WaitForStill(int stillMs, int timeoutMs) {
  const long long deadline = NowMs() + timeoutMs;
  std::optional<OuterScreen> seen;
  long long seenSince = NowMs();
  for (int poll = 0, polls = PollsIn(timeoutMs); poll < polls; ++poll) {
    std::optional<OuterScreen> screen = Capture();
    if (!screen) return false;
    const long long now = NowMs();
    // Any change, the cursor included, starts the still time again from this capture.
    if (!seen || !FirstDifference(*seen, *screen).empty()) {
      seen = std::move(screen);
      seenSince = now;
    } else if (now - seenSince >= stillMs) {
      return true;
    }
    if (now >= deadline) break;
    PauseBetweenPolls();
  }
  return false;
}

}  // namespace e2e
