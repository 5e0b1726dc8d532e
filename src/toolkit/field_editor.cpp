/*
 * Lets the user edit one line of text in place and returns the result. EditField takes the field's
 * position and colours from the cursor and sends phone fields to EditPhone; other fields go to
 * EditKeys, which loops over WaitForFieldKey until Enter, Escape, Up or Down ends it. Leaving with
 * Escape, Up or Down discards what was typed. Insert mode, the last exit key and the lock states
 * last shown live in ui.editor and so outlast a single field.
 */
#include "toolkit/field_editor.h"

#include <algorithm>
#include <optional>

#include "base/key_codes.h"
#include "toolkit/phone_editor.h"
#include "toolkit/status_line.h"
#include "toolkit/ui.h"

namespace {

// How often the lock indicators are looked at while no key comes.
constexpr int kIndicatorRefreshMs = 50;

constexpr std::string_view kNumberCharacters = "()-+.,%$0123456789";
constexpr std::string_view kNumberOnceCharacters = ".-+$%";
// Taken out of the returned number but left on the screen: $1,200.50 comes back as 1200.50.
constexpr std::string_view kNumberDroppedCharacters = ",+%$";
constexpr std::string_view kPhonePunctuation = "() -";

// None until a key arrives, then Read, and Handled after the first key that is not refused. A
// refused key leaves Read, so the next key can still replace the old value.
enum class FirstKey { None, Read, Handled };

struct Colour {
  int foreground;
  int background;
};

struct Field {
  int row;
  int start;
  int width;
  Colour colour;
};

std::string Without(std::string_view text, std::string_view drop) {
  std::string kept;
  for (char c : text) {
    if (drop.find(c) == std::string_view::npos) kept += c;
  }
  return kept;
}

// The field at its place: the text, then the fill dots for the empty part.
void DrawField(Ui& ui, const Field& field, const std::string& work) {
  WriteTextAt(ui, field.row, field.start, PadRight(work + ui.editor.fieldFill, field.width));
}

void DrawFieldHidden(Ui& ui, const Field& field, const std::string& work) {
  HideCursor(ui);
  DrawField(ui, field, work);
}

// Blocks for the next key while the lock indicators stay current.
platform::Key WaitForFieldKey(Ui& ui) {
  for (;;) {
    if (ui.console.LockStatesKnown()) {
      for (;;) {
        ShowKeyStates(ui);
        if (WaitForKeyFor(ui, kIndicatorRefreshMs)) break;
      }
    } else {
      ShowKeyStates(ui);
      WaitForKeyFor(ui, -1);
    }
    if (std::optional<platform::Key> key = ReadKeyNow(ui)) return *key;
  }
}

// The key loop of the plain and numeric fields. Returns the key code that
// ended the edit; `work` holds the edited text.
int EditKeys(Ui& ui, const Field& field, bool numeric, std::string& work) {
  // The cursor column within the field, counted from 1. It stays at most one past the end of the
  // text, which keeps the insert and erase offsets valid.
  int p = 1;
  FirstKey first = FirstKey::None;
  for (;;) {
    const bool insert = ui.editor.insertState;
    if (insert) {
      SetCursorShape(ui, 0, 7);
    } else {
      SetCursorShape(ui, 6, 7);
    }
    GotoRowColumn(ui, field.row, field.start + p - 1);
    ShowCursor(ui);

    const platform::Key key = WaitForFieldKey(ui);
    if (first == FirstKey::None) first = FirstKey::Read;
    const int code = platform::KeyCode(key);

    if (key.character == key_char::kEscape) {
      WriteTextAt(ui, field.row, field.start, std::string(work.size(), ' '));
      work.clear();
      return code;
    }
    if (key.character == key_char::kEnter) return code;

    bool refused = false;
    if (key.character == 0) {
      switch (key.scan) {
        case scan::kUp:
        case scan::kDown:
          return code;
        case scan::kDelete:
          if (p <= static_cast<int>(work.size())) work.erase(static_cast<size_t>(p - 1), 1);
          DrawField(ui, field, work);
          break;
        case scan::kInsert:
          ui.editor.insertState = !ui.editor.insertState;
          break;
        case scan::kHome:
          p = 1;
          break;
        case scan::kEnd:
          // The cursor goes behind the text, or onto its last character when the field is full:
          // ABC gives 4 in a field of 10, but 3 in a field of 3.
          p = static_cast<int>(work.size());
          if (p < field.width) ++p;
          break;
        case scan::kLeft:
          if (p > 1) {
            --p;
          } else {
            PlayTripleTone(ui);
            refused = true;
          }
          break;
        case scan::kRight:
          if (p < field.width) {
            if (p > static_cast<int>(work.size())) work += ' ';
            ++p;
          }
          break;
        default:  // PgUp, PgDn, the function keys: nothing
          break;
      }
      // A first key that only moves or edits keeps the old text; the redraw takes off the
      // highlight.
      if (!refused && first == FirstKey::Read) {
        first = FirstKey::Handled;
        DrawFieldHidden(ui, field, work);
      }
      continue;
    }

    const char c = static_cast<char>(key.character);
    if (key.character == key_char::kBackspace) {
      if (p > 1) {
        work.erase(static_cast<size_t>(p - 2), 1);
        --p;
        DrawField(ui, field, work);
      } else {
        refused = true;  // silently
      }
    } else if (key.character >= 32 && key.character <= 126) {
      if (numeric && kNumberCharacters.find(c) == std::string_view::npos) {
        refused = true;  // silently
      } else if (numeric && kNumberOnceCharacters.find(c) != std::string_view::npos &&
                 !work.empty() && work.find(c) != std::string::npos) {
        PlayTripleTone(ui);
        refused = true;
      } else if (insert) {
        if (static_cast<int>(work.size()) < field.width) {
          work.insert(static_cast<size_t>(p - 1), 1, c);
          ++p;
          DrawField(ui, field, work);
        } else {
          PlayTripleTone(ui);
          refused = true;
        }
      } else if (p <= field.width) {
        if (p <= static_cast<int>(work.size())) {
          work[static_cast<size_t>(p - 1)] = c;
        } else {
          work += c;
        }
        // The loop has already placed the screen cursor here, so the one character is enough.
        // After the last column p is width + 1, and the next character is refused.
        WriteText(ui, std::string(1, c));
        ++p;
      } else {
        PlayTripleTone(ui);
        refused = true;
      }
    } else {
      PlayTripleTone(ui);
      refused = true;
    }
    if (!refused && first == FirstKey::Read) {
      // The first accepted character replaces the old value.
      first = FirstKey::Handled;
      // The edit above is thrown away: typing X over OLD made XLD, and only X remains, with the
      // cursor already at 2.
      work.assign(1, c);
      DrawFieldHidden(ui, field, "");
      WriteTextAt(ui, field.row, field.start, work);
    }
  }
}

}  // namespace

