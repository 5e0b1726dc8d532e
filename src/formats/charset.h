// The character sets of contact files, read into UTF-8: the charset a vCard
// property declares (2.1 and 3.0 cards name any), and whole files written in
// UTF-16 or UTF-32 behind their byte order mark (Windows and some phones).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text that names no charset: UTF-8 when it is UTF-8 throughout, else
// windows-1252, which Outlook and old phones write.
std::string Utf8OfUndeclared(std::string_view bytes);
// Which of the two Utf8OfUndeclared reads `bytes` as: "UTF-8" or "windows-1252".
std::string_view UndeclaredCharsetOf(std::string_view bytes);

// Bytes in the named charset, in UTF-8: every charset the C library's iconv
// converts, its names in any case. Bytes the charset has no character for
// are U+FFFD each; decoding goes on after them. No name, UTF-8 and ASCII
// are read as undeclared text (a card that says UTF-8 and holds Latin-1 is
// common), ISO-8859-1 as windows-1252, its superset in practice. A name
// iconv does not know leaves `known` false and the bytes read as undeclared.
std::string Utf8OfCharset(std::string_view bytes, std::string_view charsetName, bool& known);

// A file in UTF-16 or UTF-32 of either byte order that begins with its byte
// order mark, in UTF-8 without the mark; nothing for any other file. A lone
// surrogate, a code point above U+10FFFF and a cut-off last unit are U+FFFD
// each; line ends stay where they were.
std::optional<std::string> Utf8OfUnicodeWithBom(std::string_view bytes);
