// Where the files lie when a start names no directory: beside a program
// in its build tree, in HOME for an installed one, nowhere without HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/errors.h"
#include "files/files.h"
#include "records/file_names.h"
#include "support/test_program.h"

namespace {

// A build folder, a folder beside it, a link to the build folder and a
// folder inside it, for the cases below ("$T/" is the test's directory).
struct Folders {
  TempDirectory root;
  Folders() {
    EXPECT_EQ(::mkdir(root.File("build").c_str(), 0700), 0);
    EXPECT_EQ(::mkdir(root.File("build/bin").c_str(), 0700), 0);
    EXPECT_EQ(::mkdir(root.File("prefix").c_str(), 0700), 0);
    EXPECT_EQ(::symlink(root.File("build").c_str(), root.File("link").c_str()), 0);
  }
  std::string Expand(const std::string& text) const {
    return text.rfind("$T/", 0) == 0 ? root.path + text.substr(3) : text;
  }
};

TEST(BuildTreeDirectory, OnlyTheBuildFolderItselfCountsAsTheBuildTree) {
  struct Case {
    std::string executableDirectory, buildDirectory, expected;
  } cases[] = {
      {"$T/build/", "$T/build", "$T/build/"},
      {"$T/build", "$T/build/", "$T/build/"},
      {"$T/build/", "$T/link", "$T/build/"},       // the build folder named through a link
      {"$T/prefix/", "$T/build", ""},              // installed, or copied elsewhere
      {"$T/build/bin/", "$T/build", ""},           // a folder inside it is not it
      {"$T/build/", "", ""},                       // built without the folder
      {"$T/build/", "$T/removed", ""},             // the build folder is gone
      {"", "$T/build", ""},
  };
  Folders folders;
  for (const Case& c : cases) {
    EXPECT_EQ(platform::BuildTreeDirectory(folders.Expand(c.executableDirectory),
                                           folders.Expand(c.buildDirectory)),
              folders.Expand(c.expected))
        << c.executableDirectory << " built in " << c.buildDirectory;
  }
}

TEST(DefaultDataDirectory, TheProgramsOwnDirectoryElseHomeElseNone) {
  struct Case {
    std::string programDirectory, home, expected;
  } cases[] = {
      {"$T/build/", "$T/prefix", "$T/build/"},  // in its build tree: HOME does not count
      {"", "$T/prefix", "$T/prefix/"},          // installed: HOME
      {"", "$T/link", "$T/build/"},             // HOME through a link, resolved
      {"", "", ""},                             // installed without HOME
      {"", "   ", ""},
      {"", "$T/removed", ""},                   // HOME that is no directory
  };
  Folders folders;
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultDataDirectory(folders.Expand(c.programDirectory), folders.Expand(c.home)),
              folders.Expand(c.expected))
        << "program directory '" << c.programDirectory << "', HOME '" << c.home << "'";
  }
}

TEST(ComposeFileNames, NeverTheWorkingDirectory) {
  try {
    ComposeFileNames("", "", "");
    FAIL() << "names without a directory";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, kErrorPathNotFound);
  }
  EXPECT_EQ(ComposeFileNames("", "/srv/build/", "AB").dataFile, "/srv/build/ADDRDATA.AB");
  EXPECT_EQ(ComposeFileNames("/home/u/", "/srv/build/", "").keyFile, "/home/u/ADDRIBOX.KEY");
}

}  // namespace
