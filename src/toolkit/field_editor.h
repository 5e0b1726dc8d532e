// The field editor every form uses.
#pragma once

#include <cstdint>
#include <string>

#include "base/key_codes.h"

struct Ui;

constexpr int kExitEnter = key_char::kEnter, kExitEsc = key_char::kEscape;
constexpr int kExitUp = scan::kUp, kExitDown = scan::kDown;
constexpr int kExitNone = 99;  // set by callers: no key has ended a field yet

// A remembered key state of 99 has not been shown yet and forces a draw.
constexpr int kKeyStateNotShown = 99;

struct EditorState {
  int16_t lastExitKey = kExitNone;  // LastExitKey
  std::string fieldFill;            // FieldFill: 80 dots, set at start-up
  bool insertState = false;         // InsertState
  // The key states last shown on a dialog's edge; 99 = not shown yet.
  int shownInsert = kKeyStateNotShown;
  int shownCaps = kKeyStateNotShown;
  int shownNum = kKeyStateNotShown;
};

// Edits one field at the cursor. `type` and `text` are normalised in place.
std::string EditField(Ui& ui, std::string& type, int length, std::string& text);
