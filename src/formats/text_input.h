// Contact files read a chunk at a time: a window of their text in memory,
// never the whole file, so that a file of any size takes bounded memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "formats/contact.h"

// Up to `room` bytes of the file into `into`; 0 at its end. What it throws
// goes through the readers to their caller.
using ReadBytes = std::function<size_t(char* into, size_t room)>;

constexpr size_t kTextChunkBytes = size_t{64} << 10;

// The text of a file from `base` on, as far as it has been read. A UTF-8
// byte order mark is skipped; a file in UTF-16 or UTF-32 behind its byte
// order mark is in UTF-8 here (formats/charset.h), chunk by chunk.
struct TextInput {
  ReadBytes read;
  std::string text;
  size_t base = 0;  // where text[0] is in the whole text
  bool ended = false;
  bool fromUnicode = false;
  // What the readers hand out is held elsewhere: their window is its own.
  bool started = false;
  std::string mark;      // the byte order mark of a UTF-16 or UTF-32 file
  size_t unitBytes = 1;  // 2 or 4 in those
  std::string undecoded;  // the bytes of a unit a chunk cut off
  size_t keepFrom = 0;    // the text before it is dropped at the next read
};

TextInput TextInputOf(ReadBytes read);
// Bytes already in memory, read a chunk at a time all the same.
TextInput TextInputOf(std::string_view bytes);

// The whole text's length so far: base + text.size().
inline size_t TextEnd(const TextInput& input) { return input.base + input.text.size(); }
// The text at a position of the whole text, which must be in the window.
inline char TextAt(const TextInput& input, size_t position) {
  return input.text[position - input.base];
}
inline std::string_view TextBetween(const TextInput& input, size_t from, size_t to) {
  return std::string_view(input.text).substr(from - input.base, to - from);
}

// At least `atLeast` more bytes of the file read into the window (fewer at
// its end); false when nothing more was there.
bool ReadMoreText(TextInput& input, size_t atLeast = kTextChunkBytes);
// The text before `position` no longer needed: the window may lose it at
// the next read.
void DropTextBefore(TextInput& input, size_t position);

// What the streaming readers of contacts hand on, each as soon as it is read.
struct ContactHandlers {
  std::function<void(CardContact&& contact)> contact;
  std::function<void(ReadProblem&& problem)> problem;
};
