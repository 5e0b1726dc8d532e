// A full disk, a read-only directory and a read-only file system at each
// write the program makes: the general error screen with the right number
// and place, and the files as they were before (a record already written
// stays written; nothing is torn or half-replaced).
//
// Each case runs the program in a forked child, where the restriction
// holds for that child alone: a file size limit (RLIMIT_FSIZE, with
// SIGXFSZ ignored, so writes fail with EFBIG as on a full disk), the
// capabilities that let root write anywhere dropped (so a directory's
// permissions hold), or a read-only bind mount in a mount namespace.
//
// And a FIFO, a directory or a socket standing where a file should be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "reliability/headless_run.h"
#include "support/test_program.h"

namespace {

using reliability::HeadlessRun;

constexpr uint8_t kIns = 82, kF10 = 68;
constexpr const char* kFileNames[] = {"ADDRIBOX.KEY", "ADDRIBOX.DAT", "ADDRIBOX.CFG"};

// Keys that add one name through the form (each telephone field takes two Enters).
void TypeAnAdd(HeadlessRun& run) {
  run.PressExtended(kIns);
  run.Type("Zed\r\rZulu\r\r\r\r\r\r\r\r\r\r\r\r");
}
void TypeClose(HeadlessRun& run) { run.Type("\x1b"); }
void TypeDefaultsWritten(HeadlessRun& run) {
  run.PressExtended(kF10);
  run.Type("S\r\r\r\r\r\r");
}

// Restrictions, applied in the child; false when this host cannot set one up.
bool LimitFileSize(const std::string&, rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// Root writes anywhere: without these capabilities permissions hold for it too.
bool DropOverridingCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  const uint32_t dropped =
      (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
  data[0].effective &= ~dropped;
  data[0].permitted &= ~dropped;
  return syscall(SYS_capset, &header, data) == 0;
}

bool MakeDirectoryReadOnly(const std::string& directory) {
  return chmod(directory.c_str(), 0555) == 0 && DropOverridingCapabilities();
}

bool MakeFilesAndDirectoryReadOnly(const std::string& directory) {
  for (const char* name : kFileNames) chmod((directory + name).c_str(), 0400);
  return MakeDirectoryReadOnly(directory);
}

bool MountDirectoryReadOnly(const std::string& directory) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  return mount(nullptr, directory.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

struct Outcome {
  bool setUp = false;
  bool errorScreen = false;
  int number = -1;
  int place = -1;
};

// Runs the program (/NOTSR, files in `directory`) in a child under the
// restriction, with the keys given, and reports what its screen showed.
Outcome RunRestricted(const std::string& directory,
                      const std::function<bool(const std::string&)>& restrict,
                      const std::function<void(HeadlessRun&)>& typeKeys) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    Outcome outcome;
    {
      HeadlessRun run(directory);
      typeKeys(run);
      outcome.setUp = restrict(directory);
      if (outcome.setUp) {
        run.Run({"/NOTSR", "/HOME=" + directory});
        outcome.errorScreen = run.ErrorScreenShown();
        outcome.number = run.ErrorNumberShown();
        outcome.place = run.ErrorPlaceShown();
      }
    }
    const ssize_t written = write(pipeFds[1], &outcome, sizeof outcome);
    _exit(written == static_cast<ssize_t>(sizeof outcome) ? 0 : 1);
  }
  close(pipeFds[1]);
  Outcome outcome;
  const ssize_t got = read(pipeFds[0], &outcome, sizeof outcome);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (got != static_cast<ssize_t>(sizeof outcome) || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the child did not report (status " << status << ")";
    return {};
  }
  return outcome;
}

bool IsProgramFile(const std::string& name) {
  return std::find(std::begin(kFileNames), std::end(kFileNames), name) != std::end(kFileNames);
}

std::map<std::string, std::string> FilesOf(const TempDirectory& dir) {
  std::map<std::string, std::string> files;
  for (const char* name : kFileNames) {
    if (FileExists(dir.File(name))) files[name] = ReadWholeFile(dir.File(name));
  }
  return files;
}

void WriteFiveContacts(const TempDirectory& dir) {
  std::mt19937_64 random(7);
  reliability::WriteContacts(dir.path, reliability::MadeUpContacts(5, random));
  WriteWholeFile(dir.File("ADDRIBOX.CFG"), "");
}

struct WriteCase {
  const char* what;
  bool filesBefore;  // five names, or an empty directory
  std::function<bool(const std::string&)> restrict;
  std::function<void(HeadlessRun&)> keys;
  int number;
  int place;
};

void ExpectErrorScreenAndFilesWhole(const WriteCase& c) {
  SCOPED_TRACE(c.what);
  TempDirectory dir;
  if (c.filesBefore) WriteFiveContacts(dir);
  const auto before = FilesOf(dir);
  const Outcome outcome = RunRestricted(dir.path, c.restrict, c.keys);
  chmod(dir.path.c_str(), 0700);
  for (const char* name : kFileNames) chmod(dir.File(name).c_str(), 0600);
  if (!outcome.setUp) GTEST_SKIP() << "this host cannot set up: " << c.what;
  EXPECT_TRUE(outcome.errorScreen) << "no error screen";
  EXPECT_EQ(outcome.number, c.number);
  EXPECT_EQ(outcome.place, c.place);
  const auto after = FilesOf(dir);
  for (const auto& [name, bytes] : before) {
    ASSERT_TRUE(after.count(name)) << name << " is gone";
    EXPECT_EQ(after.at(name), bytes) << name << " changed";
  }
  for (const std::string& name : FileNamesIn(dir.path)) {
    EXPECT_TRUE(IsProgramFile(name)) << "a half-saved key file is left: " << name;
  }
  if (!c.filesBefore) {
    EXPECT_FALSE(FileExists(dir.File("ADDRIBOX.KEY")));
  }
}

auto FileSizeLimit(rlim_t bytes) {
  return [bytes](const std::string& directory) { return LimitFileSize(directory, bytes); };
}

TEST(FullDisk, EveryWriteGivesErrorSixtyOneAndLeavesTheFilesWhole) {
  // Five names: the data file is six records (1,770 bytes), the key file 26,441.
  const WriteCase cases[] = {
      {"closing: the key file is saved", true, FileSizeLimit(20000), TypeClose, kErrorDiskFull,
       kPlaceSaveKeyTable},
      {"closing after the first pop-up in an empty directory", false, FileSizeLimit(0), TypeClose,
       kErrorDiskFull, kPlaceSaveKeyTable},
      {"adding a name: its record is written", true, FileSizeLimit(6 * kRecordSize), TypeAnAdd,
       kErrorDiskFull, kPlaceWriteRecord},
      {"the defaults are written", true, FileSizeLimit(0), TypeDefaultsWritten, kErrorDiskFull,
       kPlaceWriteConfig},
  };
  for (const WriteCase& c : cases) ExpectErrorScreenAndFilesWhole(c);
}

TEST(ReadOnlyDirectory, EveryWriteGivesErrorSeventyAndLeavesTheFilesWhole) {
  const WriteCase cases[] = {
      {"the first pop-up in an empty read-only directory", false, MakeDirectoryReadOnly, TypeClose,
       kErrorPermission, kPlaceOpenDataFile},
      {"read-only files in a read-only directory", true, MakeFilesAndDirectoryReadOnly, TypeClose,
       kErrorPermission, kPlaceOpenDataFile},
      {"a read-only file system", true, MountDirectoryReadOnly, TypeClose, kErrorPermission,
       kPlaceOpenDataFile},
  };
  for (const WriteCase& c : cases) ExpectErrorScreenAndFilesWhole(c);
}

// The files themselves may be written, the directory not: the record of a
// name added is written at once, but the key file cannot be replaced. The
// old key file stays whole, and the old records with it.
TEST(ReadOnlyDirectory, KeyFileThatCannotBeReplacedStaysWhole) {
  TempDirectory dir;
  WriteFiveContacts(dir);
  const auto before = FilesOf(dir);
  const Outcome outcome = RunRestricted(dir.path, MakeDirectoryReadOnly, [](HeadlessRun& run) {
    TypeAnAdd(run);
    TypeClose(run);
  });
  chmod(dir.path.c_str(), 0700);
  if (!outcome.setUp) GTEST_SKIP() << "this host cannot drop the capabilities";
  EXPECT_TRUE(outcome.errorScreen);
  EXPECT_EQ(outcome.number, kErrorPermission);
  EXPECT_EQ(outcome.place, kPlaceSaveKeyTable);
  const auto after = FilesOf(dir);
  EXPECT_EQ(after.at("ADDRIBOX.KEY"), before.at("ADDRIBOX.KEY"));
  EXPECT_EQ(after.at("ADDRIBOX.DAT").substr(0, before.at("ADDRIBOX.DAT").size()),
            before.at("ADDRIBOX.DAT"));
  EXPECT_EQ(after.at("ADDRIBOX.DAT").size(), before.at("ADDRIBOX.DAT").size() + kRecordSize);
  EXPECT_EQ(FileNamesIn(dir.path),
            (std::vector<std::string>{"ADDRIBOX.CFG", "ADDRIBOX.DAT", "ADDRIBOX.KEY"}));
}

// ---------------------------------------------------------------------------
// Something other than an ordinary file at a file's name: a FIFO would hang
// an opening that waited for its other end, a directory or a socket cannot
// be a file of records. Each is refused at once with error 54, the opening
// touches none of the files, and the thing is left as it stands.

enum class Planted { kFifo, kDirectory, kSocket };

bool Plant(const std::string& path, Planted what) {
  switch (what) {
    case Planted::kFifo: return mkfifo(path.c_str(), 0600) == 0;
    case Planted::kDirectory: return mkdir(path.c_str(), 0700) == 0;
    case Planted::kSocket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof address.sun_path) return false;
      std::copy(path.begin(), path.end(), address.sun_path);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address),
                                         sizeof address) == 0;
      if (fd >= 0) close(fd);
      return bound;
    }
  }
  return false;
}

