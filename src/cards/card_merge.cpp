/*
 * Carries the edits made to a stored record back into the card it was synced with, changing only
 * the properties those edits touch. MergedCard compares the record with base, its state at the
 * last sync, and passes one CardEdit through the four Merge functions. Each works out which fields
 * changed, then edits a value in place, marks a property as removed or queues a new one, mostly
 * taken from fresh, a card built from the record alone. Positions refer to the card as given
 * throughout, because removals and insertions take effect only in CardEdit::Result.
 */
#include "cards/card_merge.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>

#include "cards/contact_record.h"
#include "toolkit/screen.h"

namespace {

constexpr FieldSpan kAddressFields[] = {name_field::kStreet, name_field::kSuite, name_field::kCity,
                                        name_field::kState, name_field::kZip};
// The order matters: MergePhones uses one index for this array, for matched and for the text at
// kPhone1Text + i.
constexpr FieldSpan kPhoneFields[] = {name_field::kPhone1, name_field::kPhone2};
// Where each field's text lies in RecordTextsOf.
constexpr int kFirstText = 0, kLastText = 1, kTitleText = 2, kStreetText = 3, kSuiteText = 4,
              kCityText = 5, kStateText = 6, kZipText = 7, kPhone1Text = 8, kNotes1Text = 10,
              kNotes2Text = 11;

// The Merge functions leave a part of the card alone unless this is true, which keeps wording that
// the record cannot hold in full.
bool FieldChanged(const NameRecord& base, const NameRecord& record, FieldSpan field) {
  return GetField(base, field) != GetField(record, field);
}

bool IsBlankText(std::string_view text) { return text.find_first_not_of(' ') == std::string::npos; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds only a to z, without the locale, which is enough for the encoding names and the tel:
    // prefix compared here.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// FirstProperty and PropertiesNamed pass over such a property, so that encoded data is not taken
// for text. The parameter name must be ENCODING exactly, while its value may be in either case.
bool IsBase64Property(const VCardProperty& property) {
  for (const VCardParameter& parameter : property.parameters) {
    if (parameter.name != "ENCODING") continue;
    for (const std::string& value : parameter.values) {
      if (EqualsIgnoringCase(value, "b") || EqualsIgnoringCase(value, "BASE64")) return true;
    }
  }
  return false;
}

// Splits a structured value on its unescaped ';', escapes kept.
std::vector<std::string> RawComponents(std::string_view value, size_t atLeast) {
  // Starts with one part, so an empty value still gives one empty component. "Doe;Jane" with
  // atLeast 5 gives Doe, Jane and three empty parts.
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash and the character after it are copied as a pair, so an escaped semicolon does
    // not split; a lone backslash at the end is kept as an ordinary character.
    if (value[i] == '\\' && i + 1 < value.size()) {
      parts.back() += value.substr(i, 2);
      ++i;
    } else if (value[i] == ';') {
      parts.emplace_back();
    } else {
      parts.back() += value[i];
    }
  }
  // Only lengthens the list: the callers index fixed positions, and components beyond atLeast must
  // survive the way back through JoinedComponents.
  if (parts.size() < atLeast) parts.resize(atLeast);
  return parts;
}

// Adds no escapes: the parts are still escaped from RawComponents or were escaped by the caller,
// and escaping again would alter the untouched ones.
std::string JoinedComponents(const std::vector<std::string>& parts) {
  std::string value;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) value += ';';
    value += parts[i];
  }
  return value;
}

// The values of a component as ContactOfCard joins them: trimmed, the
// empty ones left out.
std::string ComponentText(std::string_view raw) {
  std::string text;
  // raw is a single component, so front() holds all its values. The values Ann, an empty one and
  // Marie give "Ann Marie".
  const std::vector<std::vector<std::string>> values = StructuredValue(raw);
  for (const std::string& value : values.front()) {
    const std::string trimmed = TrimBoth(value);
    if (trimmed.empty()) continue;
    if (!text.empty()) text += ' ';
    text += trimmed;
  }
  return text;
}

// A changed telephone number in the form the card wrote the old one: a
// tel: URI stays one.
std::string TelValue(std::string_view oldValue, std::string_view stored, const std::string& text) {
  const std::string old = TrimBoth(oldValue);
  if (old.size() < 4 || !EqualsIgnoringCase(std::string_view(old).substr(0, 4), "tel:")) {
    return EscapedText(text);
  }
  // Ten characters without a blank are area code and number: 3125550117 becomes
  // tel:+1-312-555-0117.
  if (stored.size() == 10 && stored.find(' ') == std::string_view::npos) {
    return "tel:+1-" + std::string(stored.substr(0, 3)) + "-" + std::string(stored.substr(3, 3)) +
           "-" + std::string(stored.substr(6));
  }
  // Three leading blanks stand for a missing area code: three blanks and 5550117 become
  // tel:555-0117, without the +1.
  if (stored.starts_with("   ")) {
    return "tel:" + std::string(stored.substr(3, 3)) + "-" + std::string(stored.substr(6));
  }
  return EscapedText(text);
}

