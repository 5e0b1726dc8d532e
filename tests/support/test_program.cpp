#include "support/test_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDirectory::TempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "addribox-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern + "/";
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

TestProgram::TestProgram() : ctx(console, frame, printer) {
  ClearTextScreen(ctx.ui.screen);
  ctx.programDirectory = directory.path;
  ctx.ui.editor.fieldFill = std::string(80, '.');
}

std::string TestProgram::Text(int row, int column, int length) const {
  std::string text;
  for (int c = column; c < column + length && c <= kScreenColumns; ++c) {
    text += static_cast<char>(ctx.ui.screen.cells[CellOffset(row, c)]);
  }
  return text;
}

uint8_t TestProgram::Char(int row, int column) const {
  return ctx.ui.screen.cells[CellOffset(row, column)];
}

uint8_t TestProgram::Attr(int row, int column) const {
  return ctx.ui.screen.cells[CellOffset(row, column) + 1];
}

int TestProgram::CountSounds(const std::vector<platform::Tone>& tones) const {
  int count = 0;
  for (const auto& sound : console.sounds) {
    if (sound.beep || sound.tones.size() != tones.size()) continue;
    bool same = true;
    for (size_t i = 0; i < tones.size(); ++i) {
      same = same && sound.tones[i].hertz == tones[i].hertz &&
             sound.tones[i].ticks == tones[i].ticks;
    }
    count += same ? 1 : 0;
  }
  return count;
}

int TestProgram::CountBeeps() const {
  int count = 0;
  for (const auto& sound : console.sounds) count += sound.beep ? 1 : 0;
  return count;
}

std::string TextOf(const ScreenImage& image, int row, int column, int length) {
  std::string text;
  for (int c = column; c < column + length && c <= kScreenColumns; ++c) {
    text += static_cast<char>(image[CellOffset(row, c)]);
  }
  return text;
}

uint8_t AttrOf(const ScreenImage& image, int row, int column) {
  return image[CellOffset(row, column) + 1];
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> FileNamesIn(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
