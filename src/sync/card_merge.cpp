#include "sync/card_merge.h"

#include <algorithm>
#include <array>
#include <climits>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"
#include "contacts/contact_record.h"
#include "formats/vcard_contact.h"

namespace {

constexpr FieldSpan kAddressFields[] = {name_field::kStreet, name_field::kSuite, name_field::kCity,
                                        name_field::kState, name_field::kZip};
constexpr FieldSpan kPhoneFields[] = {name_field::kPhone1, name_field::kPhone2};
// Where each field's text lies in RecordTextsOf.
constexpr int kFirstText = 0, kLastText = 1, kTitleText = 2, kStreetText = 3, kSuiteText = 4,
              kCityText = 5, kStateText = 6, kZipText = 7, kPhone1Text = 8, kNotes1Text = 10,
              kNotes2Text = 11;

bool FieldChanged(const NameRecord& base, const NameRecord& record, FieldSpan field) {
  return GetField(base, field) != GetField(record, field);
}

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
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      parts.back() += value.substr(i, 2);
      ++i;
    } else if (value[i] == ';') {
      parts.emplace_back();
    } else {
      parts.back() += value[i];
    }
  }
  if (parts.size() < atLeast) parts.resize(atLeast);
  return parts;
}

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
  if (stored.size() == 10 && stored.find(' ') == std::string_view::npos) {
    return "tel:+1-" + std::string(stored.substr(0, 3)) + "-" + std::string(stored.substr(3, 3)) +
           "-" + std::string(stored.substr(6));
  }
  if (stored.starts_with("   ")) {
    return "tel:" + std::string(stored.substr(3, 3)) + "-" + std::string(stored.substr(6));
  }
  return EscapedText(text);
}

// The card's properties as they are edited: values changed in place, some
// taken out, new ones put in before a place (properties.size() for the end).
struct CardEdit {
  VCard card;
  std::vector<bool> removed;
  std::map<size_t, std::vector<VCardProperty>> insertedBefore;
  explicit CardEdit(const VCard& given) : card(given), removed(given.properties.size(), false) {}
  VCardProperty& At(int index) { return card.properties[static_cast<size_t>(index)]; }
  // A property whose value is written anew.
  VCardProperty& Edit(int index) {
    VCardProperty& property = At(index);
    property.edited = true;
    return property;
  }
  void Insert(size_t before, VCardProperty property) {
    insertedBefore[before].push_back(std::move(property));
  }
  VCard Result() const {
    VCard result = card;
    result.properties.clear();
    for (size_t i = 0; i <= card.properties.size(); ++i) {
      // What is put in before the first property comes after VERSION.
      if (i == card.versionAt) result.versionAt = result.properties.size();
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
    if (property.name == name && nth-- == 0) return property;
  }
  return std::nullopt;
}

VCardProperty PropertyOf(std::string name, std::string value) {
  VCardProperty property;
  property.name = std::move(name);
  property.value = std::move(value);
  return property;
}

std::string SingleSpaced(std::string_view text) {
  std::string single;
  for (char c : text) {
    if (c == ' ' && (single.empty() || single.back() == ' ')) continue;
    single += c;
  }
  while (!single.empty() && (single.back() == ' ' || single.back() == ',')) single.pop_back();
  return single;
}

// Where `word` stands in `text` as whole words; npos.
size_t WholeWordAt(std::string_view text, std::string_view word) {
  if (word.empty()) return std::string_view::npos;
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool startsWord = at == 0 || text[at - 1] == ' ' || text[at - 1] == ',';
    const size_t end = at + word.size();
    const bool endsWord = end == text.size() || text[end] == ' ' || text[end] == ',';
    if (startsWord && endsWord) return at;
  }
  return std::string_view::npos;
}

// The names as the card gives them, in its own letters.
struct CardNames {
  std::string first, last, title, suffix;
  int property = -1;    // the N they come from, -1 when none
  bool fromN = false;   // else the first and last name were read from FN or ORG
};

CardNames NamesOfCard(const VCard& card, const CardContact& contact) {
  CardNames names;
  // The N the contact was read from: the first that names anyone.
  for (const int n : PropertiesNamed(card, "N")) {
    const std::vector<std::string> parts =
        RawComponents(card.properties[static_cast<size_t>(n)].value, 5);
    const std::string first = TrimBoth(ComponentText(parts[1]) + " " + ComponentText(parts[2]));
    if (names.property < 0) names.property = n;
    if ((ComponentText(parts[0]) + first + ComponentText(parts[3])).empty()) continue;
    names.property = n;
    break;
  }
  if (names.property >= 0) {
    const std::vector<std::string> parts =
        RawComponents(card.properties[static_cast<size_t>(names.property)].value, 5);
    names.title = ComponentText(parts[3]);
    names.suffix = ComponentText(parts[4]);
  }
  names.first = contact.firstName;
  names.last = contact.lastName;
  names.fromN = !TrimBoth(names.first).empty() || !TrimBoth(names.last).empty();
  if (!names.fromN) {
    SplitWholeName(contact.formattedName, names.first, names.last);
    if (TrimBoth(names.first).empty() && TrimBoth(names.last).empty()) {
      names.last = TrimBoth(contact.organization);
    }
  }
  return names;
}

