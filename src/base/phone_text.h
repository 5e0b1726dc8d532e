// The written forms of a telephone number the records store as ten
// characters (area code, exchange, line number): the layouts the editor,
// the list, the reports and the contact files show, and the stored form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// PhoneStyle: the layout of a finished number.
constexpr int16_t kPhoneStyleSpaced = 1;    // (212) 555-1234
constexpr int16_t kPhoneStyleCompact = 2;   // (212)555-1234
constexpr int16_t kPhoneStyleBare = 3;      // 212 555-1234
constexpr int16_t kPhoneStyleDigits = 4;    // 2125551234

// The number in a PhoneStyle, from its ten characters (area code, exchange,
// line number); fewer characters give what there is of each part.
std::string PhoneInStyle(std::string_view digits, int16_t style);

// The stored form of a number in a telephone layout: "(", ")", "-" and
// spaces taken out, three spaces (no area code) in front of seven digits.
std::string StoredPhoneOf(std::string_view shown);
