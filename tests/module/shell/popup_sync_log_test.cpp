// The pop-up's sync.log in a home other users may write in: another user's
// link or folder at the conflicts folder's name, or a link or file of
// theirs at the log's, is never written through; the user's own log is
// made 0600 in the user's own 0700 folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "shell/loading.h"
#include "support/test_program.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct SyncLogPlace {
  TestProgram p;
  TempDirectory elsewhere;  // where planted links lead
  std::string Folder() const { return p.directory.File("ADDRIBOX-conflicts"); }
  std::string Log() const { return p.directory.File("ADDRIBOX-conflicts/sync.log"); }
  SyncLogPlace() {
    // A vdir that is not there: the pop-up's sync fails and says so in the log.
    p.ctx.options.homeDirectory = p.directory.path;
    p.ctx.options.vdir = p.directory.File("gone/");
    ::chmod(p.directory.path.c_str(), 0777);
    ::chmod(elsewhere.path.c_str(), 0777);
  }
  ~SyncLogPlace() { ::chmod(p.directory.path.c_str(), 0700); }
  // Opens and closes the window: two syncs, two lines for the log.
  void PopUp() {
    ASSERT_TRUE(OpenFiles(p.ctx));
    SaveAndCloseFiles(p.ctx);
  }
};

TEST(PopupSyncLog, TheUsersOwnLogIsMadePrivateInTheUsersOwnFolder) {
  SyncLogPlace place;
  place.PopUp();
  EXPECT_NE(ReadWholeFile(place.Log()).find("gone"), std::string::npos);
  EXPECT_EQ(ModeOf(place.Folder()), 0700u);
  EXPECT_EQ(ModeOf(place.Log()), 0600u);
  // A log the user left open to others becomes the user's alone again.
  ASSERT_EQ(::chmod(place.Log().c_str(), 0644), 0);
  const std::string before = ReadWholeFile(place.Log());
  place.PopUp();
  EXPECT_EQ(ModeOf(place.Log()), 0600u);
  EXPECT_GT(ReadWholeFile(place.Log()).size(), before.size());
}

TEST(PopupSyncLog, NothingAnotherUserPlantedIsWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  const struct {
    const char* what;
    // Planted as the other user; `place` gives the names.
    std::function<bool(const SyncLogPlace&)> plant;
    std::string (*target)(const SyncLogPlace&);  // where a write through would land
  } cases[] = {
      {"a link of theirs at the folder's name",
       [](const SyncLogPlace& place) {
         return ::mkdir(place.elsewhere.File("theirs").c_str(), 0777) == 0 &&
                ::symlink(place.elsewhere.File("theirs").c_str(), place.Folder().c_str()) == 0;
       },
       [](const SyncLogPlace& place) { return place.elsewhere.File("theirs/sync.log"); }},
      {"a folder of theirs",
       [](const SyncLogPlace& place) {
         return ::mkdir(place.Folder().c_str(), 0777) == 0 &&
                ::chmod(place.Folder().c_str(), 0777) == 0;
       },
       [](const SyncLogPlace& place) { return place.Log(); }},
      {"a link of theirs at the log's name, in the user's open folder",
       [](const SyncLogPlace& place) {
         return ::symlink(place.elsewhere.File("victim").c_str(), place.Log().c_str()) == 0;
       },
       [](const SyncLogPlace& place) { return place.elsewhere.File("victim"); }},
      {"a file of theirs at the log's name",
       [](const SyncLogPlace& place) {
         const int fd = ::open(place.Log().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
         return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::close(fd) == 0;
       },
       [](const SyncLogPlace& place) { return place.Log(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyncLogPlace place;
    const std::string target = c.target(place);
    if (std::string(c.what).find("log's name") != std::string::npos) {
      // The user's own folder, left open to others.
      ASSERT_EQ(::mkdir(place.Folder().c_str(), 0777), 0);
      ASSERT_EQ(::chmod(place.Folder().c_str(), 0777), 0);
    }
    if (target == place.elsewhere.File("victim")) {
      ASSERT_TRUE(MakeFileWithMode(target, "the user's own\n", 0600));
    }
    ASSERT_TRUE(AsUser(kOtherUser, [&] { return c.plant(place); }));
    const bool there = FileExists(target);
    const std::string before = there ? ReadWholeFile(target) : "";
    const mode_t modeBefore = ModeOf(target);
    place.PopUp();
    EXPECT_EQ(FileExists(target), there);
    EXPECT_EQ(FileExists(target) ? ReadWholeFile(target) : "", before);
    EXPECT_EQ(ModeOf(target), modeBefore);
  }
}

}  // namespace
