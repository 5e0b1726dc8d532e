// The terminal console on a pseudo-terminal of its own: the bytes it sends
// are read from the master side, the keys are typed there.
#include "terminal/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "terminal/signals.h"

namespace {

using platform::Key;
using platform::TerminalBackdrop;
using platform::TerminalConsole;

// Runs a TerminalConsole on the slave side of a pseudo-terminal and plays the terminal from the
// master side. The drawing tests call Attach, Present and Detach in that order and use Take to
// read the escape sequences sent, which also empties the output for the next step; Type puts keys
// in. Changing the size under an attached console takes two steps, SetSize for the kernel's record
// and raise(SIGWINCH) for the notice. The pseudo-terminal is declared before the console, so the
// slave is still open when the console is destroyed.
struct PseudoTerminal {
  PseudoTerminal() {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    // Keeps Take from blocking: once the output is drained, read fails and the loop ends. Other
    // flags are kept by reading them first.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~PseudoTerminal() {
    // A test that has hung up sets master to -1, so that a descriptor number is not closed twice.
    if (master >= 0) close(master);
    close(slave);
  }
  void Type(std::string_view bytes) const {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Everything the console has written so far.
  std::string Take() const {
    std::string out;
    char buffer[8192];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      // No data yet, a hang-up and an error all end the loop alike, so an empty result does not
      // tell them apart.
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
  int master = -1;
  int slave = -1;
};

struct DevNull {
  DevNull() : fd(open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
  ~DevNull() { close(fd); }
  int fd;
};

// Rows come first here, columns first in TooSmallMessage and ExpectOnlyTheMessage. The
// pseudo-terminal is not the test's controlling terminal, so the kernel sends the test no SIGWINCH
// for this; a test raises it when the console is to notice.
void SetSize(const PseudoTerminal& pty, int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
}

// Until what was typed can be read on the console's side.
void WaitUntilReadable(const PseudoTerminal& pty) {
  pollfd input{pty.slave, POLLIN, 0};
  // Input has to be there before the next step, or the test could pass because the bytes came
  // late. The wait ends after five seconds.
  ASSERT_EQ(poll(&input, 1, 5000), 1);
}

// Row and column count from 1, and each cell is a character byte followed by its attribute. The
// written marks stay untouched, unlike in Write.
void Put(TextScreen& screen, int row, int column, std::string_view text, uint8_t attribute) {
  for (char c : text) {
    screen.cells[CellOffset(row, column)] = static_cast<uint8_t>(c);
    screen.cells[CellOffset(row, column) + 1] = attribute;
    ++column;
  }
}

TerminalBackdrop ShellScreen() {
  TerminalBackdrop backdrop;
  for (int i = 0; i < kScreenCells; ++i) {
    backdrop.cells[2 * i] = 'S';
    backdrop.cells[2 * i + 1] = 0x07;
    // Each cell repaints as its own number, so the output tells which cells came back: row 2,
    // column 3 is "<82>".
    backdrop.repaint[i] = "<" + std::to_string(i) + ">";
  }
  backdrop.restoreState = "<restore>";
  return backdrop;
}

// The shell's screen, whose whole repaint after a resize is counted.
TerminalBackdrop ShellScreenCountingRepaints(int& repaints) {
  TerminalBackdrop backdrop = ShellScreen();
  // The counter is held by reference and must outlive the backdrop.
  backdrop.repaintAfterResize = [&repaints] {
    ++repaints;
    return std::string("<whole screen>");
  };
  return backdrop;
}

size_t Count(const std::string& text, std::string_view part) {
  size_t n = 0;
  // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(TerminalConsole, OverABackdropOnlyTheTouchedCellsAreSentAndRepainted) {
  PseudoTerminal pty;
  const TerminalBackdrop backdrop = ShellScreen();
  TerminalConsole console(pty.slave, pty.slave);
  console.SetBackdrop(&backdrop);
  TextScreen screen;
  console.Attach(screen);
  EXPECT_EQ(screen.cells, backdrop.cells);
  console.Present(screen);
  const std::string first = pty.Take();
  EXPECT_EQ(Count(first, "S"), 0u) << "cells equal to the backdrop are never sent";

  Put(screen, 2, 3, "AB", 0x1F);
  console.Present(screen);
  const std::string drawn = pty.Take();
  // Attribute 0x1F splits into foreground 15, sent as 97, and background 1, sent as 44.
  EXPECT_NE(drawn.find("\x1b[2;3H\x1b[0;97;44mAB"), std::string::npos) << drawn;
  Put(screen, 2, 3, "S", 0x07);  // one of them back as the shell had it
  console.Present(screen);
  pty.Take();

  // Both cells are due, even the one that already looks like the shell's again: what counts is
  // having been touched since Attach.
  console.Detach(screen, false);
  const std::string detach = pty.Take();
  // Cells count from 0: 80 + 2 is 82, so "<82>" and "<83>" are expected.
  const int cell = (2 - 1) * 80 + (3 - 1);
  EXPECT_NE(detach.find("\x1b[2;3H\x1b[0m<" + std::to_string(cell) + ">"), std::string::npos) << detach;
  EXPECT_NE(detach.find("\x1b[2;4H\x1b[0m<" + std::to_string(cell + 1) + ">"), std::string::npos);
  EXPECT_EQ(Count(detach, "H\x1b[0m<"), 2u) << "only the cells the window touched";
  // The saved state goes last, as the repainted cells before it change cursor and colours.
  EXPECT_EQ(detach.substr(detach.size() - 9), "<restore>");
  EXPECT_NE(detach.find("\x1b[0 q"), std::string::npos);
  EXPECT_NE(detach.find("\x1b[?25h"), std::string::npos);
  for (const std::string& out : {first, drawn, detach}) {
    EXPECT_EQ(out.find("\x1b[?1049"), std::string::npos) << "no alternate screen";
    EXPECT_EQ(out.find("J"), std::string::npos) << "no clearing";
    EXPECT_EQ(out.find("\x1b[r"), std::string::npos) << "no scrolling region";
  }
}

// Writes as the program's drawing does: the cells count as written.
void Write(TextScreen& screen, int row, int column, std::string_view text, uint8_t attribute) {
  Put(screen, row, column, text, attribute);
  for (size_t i = 0; i < text.size(); ++i) {
    const int cell = (row - 1) * 80 + column - 1 + static_cast<int>(i);
    screen.written.set(cell);
    screen.charactersWritten.set(cell);
  }
}

TEST(TerminalConsole, OverABackdropWrittenCellsShowTheWindowAndTheRestTheShell) {
  PseudoTerminal pty;
  const TerminalBackdrop backdrop = ShellScreen();
  TerminalConsole console(pty.slave, pty.slave);
  console.SetBackdrop(&backdrop);
  TextScreen screen;
  // All marks are set so that Attach has something to clear.
  screen.written.set();
  console.Attach(screen);
  EXPECT_EQ(screen.written.count(), 0u) << "nothing of the shell's is the program's";
  console.Present(screen);
  pty.Take();

  // The shell's cell in its PC likeness, written by the window all the same.
  Write(screen, 3, 1, "S", 0x07);
  console.Present(screen);
  // The cell's bytes equal the backdrop's; the mark alone makes the console send it. Column 1 is
  // left out of the cursor address, and attribute 0x07 becomes 37 on 40.
  EXPECT_NE(pty.Take().find("\x1b[3H\x1b[0;37;40mS"), std::string::npos);

  // A dialog over the shell's cells, then gone: they are the shell's own again.
  const ScreenImage underneath = screen.cells;
  const auto writtenUnderneath = screen.written;
  const auto charactersUnderneath = screen.charactersWritten;
  Write(screen, 5, 10, "DIALOG", 0x1F);
  console.Present(screen);
  pty.Take();
  // Cells and both sets of marks go back together. With the marks left set, the S cells would be
  // sent as the window's own, like the one above.
  screen.cells = underneath;
  screen.written = writtenUnderneath;
  screen.charactersWritten = charactersUnderneath;
  console.Present(screen);
  const std::string back = pty.Take();
  const int first = (5 - 1) * 80 + (10 - 1);
  for (int cell = first; cell < first + 6; ++cell) {
    EXPECT_NE(back.find("\x1b[0m<" + std::to_string(cell) + ">"), std::string::npos) << back;
  }
  EXPECT_EQ(back.find("S"), std::string::npos) << "no likeness of the shell's cells: " << back;
  console.Present(screen);
  EXPECT_EQ(pty.Take(), "") << "once";
  console.Detach(screen, false);
}

TEST(TerminalConsole, AfterAResizeTheShellsWholeScreenIsPaintedAgain) {
  PseudoTerminal pty;
  int repaints = 0;
  TerminalBackdrop backdrop = ShellScreenCountingRepaints(repaints);
  TerminalConsole console(pty.slave, pty.slave);
  console.SetBackdrop(&backdrop);
  TextScreen screen;
  console.Attach(screen);
  console.Present(screen);
  console.Detach(screen, false);
  EXPECT_EQ(repaints, 0) << "without a resize only the window's cells";

  console.Attach(screen);
  Write(screen, 2, 3, "AB", 0x1F);
  console.Present(screen);
  raise(SIGWINCH);  // the handler only notes it
  console.Detach(screen, false);
  const std::string detach = pty.Take();
  EXPECT_EQ(repaints, 1);
  EXPECT_EQ(detach.substr(detach.size() - 14), "<whole screen>");
  // Nothing was taken since the start, so the first Detach's "<restore>" is still in the text; the
  // search begins at AB to pass over it.
  EXPECT_EQ(detach.find("<restore>", detach.find("AB")), std::string::npos);

  // A window left on the screen stays there.
  console.Attach(screen);
  console.Present(screen);
  raise(SIGWINCH);
  // true leaves the window where it is; the count stays at 1 although a resize is pending.
  console.Detach(screen, true);
  EXPECT_EQ(repaints, 1);
}

TEST(TerminalConsole, WithoutABackdropTheAlternateScreenIsClearedAndLeft) {
  PseudoTerminal pty;
  TerminalConsole console(pty.slave, pty.slave);
  TextScreen screen;
  // Both characters and attributes become 'x', so the two checks below fail unless Attach resets
  // the cells.
  screen.cells.fill('x');
  console.Attach(screen);
  EXPECT_EQ(screen.cells[0], ' ');
  EXPECT_EQ(screen.cells[1], 0x07);
  console.Present(screen);
  const std::string first = pty.Take();
  // rfind with position 0 tests for a prefix: nothing may come before the switch to the alternate
  // screen.
  EXPECT_EQ(first.rfind("\x1b[?1049h\x1b[0;40m\x1b[H\x1b[2J", 0), 0u) << first;
  console.Detach(screen, false);
  const std::string last = pty.Take();
  EXPECT_NE(last.find("\x1b[?1049l"), std::string::npos);
  EXPECT_NE(last.find("\x1b[0m\x1b[0 q\x1b[?25h"), std::string::npos);
}

TEST(TerminalConsole, RawModeWhileAttachedAndTheSettingsBackAfterwards) {
  PseudoTerminal pty;
  termios before{};
  tcgetattr(pty.slave, &before);
  {
    TerminalConsole console(pty.slave, pty.slave);
    TextScreen screen;
    console.Attach(screen);
    termios raw{};
    tcgetattr(pty.slave, &raw);
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
    console.Detach(screen, false);
    termios after{};
    tcgetattr(pty.slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    // Left attached on purpose: restoring the settings is now up to the destructor.
    console.Attach(screen);
  }  // destroyed while attached
  termios after{};
  tcgetattr(pty.slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(TerminalConsole, KeysTypedAndHandedOver) {
  PseudoTerminal pty;
  TerminalConsole console(pty.slave, pty.slave);
  console.InjectInput("\x1b[B");  // read by the frame before the pop-up
  TextScreen screen;
  console.Attach(screen);
  pty.Type("\x1b[A\xc3\xa9");
  ASSERT_TRUE(console.WaitForKey(5000));
  // Injected bytes come before typed ones: Down (80) was handed over, Up (72) typed.
  EXPECT_EQ(console.ReadKey(), (Key{0, 80}));
  EXPECT_EQ(console.ReadKey(), (Key{0, 72}));
  // The two UTF-8 bytes of é arrive as one key, 130, its code page 437 number.
  EXPECT_EQ(console.ReadKey(), (Key{130, 0}));
  EXPECT_FALSE(console.KeyWaiting());
  EXPECT_EQ(console.ReadKey(), std::nullopt);

  pty.Type("\x1b");  // alone: Esc once the short wait is over
  ASSERT_TRUE(console.WaitForKey(5000));
  EXPECT_EQ(console.ReadKey(), (Key{27, 0}));

  // Typed ahead after the last key the window read: for the shell.
  pty.Type("ls\r");
  ASSERT_TRUE(console.WaitForKey(5000));
  console.Detach(screen, false);
  // The unread bytes come back raw and once; a second call finds nothing.
  EXPECT_EQ(console.TakeUnreadInput(), "ls\r");
  EXPECT_EQ(console.TakeUnreadInput(), "");
  console.Attach(screen);
  EXPECT_FALSE(console.KeyWaiting()) << "nothing stale at the next pop-up";
  console.Detach(screen, false);
}

TEST(TerminalConsole, PausesKeepTheKeysTypedMeanwhile) {
  PseudoTerminal pty;
  TerminalConsole console(pty.slave, pty.slave);
  TextScreen screen;
  console.Attach(screen);
  pty.Type("ab");
  console.Pause(0.01);
  // A key that is waiting ends the pause with a key at once, and stays.
  console.PauseWithKey(60);
  ASSERT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.ReadKey(), (Key{'a', 0}));
  EXPECT_EQ(console.ReadKey(), (Key{'b', 0}));
  EXPECT_FALSE(console.KeyWaiting());
  console.Detach(screen, false);
}

TEST(TerminalConsole, SoundsAreOneBellEach) {
  PseudoTerminal pty;
  TerminalConsole console(pty.slave, pty.slave);
  TextScreen screen;
  console.Attach(screen);
  pty.Take();
  const platform::Tone tones[] = {{1000, 0.05}, {2000, 0.05}, {3000, 0.05}};
  // Three tones make one bell and Beep another, hence two in all.
  console.PlaySound(tones);
  console.Beep();
  EXPECT_EQ(pty.Take(), "\a\a");
  EXPECT_FALSE(console.LockStatesKnown()) << "a pseudo-terminal has no lock states to read";
  EXPECT_EQ(console.ReadLockStates(), platform::LockStates{});
  console.Detach(screen, false);
}

TEST(TerminalConsole, AClosedTerminalStopsTheProgramAtItsNextWait) {
  PseudoTerminal pty;
  TerminalConsole console(pty.slave, pty.slave);
  TextScreen screen;
  console.Attach(screen);
  close(pty.master);
  pty.master = -1;
  EXPECT_THROW(console.WaitForKey(-1), StopRequested);
  EXPECT_THROW(console.KeyWaiting(), StopRequested) << "and at every wait after it";
  // Detach has to work on a terminal that is gone: an exception here would fail the test.
  console.Detach(screen, false);
}

TEST(TerminalConsole, SigtermStopsTheProgramAtItsNextWait) {
  PseudoTerminal pty;
  TerminalConsole console(pty.slave, pty.slave);
  TextScreen screen;
  console.Attach(screen);
  // The console's handler has to be in place by now; SIGTERM's default action would end the test
  // program.
  raise(SIGTERM);  // the handler only notes it
  EXPECT_THROW(console.Pause(60), StopRequested);
  console.Detach(screen, false);
  platform::signals::TakePending(platform::signals::kStopSignals);  // not for the next tests
}

TEST(TerminalConsole, TooSmallATerminalGetsTheMessageInstead) {
  PseudoTerminal pty;
  SetSize(pty, 24, 100);
  TerminalConsole console(pty.slave, pty.slave);
  TextScreen screen;
  console.Attach(screen);
  Put(screen, 5, 5, "WINDOW", 0x1F);
  console.Present(screen);
  const std::string out = pty.Take();
  EXPECT_NE(out.find("ADDRIBOX needs a terminal of at least 80 x 25; this one is 100 x 24."),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("WINDOW"), std::string::npos);
  console.Present(screen);
  EXPECT_EQ(pty.Take(), "") << "the message once";
  console.Detach(screen, false);
}

struct MessageCase {
  int columns, rows;
  std::vector<std::string> lines;
};

TEST(TerminalConsole, TheMessageFitsTheTerminal) {
  // Sizes stay in one piece: at 40 columns "80" would still fit on the first line, but "80 x 25;"
  // would not. When the lines outnumber the rows the wording gets shorter: at 20 x 3 the full
  // sentence needs four lines. In the end the bare size is cut to the width.
  const MessageCase cases[] = {
      {100, 24, {"ADDRIBOX needs a terminal of at least 80 x 25; this one is 100 x 24."}},
      {60, 20, {"ADDRIBOX needs a terminal of at least 80 x 25; this one is", "60 x 20."}},
      {40, 10, {"ADDRIBOX needs a terminal of at least", "80 x 25; this one is 40 x 10."}},
      {20, 3, {"ADDRIBOX needs", "80 x 25; this one is", "20 x 3."}},
      {30, 1, {"ADDRIBOX needs 80 x 25."}},
      {11, 1, {"needs 80x25"}},
      {5, 2, {"needs", "80x25"}},
      {5, 1, {"80x25"}},
      {3, 1, {"80x"}},
      {1, 1, {"8"}},
  };
  for (const MessageCase& c : cases) {
    EXPECT_EQ(platform::TooSmallMessage(c.columns, c.rows), c.lines)
        << c.columns << " x " << c.rows;
  }
  // Sweeps 3000 sizes for the rules that hold at every one: at least one line, none empty, no more
  // lines than rows, none wider than the terminal.
  for (int columns = 1; columns <= 100; ++columns) {
    for (int rows = 1; rows <= 30; ++rows) {
      const std::vector<std::string> lines = platform::TooSmallMessage(columns, rows);
      ASSERT_FALSE(lines.empty());
      ASSERT_LE(static_cast<int>(lines.size()), rows) << columns << " x " << rows;
      for (const std::string& line : lines) {
        ASSERT_FALSE(line.empty());
        ASSERT_LE(static_cast<int>(line.size()), columns) << columns << " x " << rows;
      }
    }
  }
}

// The message alone, each line from the first column of its row, after the
// screen was cleared.
void ExpectOnlyTheMessage(const std::string& out, int columns, int rows) {
  // The last clearing counts, since Attach may have cleared the screen before.
  const size_t cleared = out.rfind("\x1b[2J");
  ASSERT_NE(cleared, std::string::npos) << out;
  std::string expected;
  int row = 1;
  for (const std::string& line : platform::TooSmallMessage(columns, rows)) {
    expected += "\x1b[" + std::to_string(row++) + ";1H" + line;
  }
  // Skips the four bytes of the clearing sequence and compares to the very end, so anything sent
  // after the message fails.
  EXPECT_EQ(out.substr(cleared + 4), expected);
}

TEST(TerminalConsole, TheMessageIsWrittenOnAClearedScreen) {
  for (const bool overShell : {false, true}) {
    SCOPED_TRACE(overShell ? "over the shell" : "alone");
    PseudoTerminal pty;
    int repaints = 0;
    TerminalBackdrop backdrop = ShellScreenCountingRepaints(repaints);
    TerminalConsole console(pty.slave, pty.slave);
    console.SetBackdrop(overShell ? &backdrop : nullptr);
    TextScreen screen;
    console.Attach(screen);
    Write(screen, 5, 5, "WINDOW", 0x1F);
    console.Present(screen);
    ASSERT_NE(pty.Take().find("WINDOW"), std::string::npos);

    SetSize(pty, 10, 40);
    raise(SIGWINCH);
    console.Present(screen);
    ExpectOnlyTheMessage(pty.Take(), 40, 10);
    SetSize(pty, 3, 20);
    raise(SIGWINCH);
    console.Present(screen);
    ExpectOnlyTheMessage(pty.Take(), 20, 3);
    console.Detach(screen, false);
    // Two resizes cost one repaint of the shell, at Detach; without a backdrop there is none.
    EXPECT_EQ(repaints, overShell ? 1 : 0);

    // Too small from the start: over the shell, its cleared screen comes back whole.
    repaints = 0;
    // No resize is signalled in this round. The repaint is due because the message cleared the
    // shell's screen.
    console.Attach(screen);
    console.Present(screen);
    ExpectOnlyTheMessage(pty.Take(), 20, 3);
    console.Detach(screen, false);
    EXPECT_EQ(repaints, overShell ? 1 : 0);
  }
}

TEST(TerminalConsole, NoKeyTypedWhileTooSmallReachesTheWindow) {
  for (const bool overShell : {false, true}) {
    SCOPED_TRACE(overShell ? "over the shell" : "alone");
    PseudoTerminal pty;
    const TerminalBackdrop backdrop = ShellScreen();
    TerminalConsole console(pty.slave, pty.slave);
    console.SetBackdrop(overShell ? &backdrop : nullptr);
    const DevNull drawing;  // what is drawn is not looked at here
    console.SetOutputFd(drawing.fd);
    TextScreen screen;
    console.InjectInput("\x1b[3~");  // typed after the hot key
    console.Attach(screen);
    console.Present(screen);
    pty.Type("ab");  // typed while the window was up, not read yet
    WaitUntilReadable(pty);

    SetSize(pty, 10, 40);
    raise(SIGWINCH);
    console.Present(screen);
    // Gone are both the injected key and the "ab" still waiting in the terminal.
    EXPECT_FALSE(console.KeyWaiting());
    EXPECT_EQ(console.ReadKey(), std::nullopt);
    // Keys read during the wait are dropped; Esc may end it, once.
    pty.Type("\x1b[3~y\rY\x1b[21~\x1bx\x1b[A");
    // A lone Esc, unlike the ones above that begin a sequence or an Alt key; it alone comes
    // through, as key 27.
    pty.Type("\x1b");
    ASSERT_TRUE(console.WaitForKey(5000));
    EXPECT_EQ(console.ReadKey(), (Key{27, 0}));
    EXPECT_FALSE(console.KeyWaiting());

    // ... and so are keys typed during it that nobody read before the terminal grew.
    pty.Type("\x1b[3~y");
    WaitUntilReadable(pty);
    SetSize(pty, 25, 80);
    raise(SIGWINCH);
    // z is typed after this call, because input that arrives before the window is shown again is
    // thrown away.
    console.Present(screen);
    pty.Type("z");
    ASSERT_TRUE(console.WaitForKey(5000));
    EXPECT_EQ(console.ReadKey(), (Key{'z', 0})) << "the first key typed with the window up";
    EXPECT_FALSE(console.KeyWaiting());
    console.Detach(screen, false);
    EXPECT_EQ(console.TakeUnreadInput(), "");
  }
}

TEST(TerminalConsole, KeysTypedWhileTooSmallAreNotForTheShellEither) {
  PseudoTerminal pty;
  const TerminalBackdrop backdrop = ShellScreen();
  TerminalConsole console(pty.slave, pty.slave);
  console.SetBackdrop(&backdrop);
  const DevNull drawing;
  console.SetOutputFd(drawing.fd);
  SetSize(pty, 10, 40);
  TextScreen screen;
  console.Attach(screen);
  console.Present(screen);
  pty.Type("rm x\r");
  WaitUntilReadable(pty);
  console.Detach(screen, false);
  EXPECT_EQ(console.TakeUnreadInput(), "");
  pollfd input{pty.slave, POLLIN, 0};
  // poll with a zero timeout looks at the descriptor itself: bytes left there would be read by the
  // shell even though TakeUnreadInput is empty.
  EXPECT_EQ(poll(&input, 1, 0), 0) << "nothing left for the shell to read";
}

}  // namespace
