// The telephone number editor behind the T fields of the field editor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/phone_text.h"

struct Ui;

// The 14-character display and typing form of a number.
constexpr char kPhoneTemplate[] = "(...) ...-....";
constexpr int kPhoneTemplateLength = 14;
// The rightmost column a telephone field may start in (14 cells must fit).
constexpr int kPhoneLastStartColumn = 66;

constexpr int16_t kPhoneFinished = 13;      // style after a completed edit

// Edits a telephone number at the cursor. `style` goes in as a PhoneStyle
// and comes back as 13 after a completed edit (text then holds the number
// in that style), or as the key that left the field: 27, 72 or 80 (text
// then holds the display form and is no edit). A field starting right of
// column 66 is refused with a beep and style 27, text unchanged.
void EditPhone(Ui& ui, std::string& text, int16_t& style);
