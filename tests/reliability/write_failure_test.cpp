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
// And a FIFO, a directory or a socket standing where a file should be;
// and files in a directory other users can write in, where another user
// plants files and links for the program to write through.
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
#include "reliability/table_invariants.h"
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

// ---------------------------------------------------------------------------
// A directory other users can write in. Another user (a child that has
// become an unused uid) plants files and links there; the program then runs
// as root or as a third unused uid, "the user". It uses the user's own
// files only, follows only the user's own links into directories where no
// one else can put anything, and never writes through anything planted.

constexpr uid_t kUnprivilegedUser = 54322;
constexpr uid_t kRoot = 0;

const char* NameOfUser(uid_t user) { return user == kRoot ? "as root" : "as an ordinary user"; }

bool Link(const std::string& target, const std::string& path) {
  return symlink(target.c_str(), path.c_str()) == 0;
}

// What stands at a name, as a comparison sees it: kind and permission bits,
// owner, last change, and a file's bytes or a link's target.
struct Standing {
  bool present = false;
  mode_t mode = 0;
  uid_t owner = 0;
  long long changedSeconds = 0, changedNanoseconds = 0;
  std::string content;
  bool operator==(const Standing&) const = default;
};

Standing StandingAt(const std::string& path) {
  Standing standing;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return standing;
  standing = {true, st.st_mode, st.st_uid, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, ""};
  if (S_ISREG(st.st_mode)) standing.content = ReadWholeFile(path);
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    standing.content.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
  }
  return standing;
}

// What differs between two looks at the same names, one path a line.
std::string Changes(const std::map<std::string, Standing>& before,
                    const std::map<std::string, Standing>& after) {
  std::string changes;
  for (const auto& [path, standing] : before) {
    if (!after.count(path)) {
      changes += "gone: " + path + "\n";
    } else if (!(after.at(path) == standing)) {
      changes += "changed: " + path + "\n";
    }
  }
  for (const auto& [path, standing] : after) {
    if (!before.count(path)) changes += "made: " + path + "\n";
  }
  return changes;
}

// Everything under `root`, by path: a name made, changed or removed anywhere
// shows, since a directory's last change moves with its names.
std::map<std::string, Standing> EverythingUnder(const std::string& root) {
  std::map<std::string, Standing> everything{{root, StandingAt(root)}};
  for (const std::string& name : FileNamesIn(root)) {
    const std::string path = root + (root.back() == '/' ? "" : "/") + name;
    everything[path] = StandingAt(path);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) everything.merge(EverythingUnder(path));
  }
  return everything;
}

// Where the files lie: `shared` is the program's directory, writable by
// all (0777, or 1777 sticky); `private` is the user's alone (0700); `open`
// is the other user's and writable by all; `sticky` is root's, 1777.
struct SharedLayout {
  SharedLayout(uid_t user, mode_t sharedMode) : user(user) {
    chmod(base.path.c_str(), 0755);
    const bool made = mkdir(shared.c_str(), 0700) == 0 && chmod(shared.c_str(), sharedMode) == 0 &&
                      mkdir(mine.c_str(), 0700) == 0 && chown(mine.c_str(), user, user) == 0 &&
                      mkdir(open.c_str(), 0700) == 0 && chmod(open.c_str(), 0777) == 0 &&
                      chown(open.c_str(), kOtherUser, kOtherUser) == 0 &&
                      mkdir(sticky.c_str(), 0700) == 0 && chmod(sticky.c_str(), 01777) == 0;
    if (!made) ADD_FAILURE() << "cannot lay out the directories";
  }
  std::string Shared(const char* name) const { return shared + "/" + name; }
  std::string Mine(const char* name) const { return mine + "/" + name; }
  std::string Open(const char* name) const { return open + "/" + name; }
  std::string Sticky(const char* name) const { return sticky + "/" + name; }

