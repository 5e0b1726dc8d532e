// Files of the host: fixed-record files read and written in place, whole
// files replaced safely, directories. Failures raise the program's
// run-time error with the host error's number and the given place.
//
// No open waits: a FIFO, a device, a socket or a directory standing where
// a file should be is refused at once with the bad-file-mode error.
//
// The files may lie in a directory other users can write in. Only the
// user's own files are used (root too uses only its own): a file or FIFO
// of another user's is refused with the permission error (70) where it is
// opened. A link at a file's name is followed only when it is the user's
// and leads into a directory where no other user can put anything in the
// file's place (nobody else may write there, or it is sticky); any other
// link is refused with 70 as well.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace platform {

// Opens for reading and writing, creating a missing file empty (0600).
int OpenRecordFile(const std::string& path, int16_t place);
// Opens an existing file for reading only; -1 when nothing has the name.
int OpenExistingForReading(const std::string& path, int16_t place);
void CloseFile(int& fd);  // sets fd to -1; closing -1 does nothing
// Takes the exclusive lock without waiting; false when another process holds it.
bool TryLockExclusive(int fd);
// Whether another process holds the exclusive lock, told by a shared lock
// taken without waiting and let go at once: a reader keeps nobody out for
// longer than that moment.
bool IsLockedByAnother(int fd);
// Whether `path` (through the user's link, the file it leads to) is still
// the file open at `fd`: a file replaced by a rename is another one.
bool StillNames(const std::string& path, int fd);
long long FileLength(int fd, int16_t place);
// Reads up to size bytes at offset; returns how many were there.
size_t ReadAt(int fd, long long offset, char* data, size_t size, int16_t place);
void WriteAt(int fd, long long offset, const char* data, size_t size, int16_t place);
// What was written reaches the disk (fsync).
void FlushToDisk(int fd, int16_t place);

bool IsDirectory(const std::string& path);
// Reads a whole file (at most maxBytes); nothing when no file has that name.
std::optional<std::string> ReadFileIfPresent(const std::string& path, size_t maxBytes,
                                             int16_t place);
// Writes a new file beside `path` under a name of its own, flushes it to
// disk and renames it over `path`: a failure at any step leaves the old
// file whole and removes the new one. The new file keeps the old one's
// permission bits; a file made for the first time is its owner's alone.
// When `path` is the user's link, the file it leads to is replaced, beside
// itself, and the link stays.
void ReplaceFile(const std::string& path, std::string_view bytes, int16_t place);
// Renames the user's own ordinary file `from` over `to`, both in one
// directory (`to` may be the user's link: the file it leads to is replaced,
// when it lies in that same directory), and flushes the directory. False,
// with nothing changed, when `to` lies elsewhere.
bool RenameOver(const std::string& from, const std::string& to, int16_t place);
// Removes the user's own ordinary file at `path` (through the user's link,
// the file it leads to); nothing at the name is no error.
void RemoveFile(const std::string& path, int16_t place);
// Removes the new copies that ReplaceFile left beside `path` when it was
// stopped before its rename: the user's own ordinary files named as it
// names them. Only for a file that is written under the data file's lock,
// held by the caller, so that no copy found can be one being written.
int RemoveStrayCopies(const std::string& path, int16_t place);
// Opens a device or file for appending (a missing file is made, 0600),
// without waiting for a FIFO's reader; by the rules above, except that a
// device may be anybody's.
UniqueFd OpenForAppending(const std::string& path, int16_t place);

// The absolute form of an existing directory, ending with "/"; "" if none.
std::string AbsoluteDirectory(const std::string& path);
// The directory of the running executable, ending with "/".
std::string ExecutableDirectory();
// The executable's directory when it is the build folder the program was
// built in (`buildDirectory`); "" for a program that runs from anywhere
// else, such as an installed one, which keeps no files beside itself.
std::string BuildTreeDirectory(const std::string& executableDirectory,
                               const std::string& buildDirectory);

}  // namespace platform