// The card's properties as they are edited: values changed in place, some
// taken out, new ones put in before a place (properties.size() for the end).
struct CardEdit {
  // Keeps its order and length throughout, so an index into the given card, also one from
  // ContactOfCard, stays valid until Result.
  VCard card;
  std::vector<bool> removed;
  std::map<size_t, std::vector<VCardProperty>> insertedBefore;
  explicit CardEdit(const VCard& given) : card(given), removed(given.properties.size(), false) {}
  // The index must be one that was found: the -1 of FirstProperty has to be tested for first.
  VCardProperty& At(int index) { return card.properties[static_cast<size_t>(index)]; }
  void Insert(size_t before, VCardProperty property) {
    insertedBefore[before].push_back(std::move(property));
  }
  VCard Result() const {
    VCard result;
    result.version = card.version;
    result.line = card.line;
    // Runs one step past the last property to bring out what was inserted at the end. Insertions
    // come before the removal test, so a new property placed before a removed one is not lost;
    // several at one place keep the order of their Insert calls.
    for (size_t i = 0; i <= card.properties.size(); ++i) {
      const auto inserted = insertedBefore.find(i);
      if (inserted != insertedBefore.end()) {
        for (const VCardProperty& property : inserted->second)
          result.properties.push_back(property);
      }
      if (i < card.properties.size() && !removed[i])
        result.properties.push_back(card.properties[i]);
    }
    return result;
  }
};