// The whole name following the names: the changed ones put in where it
// shows the old ones, so that what else it shows stays (a title, a
// suffix, "last, first"); else the names anew with the title and suffix
// it showed.
std::string FormattedName(const std::string& whole, const CardNames& old, const CardNames& now) {
  std::string name = whole;
  bool shown = true;
  for (const auto& [before, after] : {std::pair(old.first, now.first), std::pair(old.last, now.last)}) {
    if (before == after) continue;
    const size_t at = WholeWordAt(name, before);
    if (at == std::string::npos) {
      shown = false;
      break;
    }
    name.replace(at, before.size(), after);
  }
  if (!shown) {
    const bool titleShown = !old.title.empty() && WholeWordAt(whole, old.title) == 0;
    const bool suffixShown = !old.suffix.empty() && whole.ends_with(old.suffix) &&
                             WholeWordAt(whole, old.suffix) != std::string::npos;
    name = (titleShown ? old.title + " " : "") + now.first + " " + now.last +
           (suffixShown ? " " + old.suffix : "");
  } else if (old.title != now.title && WholeWordAt(name, old.title) == 0) {
    name.replace(0, old.title.size(), now.title);
  }
  name = SingleSpaced(TrimBoth(name));
  while (!name.empty() && name.front() == ',') name = TrimBoth(name.substr(1));
  return name;
}

void MergeNames(CardEdit& edit, const CardContact& contact, const NameRecord& base,
                const NameRecord& record, const std::vector<std::string>& texts) {
  const bool firstChanged = FieldChanged(base, record, name_field::kFirstName);
  const bool lastChanged = FieldChanged(base, record, name_field::kLastName);
  const bool titleChanged = FieldChanged(base, record, name_field::kTitle);
  if (!firstChanged && !lastChanged && !titleChanged) return;
  const CardNames old = NamesOfCard(edit.card, contact);
  CardNames now = old;
  if (firstChanged) now.first = texts[kFirstText];
  if (lastChanged) now.last = texts[kLastText];
  if (titleChanged) now.title = texts[kTitleText];

  std::vector<std::string> parts =
      old.property >= 0 ? RawComponents(edit.At(old.property).value, 5) : std::vector<std::string>(5);
  if (lastChanged || !old.fromN) parts[0] = EscapedText(now.last);
  if (firstChanged || !old.fromN) {
    // The first name shows the additional names after the given ones;
    // they stay while the first name still ends with them.
    const std::string& first = now.first;
    const std::string additional = old.fromN ? ComponentText(parts[2]) : std::string();
    if (!additional.empty() && first == additional) {
      parts[1].clear();
    } else if (!additional.empty() && first.ends_with(" " + additional)) {
      parts[1] = EscapedText(TrimBoth(first.substr(0, first.size() - additional.size() - 1)));
    } else {
      parts[1] = EscapedText(first);
      parts[2].clear();
    }
  }
  // Names read from FN stay there while only the title changes.
  if (!old.fromN && !firstChanged && !lastChanged) parts[0].clear(), parts[1].clear();
  if (titleChanged) parts[3] = EscapedText(now.title);
  const int fn = FirstProperty(edit.card, "FN");
  if (old.property >= 0) {
    edit.Edit(old.property).value = JoinedComponents(parts);
  } else {
    edit.Insert(fn >= 0 ? static_cast<size_t>(fn) + 1 : 0, PropertyOf("N", JoinedComponents(parts)));
  }
  if (!firstChanged && !lastChanged && !titleChanged) return;
  if (fn < 0) {
    const std::string whole = SingleSpaced(TrimBoth(now.first + " " + now.last));
    if (!whole.empty()) edit.Insert(0, PropertyOf("FN", EscapedText(whole)));
    return;
  }
  const std::string whole = TrimBoth(UnescapedText(edit.At(fn).value));
  const std::string name = FormattedName(whole, old, now);
  if (name != whole && !name.empty()) edit.Edit(fn).value = EscapedText(name);
}

