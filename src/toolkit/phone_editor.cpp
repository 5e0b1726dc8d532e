#include "toolkit/phone_editor.h"

#include "base/key_codes.h"
#include "toolkit/ui.h"

namespace {

// Offsets from the field's first column s.
constexpr int kAreaCodeAt = 1;      // s + 1 to s + 3
constexpr int kCloseParenAt = 4;
constexpr int kGapAt = 5;
constexpr int kExchangeAt = 6;      // s + 6 to s + 8
constexpr int kHyphenAt = 9;
constexpr int kLineAt = 10;         // s + 10 to s + 13
constexpr int kPastFieldAt = 14;

// The display text for a number given in any of its forms.
std::string DisplayForm(const std::string& text) {
  switch (text.size()) {
    case 3: return "(" + text + ") ...-....";
    case 7: return "(...) " + text.substr(0, 3) + "-" + text.substr(3, 4);
    case 8: return "(...) " + text;  // typed as EEE-NNNN
    case 10: return PhoneInStyle(text, kPhoneStyleSpaced);
    case kPhoneTemplateLength: return text;
    default: return kPhoneTemplate;
  }
}

// Whether a text reads as the number 0, the way a numeric conversion sees
// it: "...", "000" and "   " all do, "2.." does not.
bool ReadsAsZero(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool seenPoint = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') continue;
    if (c == '.' && !seenPoint) {
      seenPoint = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    if (c != '0') return false;
  }
  return true;
}

std::string DigitsOf(std::string_view display) {
  std::string digits;
  for (char c : display) {
    if (c != '(' && c != ')' && c != '-' && c != '.' && c != ' ') digits += c;
  }
  return digits;
}

// Columns Backspace steps back over: the punctuation goes with the digit.
int BackspaceWidth(int offset) {
  switch (offset) {
    case kLineAt: return 2;      // the hyphen
    case kExchangeAt: return 3;  // the gap and the closing parenthesis
    case kAreaCodeAt: return 0;
    default: return 1;
  }
}

// The ten characters of the finished number, or empty when the typing
// does not make one; a missing area code or number comes from the old one.
std::string FinishedDigits(std::string typed, const std::string& display) {
  const std::string old = DigitsOf(display);
  if ((typed.size() == 3 || typed.empty()) && !old.empty()) typed = old;
  if (typed.size() == 7) {
    if (old.size() == 10) {
      typed = old.substr(0, 3) + typed;
    } else if (old.size() == 3) {
      typed = old + typed;
    } else {
      typed = "   " + typed;
    }
  }
  if (typed.size() != 7 && typed.size() != 10) typed.clear();
  return typed;
}

}  // namespace

void EditPhone(Ui& ui, std::string& text, int16_t& style) {
  const int row = ui.screen.cursorRow;
  const int s = ui.screen.cursorColumn;
  if (s > kPhoneLastStartColumn) {
    // No screen places a number there; refuse rather than stop the program.
    Beep(ui);
    style = key_char::kEscape;
    return;
  }
  std::string typed;
  std::string display = DisplayForm(text);
  text = display;
  WriteTextAt(ui, row, s, display);
  GotoRowColumn(ui, row, s);
  ShowCursor(ui);
  WriteText(ui, "(");

  for (;;) {
    const int at = ui.screen.cursorColumn - s;
    if (at == kCloseParenAt) {
      WriteText(ui, ")");
      continue;
    }
    if (at == kGapAt) {
      WriteText(ui, " ");
      continue;
    }
    if (at == kHyphenAt) {
      WriteText(ui, "-");
      continue;
    }

    const platform::Key key = WaitAndReadKey(ui);
    const bool extended = key.character == 0;
    if ((!extended && key.character == key_char::kEscape) ||
        (extended && (key.scan == scan::kUp || key.scan == scan::kDown))) {
      style = static_cast<int16_t>(platform::KeyCode(key));
      return;
    }
    if (!extended && key.character == key_char::kEnter) {
      if (at == kAreaCodeAt) {
        if (ReadsAsZero(display.substr(kAreaCodeAt, 3))) display.replace(kAreaCodeAt, 3, "   ");
        // The area code stays on the screen but is not typed.
        WriteText(ui, display.substr(kAreaCodeAt, 3));
      } else if (at == kExchangeAt) {
        for (size_t i = 0; i < typed.size() && i < 3; ++i) display[kAreaCodeAt + i] = typed[i];
        break;
      } else if (at == kPastFieldAt) {
        break;
      } else {
        Beep(ui);
      }
      continue;
    }

    char c = 0;
    if (extended && key.scan == scan::kRight) {
      if (at < static_cast<int>(display.size())) c = display[static_cast<size_t>(at)];
    } else if (!extended) {
      c = static_cast<char>(key.character);
    }
    if ((c >= '0' && c <= '9') || (c == ' ' && at < kExchangeAt)) {
      if (at != kPastFieldAt) {
        WriteText(ui, std::string(1, c));
        typed += c;
      }
    } else if (!extended && key.character == key_char::kBackspace) {
      const int back = BackspaceWidth(at);
      if (!typed.empty()) typed.pop_back();
      GotoRowColumn(ui, row, s + at - back);
      WriteText(ui, std::string(static_cast<size_t>(back), ' '));
      GotoRowColumn(ui, row, s + at - back);
    }
  }

  text = PhoneInStyle(FinishedDigits(typed, display), style);
  style = kPhoneFinished;
}

