/*
 * Starts a child on a new pseudo-terminal and plays the terminal's side of it. Bytes read from the
 * master pass through Feed into a raw log and a libvterm screen, and the text, cell and cursor
 * queries read that screen. Pump is the only reader of the master, so output reaches the screen
 * only inside calls that pump, and a query in between sees the state the last pump left. The waits
 * alternate pumping with a look at their condition until a deadline. CheckExit collects the exit
 * status once and caches it, and the signalling methods rely on that flag.
 */
#include "e2e/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/cp437.h"

namespace e2e {

namespace {

// The steady clock keeps deadlines right when the system's time of day is changed during a wait.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Never negative, because poll() takes a negative timeout as "wait for ever".
int RemainingMs(long long deadline) {
  const long long left = deadline - NowMs();
  return left <= 0 ? 0 : static_cast<int>(left);
}


// The child's environment, built before fork so the child only calls execve.
// The test's own private folders are passed on, so that nothing the
// program makes (a socket, a swap file) lands outside them.
std::vector<std::string> ChildEnvironment(const PtyOptions& options) {
  // Keyed by name, so a later assignment replaces an earlier one: inherited values first, then the
  // fixed ones, then the working directory as HOME, then the caller's entries.
  std::map<std::string, std::string> env;
  for (const char* passed :
       {"PATH", "TMPDIR", "XDG_RUNTIME_DIR", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
        "TSAN_OPTIONS"}) {
    if (const char* value = std::getenv(passed)) env[passed] = value;
  }
  env["TERM"] = "xterm-256color";
  env["LANG"] = "C.UTF-8";
  env["SHELL"] = "/bin/sh";
  if (!options.workingDirectory.empty()) env["HOME"] = options.workingDirectory;
  for (const auto& [name, value] : options.environment) {
    // An optional holding "" still passes the variable on, as "NAME="; only an empty optional
    // removes it.
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  return entries;
}

CellColor ColorOf(const VTermScreen* screen, VTermColor color, bool foreground) {
  CellColor result;
  result.isDefault = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color);
  result.indexed = VTERM_COLOR_IS_INDEXED(&color);
  if (result.indexed) result.index = color.indexed.idx;
  // The conversion overwrites the colour it is given, so it works on a copy after the default and
  // index flags have been read. A colour that is not indexed keeps index -1.
  VTermColor rgb = color;
  vterm_screen_convert_color_to_rgb(screen, &rgb);
  result.red = rgb.rgb.red;
  result.green = rgb.rgb.green;
  result.blue = rgb.rgb.blue;
  return result;
}

}  // namespace

std::string DefaultProgram() {
  // A variable that is set but empty counts as unset and falls through to the built-in path.
  if (const char* binary = std::getenv("ADDRIBOX_BINARY"); binary && *binary) return binary;
#ifdef ADDRIBOX_BINARY
  return ADDRIBOX_BINARY;
#else
  return "build/addribox";
#endif
}

PtySession::PtySession(const PtyOptions& options) : rows_(options.rows), columns_(options.columns) {
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &PtySession::OnTerminalOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  // libvterm keeps the pointer to this table instead of copying it, so the table must outlive
  // every session. It can be shared because the session itself travels separately as the user
  // pointer.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = &PtySession::OnSetTermProp;
    c.bell = &PtySession::OnBell;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // The reset comes after the callbacks are installed, so that the cursor properties it sets reach
  // the session's fields.
  vterm_screen_reset(screen_, 1);

  const std::string program = options.program.empty() ? DefaultProgram() : options.program;
  std::vector<std::string> arguments{program};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  // These pointers lead into the strings of `arguments`, which must not change or go away before
  // execve. The null entry ends the list, as execve requires; the same holds for envp.
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = ChildEnvironment(options);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string directory = options.workingDirectory;

  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  // The child gets the terminal as its controlling terminal and standard streams in a session of
  // its own. The size is passed here so that the program's first size query already sees it.
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    // _exit skips the exit handlers and stdio buffers copied from the test process. Exit code 126
    // means the directory could not be entered, 127 that execve failed; Started() is true in both
    // cases, since the fork succeeded.
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (pid_ < 0) {
    master_ = -1;
    return;
  }
  // Other programs the test starts must not inherit the master: a copy held there would keep the
  // terminal from hanging up when this session closes it.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // Pump reads until EAGAIN and Type handles a full terminal by EAGAIN; with a blocking descriptor
  // both would get stuck.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
#ifdef SYS_pidfd_open
  // The descriptor turns readable when the child ends, so one poll() can watch for exit and output
  // together. If the call fails it stays negative and the waits do without it.
  pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
#endif
}

PtySession::~PtySession() {
  if (pid_ > 0 && !exited_) Kill();
  if (master_ >= 0) close(master_);
  if (pidFd_ >= 0) close(pidFd_);
  vterm_free(vt_);
}

void PtySession::OnTerminalOutput(const char* bytes, size_t length, void* user) {
  // Answers to the program's queries, as a real terminal gives them.
  auto* self = static_cast<PtySession*>(user);
  // While the constructor sets up the screen there is no master yet, and answers are dropped.
  if (self->master_ >= 0) self->Type(std::string_view(bytes, length));
}

int PtySession::OnSetTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<PtySession*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE: self->cursorVisible_ = value->boolean; break;
    case VTERM_PROP_CURSORBLINK: self->cursorBlink_ = value->boolean; break;
    case VTERM_PROP_CURSORSHAPE: self->cursorShape_ = value->number; break;
    case VTERM_PROP_ALTSCREEN: self->altScreen_ = value->boolean; break;
    default: break;
  }
  return 1;
}