void MergeAddress(CardEdit& edit, const CardContact& contact, const VCard& fresh,
                  const NameRecord& base, const NameRecord& record,
                  const std::vector<std::string>& texts) {
  const auto changed = [&](FieldSpan field) { return FieldChanged(base, record, field); };
  if (std::none_of(std::begin(kAddressFields), std::end(kAddressFields), changed)) return;
  if (contact.addresses.empty()) {
    if (std::optional<VCardProperty> address = FreshProperty(fresh, "ADR")) {
      edit.Insert(edit.card.properties.size(), std::move(*address));
    }
    return;
  }
  // The address the record keeps; its PO box, country and parameters stay.
  const CardAddress& kept = contact.addresses[KeptAddressIndex(contact.addresses)];
  VCardProperty& property = edit.Edit(kept.property);
  std::vector<std::string> parts = RawComponents(property.value, 7);
  if (changed(name_field::kStreet)) parts[2] = EscapedText(texts[kStreetText]);
  if (changed(name_field::kSuite)) {
    // The suite field shows the PO box after the extended address.
    const std::string& suite = texts[kSuiteText];
    const std::string box = kept.poBox.empty() ? std::string() : SuiteTextOfPoBox(kept.poBox);
    if (!box.empty() && suite == box) {
      parts[1].clear();
    } else if (!box.empty() && suite.ends_with(", " + box)) {
      parts[1] = EscapedText(suite.substr(0, suite.size() - box.size() - 2));
    } else {
      parts[1] = EscapedText(suite);
      if (!box.empty()) parts[0].clear();
    }
  }
  if (changed(name_field::kCity)) parts[3] = EscapedText(texts[kCityText]);
  if (changed(name_field::kState)) parts[4] = EscapedText(texts[kStateText]);
  if (changed(name_field::kZip)) parts[5] = EscapedText(texts[kZipText]);
  property.value = JoinedComponents(parts);
  const bool empty = std::all_of(parts.begin(), parts.end(), [](const std::string& part) {
    return ComponentText(part).empty();
  });
  if (empty) edit.removed[static_cast<size_t>(kept.property)] = true;
}

// The numbers of the card the two telephone fields hold, as the record is
// fitted: the preferred first, then in file order, those of the North
// American plan only; -1 for a field left empty.
std::array<int, 2> NumbersOfFields(const CardContact& contact) {
  std::vector<size_t> order;
  for (size_t p = 0; p < contact.phones.size(); ++p) order.push_back(p);
  const auto rank = [&](size_t p) {
    return contact.phones[p].preference > 0 ? contact.phones[p].preference : INT_MAX;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return rank(a) < rank(b); });
  std::array<int, 2> fields = {-1, -1};
  size_t used = 0;
  for (const size_t p : order) {
    if (used == fields.size()) break;
    if (!StoredPhoneNumber(contact.phones[p].number).empty()) fields[used++] = static_cast<int>(p);
  }
  return fields;
}

void MergePhones(CardEdit& edit, const CardContact& contact, const VCard& fresh,
                 const NameRecord& base, const NameRecord& record,
                 const std::vector<std::string>& texts) {
  const std::array<int, 2> matched = NumbersOfFields(contact);
  const std::vector<int> tels = PropertiesNamed(edit.card, "TEL");
  for (int i = 0; i < 2; ++i) {
    if (!FieldChanged(base, record, kPhoneFields[i])) continue;
    const std::string stored = GetField(record, kPhoneFields[i]);
    const std::string& text = texts[static_cast<size_t>(kPhone1Text + i)];
    if (matched[static_cast<size_t>(i)] >= 0) {
      const int index =
          contact.phones[static_cast<size_t>(matched[static_cast<size_t>(i)])].property;
      if (IsAllSpaces(stored)) {
        edit.removed[static_cast<size_t>(index)] = true;
      } else {
        VCardProperty& tel = edit.Edit(index);
        tel.value = TelValue(tel.value, stored, text);
      }
      continue;
    }
    if (IsAllSpaces(stored)) continue;
    // A new number: the first before the card's numbers, the second after them.
    const int nth = i == 0 || texts[kPhone1Text].empty() ? 0 : 1;
    std::optional<VCardProperty> tel = FreshProperty(fresh, "TEL", nth);
    if (!tel) continue;
    const size_t before = tels.empty() ? edit.card.properties.size()
                          : i == 0     ? static_cast<size_t>(tels.front())
                                       : static_cast<size_t>(tels.back()) + 1;
    edit.Insert(before, std::move(*tel));
  }
}

// Where the record breaks a single notes line too long for its first
// field: at the last space within the field's width of characters.
std::pair<std::string, std::string> BrokenNotesLine(const std::string& line) {
  const size_t width = static_cast<size_t>(name_field::kNotes1.width);
  std::vector<size_t> starts;  // of each character
  for (size_t at = 0; at < line.size();
       at += std::max<size_t>(1, platform::Utf8CharacterLength(line, at))) {
    starts.push_back(at);
  }
  std::string trimmed = line;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  if (starts.size() <= width || trimmed.size() <= starts[width]) return {line, ""};
  size_t brk = std::string::npos;
  for (size_t c = 0; c <= width && c < starts.size(); ++c) {
    if (line[starts[c]] == ' ') brk = starts[c];
  }
  if (brk == std::string::npos || TrimBoth(line.substr(0, brk)).empty()) brk = starts[width];
  std::string first = line.substr(0, brk), second = line.substr(brk);
  while (!first.empty() && first.back() == ' ') first.pop_back();
  second.erase(0, second.find_first_not_of(' ') == std::string::npos ? second.size()
                                                                      : second.find_first_not_of(' '));
  return {first, second};
}

