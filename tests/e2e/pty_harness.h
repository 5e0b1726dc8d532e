// Runs a program in a pseudo-terminal of a given size and reads its screen
// back through libvterm, as a person at a terminal would see it.
//
//   PtyOptions options;                      // build/addribox, 80 x 25
//   options.arguments = {"/NOTSR"};
//   options.environment["HOME"] = dir.path;
//   PtySession session(options);
//   ASSERT_TRUE(session.WaitForText(7, 17, "ADDRIBOX:")) << session.Dump();
//   session.Type("\x1b");
//   ASSERT_TRUE(session.WaitForExit());
//   EXPECT_EQ(session.ExitCode(), 0);
//
// Rows and columns are 1-based, as on the program's screen. Every wait
// blocks in poll() with a hard timeout and returns false when the timeout
// passes, so a hung program fails its test instead of hanging it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vterm.h>

namespace e2e {

constexpr int kDefaultTimeoutMs = 10000;

struct PtyOptions {
  // The program: ADDRIBOX_BINARY from the environment, else the one built.
  std::string program;
  std::vector<std::string> arguments;  // after the program name
  int rows = 25;
  int columns = 80;
  // The child's whole environment is: PATH and the sanitizer options (the
  // test's), TERM=xterm-256color,
  // LANG=C.UTF-8, SHELL=/bin/sh, HOME=workingDirectory (when one is given),
  // then these entries (an empty optional removes a variable).
  std::map<std::string, std::optional<std::string>> environment;
  std::string workingDirectory;  // empty: the test's own
};

// A colour as libvterm reports it.
struct CellColor {
  bool isDefault = false;  // the terminal's default colour (no SGR colour)
  bool indexed = false;
  int index = -1;          // palette index 0-255 when indexed
  uint8_t red = 0, green = 0, blue = 0;  // always filled in (palette looked up)
  bool operator==(const CellColor&) const = default;
};

struct Cell {
  std::string text;        // the character as UTF-8; "" for an empty cell
  char32_t codepoint = 0;  // first code point, 0 for an empty cell
  CellColor foreground, background;
  bool bold = false, blink = false, reverse = false, underline = false;
};

class PtySession {
 public:
  explicit PtySession(const PtyOptions& options);
  ~PtySession();  // kills the program if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Whether the program was started (false: fork or exec failed).
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  int MasterFd() const { return master_; }

  // Input: bytes as a terminal sends them ("\x1b[A" is Up, "\r" Enter).
  void Type(std::string_view bytes);
  // Resizes the terminal (the program gets SIGWINCH) and the screen model.
  void Resize(int rows, int columns);
  void Signal(int signalNumber);

  // Reads what the program wrote for at most timeoutMs (0: only what is
  // there now). Returns whether anything arrived.
  bool Pump(int timeoutMs = 0);
  // Waits until `done` holds, reading output meanwhile; false on timeout.
  bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kDefaultTimeoutMs);
  bool WaitForText(int row, int column, std::string_view utf8,
                   int timeoutMs = kDefaultTimeoutMs);
  // Anywhere on the screen.
  bool WaitForTextAnywhere(std::string_view utf8, int timeoutMs = kDefaultTimeoutMs);
  bool WaitForCursor(int row, int column, int timeoutMs = kDefaultTimeoutMs);
  // Until the output written since `mark` (an earlier Output().size())
  // holds `utf8`: a state that the screen alone cannot tell from an
  // earlier one (the same prompt again, the same frame drawn twice).
  bool WaitForOutputSince(size_t mark, std::string_view utf8,
                          int timeoutMs = kDefaultTimeoutMs);
  // Until something outside the terminal holds (a file, a process). That
  // has nothing to wait on from here, so it is looked at between slices of
  // 20 ms of reading the program's output (which goes on meanwhile, so that
  // the program is never stopped by a full terminal). Prefer a wait on the
  // output that follows it.
  bool WaitOutside(const std::function<bool()>& done, int timeoutMs = kDefaultTimeoutMs);
  // Until the file at `path` exists and `done` holds for its contents.
  bool WaitForFile(const std::string& path, const std::function<bool(const std::string&)>& done,
                   int timeoutMs = kDefaultTimeoutMs);
  // Waits for the program to end, reading its output until then.
  bool WaitForExit(int timeoutMs = kDefaultTimeoutMs);
  // Reads the program's output for ms, whatever comes: for a time the
  // program counts on its own clock and shows nothing at its end (the
  // banner's first five seconds), the one thing a test cannot wait on.
  void ReadFor(int ms);
  // Whether nothing at all is printed for ms: for a test of just that (a
  // key that must be ignored, a change that must draw nothing), after it
  // has waited for the state that comes before.
  bool ExpectNothingMoreWithin(int ms);
  // Waits until the program's output has been quiet for quietMs; true also
  // when it printed nothing at all. Only where quiet is what is tested (the
  // program comes to rest after a flood of input): to wait for a state,
  // wait for that state.
  bool WaitForQuiet(int quietMs = 200, int timeoutMs = kDefaultTimeoutMs);

  bool Exited() const { return exited_; }
  // Exit code after a normal end, -1 otherwise; the signal that ended it.
  int ExitCode() const;
  int TermSignal() const;
  void Kill();  // SIGKILL to the program's process group, and reap

  // The screen (libvterm's view of it).
  Cell CellAt(int row, int column) const;
  std::string Text(int row, int column, int length) const;  // UTF-8
  std::string Row(int row) const;
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  int CursorRow() const;
  int CursorColumn() const;
  bool CursorVisible() const { return cursorVisible_; }
  int CursorShape() const { return cursorShape_; }  // VTERM_PROP_CURSORSHAPE_*
  bool CursorBlink() const { return cursorBlink_; }
  bool AlternateScreen() const { return altScreen_; }
  int Bells() const { return bells_; }
  // Every byte the program wrote, in order.
  const std::string& Output() const { return output_; }
  // The whole screen as text with a cursor line, for failure messages.
  std::string Dump() const;

  // The termios of the terminal as the program left it (shared by master
  // and slave on Linux): raw mode is on when ICANON and ECHO are off.
  bool TerminalInCanonicalMode() const;

 private:
  static int OnSetTermProp(VTermProp prop, VTermValue* value, void* user);
  static int OnBell(void* user);
  static void OnTerminalOutput(const char* bytes, size_t length, void* user);
  void Feed(const char* bytes, size_t length);
  bool CheckExit(bool block);

  pid_t pid_ = -1;
  int master_ = -1;
  int pidFd_ = -1;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_ = 25;
  int columns_ = 80;
  bool exited_ = false;
  int status_ = 0;
  bool cursorVisible_ = true;
  bool cursorBlink_ = false;
  int cursorShape_ = 1;
  bool altScreen_ = false;
  int bells_ = 0;
  std::string output_;
  std::string unfinished_;  // the start of a UTF-8 character not fed yet
};

// The program the harness runs when PtyOptions::program is empty.
std::string DefaultProgram();

}  // namespace e2e
