#include "files/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/errors.h"

namespace platform {

namespace {

constexpr mode_t kNewFileMode = 0600;  // files that hold personal data
constexpr int kTemporaryNameAttempts = 100;
constexpr size_t kTemporaryNameLetters = 12;
constexpr char kNameLetters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

[[noreturn]] void Fail(int16_t place) { RaiseError(ErrorNumberOfErrno(errno), place); }

[[noreturn]] void CloseAndFail(int fd, int16_t place) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
  Fail(place);
}

// Opens an ordinary file without waiting: a FIFO would hold the open until
// its other end came, and a terminal would become the controlling one.
// Anything but an ordinary file is refused; the file is then used with
// blocking reads and writes. -1 (errno ENOENT) when nothing has the name.
int OpenOrdinaryFile(const std::string& path, int flags, int16_t place) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kNewFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return -1;
    // A directory opened for writing; a socket, or a device without its driver.
    if (errno == EISDIR || errno == ENXIO) RaiseError(kErrorBadFileMode, place);
    Fail(place);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) CloseAndFail(fd, place);
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    RaiseError(kErrorBadFileMode, place);
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) CloseAndFail(fd, place);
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

// A new, empty file beside `path` under a name nobody can foretell, made
// here and now: never one that already stands there, whatever it is.
int CreateFileBeside(const std::string& path, std::string& name, int16_t place) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    name = path + ".new-" + RandomLetters(kTemporaryNameLetters, place);
    int fd;
    do {
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                  kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    if (errno != EEXIST) Fail(place);
  }
  Fail(place);
}

// The permission bits of the file about to be replaced, so that a mode its
// user chose survives the save; a file made for the first time gets 0600.
mode_t ModeToKeep(const std::string& path, int16_t place) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return kNewFileMode;
    Fail(place);
  }
  if (!S_ISREG(st.st_mode)) RaiseError(kErrorBadFileMode, place);
  return st.st_mode & 0777;
}

// The rename itself reaches the disk with the directory.
void SyncDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

}  // namespace

int OpenRecordFile(const std::string& path, int16_t place) {
  const int fd = OpenOrdinaryFile(path, O_RDWR | O_CREAT, place);
  if (fd < 0) Fail(place);
  return fd;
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

long long FileLength(int fd, int16_t place) {
  struct stat st;
  if (::fstat(fd, &st) != 0) Fail(place);
  return static_cast<long long>(st.st_size);
}

size_t ReadAt(int fd, long long offset, char* data, size_t size, int16_t place) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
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
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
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
  const int fd = OpenOrdinaryFile(path, O_RDONLY, place);
  if (fd < 0) return std::nullopt;
  std::string bytes(maxBytes, '\0');
  size_t got = 0;
  try {
    got = ReadAt(fd, 0, bytes.data(), maxBytes, place);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

void ReplaceFile(const std::string& path, std::string_view bytes, int16_t place) {
  const mode_t mode = ModeToKeep(path, place);
  std::string temporary;
  int fd = CreateFileBeside(path, temporary, place);
  try {
    WriteAt(fd, 0, bytes.data(), bytes.size(), place);
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) Fail(place);
    const int written = fd;
    fd = -1;
    if (::close(written) != 0) Fail(place);
    if (::rename(temporary.c_str(), path.c_str()) != 0) Fail(place);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  SyncDirectoryOf(path);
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

}  // namespace platform
