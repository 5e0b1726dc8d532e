/*
 * Wraps POSIX file calls so that most failures become a numbered runtime error raised with the
 * caller's place code. Record files are opened once and then read and written at explicit offsets,
 * while ReadFilePrefix and ReplaceFile open and close their own descriptors. The path queries
 * raise nothing and answer false, an empty string or "./" instead.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "shell/errors.h"

int16_t ErrorNumberOfErrno(int errnoValue) {
  switch (errnoValue) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kErrorDiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return kErrorPermission;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: return kErrorBadFileName;
    case EISDIR:
    case ELOOP:
    case EEXIST:
    case EBUSY:
    case ETXTBSY: return kErrorPathFileAccess;
    case EIO:
    default: return kErrorDeviceIo;
  }
}

namespace platform {

namespace {
// Reads errno, so no other call that may change it can come between the failure and this.
[[noreturn]] void Fail(int16_t place) { RaiseError(ErrorNumberOfErrno(errno), place); }
}  // namespace

int OpenRecordFile(const std::string& path, int16_t place) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail(place);
  struct stat st;
  // Tests the open descriptor, not the path, so the answer concerns the very file opened. The
  // error is raised by number because a wrong file type sets no errno.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    RaiseError(kErrorPathFileAccess, place);
  }
  return fd;
}

// Resets the caller's variable, which makes a second call harmless.
void CloseFile(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Does not wait: false means that another open file holds the lock or that flock failed. The lock
// goes with the open file, so closing its last descriptor releases it.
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
    // End of file is the one way to a short count: 100 bytes asked at offset 50 of a 120-byte file
    // return 70.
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

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReadFilePrefix(const std::string& path, size_t maxBytes, int16_t place) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail(place);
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

// Writes the new contents beside the old file and renames over it, so path names either the old
// file or the complete new one. The fsync comes before the rename so that the new name does not
// reach the disk ahead of its data.
void ReplaceFile(const std::string& path, std::string_view bytes, int16_t place) {
  const std::string temporary = path + ".new";
  int fd;
  do {
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail(place);
  try {
    WriteAt(fd, 0, bytes.data(), bytes.size(), place);
    if (::fsync(fd) != 0) Fail(place);
  } catch (...) {
    // close and unlink may overwrite errno.
    const int saved = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    errno = saved;
    throw;
  }
  // A delayed write error can surface at close, while the old file is still untouched.
  if (::close(fd) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    Fail(place);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    Fail(place);
  }
  // The rename itself reaches the disk with the directory.
  const size_t slash = path.rfind('/');
  // "data/names" gives "data/", "/names" gives "/", and a bare "names" gives ".".
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failures here are ignored, as the new file is already in place.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

std::string AbsoluteDirectory(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr || !IsDirectory(resolved)) return {};
  std::string result(resolved);
  // The root already ends in a slash; other resolved paths get one, so callers can append a file
  // name directly.
  if (result.empty() || result.back() != '/') result += '/';
  return result;
}

std::string ExecutableDirectory() {
  char link[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", link, sizeof link - 1);
  if (n <= 0) return "./";
  std::string path(link, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace platform
