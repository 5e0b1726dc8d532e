// A small program that drives the terminal console alone, for the
// end-to-end tests of the terminal layer.
//
//   render_probe glyphs   draws a test screen, then shows each key read
//                         ("q" ends, "b" plays a three-tone sound)
//   render_probe keep     draws three rows and leaves them on the screen
//
// Before it takes the terminal it prints "probe started" as a line, so a
// test can see the terminal's own screen come back. Exit status 3: the
// program was told to stop (SIGTERM, SIGHUP, the terminal closed).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/text_screen.h"
#include "terminal/terminal_console.h"

namespace {

void Put(TextScreen& screen, int row, int column, std::string_view text, uint8_t attribute) {
  for (char c : text) {
    const int at = CellOffset(row, column++);
    screen.cells[at] = static_cast<uint8_t>(c);
    screen.cells[at + 1] = attribute;
  }
}

// Every CP437 byte, 32 to a row on rows 3-10; colour samples on rows 12-13.
void DrawTestScreen(TextScreen& screen) {
  Put(screen, 1, 1, "PROBE glyphs", 0x07);
  for (int byte = 0; byte < 256; ++byte) {
    Put(screen, 3 + byte / 32, 1 + byte % 32, std::string(1, static_cast<char>(byte)), 0x07);
  }
  Put(screen, 12, 1, "B", AttributeOf(1, 0));    // blue on black
  Put(screen, 12, 2, "R", AttributeOf(15, 4));   // bright white on red
  Put(screen, 12, 3, "K", AttributeOf(16 + 14, 1));  // blinking yellow on blue
  Put(screen, 13, 1, "W", AttributeOf(15, 0));   // bright
  Put(screen, 13, 2, "I", AttributeOf(0, 7));    // black on light grey
  Put(screen, 13, 3, "D", AttributeOf(8, 0));    // dark grey
  screen.cursorRow = 20;
  screen.cursorColumn = 1;
}

std::string Number(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", n);
  return text;
}

int RunGlyphs(platform::TerminalConsole& console) {
  TextScreen screen;
  console.Attach(screen);
  DrawTestScreen(screen);
  int keys = 0;
  for (;;) {
    console.Present(screen);
    if (!console.WaitForKey(-1)) continue;
    const auto key = console.ReadKey();
    if (!key) continue;
    ++keys;
    Put(screen, 20, 1, "K:" + Number(key->character) + ":" + Number(key->scan), 0x07);
    Put(screen, 21, 1, "N:" + Number(keys), 0x07);
    if (key->character == 'q') break;
    if (key->character == 'b') {
      const platform::Tone tones[] = {{1000, 1}, {2000, 1}, {3000, 1}};
      console.PlaySound(tones);
      Put(screen, 22, 1, "SOUND DONE", 0x07);
    }
  }
  console.Detach(screen, false);
  return 0;
}

int RunKeep(platform::TerminalConsole& console) {
  TextScreen screen;
  console.Attach(screen);
  Put(screen, 1, 1, "KEPT ROW ONE", AttributeOf(15, 0));
  Put(screen, 2, 3, "KEPT ROW TWO", AttributeOf(14, 1));
  Put(screen, 3, 1, "KEPT ROW THREE", 0x07);
  screen.cursorRow = 4;
  screen.cursorColumn = 1;
  console.Present(screen);
  console.Detach(screen, true);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "glyphs" && mode != "keep") return 2;
  constexpr std::string_view kStarted = "probe started\r\n";
  if (write(STDOUT_FILENO, kStarted.data(), kStarted.size()) < 0) return 2;
  platform::TerminalConsole console;
  try {
    return mode == "glyphs" ? RunGlyphs(console) : RunKeep(console);
  } catch (const StopRequested&) {
    console.Detach(TextScreen{}, false);
    return 3;
  }
}
