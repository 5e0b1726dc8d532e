// The main of every test program: the tests run with a fresh folder of
// their own as TMPDIR, made under the TMPDIR they were given (or /tmp), with
// its run/ and home/ as XDG_RUNTIME_DIR and HOME, and removed with
// everything in it when they end, so that nothing they or the programs they
// start leave behind (a resident copy's socket, a swap file, a home's dot
// files) outlives them or lands in the user's own places. Under ctest the
// folder's name carries the build's tag (ADDRIBOX_TEST_RUN), by which the
// leaves_nothing fixture finds any folder a test failed to remove.
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string MakePrivateFolder() {
  const char* inherited = std::getenv("TMPDIR");
  std::string base = inherited != nullptr && inherited[0] == '/' ? inherited : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const char* run = std::getenv("ADDRIBOX_TEST_RUN");
  std::string pattern = base + "/addribox-" + (run != nullptr && run[0] ? run : "test") + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return "";
  // Open to all as /tmp is: tests play other users who make and plant files
  // in the temporary folder.
  chmod(pattern.c_str(), S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX);
  return pattern;
}

// A test may have taken the write permission from a directory of its own;
// it is given back before the removal so that its files can go too.
int OpenUp(const char* path, const struct stat* status, int type, FTW*) {
  if (type == FTW_D && (status->st_mode & S_IRWXU) != S_IRWXU) chmod(path, S_IRWXU);
  return 0;
}

int RemoveOne(const char* path, const struct stat*, int, FTW*) {
  if (remove(path) != 0) std::perror(path);
  return 0;
}

void RemoveFolder(const std::string& folder) {
  nftw(folder.c_str(), OpenUp, 16, FTW_PHYS);
  nftw(folder.c_str(), RemoveOne, 16, FTW_PHYS | FTW_DEPTH);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = MakePrivateFolder();
  if (folder.empty()) {
    std::perror("addribox tests: no private temporary folder");
    return 1;
  }
  // Kept short: some tests show a socket's path within one 80-column row.
  const std::string runtime = folder + "/run";
  const std::string home = folder + "/home";
  for (const std::string& place : {runtime, home}) mkdir(place.c_str(), 0700);
  setenv("TMPDIR", folder.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("HOME", home.c_str(), 1);

  // A child the tests fork that ends by returning here rather than by _exit
  // must not take the parent's folder away from under it.
  const pid_t owner = getpid();
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (getpid() == owner) RemoveFolder(folder);
  return status;
}
