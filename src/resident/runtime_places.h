// Where the program keeps what lasts only while it runs: the swap file of
// the files in use and each copy's rendezvous socket. Both are named
// "ADDRIBOX….$$$" and live in the user's runtime directory when nothing
// better has been given.
#pragma once

#include <string>

namespace platform {

// Whether `directory` (with or without a trailing "/") is a real directory,
// owned by this user and writable by nobody else.
bool IsPrivateDirectory(const std::string& directory);

// The user's runtime directory (XDG_RUNTIME_DIR) when it is private, else
// "addribox-<uid>" in the temporary directory (TMPDIR, else /tmp), made
// (0700) when missing; with a trailing "/". Whether that one is private is
// for the caller to check.
std::string UserRuntimeDirectory();
// A new directory "addribox-<uid>-XXXXXX" (0700) in the temporary
// directory, nobody else's for sure; with a trailing "/", or "" when none
// could be made.
std::string MakeFreshPrivateDirectory();

// The swap file: in the home directory (absolute, ending with "/"), or
// without one in the user's runtime directory. Every copy that uses the
// same files shares it.
std::string SwapFilePath(const std::string& homeDirectory);
// This copy's own socket: several copies may share a home directory, one
// in every terminal, so the name carries the process id.
std::string SocketNameOfThisCopy();

}  // namespace platform
