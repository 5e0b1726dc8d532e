// Reading vCard files: one or more cards, read into their properties.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "formats/contact.h"
#include "formats/text_input.h"
#include "formats/vcard.h"

struct VCardsRead {
  std::vector<VCard> cards;
  std::vector<ReadProblem> problems;
};

// What a reader keeps of hostile input; each cut is a problem at its line.
constexpr size_t kVCardMaxLineBytes = size_t{1} << 20;  // a photo fits
constexpr int kVCardMaxParameters = 100;                // per property, values per parameter too
constexpr int kVCardMaxProperties = 10000;              // per card
constexpr int kVCardMaxCards = 100000;                  // per file
constexpr int kVCardMaxProblems = 1000;                 // then one line says how many more
constexpr int kVCardMaxIgnoredNames = 100;              // then "..."
// A card is held whole up to this; a larger one is a problem at its line and
// skipped (so is a line longer than this, cut there and read past).
constexpr size_t kVCardMaxCardBytes = size_t{16} << 20;

// Every card of a file. A line that cannot be read is a problem at its line
// and the card goes on; a card without END ends at the next BEGIN or the end.
// Lines end with CRLF, LF or CR; a UTF-8 byte order mark is skipped, and
// a file in UTF-16 or UTF-32 behind its byte order mark is read in UTF-8.
// A value's CHARSET is decoded with iconv (formats/charset.h); a name iconv
// does not know is a problem at its line, once a file.
VCardsRead ParseVCards(std::string_view bytes);

struct VCardHandlers {
  std::function<void(VCard&& card)> card;
  std::function<void(ReadProblem&& problem)> problem;
};
// ParseVCards as the file is read, one card held at a time: each card handed
// on at its end, after the problems of its lines (in line order within the
// card); the problems of no card, and how many were not listed, at the end.
// After `mostCards` cards the rest are skipped, said once. True when the
// last problem handed on is the count of those not listed.
bool ReadVCards(TextInput& input, const VCardHandlers& handlers, int mostCards);
