/*
 * Builds the paths of short-lived files from the environment, the user id and the process id, and
 * checks or makes the directories for them. A private XDG_RUNTIME_DIR is preferred; otherwise a
 * per-user directory under the temporary one serves. Directory results end with "/" unless empty,
 * so names are joined by plain concatenation.
 */
#include "resident/runtime_places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "base/environment.h"

namespace platform {

namespace {

constexpr std::string_view kNameStart = "ADDRIBOX";
constexpr std::string_view kNameEnd = ".$$$";

std::string WithTrailingSlash(std::string directory) {
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

// TMPDIR when it names an absolute path, else /tmp; with a trailing "/".
std::string TemporaryDirectory() {
  const std::string temporary = EnvironmentValue("TMPDIR");
  return WithTrailingSlash(!temporary.empty() && temporary[0] == '/' ? temporary : "/tmp");
}

}  // namespace

bool IsPrivateDirectory(const std::string& directory) {
  // With a trailing slash lstat would follow a link and report its target; "/" itself is kept.
  // Mode 0755 passes, 0775 fails on the group's write bit.
  std::string path = directory;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == getuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string UserRuntimeDirectory() {
  const std::string runtime = EnvironmentValue("XDG_RUNTIME_DIR");
  if (!runtime.empty() && runtime[0] == '/') {
    const std::string directory = WithTrailingSlash(runtime);
    if (IsPrivateDirectory(directory)) return directory;
  }
  const std::string directory =
      TemporaryDirectory() + "addribox-" + std::to_string(getuid()) + "/";
  // This also fails when the directory is already there, which is no error here.
  mkdir(directory.c_str(), 0700);
  return directory;
}

std::string MakeFreshPrivateDirectory() {
  // mkdtemp fills in the X's in place and needs them last, so the slash is added afterwards.
  std::string pattern = TemporaryDirectory() + "addribox-" + std::to_string(getuid()) + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return "";
  return pattern + "/";
}

std::string SwapFilePath(const std::string& homeDirectory) {
  const std::string directory = homeDirectory.empty() ? UserRuntimeDirectory() : homeDirectory;
  return directory + std::string(kNameStart) + std::string(kNameEnd);
}

std::string SocketNameOfThisCopy() {
  return std::string(kNameStart) + "-" + std::to_string(getpid()) + std::string(kNameEnd);
}

}  // namespace platform
