#include "files/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/errors.h"
#include "base/unique_fd.h"

namespace platform {

namespace {

constexpr mode_t kNewFileMode = 0600;  // files that hold personal data
constexpr int kTemporaryNameAttempts = 100;
constexpr size_t kTemporaryNameLetters = 12;
constexpr char kNameLetters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

[[noreturn]] void Fail(int16_t place) { RaiseError(ErrorNumberOfErrno(errno), place); }

[[noreturn]] void Refuse(int16_t place) { RaiseError(kErrorPermission, place); }

// Where a file really lies: the directory that holds it, open, and its
// name there. Everything after is done relative to that directory, so a
// link swapped in at the path meanwhile leads nowhere.
struct FileLocation {
  UniqueFd directory;
  std::string name;
};

// The program works on the user's own files only, also when it runs as root.
bool IsTheUsers(const struct stat& st) { return st.st_uid == ::geteuid(); }

// No one but the user (or root) can put something else at a name in this
// directory: nobody else may write in it, or its sticky bit keeps each
// name to the owner of what it names.
bool NoOtherUserCanReplaceNamesIn(const struct stat& directory) {
  if ((directory.st_mode & S_ISVTX) != 0) return true;
  const bool ownedByUserOrRoot = directory.st_uid == ::geteuid() || directory.st_uid == 0;
  return ownedByUserOrRoot && (directory.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void SplitPath(const std::string& path, std::string& directory, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory = ".";
    name = path;
  } else {
    directory = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
  if (name.empty()) name = ".";  // "dir/": the directory itself, which no file may be
}

UniqueFd OpenDirectory(int at, const std::string& path, int16_t place) {
  int fd;
  do {
    fd = ::openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail(place);
  return UniqueFd(fd);
}

// Finds where the file named `path` lies. A link standing at the name is
// followed only when it is the user's own and leads into a directory where
// nobody else can put a file of theirs, or a link, in place of the user's:
// otherwise error 70. The link is read through a descriptor of the link
// itself, so its owner and its target belong together.
FileLocation Locate(const std::string& path, int16_t place) {
  FileLocation here;
  std::string directory;
  SplitPath(path, directory, here.name);
  here.directory = OpenDirectory(AT_FDCWD, directory, place);
  const UniqueFd link(
      ::openat(here.directory.Get(), here.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!link.IsOpen()) {
    if (errno == ENOENT) return here;  // made here when it is made
    Fail(place);
  }
  struct stat st;
  if (::fstat(link.Get(), &st) != 0) Fail(place);
  if (!S_ISLNK(st.st_mode)) return here;
  if (!IsTheUsers(st)) Refuse(place);
  char target[PATH_MAX];
  const ssize_t length = ::readlinkat(link.Get(), "", target, sizeof target);
  if (length < 0) Fail(place);
  if (static_cast<size_t>(length) == sizeof target) RaiseError(kErrorBadFileName, place);
  FileLocation there;
  SplitPath(std::string(target, static_cast<size_t>(length)), directory, there.name);
  there.directory = OpenDirectory(here.directory.Get(), directory, place);
  if (::fstat(there.directory.Get(), &st) != 0) Fail(place);
  if (!NoOtherUserCanReplaceNamesIn(st)) Refuse(place);
  return there;
}

// Opens what lies at `path` (through a link only as Locate allows) without
// waiting: a FIFO would hold the open until its other end came, and a
// terminal would become the controlling one. None, with errno, when the
// open fails. A link at the name found (a link to a link, or one put there
// since) and a file or FIFO that is not the user's are refused with error
// 70; a device is the system's and may belong to anybody. The descriptor
// is then used with blocking reads and writes.
UniqueFd OpenWithoutWaiting(const std::string& path, int flags, struct stat& st, int16_t place) {
  const FileLocation file = Locate(path, place);
  int opened;
  do {
    opened = ::openat(file.directory.Get(), file.name.c_str(),
                      flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kNewFileMode);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    if (errno == ELOOP) Refuse(place);
    return UniqueFd();
  }
  UniqueFd fd(opened);
  if (::fstat(fd.Get(), &st) != 0) Fail(place);
  if ((S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) && !IsTheUsers(st)) Refuse(place);
  const int status = ::fcntl(fd.Get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK) != 0) Fail(place);
  return fd;
}

// An ordinary file of the user's; anything else standing at the name is
// refused with the bad-file-mode error. None (errno ENOENT) when nothing
// has the name.
UniqueFd OpenOrdinaryFile(const std::string& path, int flags, int16_t place) {
  struct stat st;
  UniqueFd fd = OpenWithoutWaiting(path, flags, st, place);
  if (!fd.IsOpen()) {
    if (errno == ENOENT) return fd;
    // A directory opened for writing; a socket, or a device without its driver.
    if (errno == EISDIR || errno == ENXIO) RaiseError(kErrorBadFileMode, place);
    Fail(place);
  }
  if (!S_ISREG(st.st_mode)) RaiseError(kErrorBadFileMode, place);
  return fd;
}

// Letters drawn from the kernel's random source, without a bias to any.
std::string RandomLetters(size_t count, int16_t place) {
  constexpr unsigned kLetterCount = sizeof kNameLetters - 1;
  constexpr unsigned kUnbiasedBelow = 256 / kLetterCount * kLetterCount;
  std::string letters;
  while (letters.size() < count) {
    unsigned char random[64];
    const ssize_t got = ::getrandom(random, sizeof random, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(place);
    }
    for (ssize_t i = 0; i < got && letters.size() < count; ++i) {
      if (random[i] < kUnbiasedBelow) letters += kNameLetters[random[i] % kLetterCount];
    }
  }
  return letters;
}

// A new, empty file beside the one at `file` under a name nobody can
// foretell, made here and now: never one that already stands there,
// whatever it is.
UniqueFd CreateFileBeside(const FileLocation& file, std::string& name, int16_t place) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    name = file.name + ".new-" + RandomLetters(kTemporaryNameLetters, place);
    int fd;
    do {
      fd = ::openat(file.directory.Get(), name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return UniqueFd(fd);
    if (errno != EEXIST) Fail(place);
  }
  Fail(place);
}

// The permission bits of the user's file about to be replaced, so that a
// mode the user chose survives the save; a file made for the first time
// gets 0600. What stands there must be the user's own ordinary file.
mode_t ModeToKeep(const FileLocation& file, int16_t place) {
  struct stat st;
  if (::fstatat(file.directory.Get(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return kNewFileMode;
    Fail(place);
  }
  if (S_ISLNK(st.st_mode)) Refuse(place);  // a link to a link, or one put there since
  if (!S_ISREG(st.st_mode)) RaiseError(kErrorBadFileMode, place);
  if (!IsTheUsers(st)) Refuse(place);
  return st.st_mode & 0777;
}

// The rename itself reaches the disk with the directory.
void SyncDirectory(const FileLocation& file) {
  const UniqueFd directory(::openat(file.directory.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.IsOpen()) ::fsync(directory.Get());
}

}  // namespace

int OpenRecordFile(const std::string& path, int16_t place) {
  UniqueFd fd = OpenOrdinaryFile(path, O_RDWR | O_CREAT, place);
  if (!fd.IsOpen()) Fail(place);
  return fd.Release();
}

void FlushToDisk(int fd, int16_t place) {
  if (::fsync(fd) != 0) Fail(place);
}

int OpenExistingForReading(const std::string& path, int16_t place) {
  return OpenOrdinaryFile(path, O_RDONLY, place).Release();
}

void CloseFile(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool TryLockExclusive(int fd) {
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool IsLockedByAnother(int fd) {
  int result;
  do {
    result = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return errno == EWOULDBLOCK;
  ::flock(fd, LOCK_UN);
  return false;
}

bool StillNames(const std::string& path, int fd) {
  struct stat named;
  struct stat open;
  return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

long long FileLength(int fd, int16_t place) {
  struct stat st;
  if (::fstat(fd, &st) != 0) Fail(place);
  return static_cast<long long>(st.st_size);
}

size_t ReadAt(int fd, long long offset, char* data, size_t size, int16_t place) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data + done, size - done,
                              static_cast<off_t>(offset + static_cast<long long>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(place);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void WriteAt(int fd, long long offset, const char* data, size_t size, int16_t place) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done,
                               static_cast<off_t>(offset + static_cast<long long>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(place);
    }
    done += static_cast<size_t>(n);
  }
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> ReadFileIfPresent(const std::string& path, size_t maxBytes,
                                             int16_t place) {
  const UniqueFd fd = OpenOrdinaryFile(path, O_RDONLY, place);
  if (!fd.IsOpen()) return std::nullopt;
  std::string bytes(maxBytes, '\0');
  bytes.resize(ReadAt(fd.Get(), 0, bytes.data(), maxBytes, place));
  return bytes;
}

void ReplaceFile(const std::string& path, std::string_view bytes, int16_t place) {
  // Through the user's own link the file it leads to is replaced, in its
  // own directory: the link stays a link.
  const FileLocation file = Locate(path, place);
  const mode_t mode = ModeToKeep(file, place);
  std::string temporary;
  UniqueFd fd = CreateFileBeside(file, temporary, place);
  try {
    WriteAt(fd.Get(), 0, bytes.data(), bytes.size(), place);
    if (::fchmod(fd.Get(), mode) != 0 || ::fsync(fd.Get()) != 0) Fail(place);
    if (fd.Close() != 0) Fail(place);
    if (::renameat(file.directory.Get(), temporary.c_str(), file.directory.Get(),
                   file.name.c_str()) != 0) {
      Fail(place);
    }
  } catch (...) {
    fd.Close();
    ::unlinkat(file.directory.Get(), temporary.c_str(), 0);
    throw;
  }
  SyncDirectory(file);
}

bool RenameOver(const std::string& from, const std::string& to, int16_t place) {
  const FileLocation source = Locate(from, place);
  const FileLocation target = Locate(to, place);
  struct stat here, there, st;
  if (::fstat(source.directory.Get(), &here) != 0 || ::fstat(target.directory.Get(), &there) != 0) {
    Fail(place);
  }
  if (here.st_dev != there.st_dev || here.st_ino != there.st_ino) return false;
  if (::fstatat(source.directory.Get(), source.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    Fail(place);
  }
  if (!S_ISREG(st.st_mode) || !IsTheUsers(st)) Refuse(place);
  ModeToKeep(target, place);  // what it replaces is the user's own ordinary file, or nothing
  if (::renameat(source.directory.Get(), source.name.c_str(), target.directory.Get(),
                 target.name.c_str()) != 0) {
    Fail(place);
  }
  SyncDirectory(target);
  return true;
}

void RemoveFile(const std::string& path, int16_t place) {
  const FileLocation file = Locate(path, place);
  struct stat st;
  if (::fstatat(file.directory.Get(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    Fail(place);
  }
  if (S_ISLNK(st.st_mode) || !IsTheUsers(st)) Refuse(place);
  if (!S_ISREG(st.st_mode)) RaiseError(kErrorBadFileMode, place);
  if (::unlinkat(file.directory.Get(), file.name.c_str(), 0) != 0 && errno != ENOENT) Fail(place);
  SyncDirectory(file);
}

int RemoveStrayCopies(const std::string& path, int16_t place) {
  const FileLocation file = Locate(path, place);
  const std::string prefix = file.name + ".new-";
  const auto isCopyName = [&](std::string_view name) {
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kTemporaryNameLetters) {
      return false;
    }
    const std::string_view letters = name.substr(prefix.size());
    return letters.find_first_not_of(kNameLetters) == std::string_view::npos;
  };
  const int listed = ::openat(file.directory.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) Fail(place);
  DIR* directory = ::fdopendir(listed);
  if (directory == nullptr) {
    ::close(listed);
    Fail(place);
  }
  int removed = 0;
  while (const struct dirent* entry = ::readdir(directory)) {
    if (!isCopyName(entry->d_name)) continue;
    struct stat st;
    if (::fstatat(file.directory.Get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || !IsTheUsers(st)) {
      continue;
    }
    if (::unlinkat(file.directory.Get(), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(directory);
  if (removed > 0) SyncDirectory(file);
  return removed;
}

UniqueFd OpenForAppending(const std::string& path, int16_t place) {
  struct stat st;
  UniqueFd fd = OpenWithoutWaiting(path, O_WRONLY | O_APPEND | O_CREAT, st, place);
  if (!fd.IsOpen()) Fail(place);
  return fd;
}

std::string AbsoluteDirectory(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr || !IsDirectory(resolved)) return {};
  std::string result(resolved);
  if (result.empty() || result.back() != '/') result += '/';
  return result;
}

std::string ExecutableDirectory() {
  char link[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", link, sizeof link - 1);
  if (n <= 0) return "./";
  std::string path(link, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string BuildTreeDirectory(const std::string& executableDirectory,
                               const std::string& buildDirectory) {
  // Both resolved: the build folder may be named through a link, and the
  // executable's directory comes from /proc/self/exe without one.
  if (executableDirectory.empty() || buildDirectory.empty()) return {};
  const std::string running = AbsoluteDirectory(executableDirectory);
  if (running.empty() || running != AbsoluteDirectory(buildDirectory)) return {};
  return running;
}

}  // namespace platform