  // The user's five names, written by the user in `directory`, and the
  // empty configuration file beside them.
  bool WriteUsersFiles(const std::string& directory) const {
    return AsUser(user, [&] {
      std::mt19937_64 random(7);
      reliability::WriteContacts(directory + "/", reliability::MadeUpContacts(5, random));
      return MakeFileWithMode(directory + "/ADDRIBOX.CFG", "", 0600) &&
             chmod((directory + "/ADDRIBOX.KEY").c_str(), 0600) == 0 &&
             chmod((directory + "/ADDRIBOX.DAT").c_str(), 0600) == 0;
    });
  }

  uid_t user;
  TempDirectory base;
  std::string shared = base.path + "shared";
  std::string mine = base.path + "private";
  std::string open = base.path + "open";
  std::string sticky = base.path + "sticky";
};

bool RunAsTheUser(uid_t user, const std::string& directory, Outcome& outcome) {
  outcome = RunRestricted(directory + "/", [user](const std::string&) { return BecomeUser(user); },
                          [](HeadlessRun& run) {
                            TypeAnAdd(run);
                            TypeClose(run);
                          });
  return outcome.setUp;
}

// The user's key file after a save: the user's own ordinary file, mode 0600,
// holding the name just added, and in step with the data file beside it.
void ExpectSavedWithTheNameAdded(const std::string& keyFile, const std::string& dataFile,
                                 uid_t user) {
  struct stat st;
  ASSERT_EQ(lstat(keyFile.c_str(), &st), 0) << keyFile;
  EXPECT_TRUE(S_ISREG(st.st_mode)) << keyFile << " is no ordinary file";
  EXPECT_EQ(st.st_uid, user);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string bytes = ReadWholeFile(keyFile);
  KeyTable table;
  EXPECT_EQ(reliability::BrokenKeyFile(bytes, &table), "");
  EXPECT_NE(bytes.find("Zulu, Zed"), std::string::npos) << "the name added is not saved";
  EXPECT_EQ(reliability::BrokenRecords(table, ReadWholeFile(dataFile)), "");
}

// A save makes its new copy under a name of its own, made afresh: nothing
// planted beside the key file, under the names a save might use, is opened,
// followed or renamed into place. (A guard: the new copy's name has been
// random since before these tests.)
TEST(SharedDirectory, NothingPlantedBesideTheKeyFileIsWrittenThroughOrBecomesTheKeyFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can play the other users";
  struct Plant {
    const char* what;
    const char* name;
    bool link;  // a link to the user's file `victim`, else the other user's 0666 file
  };
  const Plant plants[] = {
      {"a link at the key file's name plus .new", "ADDRIBOX.KEY.new", true},
      {"a link at a name like a new copy's", "ADDRIBOX.KEY.new-AAAAAAAAAAAA", true},
      {"the other user's file at the key file's name plus .new", "ADDRIBOX.KEY.new", false},
      {"the other user's file at a name like a new copy's", "ADDRIBOX.KEY.new-zzzzzzzzzzzz",
       false},
  };
  for (const mode_t sharedMode : {mode_t{0777}, mode_t{01777}}) {
    for (const uid_t user : {kRoot, kUnprivilegedUser}) {
      for (const Plant& plant : plants) {
        SCOPED_TRACE(std::string(plant.what) + " in a directory of mode " +
                     (sharedMode == 0777 ? "0777, " : "1777, ") + NameOfUser(user));
        SharedLayout layout(user, sharedMode);
        ASSERT_TRUE(layout.WriteUsersFiles(layout.shared));
        const std::string victim = layout.Mine("victim");
        ASSERT_TRUE(AsUser(user, [&] { return MakeFileWithMode(victim, "the user's own", 0600); }));
        const std::string planted = layout.Shared(plant.name);
        ASSERT_TRUE(AsUser(kOtherUser, [&] {
          return plant.link ? Link(victim, planted) : MakeFileWithMode(planted, "theirs", 0666);
        }));
        const Standing victimBefore = StandingAt(victim), plantedBefore = StandingAt(planted);

        Outcome outcome;
        ASSERT_TRUE(RunAsTheUser(user, layout.shared, outcome));
        EXPECT_FALSE(outcome.errorScreen) << "error " << outcome.number << " at " << outcome.place;
        EXPECT_EQ(StandingAt(victim), victimBefore) << "written through the link";
        EXPECT_EQ(StandingAt(planted), plantedBefore) << "the planted thing changed";
        ExpectSavedWithTheNameAdded(layout.Shared("ADDRIBOX.KEY"), layout.Shared("ADDRIBOX.DAT"),
                                    user);
        EXPECT_EQ(FileNamesIn(layout.shared),
                  (std::vector<std::string>{"ADDRIBOX.CFG", "ADDRIBOX.DAT", "ADDRIBOX.KEY",
                                            plant.name}));
      }
    }
  }
}

