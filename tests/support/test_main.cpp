// The main of every test program: the tests run with a fresh private
// folder of their own as TMPDIR, XDG_RUNTIME_DIR and HOME, made under the
// TMPDIR they were given (or /tmp) and removed with everything in it when
// they end, so that nothing they or the programs they start leave behind
// (a resident copy's socket, a swap file, a home's dot files) outlives
// them or lands in the user's own places.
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
  std::string pattern = base + "/addribox-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return "";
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
  const std::string temporary = folder + "/tmp";
  const std::string runtime = folder + "/run";
  const std::string home = folder + "/home";
  for (const std::string& place : {temporary, runtime, home}) mkdir(place.c_str(), 0700);
  setenv("TMPDIR", temporary.c_str(), 1);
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