// The first property of that name the contact's fields are read from; -1.
int FirstProperty(const VCard& card, std::string_view name) {
  for (size_t i = 0; i < card.properties.size(); ++i) {
    if (card.properties[i].name == name && !IsBase64Property(card.properties[i])) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::vector<int> PropertiesNamed(const VCard& card, std::string_view name) {
  std::vector<int> found;
  for (size_t i = 0; i < card.properties.size(); ++i) {
    if (card.properties[i].name == name && !IsBase64Property(card.properties[i])) {
      found.push_back(static_cast<int>(i));
    }
  }
  return found;
}

std::optional<VCardProperty> FreshProperty(const VCard& fresh, std::string_view name, int nth = 0) {
  for (const VCardProperty& property : fresh.properties) {
    // nth counts down only on a matching name, because && stops before it otherwise: 0 takes the
    // first match, 1 the second.
    if (property.name == name && nth-- == 0) return property;
  }
  return std::nullopt;
}

// The whole name with the changed names put in: the old ones replaced
// where it shows them, so that a title or suffix written there stays;
// else the first name and the last.
std::string FormattedName(std::string whole, const NameRecord& base,
                          const std::vector<std::string>& texts) {
  const std::vector<std::string> baseTexts = RecordTextsOf(base);
  bool shown = true;
  for (const int text : {kFirstText, kLastText}) {
    if (baseTexts[text] == texts[text]) continue;
    const std::string old = TrimBoth(baseTexts[text]);
    // find would report position 0 for an empty old name, so that case counts as not shown. In
    // "Dr. Jane Doe Jr." a last name changed from Doe to Smith gives "Dr. Jane Smith Jr."
    const size_t at = old.empty() ? std::string::npos : whole.find(old);
    if (at == std::string::npos) {
      shown = false;
      break;
    }
    whole.replace(at, old.size(), TrimBoth(texts[text]));
  }
  // Rebuilds from both current names, which also discards a first name already replaced when the
  // last name was not found.
  if (!shown) whole = texts[kFirstText] + " " + texts[kLastText];
  std::string single;
  // An emptied name leaves blanks side by side or at the ends, so runs shrink to one and the ends
  // are trimmed.
  for (char c : whole) {
    if (c == ' ' && (single.empty() || single.back() == ' ')) continue;
    single += c;
  }
  while (!single.empty() && single.back() == ' ') single.pop_back();
  return single;
}

void MergeNames(CardEdit& edit, const VCard& fresh, const NameRecord& base,
                const NameRecord& record, const std::vector<std::string>& texts) {
  const bool firstChanged = FieldChanged(base, record, name_field::kFirstName);
  const bool lastChanged = FieldChanged(base, record, name_field::kLastName);
  const bool titleChanged = FieldChanged(base, record, name_field::kTitle);
  if (!firstChanged && !lastChanged && !titleChanged) return;
  const int n = FirstProperty(edit.card, "N");
  if (n >= 0) {
    // Positions 0 to 4 of N are last name, first name, additional names, title and suffix; the
    // suffix is not touched.
    std::vector<std::string> parts = RawComponents(edit.At(n).value, 5);
    if (lastChanged) parts[0] = EscapedText(texts[kLastText]);
    if (firstChanged) {
      // The first name shows the additional names after the given ones;
      // they stay while the first name still ends with them.
      const std::string& first = texts[kFirstText];
      const std::string additional = ComponentText(parts[2]);
      if (!additional.empty() && first == additional) {
        parts[1].clear();
      } else if (!additional.empty() && first.ends_with(" " + additional)) {
        // With Jane and Marie in the card, a first name edited to "Joan Marie" has 10 characters;
        // less 5 and the blank, Joan becomes the given name and Marie stays.
        parts[1] = EscapedText(TrimBoth(first.substr(0, first.size() - additional.size() - 1)));
      } else {
        // The additional names no longer end the field, so they are cleared; left in, they would
        // be shown after the new first name again.
        parts[1] = EscapedText(first);
        parts[2].clear();
      }
    }
    if (titleChanged) parts[3] = EscapedText(texts[kTitleText]);
    edit.At(n).value = JoinedComponents(parts);
  } else if (std::optional<VCardProperty> name = FreshProperty(fresh, "N")) {
    edit.Insert(0, std::move(*name));
  }
  // A changed title goes into N only; the formatted name stays as the card has it.
  if (!firstChanged && !lastChanged) return;
  const int fn = FirstProperty(edit.card, "FN");
  if (fn < 0) {
    if (std::optional<VCardProperty> name = FreshProperty(fresh, "FN"))
      edit.Insert(0, std::move(*name));
    return;
  }
  edit.At(fn).value = EscapedText(FormattedName(UnescapedText(edit.At(fn).value), base, texts));
}

void MergeAddress(CardEdit& edit, const CardContact& contact, const VCard& fresh,
                  const NameRecord& base, const NameRecord& record,
                  const std::vector<std::string>& texts) {
  const auto changed = [&](FieldSpan field) { return FieldChanged(base, record, field); };
  if (std::none_of(std::begin(kAddressFields), std::end(kAddressFields), changed)) return;
  // With no address to edit, the record's own ADR goes in whole, if fresh has one.
  if (contact.addresses.empty()) {
    if (std::optional<VCardProperty> address = FreshProperty(fresh, "ADR")) {
      edit.Insert(edit.card.properties.size(), std::move(*address));
    }
    return;
  }
  // The address the record keeps; its PO box, country and parameters stay.
  const CardAddress& kept = contact.addresses[KeptAddressIndex(contact.addresses)];
  VCardProperty& property = edit.At(kept.property);
  std::vector<std::string> parts = RawComponents(property.value, 7);
  if (changed(name_field::kStreet)) parts[2] = EscapedText(texts[kStreetText]);
  if (changed(name_field::kSuite)) {
    // The suite field shows the PO box after the extended address.
    const std::string& suite = texts[kSuiteText];
    const std::string box = kept.poBox.empty() ? std::string() : SuiteTextOfPoBox(kept.poBox);
    if (!box.empty() && suite == box) {
      parts[1].clear();
    } else if (!box.empty() && suite.ends_with(", " + box)) {
      // The 2 cut off besides the box text is the comma and the blank: "Apt 5, " followed by the
      // box text stores "Apt 5" and leaves the box in its own component.
      parts[1] = EscapedText(suite.substr(0, suite.size() - box.size() - 2));
    } else {
      parts[1] = EscapedText(suite);
      // The field no longer ends with the box as the card words it; keeping the component would
      // show the old box after the new text.
      if (!box.empty()) parts[0].clear();
    }
  }
  if (changed(name_field::kCity)) parts[3] = EscapedText(texts[kCityText]);
  if (changed(name_field::kState)) parts[4] = EscapedText(texts[kStateText]);
  if (changed(name_field::kZip)) parts[5] = EscapedText(texts[kZipText]);
  property.value = JoinedComponents(parts);
  // Looks at every component, the PO box and country included, so the ADR is dropped only once no
  // text remains in it.
  const bool empty = std::all_of(parts.begin(), parts.end(), [](const std::string& part) {
    return ComponentText(part).empty();
  });
  if (empty) edit.removed[static_cast<size_t>(kept.property)] = true;
}

void MergePhones(CardEdit& edit, const CardContact& contact, const VCard& fresh, const NameRecord& base,
                 const NameRecord& record, const std::vector<std::string>& texts) {
  // The numbers of the card that the two fields held at the last sync.
  int matched[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    const std::string stored = GetField(base, kPhoneFields[i]);
    if (IsBlankText(stored)) continue;
    for (size_t p = 0; p < contact.phones.size(); ++p) {
      // The second field passes over the entry taken by the first, so two equal numbers pair with
      // two different properties. While the first is matched, matched[0] is still -1 and excludes
      // nothing.
      if (static_cast<int>(p) != matched[0] &&
          StoredPhoneNumber(contact.phones[p].number) == stored) {
        matched[i] = static_cast<int>(p);
        break;
      }
    }
  }
  const std::vector<int> tels = PropertiesNamed(edit.card, "TEL");
  for (int i = 0; i < 2; ++i) {
    if (!FieldChanged(base, record, kPhoneFields[i])) continue;
    const std::string stored = GetField(record, kPhoneFields[i]);
    // For the second field this is text 9, the place left unnamed between kPhone1Text and
    // kNotes1Text.
    const std::string& text = texts[kPhone1Text + i];
    if (matched[i] >= 0) {
      // matched counts in contact.phones, whereas removed and At need the index of the property in
      // the card.
      const int index = contact.phones[static_cast<size_t>(matched[i])].property;
      if (IsBlankText(stored)) {
        edit.removed[static_cast<size_t>(index)] = true;
      } else {
        edit.At(index).value = TelValue(edit.At(index).value, stored, text);
      }
      continue;
    }
    if (IsBlankText(stored)) continue;
    // A new number: the first before the card's numbers, the second after them.
    const int nth = i == 0 || texts[kPhone1Text].empty() ? 0 : 1;
    // With the first field empty, the second number is the only TEL in fresh, so it is asked for
    // as 0 and not 1.
    std::optional<VCardProperty> tel = FreshProperty(fresh, "TEL", nth);
    if (!tel) continue;
    const size_t before = tels.empty() ? edit.card.properties.size()
                          : i == 0     ? static_cast<size_t>(tels.front())
                                       : static_cast<size_t>(tels.back()) + 1;
    edit.Insert(before, std::move(*tel));
  }
}

void MergeNotes(CardEdit& edit, const CardContact& contact, const NameRecord& base,
                const NameRecord& record, const std::vector<std::string>& texts) {
  if (!FieldChanged(base, record, name_field::kNotes1) &&
      !FieldChanged(base, record, name_field::kNotes2)) {
    return;
  }
  // The two lines the record holds; the card's lines after them stay.
  std::vector<std::string> lines = {texts[kNotes1Text], texts[kNotes2Text]};
  if (contact.notes.size() > 2)
    lines.insert(lines.end(), contact.notes.begin() + 2, contact.notes.end());
  while (!lines.empty() && TrimBoth(lines.back()).empty()) lines.pop_back();
  const std::vector<int> notes = PropertiesNamed(edit.card, "NOTE");
  // All lines are gathered in the first NOTE, so the later ones are removed; with no line left the
  // loop starts at 0 and removes the first too.
  for (size_t i = lines.empty() ? 0 : 1; i < notes.size(); ++i) {
    edit.removed[static_cast<size_t>(notes[i])] = true;
  }
  if (lines.empty()) return;
  std::string text;
  // An empty first line above a filled second one gives a leading line break, which keeps the
  // second text on its line.
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  if (!notes.empty()) {
    edit.At(notes.front()).value = EscapedText(text);
  } else {
    VCardProperty note;
    note.name = "NOTE";
    note.value = EscapedText(text);
    edit.Insert(edit.card.properties.size(), std::move(note));
  }
}

}  // namespace

VCardVersion VersionOfCard(const VCard& card) {
  // Only the exact text 4.0 counts as version 4; any other, 2.1 and an empty version included, is
  // treated as k3.
  return card.version == "4.0" ? VCardVersion::k4 : VCardVersion::k3;
}

// base must be the record as it stood when it last agreed with the card: with another base, edits
// could look unchanged, or untouched fields could overwrite the card's.
VCard MergedCard(const VCard& card, const NameRecord& base, const NameRecord& record,
                 const std::string& stamp) {
  const std::vector<std::string> texts = RecordTextsOf(record);
  std::vector<std::string> ignored;  // the card keeps them
  const CardContact contact = ContactOfCard(card, ignored);
  // Built in the card's own version, so that properties copied from it suit the card they are put
  // into.
  const VCard fresh = CardOfContact(ContactOfRecord(record), VersionOfCard(card));
  CardEdit edit(card);
  MergeNames(edit, fresh, base, record, texts);
  MergeAddress(edit, contact, fresh, base, record, texts);
  MergePhones(edit, contact, fresh, base, record, texts);
  MergeNotes(edit, contact, base, record, texts);
  // A card that says when it was last changed says so now.
  const int revision = FirstProperty(edit.card, "REV");
  // Happens even when no field changed. stamp goes in unescaped, so it must already have the form
  // REV takes.
  if (revision >= 0) edit.At(revision).value = stamp;
  return edit.Result();
}