// A file the program would use that is not the user's own, or reached
// through a link that is not, or that leads where another user can put
// things: the general error window with 70 where that file is opened, and
// nothing anywhere is written, made or changed.
TEST(SharedDirectory, FilesAndLinksOtherUsersControlAreRefusedWithErrorSeventy) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can play the other users";
  struct Target {
    const char* name;
    int place;
  };
  const Target targets[] = {{"ADDRIBOX.DAT", kPlaceOpenDataFile},
                            {"ADDRIBOX.KEY", kPlaceLoadKeyTable},
                            {"ADDRIBOX.CFG", kPlaceOpenConfigFile}};
  // Puts the trap at `name` in the program's directory, in place of the
  // user's file that held `bytes`; `file` is the file's own name.
  using Trap = std::function<bool(const SharedLayout&, const char* file, const std::string& name,
                                  const std::string& bytes)>;
  const Trap theirFile = [](const SharedLayout&, const char*, const std::string& name,
                            const std::string& bytes) {
    return AsUser(kOtherUser, [&] { return MakeFileWithMode(name, bytes, 0666); });
  };
  struct Case {
    const char* what;
    mode_t sharedMode;
    Trap trap;
  };
  const Case cases[] = {
      {"the other user's 0666 file, in a 0777 directory", 0777, theirFile},
      {"the other user's 0666 file, in a 1777 directory", 01777, theirFile},
      {"the other user's link to the user's own file", 0777,
       [](const SharedLayout& layout, const char* file, const std::string& name,
          const std::string&) {
         return AsUser(kOtherUser, [&] { return Link(layout.Mine(file), name); });
       }},
      {"the user's link into a directory the other user can write", 0777,
       [](const SharedLayout& layout, const char* file, const std::string& name,
          const std::string& bytes) {
         return AsUser(layout.user, [&] {
           return MakeFileWithMode(layout.Open(file), bytes, 0600) && Link(layout.Open(file), name);
         });
       }},
      {"the user's link into a directory of the user's that its group may write", 0777,
       [](const SharedLayout& layout, const char* file, const std::string& name,
          const std::string& bytes) {
         const std::string group = layout.Mine("group") + "/" + file;
         return AsUser(layout.user, [&] {
           return mkdir(layout.Mine("group").c_str(), 0770) == 0 &&
                  chmod(layout.Mine("group").c_str(), 0770) == 0 &&
                  MakeFileWithMode(group, bytes, 0600) && Link(group, name);
         });
       }},
      {"the user's link to the other user's file in a sticky directory", 0777,
       [](const SharedLayout& layout, const char* file, const std::string& name,
          const std::string& bytes) {
         return AsUser(kOtherUser,
                       [&] { return MakeFileWithMode(layout.Sticky(file), bytes, 0666); }) &&
                AsUser(layout.user, [&] { return Link(layout.Sticky(file), name); });
       }},
      {"the user's link to another link of the user's", 0777,
       [](const SharedLayout& layout, const char* file, const std::string& name,
          const std::string&) {
         const std::string second = layout.Mine("second link");
         return AsUser(layout.user,
                       [&] { return Link(layout.Mine(file), second) && Link(second, name); });
       }},
  };
  for (const uid_t user : {kRoot, kUnprivilegedUser}) {
    for (const Case& c : cases) {
      for (const Target& target : targets) {
        SCOPED_TRACE(std::string(c.what) + " as " + target.name + ", " + NameOfUser(user));
        SharedLayout layout(user, c.sharedMode);
        ASSERT_TRUE(layout.WriteUsersFiles(layout.shared));
        ASSERT_TRUE(layout.WriteUsersFiles(layout.mine));
        const std::string name = layout.Shared(target.name);
        const std::string bytes = ReadWholeFile(name);
        ASSERT_EQ(unlink(name.c_str()), 0);
        const bool planted = c.trap(layout, target.name, name, bytes);
        ASSERT_TRUE(planted);
        const auto before = EverythingUnder(layout.base.path);

        Outcome outcome;
        ASSERT_TRUE(RunAsTheUser(user, layout.shared, outcome));
        EXPECT_TRUE(outcome.errorScreen) << "no error screen";
        EXPECT_EQ(outcome.number, kErrorPermission);
        EXPECT_EQ(outcome.place, target.place);
        EXPECT_EQ(Changes(before, EverythingUnder(layout.base.path)), "");
      }
    }
  }
}