int PtySession::OnBell(void* user) {
  ++static_cast<PtySession*>(user)->bells_;
  return 1;
}

void PtySession::Type(std::string_view bytes) {
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    // A write may take only part of the bytes: if 4 of 10 are taken, the other 6 go round again.
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      // The program is not reading: take its output so it can go on.
      pollfd p{master_, POLLOUT, 0};
      Pump(0);
      poll(&p, 1, 100);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

void PtySession::Resize(int rows, int columns) {
  // Output already waiting was laid out for the old size, so it is parsed before the model
  // changes. The model is resized before the kernel is told, so that the redraw meets the new
  // size.
  Pump(0);
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // The kernel sends SIGWINCH to the terminal's foreground process group.
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::Signal(int signalNumber) {
  // Once the child is reaped its number may belong to another process, hence the check. Unlike
  // Kill, this reaches the program alone and not its group.
  if (pid_ > 0 && !exited_) kill(pid_, signalNumber);
}

namespace {

// How many bytes at the end of `bytes` begin a UTF-8 character that is not
// complete yet.
size_t UnfinishedUtf8Tail(const std::string& bytes) {
  // Three bytes back are enough, as a character has at most four. A tail of E2 94 gives back = 2
  // at E2, whose length is 3, so 2 bytes are held; with E2 94 80 the lead is at back = 3 and
  // nothing is held.
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<uint8_t>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

void PtySession::Feed(const char* bytes, size_t length) {
  // The log takes the bytes at once, so Output() can be up to three bytes ahead of the screen.
  output_.append(bytes, length);
  // libvterm 0.1.4 takes a character split between two writes, after text
  // in the first, for bad bytes: the unfinished end waits for the rest.
  unfinished_.append(bytes, length);
  const size_t held = UnfinishedUtf8Tail(unfinished_);
  vterm_input_write(vt_, unfinished_.data(), unfinished_.size() - held);
  unfinished_.erase(0, unfinished_.size() - held);
}

bool PtySession::Pump(int timeoutMs) {
  if (master_ < 0) return false;
  bool got = false;
  const long long deadline = NowMs() + (timeoutMs > 0 ? timeoutMs : 0);
  for (;;) {
    char buffer[8192];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      Feed(buffer, static_cast<size_t>(n));
      got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Only the first bytes are waited for; once something has arrived, the loop drains what is
    // there and returns.
    if (n < 0 && errno == EAGAIN && !got && timeoutMs != 0) {
      const int left = RemainingMs(deadline);
      if (left == 0) return false;
      pollfd p{master_, POLLIN, 0};
      // A hangup without input ends the call before the timeout is over, so callers that need the
      // full time must pause themselves.
      if (poll(&p, 1, left) > 0 && (p.revents & POLLIN)) continue;
      return false;
    }
    // EAGAIN after output, or EIO/0: every writer of the terminal has gone.
    return got;
  }
}

bool PtySession::CheckExit(bool block) {
  // waitpid yields a child's status only once; later calls answer from the cached result.
  if (exited_ || pid_ <= 0) return exited_;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (r == pid_) {
    exited_ = true;
    status_ = status;
  }
  return exited_;
}

bool PtySession::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const long long deadline = NowMs() + timeoutMs;
  for (;;) {
    Pump(0);
    // Tested before the deadline, so the condition is looked at at least once, even with a timeout
    // of 0.
    if (done()) return true;
    const int left = RemainingMs(deadline);
    if (left == 0) return false;
    pollfd fds[2];
    int count = 0;
    fds[count++] = pollfd{master_, POLLIN, 0};
    // After the exit is collected this descriptor would stay readable and make poll() return at
    // once every time, so it is left out.
    if (pidFd_ >= 0 && !exited_) fds[count++] = pollfd{pidFd_, POLLIN, 0};
    const int r = poll(fds, count, left);
    if (r < 0 && errno != EINTR) return false;
    if (r > 0 && (fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLIN)) {
      // Nobody holds the terminal any more: nothing will change now.
      Pump(0);
      CheckExit(false);
      return done();
    }
    if (count == 2 && (fds[1].revents & POLLIN)) CheckExit(false);
  }
}

bool PtySession::WaitForText(int row, int column, std::string_view utf8, int timeoutMs) {
  return WaitUntil(
      [&] {
        // A character takes at least one byte, so the byte count covers enough cells. For "é!" (3
        // bytes, 2 cells) three cells are read and the result is cut back to 3 bytes.
        const int length = static_cast<int>(std::string(utf8).size());  // upper bound
        return Text(row, column, length).substr(0, utf8.size()) == utf8;
      },
      timeoutMs);
}

bool PtySession::WaitForTextAnywhere(std::string_view utf8, int timeoutMs) {
  return WaitUntil(
      [&] {
        for (int r = 1; r <= rows_; ++r) {
          // Rows are searched one by one, so text that wraps onto the next row is not found.
          if (Row(r).find(utf8) != std::string::npos) return true;
        }
        return false;
      },
      timeoutMs);
}

bool PtySession::WaitForCursor(int row, int column, int timeoutMs) {
  return WaitUntil([&] { return CursorRow() == row && CursorColumn() == column; }, timeoutMs);
}

bool PtySession::WaitForOutputSince(size_t mark, std::string_view utf8, int timeoutMs) {
  return WaitUntil(
      [&] { return output_.size() > mark && output_.find(utf8, mark) != std::string::npos; },
      timeoutMs);
}

bool PtySession::WaitForFile(const std::string& path,
                             const std::function<bool(const std::string&)>& done, int timeoutMs) {
  return WaitOutside(
      [&] {
        // Opened afresh on each look, so a file that is created or replaced meanwhile is seen.
        // `done` may get half-written contents and must be able to refuse them.
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::ostringstream contents;
        contents << in.rdbuf();
        return done(contents.str());
      },
      timeoutMs);
}

bool PtySession::WaitOutside(const std::function<bool()>& done, int timeoutMs) {
  const long long deadline = NowMs() + timeoutMs;
  for (;;) {
    if (done()) return true;
    const int left = RemainingMs(deadline);
    if (left == 0) return false;
    // Pump returns at once when output comes: the slice is a pause only
    // while the program is silent, and a pause of its own once the terminal
    // has hung up (the program's children may still write the file).
    const int slice = std::min(left, 20);
    const long long sliceEnd = NowMs() + slice;
    if (!Pump(slice)) {
      CheckExit(false);
      // poll() without descriptors is a plain sleep: if Pump gives up after 2 ms of a 20 ms slice,
      // the other 18 pass here instead of in a busy loop.
      if (const int rest = RemainingMs(sliceEnd); rest > 0) poll(nullptr, 0, rest);
    }
  }
}

void PtySession::ReadFor(int ms) {
  const long long deadline = NowMs() + ms;
  for (int left = ms; left > 0; left = RemainingMs(deadline)) {
    // Pump returns early only with output, or at once once the terminal
    // has hung up: then the rest of the time passes without it.
    if (!Pump(left)) poll(nullptr, 0, RemainingMs(deadline));
  }
}

// Output already waiting unread counts as something printed.
bool PtySession::ExpectNothingMoreWithin(int ms) { return !Pump(ms); }

bool PtySession::WaitForExit(int timeoutMs) {
  const long long deadline = NowMs() + timeoutMs;
  bool hungUp = false;
  for (;;) {
    Pump(0);
    if (CheckExit(false)) {
      // Picks up what the program wrote between the pump above and its end.
      Pump(0);
      return true;
    }
    const int left = RemainingMs(deadline);
    if (left == 0) return false;
    pollfd fds[2];
    int count = 0;
    // A terminal that has hung up reports it on every poll(), so it is dropped from the set to
    // avoid spinning until the exit.
    if (!hungUp) fds[count++] = pollfd{master_, POLLIN, 0};
    if (pidFd_ >= 0) fds[count++] = pollfd{pidFd_, POLLIN, 0};
    // Without a pid fd the exit is looked for every 20 ms.
    const int slice = pidFd_ >= 0 ? left : std::min(left, 20);
    const int r = poll(fds, count, slice);
    if (r < 0 && errno != EINTR) return false;
    if (!hungUp && count > 0 && (fds[0].revents & (POLLHUP | POLLERR)) &&
        !(fds[0].revents & POLLIN)) {
      hungUp = true;
    }
  }
}

bool PtySession::WaitForQuiet(int quietMs, int timeoutMs) {
  const long long deadline = NowMs() + timeoutMs;
  for (;;) {
    const int left = RemainingMs(deadline);
    if (left == 0) return false;
    const int slice = std::min(left, quietMs);
    // Silence counts only over a full quietMs: with 200 wanted and 150 left before the deadline, a
    // silent slice of 150 gives false.
    if (!Pump(slice)) return slice == quietMs;
  }
}

int PtySession::ExitCode() const {
  return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int PtySession::TermSignal() const {
  return exited_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

void PtySession::Kill() {
  if (pid_ <= 0 || exited_) return;
  // The program leads its own session: its whole process group goes.
  if (kill(-pid_, SIGKILL) != 0) kill(pid_, SIGKILL);
  CheckExit(true);
}

Cell PtySession::CellAt(int row, int column) const {
  Cell result;
  VTermScreenCell cell{};
  // A position off the screen gives an empty cell, not an error. Row 1, column 1 here is 0, 0 in
  // libvterm.
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return result;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    if (cell.chars[i] == static_cast<uint32_t>(-1)) break;  // right half of a wide character
    // Combining marks that follow are added to the text, while codepoint keeps the base character.
    if (i == 0) result.codepoint = cell.chars[0];
    platform::AppendUtf8(result.text, cell.chars[i]);
  }
  result.foreground = ColorOf(screen_, cell.fg, true);
  result.background = ColorOf(screen_, cell.bg, false);
  result.bold = cell.attrs.bold;
  result.blink = cell.attrs.blink;
  result.reverse = cell.attrs.reverse;
  result.underline = cell.attrs.underline != 0;
  return result;
}

std::string PtySession::Text(int row, int column, int length) const {
  std::string text;
  for (int c = column; c < column + length && c <= columns_; ++c) {
    const Cell cell = CellAt(row, c);
    // An empty cell becomes a space so that columns stay in step. `length` counts cells, so the
    // result may hold more bytes than that, and cells past the right edge are left out.
    text += cell.text.empty() ? std::string(" ") : cell.text;
  }
  return text;
}

std::string PtySession::Row(int row) const { return Text(row, 1, columns_); }

int PtySession::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int PtySession::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

std::string PtySession::Dump() const {
  std::string dump = "\n";
  for (int r = 1; r <= rows_; ++r) {
    std::string line = Row(r);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    char number[16];
    std::snprintf(number, sizeof number, "%2d|", r);
    dump += number + line + "\n";
  }
  dump += "cursor " + std::to_string(CursorRow()) + "," + std::to_string(CursorColumn()) +
          (cursorVisible_ ? " shown" : " hidden") + (altScreen_ ? ", alternate screen" : "") +
          (exited_ ? ", exited " + std::to_string(ExitCode()) : "") + "\n";
  return dump;
}

bool PtySession::TerminalInCanonicalMode() const {
  termios t{};
  if (master_ < 0 || tcgetattr(master_, &t) != 0) return false;
  // Both flags must be on. False also comes back when the settings cannot be read, so it does not
  // prove raw mode by itself.
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
}

}  // namespace e2e