std::string EditField(Ui& ui, std::string& type, int length, std::string& text) {
  Field field{ui.screen.cursorRow, ui.screen.cursorColumn, std::clamp(length, 1, kScreenColumns),
              {}};
  // The caller's text is itself cut and trimmed, and this is the value that leaving with Escape,
  // Up or Down gives back.
  text = TrimRight(std::string_view(text).substr(0, static_cast<size_t>(field.width)));
  std::string work = text;
  // Only the first letter counts, so number becomes N; a type other than T or N is edited as plain
  // text.
  if (!type.empty()) type.assign(1, UpperCase437(type[0]));
  const bool phone = type == "T";
  const bool numeric = type == "N";
  if (phone && work.empty() && field.width == kPhoneTemplateLength) work = kPhoneTemplate;
  const uint8_t attribute = AttributeAt(ui, field.row, field.start);
  field.colour = {attribute & 15, attribute / 16};
  const Colour highlighted{field.colour.background, field.colour.foreground};

  int code;
  if (phone) {
    // lastExitKey serves EditPhone as a two-way argument: it takes the style in and brings the
    // exit code out.
    ui.editor.lastExitKey = kPhoneStyleSpaced;
    std::string edited = work;
    EditPhone(ui, edited, ui.editor.lastExitKey);
    code = ui.editor.lastExitKey;
    if (Without(edited, kPhonePunctuation).empty()) edited = std::string(kPhoneTemplateLength, ' ');
    work = edited;
  } else {
    if (!IsAllSpaces(work)) SetColor(ui, highlighted.foreground, highlighted.background);
    DrawField(ui, field, work);
    SetColor(ui, field.colour.foreground, field.colour.background);
    ui.editor.shownCaps = kKeyStateNotShown;  // every field starts with a fresh display
    ui.editor.shownNum = kKeyStateNotShown;
    ShowKeyStates(ui);
    code = EditKeys(ui, field, numeric, work);
  }

  ui.editor.lastExitKey = static_cast<int16_t>(code);
  const bool keepOld = code == kExitUp || code == kExitDown || code == kExitEsc;
  // A field left without Enter shows again the text it was given, as given.
  if (keepOld) work = text;
  // Padding with blanks here removes the fill dots.
  WriteTextAt(ui, field.row, field.start, PadRight(work, field.width));
  ShowCursor(ui);
  // The edit is not stored in text; callers get the new value only as the result.
  if (numeric) return Without(work, kNumberDroppedCharacters);
  if (phone) return StoredPhoneOf(work);
  return work;
}
