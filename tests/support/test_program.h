// A fresh program on the headless console, with its own temporary
// directory for files, and helpers to read the screen.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/program_context.h"
#include "support/headless_console.h"
#include "support/headless_frame.h"
#include "support/recording_printer.h"

// A directory removed with everything in it when the object goes.
struct TempDirectory {
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  std::string path;  // ends with "/"
  std::string File(std::string_view name) const { return path + std::string(name); }
};

struct TestProgram {
  TestProgram();
  platform::HeadlessConsole console;
  platform::HeadlessFrame frame;
  platform::RecordingPrinter printer;
  TempDirectory directory;
  ProgramContext ctx;

  // The text of a row from a column on, `length` characters (CP437 bytes).
  std::string Text(int row, int column, int length) const;
  std::string Row(int row) const { return Text(row, 1, 80); }
  uint8_t Char(int row, int column) const;
  uint8_t Attr(int row, int column) const;
  // Every sound's tone count, and whether a sound was exactly `tones`.
  int CountSounds(const std::vector<platform::Tone>& tones) const;
  int CountBeeps() const;
};

// Reading a screen image (what the display showed at a pause, say).
std::string TextOf(const ScreenImage& image, int row, int column, int length);
uint8_t AttrOf(const ScreenImage& image, int row, int column);

// The run-time error number an action raises; 0 when it raises none.
int16_t ErrorOf(const std::function<void()>& action);

// Files for tests.
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, std::string_view bytes);
bool FileExists(const std::string& path);
// The names in a directory (files, directories, FIFOs alike), sorted.
std::vector<std::string> FileNamesIn(const std::string& directory);

// Other users, played by children of a test that runs as root; an unused
// uid needs no account.
constexpr uid_t kOtherUser = 54321;

// The syntax screen's lines as the program writes them, teletype or plain.
inline constexpr char kSyntaxScreenText[] =
    "\nSyntax:  ADDRIBOX [parameters]\n\n"
    "Parameters:  /NOTSR   {Do not load as a TSR; Default = LOAD as TSR}\n"
    "             /USERID= {Specify 1-3 characters for data file name}\n"
    "             /HOME=   {Specifys a Drive [:\\Path] Location for files}\n"
    "             /MONO    {Force Mono Display; Default = AUTO Select}\n"
    "             /NOSORT  {Do NOT sort Names;  Default = Name Sort}\n\n";
// Becomes `user` for good, with that uid's own group only; root stays root.
bool BecomeUser(uid_t user);
// Runs `act` in a child that has become `user`; true when it did all of it.
bool AsUser(uid_t user, const std::function<bool()>& act);
// A Unix socket listening at `path` (non-blocking), or -1.
int ListenAt(const std::string& path);
// A socket file that nobody accepts on any more, as a copy that was killed
// leaves it; false when it cannot be made.
bool LeaveDeadSocket(const std::string& path);
// Makes a new file (never through a link) holding `bytes`, with exactly `mode`.
bool MakeFileWithMode(const std::string& path, std::string_view bytes, mode_t mode);