bool StillPlanted(const std::string& path, Planted what) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  switch (what) {
    case Planted::kFifo: return S_ISFIFO(st.st_mode);
    case Planted::kDirectory: return S_ISDIR(st.st_mode) && FileNamesIn(path).empty();
    case Planted::kSocket: return S_ISSOCK(st.st_mode);
  }
  return false;
}

TEST(NoOrdinaryFile, AFifoDirectoryOrSocketAtAFileNameGivesErrorFiftyFourAtOnce) {
  struct Target {
    const char* name;
    int place;
  };
  const Target targets[] = {{"ADDRIBOX.DAT", kPlaceOpenDataFile},
                            {"ADDRIBOX.KEY", kPlaceLoadKeyTable},
                            {"ADDRIBOX.CFG", kPlaceOpenConfigFile}};
  const std::pair<Planted, const char*> kinds[] = {
      {Planted::kFifo, "a FIFO"}, {Planted::kDirectory, "a directory"},
      {Planted::kSocket, "a socket"}};
  for (const Target& target : targets) {
    for (const auto& [kind, what] : kinds) {
      SCOPED_TRACE(std::string(what) + " at " + target.name);
      TempDirectory dir;
      WriteFiveContacts(dir);
      unlink(dir.File(target.name).c_str());
      const auto before = FilesOf(dir);
      ASSERT_TRUE(Plant(dir.File(target.name), kind));
      // A child that hangs is ended by the alarm and reports nothing.
      const Outcome outcome = RunRestricted(
          dir.path,
          [](const std::string&) {
            alarm(10);
            return true;
          },
          [](HeadlessRun& run) {
            TypeAnAdd(run);
            TypeClose(run);
          });
      EXPECT_TRUE(outcome.errorScreen) << "no error screen";
      EXPECT_EQ(outcome.number, kErrorBadFileMode);
      EXPECT_EQ(outcome.place, target.place);
      EXPECT_TRUE(StillPlanted(dir.File(target.name), kind));
      for (const auto& [name, bytes] : before) {
        EXPECT_EQ(ReadWholeFile(dir.File(name)), bytes) << name << " changed";
      }
      EXPECT_EQ(FileNamesIn(dir.path),
                (std::vector<std::string>{"ADDRIBOX.CFG", "ADDRIBOX.DAT", "ADDRIBOX.KEY"}));
    }
  }
}

}  // namespace