void MergeNotes(CardEdit& edit, const NameRecord& base, const NameRecord& record,
                const std::vector<std::string>& texts) {
  bool changed[2] = {FieldChanged(base, record, name_field::kNotes1),
                           FieldChanged(base, record, name_field::kNotes2)};
  if (!changed[0] && !changed[1]) return;
  // Each line of the card's notes: the NOTE it is in, and its place there.
  const std::vector<int> notes = PropertiesNamed(edit.card, "NOTE");
  std::map<int, std::vector<std::string>> linesOf;
  std::vector<std::pair<int, size_t>> places;
  for (const int note : notes) {
    linesOf[note] = NoteLines(edit.card.properties[static_cast<size_t>(note)].value);
    for (size_t i = 0; i < linesOf[note].size(); ++i) places.emplace_back(note, i);
  }
  std::set<int> touched;
  const auto put = [&](int field) {
    const std::string& text = texts[static_cast<size_t>(kNotes1Text + field)];
    if (static_cast<size_t>(field) < places.size()) {
      const auto [note, line] = places[static_cast<size_t>(field)];
      linesOf[note][line] = text;
      touched.insert(note);
      return;
    }
    // A line more, in the NOTE of the last line: the lines before it empty.
    int note = places.empty() ? (notes.empty() ? -1 : notes.front()) : places.back().first;
    if (note < 0) {
      edit.Insert(edit.card.properties.size(), PropertyOf("NOTE", ""));
      note = static_cast<int>(edit.card.properties.size());  // the one inserted
      linesOf[note];
    }
    while (places.size() < static_cast<size_t>(field)) {
      places.emplace_back(note, linesOf[note].size());
      linesOf[note].emplace_back();
    }
    places.emplace_back(note, linesOf[note].size());
    linesOf[note].push_back(text);
    touched.insert(note);
  };
  if (places.size() == 1) {
    // One line longer than the first field fills both.
    const auto [note, line] = places.front();
    auto [first, second] = BrokenNotesLine(linesOf[note][line]);
    if (!second.empty()) {
      if (changed[0]) first = texts[kNotes1Text];
      if (changed[1]) second = texts[kNotes2Text];
      linesOf[note] = {first, second};
      touched.insert(note);
      changed[0] = changed[1] = false;
    }
  }
  for (int field = 0; field < 2; ++field) {
    if (changed[field]) put(field);
  }
  for (const int note : touched) {
    std::vector<std::string>& lines = linesOf[note];
    while (!lines.empty() && TrimBoth(lines.back()).empty()) lines.pop_back();
    std::string value;
    for (size_t i = 0; i < lines.size(); ++i) value += (i ? "\\n" : "") + EscapedText(lines[i]);
    const bool inserted = static_cast<size_t>(note) == edit.card.properties.size();
    if (inserted) {
      edit.insertedBefore[edit.card.properties.size()].back().value = value;
      if (lines.empty()) edit.insertedBefore[edit.card.properties.size()].pop_back();
    } else if (lines.empty()) {
      edit.removed[static_cast<size_t>(note)] = true;
    } else {
      edit.Edit(note).value = value;
    }
  }
}

}  // namespace

VCardVersion VersionOfCard(const VCard& card) {
  if (card.version == "2.1") return VCardVersion::k21;
  return card.version == "4.0" ? VCardVersion::k4 : VCardVersion::k3;
}

VCard MergedCard(const VCard& card, const NameRecord& base, const NameRecord& record,
                 const std::string& stamp) {
  const std::vector<std::string> texts = RecordTextsOf(record);
  std::vector<std::string> ignored;  // the card keeps them
  const CardContact contact = ContactOfCard(card, ignored);
  const VCard fresh = CardOfContact(ContactOfRecord(record), VersionOfCard(card));
  CardEdit edit(card);
  MergeNames(edit, contact, base, record, texts);
  MergeAddress(edit, contact, fresh, base, record, texts);
  MergePhones(edit, contact, fresh, base, record, texts);
  MergeNotes(edit, base, record, texts);
  // A card that says when it was last changed says so now.
  const int revision = FirstProperty(edit.card, "REV");
  if (revision >= 0) edit.Edit(revision).value = stamp;
  return edit.Result();
}