// The user keeps the files elsewhere, in a directory of their own, with
// links to them in the program's directory: the files are used through
// the links, the key file is saved in its own directory, and the links stay.
TEST(SharedDirectory, TheUsersOwnLinksAreFollowedAndTheKeyFileIsSavedThroughIt) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can play the other users";
  for (const uid_t user : {kRoot, kUnprivilegedUser}) {
    for (const char* where : {"private", "sticky"}) {
      for (const bool filesMade : {true, false}) {
        SCOPED_TRACE(std::string(filesMade ? "five names" : "the first pop-up") + " in " + where +
                     ", " + NameOfUser(user));
        SharedLayout layout(user, 0777);
        const std::string elsewhere = layout.base.path + where;
        if (filesMade) {
          ASSERT_TRUE(layout.WriteUsersFiles(elsewhere));
        }
        // One link by its whole path, two by a path from the program's directory.
        const std::string fromShared = std::string("../") + where + "/";
        ASSERT_TRUE(AsUser(user, [&] {
          return Link(elsewhere + "/ADDRIBOX.KEY", layout.Shared("ADDRIBOX.KEY")) &&
                 Link(fromShared + "ADDRIBOX.DAT", layout.Shared("ADDRIBOX.DAT")) &&
                 Link(fromShared + "ADDRIBOX.CFG", layout.Shared("ADDRIBOX.CFG"));
        }));
        const char* const names[] = {"ADDRIBOX.KEY", "ADDRIBOX.DAT", "ADDRIBOX.CFG"};
        std::map<std::string, Standing> linksBefore;
        for (const char* name : names) linksBefore[name] = StandingAt(layout.Shared(name));

        Outcome outcome;
        ASSERT_TRUE(RunAsTheUser(user, layout.shared, outcome));
        EXPECT_FALSE(outcome.errorScreen) << "error " << outcome.number << " at " << outcome.place;
        for (const char* name : names) {
          EXPECT_EQ(StandingAt(layout.Shared(name)), linksBefore[name]) << name << " changed";
        }
        ExpectSavedWithTheNameAdded(elsewhere + "/ADDRIBOX.KEY", elsewhere + "/ADDRIBOX.DAT",
                                    user);
        EXPECT_EQ(FileNamesIn(elsewhere),
                  (std::vector<std::string>{"ADDRIBOX.CFG", "ADDRIBOX.DAT", "ADDRIBOX.KEY"}));
      }
    }
  }
}

}  // namespace
