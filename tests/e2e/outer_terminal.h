// Runs a program in a terminal of its own that the test only looks at from
// outside: a private tmux server (its socket in the test's directory), one
// session of a fixed size. Keys go in with `send-keys -H`; the screen comes
// back with `capture-pane -p -e -N`, whose SGR sequences are read into
// per-cell attributes, and the cursor with `display-message`. Unlike the
// libvterm harness (pty_harness.h), this terminal tells dim, hidden,
// overline and the underline's colour and style apart, and none of its
// code is shared with the program.
//
//   OuterTerminalOptions options;                 // build/addribox, 80 x 25
//   options.directory = dir.path;                 // the socket goes here
//   options.environment["HOME"] = dir.path;
//   OuterTerminal terminal(options);
//   ASSERT_TRUE(terminal.WaitForText(7, 17, "ADDRIBOX:")) << terminal.Dump();
//   terminal.Type("\x1b");
//
// What tmux 3.3a itself cannot show: rapid blink (SGR 6) is stored as blink,
// so the two read back alike; an alternate font (SGR 10-19) is not kept at
// all. Its capture writes overline as "5:3" and the underline styles as
// "4:2" to "4:5" (two-digit codes split by a colon); both are read here.
//
// Rows and columns are 1-based. Every wait polls the screen at short
// intervals, a bounded number of times, and returns false at its deadline.
// The server is killed when the object goes, also when a test fails.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

struct OuterColor {
  enum class Kind { kDefault, kIndexed, kRgb };
  Kind kind = Kind::kDefault;
  int index = 0;  // 0-255: 31 and 38;5;1 are both index 1
  int red = 0, green = 0, blue = 0;
  bool operator==(const OuterColor&) const = default;
};

struct OuterCell {
  std::string text = " ";  // one character as UTF-8; blank cells read as a space
  OuterColor foreground, background, underlineColor;
  bool bold = false, dim = false, italic = false, blink = false, reverse = false, hidden = false,
       strike = false, overline = false;
  int underline = 0;  // 0 none, 1 single, 2 double, 3 curly, 4 dotted, 5 dashed
  bool operator==(const OuterCell&) const = default;
};

// The cell in words, for failure messages.
std::string Describe(const OuterCell& cell);
// The same cell with another character: for comparing pens.
OuterCell WithText(OuterCell cell, std::string text);

struct OuterScreen {
  int rows = 0, columns = 0;
  std::vector<OuterCell> cells;  // row-major
  int cursorRow = 0, cursorColumn = 0;
  bool cursorVisible = true;

  const OuterCell& At(int row, int column) const;
  std::string Text(int row, int column, int length) const;
  // The screen as text with the cursor, for failure messages.
  std::string Dump() const;
};

// The first difference between two screens (cells, then the cursor), or ""
// when they are the same.
std::string FirstDifference(const OuterScreen& before, const OuterScreen& after);

// Reads capture-pane -p -e -N output into cells (exposed for its own test).
std::vector<OuterCell> CellsOfCapture(std::string_view capture, int rows, int columns);

struct OuterTerminalOptions {
  std::string program;  // empty: the program the libvterm harness runs
  std::vector<std::string> arguments;
  int rows = 25;
  int columns = 80;
  // Where the server's socket is made (the test's own directory).
  std::string directory;
  std::string workingDirectory;  // empty: `directory`
  // The program's whole environment: PATH and the sanitizer options (the
  // test's), LANG=C.UTF-8, SHELL=/bin/sh, the variables tmux gives its
  // panes (TERM, TMUX, TERM_PROGRAM, TERM_PROGRAM_VERSION), then these.
  std::map<std::string, std::string> environment;
};

class OuterTerminal {
 public:
  static constexpr int kDefaultTimeoutMs = 10000;

  explicit OuterTerminal(const OuterTerminalOptions& options);
  ~OuterTerminal();  // kills the server, and with it the program
  OuterTerminal(const OuterTerminal&) = delete;
  OuterTerminal& operator=(const OuterTerminal&) = delete;

  bool Started() const { return started_; }

  // Input: bytes as a terminal sends them, in one write to the program.
  bool Type(std::string_view bytes);

  // The screen now; nullopt when tmux could not be asked (the session is gone).
  std::optional<OuterScreen> Capture();
  // Polls until `done` holds for a capture; false at the deadline.
  bool WaitUntil(const std::function<bool(const OuterScreen&)>& done,
                 int timeoutMs = kDefaultTimeoutMs);
  bool WaitForText(int row, int column, std::string_view utf8,
                   int timeoutMs = kDefaultTimeoutMs);
  // Until the screen and cursor have not changed for stillMs.
  bool WaitForStill(int stillMs = 300, int timeoutMs = kDefaultTimeoutMs);
  // The last screen captured (empty before the first).
  const OuterScreen& Last() const { return last_; }
  std::string Dump() const { return last_.Dump(); }

 private:
  // Runs tmux with these arguments on the test's server; its standard
  // output, or nullopt when it failed or took too long.
  std::optional<std::string> Tmux(const std::vector<std::string>& arguments) const;

  std::string socket_;
  std::string target_;
  int rows_, columns_;
  bool started_ = false;
  OuterScreen last_;
};

}  // namespace e2e
