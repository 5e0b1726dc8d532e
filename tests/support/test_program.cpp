/*
 * Gives tests a program that runs on in-memory devices, plus the file, user and socket helpers
 * they need around it. A TestProgram owns its console, frame, printer and scratch directory and
 * wires them into its context; its readers then look at the screen cells or at the sounds the
 * console recorded. TextOf and AttrOf do the same for a saved screen image. The remaining
 * functions work on the real system: whole files, children that switch user, and Unix socket
 * files.
 */
#include "support/test_program.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/errors.h"

TempDirectory::TempDirectory() {
  // mkdtemp replaces the X's in place, so the pattern has to be a writable string, and it holds
  // the real name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "addribox-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern + "/";
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  // Owner rights come back first, because a test may have taken them away and the entries could
  // then not be listed or removed. Errors are dropped, since a destructor must not throw.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

TestProgram::TestProgram() : ctx(console, frame, printer) {
  ClearTextScreen(ctx.ui.screen);
  ctx.programDirectory = directory.path;
  ctx.ui.editor.fieldFill = std::string(80, '.');
}

std::string TestProgram::Text(int row, int column, int length) const {
  std::string text;
  // Columns count from 1, and a length that runs past the right edge gives a shorter text: on a
  // row of 80, column 78 with length 10 yields three characters.
  for (int c = column; c < column + length && c <= kScreenColumns; ++c) {
    text += static_cast<char>(ctx.ui.screen.cells[CellOffset(row, c)]);
  }
  return text;
}

uint8_t TestProgram::Char(int row, int column) const {
  return ctx.ui.screen.cells[CellOffset(row, column)];
}

uint8_t TestProgram::Attr(int row, int column) const {
  return ctx.ui.screen.cells[CellOffset(row, column) + 1];
}

int TestProgram::CountSounds(const std::vector<platform::Tone>& tones) const {
  int count = 0;
  for (const auto& sound : console.sounds) {
    // Comparing the sizes first keeps the index below within both lists.
    if (sound.beep || sound.tones.size() != tones.size()) continue;
    bool same = true;
    for (size_t i = 0; i < tones.size(); ++i) {
      same = same && sound.tones[i].hertz == tones[i].hertz &&
             sound.tones[i].ticks == tones[i].ticks;
    }
    count += same ? 1 : 0;
  }
  return count;
}

int TestProgram::CountBeeps() const {
  int count = 0;
  for (const auto& sound : console.sounds) count += sound.beep ? 1 : 0;
  return count;
}

std::string TextOf(const ScreenImage& image, int row, int column, int length) {
  std::string text;
  for (int c = column; c < column + length && c <= kScreenColumns; ++c) {
    text += static_cast<char>(image[CellOffset(row, c)]);
  }
  return text;
}

uint8_t AttrOf(const ScreenImage& image, int row, int column) {
  return image[CellOffset(row, column) + 1];
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

int16_t ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RuntimeError& error) {
    return error.number;
  }
  return 0;
}

std::vector<std::string> FileNamesIn(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ignored;
  // A directory that cannot be opened gives an empty list, not an exception.
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool BecomeUser(uid_t user) {
  if (user == 0) return true;
  // The order matters: once the uid has changed, the process may no longer drop groups or change
  // its gid.
  return ::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0 &&
         ::setresuid(user, user, user) == 0;
}

bool AsUser(uid_t user, const std::function<bool()>& act) {
  const pid_t child = ::fork();
  // _exit skips the destructors and exit handlers, so the child neither removes the parent's
  // temporary directories nor flushes its buffered output a second time.
  if (child == 0) ::_exit(BecomeUser(user) && act() ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

int ListenAt(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

bool LeaveDeadSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // Closing a bound socket does not remove its file, so the path stays behind with nobody
  // listening.
  const bool bound =
      fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return bound;
}

bool MakeFileWithMode(const std::string& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool written =
      ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  const bool modeSet = ::fchmod(fd, mode) == 0;  // whatever the umask
  // close stands first so that it runs even when the write or the mode failed.
  return ::close(fd) == 0 && written && modeSet;
}
