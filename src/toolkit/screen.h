// Screen, colours and windows: the drawing operations every dialog uses,
// the colour roles, screen save and restore, the sounds and text helpers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <optional>

#include "base/text.h"
#include "base/text_screen.h"
#include "terminal/console.h"

struct Ui;

// The eight colour roles.
struct ColorRoles {
  int accent = 14;      // AccentColor
  int listFrame = 4;    // ListFrameColor
  int text = 7;         // TextColor
  int back = 0;         // BackColor
  int bright = 15;      // BrightColor
  int listTitle = 1;    // ListTitleColor
  int dim = 8;          // DimColor
  int blink = 16;       // BlinkFlag
};
// The colour palette, and the monochrome one (three roles differ).
ColorRoles ColorPalette();
ColorRoles MonochromePalette();

constexpr uint8_t kShadowAttribute = 8;

// A window rectangle: DialogWindow, the list window.
struct WindowRect {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
};

// A saved screen and the cursor position saved with it.
struct SavedScreen {
  ScreenImage image{};
  // Which of its cells the program had written (see TextScreen).
  std::bitset<kScreenCells> written;
  std::bitset<kScreenCells> charactersWritten;
  int row = 1;
  int column = 1;
};

// Code page 437 characters the program draws.
namespace cp437 {
constexpr char kUpArrow = 24, kDownArrow = 25, kRightArrow = 26;
constexpr char kTriangleUp = 30, kTriangleDown = 31;
constexpr char kVertical = static_cast<char>(179);
constexpr char kTeeRight = static_cast<char>(195);  // ├
constexpr char kTeeLeft = static_cast<char>(180);   // ┤
constexpr char kHorizontal = static_cast<char>(196);  // ─
constexpr char kDoubleHorizontal = static_cast<char>(205);  // ═
constexpr char kTopLeft = static_cast<char>(213);
constexpr char kTopRight = static_cast<char>(184);
constexpr char kBottomLeft = static_cast<char>(212);
constexpr char kBottomRight = static_cast<char>(190);
}  // namespace cp437

// Cell-level drawing on ui.screen (positions 1-based).
void SetColor(Ui& ui, int foreground, int background);
void GotoRowColumn(Ui& ui, int row, int column);
// Writes at the cursor in the current colour; nothing is written past
// column 80, the cursor stops at column 81.
void WriteText(Ui& ui, std::string_view text);
void WriteTextAt(Ui& ui, int row, int column, std::string_view text);
uint8_t CharacterAt(const Ui& ui, int row, int column);
uint8_t AttributeAt(const Ui& ui, int row, int column);
void SetAttributeAt(Ui& ui, int row, int column, uint8_t attribute);
void ShowCursor(Ui& ui);
void HideCursor(Ui& ui);
void SetCursorShape(Ui& ui, int topLine, int bottomLine);

void DrawWindow(Ui& ui, int top, int left, int bottom, int right,
                std::string_view title);
void DrawWindow(Ui& ui, const WindowRect& rect, std::string_view title);
SavedScreen SaveScreen(const Ui& ui);
void RestoreScreen(Ui& ui, const SavedScreen& saved);

// Keys through the console; each brings the display up to date first.
void FlushKeyboard(Ui& ui);
bool KeyWaiting(Ui& ui);
platform::Key WaitAndReadKey(Ui& ui);  // blocks until a key
std::optional<platform::Key> ReadKeyNow(Ui& ui);
bool WaitForKeyFor(Ui& ui, int timeoutMs);
void Pause(Ui& ui, double seconds);
void PauseWithKey(Ui& ui, double seconds);

// Sounds.
void PlayAlarm(Ui& ui);
void PlayChirp(Ui& ui);
void PlayTripleTone(Ui& ui);
void PlayLimitTone(Ui& ui);
void Beep(Ui& ui);
// The tone sequences, for tests and the console.
std::vector<platform::Tone> AlarmTones();
std::vector<platform::Tone> ChirpTones();
std::vector<platform::Tone> TripleTones();
std::vector<platform::Tone> LimitTones();

