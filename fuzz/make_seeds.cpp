// Writes the seed corpus of every fuzz target: small files of the kinds
// the program reads, made with the program's own layouts.
//
//   make_fuzz_seeds DIRECTORY    (makes DIRECTORY/<target>/<seed>)
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "formats/csv.h"
#include "records/config_file.h"
#include "records/record_model.h"
#include "sync/sync_status.h"
#include "toolkit/screen.h"

namespace {

// The phone is kept in its stored form: a seven-digit number has three leading spaces, and ten
// spaces mean no number.
struct Person {
  const char* first;
  const char* last;
  const char* phone;  // ten stored characters
};
// Chosen for their edges: a long hyphenated last name, a missing last name, a missing first name
// with no telephone, and letters outside ASCII as single CP437 bytes. KeyFileOf takes them in this
// order, so a small count uses only the first ones.
constexpr Person kPeople[] = {
    {"John", "Smith", "5551234567"},
    {"Anne", "Richardson-Whitfield", "   8675309"},
    {"Cher", "", "2125550000"},
    {"", "Nobody", "          "},
    {"Ren\x82", "M\x81ller", "0301234567"},  // CP437 é and ü
};

// Lays a person out as a full record. The fill comes before the fields, so whatever no SetField
// call below covers is a space and not an indeterminate byte.
NameRecord RecordOf(const Person& person) {
  NameRecord record;
  record.fill(' ');
  SetField(record, name_field::kFirstName, person.first);
  SetField(record, name_field::kLastName, person.last);
  SetField(record, name_field::kTitle, "Dr");
  SetField(record, name_field::kStreet, "12 High Street");
  SetField(record, name_field::kCity, "Springfield");
  SetField(record, name_field::kState, "IL");
  SetField(record, name_field::kZip, "627011234");
  SetField(record, name_field::kPhone1, person.phone);
  SetField(record, name_field::kPhone2, "   5550100");
  SetField(record, name_field::kNotes1, "met at the fair");
  return record;
}

// The explicit size copies the whole record, whatever bytes it holds, instead of stopping at a
// zero byte.
std::string Bytes(const NameRecord& record) { return std::string(record.data(), record.size()); }

// A table of the people (or `count` numbered names), saved as the program saves it.
std::string KeyFileOf(int count, char sortChoice) {
  KeyTable table;
  // Names start at entry 2, so a table of count names ends at entry count + 1: a count of 5 fills
  // entries 2 to 6.
  int entry = 2;
  for (const Person& person : kPeople) {
    // A count of 0 stops here at once and leaves the table as constructed; a count of 3 takes
    // entries 2, 3 and 4.
    if (entry > count + 1) break;
    // The entry number doubles as the record number given to MakeKeyEntry. It advances only when a
    // key was made, so a person without one leaves no gap.
    if (auto key = MakeKeyEntry(RecordOf(person), entry, sortChoice)) table.SetEntry(entry++, *key);
  }
  // Fills what the people left over, up to count + 1, so the table gets its full count even if a
  // person gave no key.
  for (; entry <= count + 1; ++entry) {
    // An entry is 33 characters: a name padded to 20, ten telephone digits, and the record number
    // right-aligned in three. Entry 7 ends in two spaces and "7", entry 800 in "800" with no
    // padding. Numbers over 999 would not fit this layout.
    table.SetEntry(entry, PadRight("Name " + std::to_string(entry), 20) + "5550000000" +
                              PadRight("", 3 - static_cast<int>(std::to_string(entry).size())) +
                              std::to_string(entry));
  }
  return KeyFileBytes(table);
}

// Writes seeds into one target directory at a time. Target must be called before the first Seed,
// because Seed uses the directory set last. A failed file is reported and remembered while the
// writing goes on, so one run shows every file that failed this way.
class SeedWriter {
 public:
  // The argument has been moved from by the time the body runs, so mkdir reads the member. Its
  // result is ignored because the directory may exist from an earlier run. It makes one level
  // only: the parent must already be there.
  explicit SeedWriter(std::string root) : root_(std::move(root)) { ::mkdir(root_.c_str(), 0755); }
  void Target(const std::string& name) {
    directory_ = root_ + "/" + name;
    ::mkdir(directory_.c_str(), 0755);
  }
  void Seed(const std::string& name, std::string_view bytes) {
    // Binary mode keeps line ends as given, which matters for seeds that mix CR, LF and CRLF.
    // Truncating lets a second run replace the files of the first.
    std::ofstream out(directory_ + "/" + name, std::ios::binary | std::ios::trunc);
    // The length comes from the view, so zero bytes inside a seed are written as well.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A stream that could not be opened also tests false here, so a missing directory is reported
    // at this point even though mkdir was not checked.
    if (!out) {
      std::fprintf(stderr, "cannot write %s/%s\n", directory_.c_str(), name.c_str());
      failed_ = true;
    }
  }
  bool Failed() const { return failed_; }

 private:
  std::string root_, directory_;
  bool failed_ = false;
};

// Whole tables come first, then files damaged in one way each, so that mutation starts both from
// input that loads and from input near a refusal.
void KeyFileSeeds(SeedWriter& w) {
  w.Target("key_file_fuzz");
  w.Seed("empty-table", KeyFileOf(0, 'L'));
  w.Seed("five-names", KeyFileOf(5, 'L'));
  w.Seed("five-names-first", KeyFileOf(5, 'F'));
  // 799 names take entries 2 to 800, which still fit the three-digit record number.
  w.Seed("full-table", KeyFileOf(799, 'L'));
  std::string shortWord = KeyFileOf(5, 'L');
  // The two bytes, low one first, make the word 100, while the entries after the header stay as
  // they were. The word and the data therefore disagree.
  shortWord[kKeyFileLengthOffset] = 100;
  shortWord[kKeyFileLengthOffset + 1] = 0;
  w.Seed("length-word-100", shortWord);
  w.Seed("header-only", shortWord.substr(0, kKeyFileHeaderSize));
  // The cut is made at a fixed byte count, without regard to where an entry ends.
  w.Seed("cut-short", KeyFileOf(5, 'L').substr(0, 300));
  std::string control = KeyFileOf(3, 'L');
  // Skips two entry lengths after the header and puts the values 0 to 19 over the next 20 bytes.
  // Among them are the zero byte, tab (9), line feed (10) and carriage return (13). Three names
  // are asked for so that there is an entry at that place.
  for (int i = 0; i < 20; ++i)
    control[kKeyFileHeaderSize + 2 * kKeyEntrySize + i] = static_cast<char>(i);
  w.Seed("control-bytes-in-a-name", control);
  w.Seed("not-a-key-file", "NAME,PHONE\r\nJohn Smith,555 1234\r\n");
}

// Seeds both for the reader and for what the record's values drive in the target: the new record's
// defaults, the sort choice and the deletion question.
void ConfigSeeds(SeedWriter& w) {
  w.Target("config_file_fuzz");
  ConfigRecord record;
  ResetConfigRecord(record);
  // Taken before the Set calls below, so this seed holds the reset record alone.
  w.Seed("defaults", std::string(record.bytes.data(), record.bytes.size()));
  record.Set(config_field::kCity, "Springfield");
  record.Set(config_field::kState, "IL");
  record.Set(config_field::kZip, "62701");
  record.Set(config_field::kAreaCode, "217");
  record.Set(config_field::kConfirmDelete, "N");
  record.Set(config_field::kSortOn, "F");
  const std::string filled(record.bytes.data(), record.bytes.size());
  w.Seed("filled-in", filled);
  // Ends after 20 bytes, so the target compares only those with the record it read.
  w.Seed("shorter-than-a-record", filled.substr(0, 20));
  // The target compares no more than the first kConfigRecordSize bytes, so the second copy is
  // surplus input.
  w.Seed("two-records", filled + filled);
  // The counted constructor is needed: a literal of zeros would give an empty string. The target
  // requires that none of these zeros reaches the name field of a stored record.
  w.Seed("zero-bytes", std::string(64, '\0'));
}

void RecordSeeds(SeedWriter& w) {
  w.Target("records_fuzz");
  // The first byte is the fuzz target's choice byte, then the data file.
  std::string data;
  for (const Person& person : kPeople) data += Bytes(RecordOf(person));
  // The choice is a raw byte from 0 to 3 in front of the data, while the seed's name gets the
  // matching digit: choice 2 writes "five-records-2".
  for (char choice : {'\0', '\1', '\2', '\3'}) {
    w.Seed(std::string("five-records-") + static_cast<char>('0' + choice), choice + data);
  }
  // Keeps the first record whole and 100 bytes of the second, so the data file's length is no
  // multiple of the record size.
  w.Seed("cut-in-a-record", '\2' + data.substr(0, kRecordSize + 100));
  std::string everyByte;
  // Counts from 0 to 255 and starts over, for the length of two records, so the fields receive
  // bytes the program's form would not normally store.
  for (int i = 0; i < 2 * kRecordSize; ++i) everyByte += static_cast<char>(i % 256);
  w.Seed("every-byte", '\2' + everyByte);
  NameRecord blanked;
  blanked.fill(' ');
  // An all-space record comes first and a filled one second, so the blank is not simply the end of
  // the file.
  w.Seed("a-deleted-record", '\0' + Bytes(blanked) + Bytes(RecordOf(kPeople[0])));
}

// The target adds 1 to the low six bits: 0x07 gives pieces of 8 bytes, 0x3f pieces of 64, and 0xbf
// the same 64 with Latin-1. In "arrows" the first 8 bytes end after the third ESC O, so its final
// C arrives in the next piece. Where the first byte is zero, the string is built with a length of
// 1, as the literal would otherwise count as empty.
void KeyDecoderSeeds(SeedWriter& w) {
  w.Target("key_decoder_fuzz");
  // The first byte: bit 7 off for UTF-8, the low bits the piece size less one.
  const std::pair<const char*, std::string> seeds[] = {
      {"arrows", std::string("\x07") + "\x1b[A\x1b[B\x1bOC\x1bOD"},
      {"editing-keys",
       std::string("\x07") + "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[H\x1b[F\x1b[1~\x1b[4~"},
      {"function-keys", std::string("\x03") + "\x1bOP\x1b[21~\x1b[[A\x1b[24;5~\x1b[1;2P"},
      {"alt-letters", std::string("\x01") + "\x1bt\x1bT\x1b\x7f"},
      {"lone-esc", std::string("\x00", 1) + "\x1b"},
      {"utf8", std::string("\x3f") + "R\xc3\xa9n\xc3\xa9 \xe2\x98\xba \xf0\x9f\x98\x80"},
      {"broken-utf8", std::string("\x3f") + "\x80\xc3\x28\xe2\x82\xf0\x9f\x98\xed\xa0\x80\xc0\xaf"},
      {"latin1", std::string("\xbf") + "Ren\xe9 M\xfcller"},
      {"kitty", std::string("\x3f") + "\x1b[97;5u\x1b[27u\x1b[116;3u\x1b[57419u\x1b[97;65:1u"},
      {"mouse-and-focus", std::string("\x3f") + "\x1b[M !!\x1b[<0;10;5M\x1b[I\x1b[O"},
      {"paste", std::string("\x3f") + "\x1b[200~pasted\x1b[201~"},
      {"enter-backspace", std::string("\x00", 1) + "ab\r\n\x08\x7f\t"},
  };
  for (const auto& [name, bytes] : seeds) w.Seed(name, bytes);
}

// The first five lines are taken by position, so an absent name still needs its empty line:
// "whole-name-only" has three of them before "Smith, John". Some literals are split after a hex
// escape, as in "\x9f" "e 1", because a following e would be read as another hex digit.
void ContactRecordSeeds(SeedWriter& w) {
  w.Target("contact_record_fuzz");
  // Lines: first, last, title, whole name, organisation, then A, T and N lines.
  const std::pair<const char*, std::string> seeds[] = {
      {"full", "Jos\xc3\xa9\nM\xc3\xbcller\nDr.\n\n\n"
               "A1;;Suite 4;12 Main St;Springfield;Illinois;62701-1234;USA\n"
               "A;12;;1 Side St;Boston;MA;02101;\n"
               "T;work;+1 (212) 555-1234\nT1;cell;555.1234\nT;home;212-555-0000\n"
               "T;cell;+44 20 7946 0958\nNmet at the fair\n"},
      {"whole-name-only", "\n\n\nSmith, John\n\nT;;1-212-555-1234 x12\n"},
      {"organisation-only", "\n\n\n\nAcme Widgets Inc.\n"
                            "A;;;Stra\xc3\x9f" "e 1;M\xc3\xbcnchen;Bavaria;80331;Germany\n"},
      {"long-notes", "Ann\nLee\nMrs.\n\n\nNThe quick brown fox jumps over the lazy dog "
                     "again and again and again\nT;fax;+33 1 23 45 67 89\n"},
      {"letters-without-a-form", "\xc5\x81ukasz\nG\xc5\x82owacki\n\n\n\n"
                                 "A;;;\xe2\x80\x9cThe Oaks\xe2\x80\x9d \xe2\x80\x93 1;"
                                 "Sa\xcc\x83o Paulo;SP;01000-000;Brasil\n"
                                 "N\xe2\x98\x83\xff\t\xc2\xa0" "end\n"},
  };
  for (const auto& [name, bytes] : seeds) w.Seed(name, bytes);
}

// The cards differ in version, charset and line ends: CRLF, bare LF, and bare CR with one CRLF
// fold. "broken" has a line without a colon, one with an empty name, an unclosed quote, and a
// second BEGIN before the first END.
void VCardSeeds(SeedWriter& w) {
  w.Target("vcard_reader_fuzz");
  const std::pair<const char*, std::string> seeds[] = {
      {"apple-3.0",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//iPhone OS 17.2//EN\r\n"
       "N:Appleseed;Johnny;;Mr;\r\nFN:Johnny Appleseed\r\nORG:Apple Inc.;\r\n"
       "item1.EMAIL;type=INTERNET;type=pref:johnny@example.com\r\n"
       "item1.X-ABLabel:_$!<Other>!$_\r\nTEL;type=CELL;type=VOICE;type=pref:+1 (408) 555-0100\r\n"
       "TEL;type=WORK:408.555.0199\r\n"
       "item2.ADR;type=HOME;type=pref:;;1 Infinite Loop;Cupertino;CA;95014;United States\r\n"
       "NOTE:A note\\, with a comma\\nand a line\r\nX-CUSTOM;X-PARAM=\"a:b;c\":value\r\n"
       "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsL\r\n"
       " Ew8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA\r\n"
       "END:VCARD\r\n"},
      {"rfc-4.0",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1\r\n"
       "FN:Jane Doe\r\nN:Doe;Jane;Q,R;Dr;\r\nEMAIL;TYPE=work;PREF=1:jane@example.com\r\n"
       "TEL;VALUE=uri;PREF=1;TYPE=\"voice,home\":tel:+1-555-555-5555;ext=5555\r\n"
       "TEL;VALUE=uri;TYPE=cell:tel:+1-212-555-0199\r\n"
       "ADR;TYPE=work;PREF=2:;Suite 5;12 Main St\\, Rear;Springfield;IL;62701-1234;USA\r\n"
       "NOTE:Ünïcödé\\, escapes\\; and\\nlines\r\n"
       "PHOTO:data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJ\r\nEND:VCARD\r\n"},
      {"android-2.1",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=\r\n"
       "=C3=BCrgen;;;\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen M=C3=BCller\r\n"
       "TEL;HOME;VOICE:555-1234\r\nTEL;WORK;PREF:+1 212 555 0100\r\nTEL;CELL:(212) 555-0199\r\n"
       "ADR;HOME;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:;;Stra=DFe 1;K=F6ln;;50667;\r\n"
       "NOTE;ENCODING=QUOTED-PRINTABLE:line one=0D=0Aline =\r\ntwo\r\n"
       "PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n /9j/4AAQSkZJRgAB\r\n AQAAAQABAAD=\r\n\r\n"
       "END:VCARD\r\n"},
      {"outlook-2.1-windows-1252",
       "BEGIN:VCARD\nVERSION:2.1\nN;LANGUAGE=en-us:Caf\xe9;Ren\xe9\nFN:Ren\xe9 Caf\xe9\n"
       "ORG;CHARSET=Windows-1252:\x93" "Acme\x94 \x80\nTEL;WORK;VOICE:(425) 555-0100\n"
       "ADR;WORK;PREF:;;One Microsoft Way;Redmond;WA;98052;USA\nEND:VCARD\n"},
      {"two-cards-bom-folded",
       "\xef\xbb\xbf"
       "BEGIN:VCARD\rVERSION:3.0\rFN:A very long name that goes on and on until it is fol\r\n"
       " ded\rN:Long;A;;;\rEND:VCARD\rBEGIN:VCARD\rVERSION:4.0\rORG:Acme\\, Inc.\r"
       "END:VCARD\r"},
      {"broken",
       "junk before\r\nBEGIN:VCARD\r\nFN:No End\r\nno colon here\r\n:no name\r\n"
       "TEL;TYPE=\"unclosed:555\r\nBEGIN:VCARD\r\nN:Doe;John\r\nEND:VCARD\r\nEND:VCARD\r\n"},
  };
  for (const auto& [name, bytes] : seeds) w.Seed(name, bytes);
}

// CardContact tables as the programs people export from write them.
void CsvSeeds(SeedWriter& w) {
  w.Target("csv_reader_fuzz");
  // Built with CsvRow, so quoting and line ends are the program's own; the cell with "hi" in
  // quotes makes it escape them.
  std::string ours = CsvRow({"First Name", "Last Name", "Title", "Street", "Suite", "City", "State",
                             "Zip", "Phone 1", "Phone 2", "Notes 1", "Notes 2"});
  ours += CsvRow({"John", "Smith", "Dr", "12 High Street", "Apt 4", "Springfield", "IL",
                  "62701-1234", "(212) 555-1234", "555-0100", "met at the fair", "said \"hi\""});
  // A row with only its first cell filled, the remaining columns being empty.
  ours += CsvRow({"Cher", "", "", "", "", "", "", "", "", "", "", ""});
  w.Seed("our-export", ours);
  // The quoted notes and address contain line feeds, so a single row spans several lines of the
  // file. One telephone cell holds two numbers joined by " ::: ".
  w.Seed("google-2023",
         "First Name,Middle Name,Last Name,Name Prefix,Organization Name,Birthday,Notes,Labels,"
         "E-mail 1 - Label,E-mail 1 - Value,Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,"
         "Phone 2 - Value,Address 1 - Label,Address 1 - Formatted,Address 1 - Street,"
         "Address 1 - City,Address 1 - PO Box,Address 1 - Region,Address 1 - Postal Code,"
         "Address 1 - Country,Address 1 - Extended Address\r\n"
         "Anne,,Lee,Ms,Globex,1980-01-02,\"two\nlines\",* myContacts,Work,anne@globex.example,"
         "* Mobile,+1 212-555-1234 ::: +1 212-555-9999,Work,555.0100,Home,"
         "\"500 Oak Ave\nShelbyville, IL 62565\nUS\",500 Oak Ave,Shelbyville,,IL,62565,US,\r\n");
  w.Seed("google-old",
         "Name,Given Name,Additional Name,Family Name,Name Prefix,Notes,Phone 1 - Type,"
         "Phone 1 - Value,Address 1 - Type,Address 1 - Formatted,Organization 1 - Name\r\n"
         "Bill Gray,Bill,,Gray,,,* Home,555-2000,Home,\"1 Elm St\nSpringfield, IL 62701\",\r\n");
  // The bytes above 0x7F are single-byte letters and curly quotes, not valid UTF-8, and nothing in
  // the file says so.
  w.Seed("outlook-1252",
         "Title,First Name,Middle Name,Last Name,Company,Business Street,Business City,"
         "Business State,Business Postal Code,Home Street,Home City,Home State,Home Postal Code,"
         "Business Fax,Business Phone,Home Phone,Mobile Phone,Primary Phone,E-mail Address,"
         "Notes\r\n"
         "Mr.,Ren\xE9,,M\xFCller,Caf\xE9 Initech,1 Corporate Way,Austin,TX,78701,9 Home Rd,Austin,"
         "TX,78702,(512) 555-0001,(512) 555-0002,(512) 555-0003,,,rene@example.com,"
         "\"\x93quoted\x94\r\nsecond\"\r\n");
  // Header and row both end in a comma, which adds an empty last cell to each.
  w.Seed("thunderbird",
         "First Name,Last Name,Display Name,Nickname,Primary Email,Work Phone,Home Phone,"
         "Fax Number,Pager Number,Mobile Number,Home Address,Home Address 2,Home City,Home State,"
         "Home ZipCode,Home Country,Work Address,Work City,Work State,Work ZipCode,Organization,"
         "Notes,\r\n"
         "Carol,White,Carol White,Caz,carol@example.org,555-2000,555-2001,,,555-2002,4 Lake Dr,,"
         "Madison,WI,53703,USA,10 Work Pl,Madison,WI,53704,Acme,met in 2019,\r\n");
  // There is no header row, and the quotes around good stand undoubled inside a quoted cell.
  w.Seed("abook-csv",
         "\"John Smith\",\"john@example.com\",\"(212) 555-1234\",\"met at the fair, \"good\" guy\","
         "\"Johnny\"\n\"Ren\xC3\xA9 M\xC3\xBCller\",\"\",\"555-0100\",\"\",\"\"\n");
  // The header line begins with a # before its first quoted name.
  w.Seed("abook-allcsv",
         "#\"name\",\"email\",\"address\",\"address2\",\"city\",\"state\",\"zip\",\"country\","
         "\"phone\",\"workphone\",\"fax\",\"mobile\",\"nick\",\"url\",\"notes\",\"anniversary\","
         "\"groups\"\n\"Dave Green\",\"d@example.net\",\"7 Pine St\",\"\",\"Salem\",\"OR\","
         "\"97301\",\"\",\"503-555-0100\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\n");
  // A byte order mark stands right before the first column name, one quoted cell contains the
  // separator, and a blank line and a row of separators alone end the file.
  w.Seed("semicolons-bom",
         "\xEF\xBB\xBFName;Telephone;Address;Zip Code;Note\r\nFrank Blue;555-4000;\"3 Main St;\";"
         "12345;hello\r\n\r\n;;;;\r\n");
  const char16_t phone[] = u"Name\tMobile\r\nZo\u00eb\t+44 20 7946 0958\r\n";
  std::string utf16 = "\xFF\xFE";
  // The view is built from a pointer and ends at the terminator; looping over the array itself
  // would write that zero too. Each unit goes out low byte first to match the FF FE mark: 0x00EB
  // becomes EB 00.
  for (char16_t unit : std::u16string_view(phone)) {
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>(unit >> 8);
  }
  w.Seed("utf16-tabs", utf16);
  // Anne's number and Carl's name open a quote that their own line does not close, with a
  // correctly doubled quote between them.
  w.Seed("unclosed-quotes",
         "Name,Phone\r\nAnne,\"555\r\nBob,\"55\"\"6\"\r\n\"Carl,557\r\nDee,558\r\n");
  // Under three headings the rows have one, five and three cells, the last three all empty.
  w.Seed("ragged-rows", "Name,Phone,Notes\r\nA\r\nB,1,x,extra,more\r\n,,\r\n");
}

// Status files as a sync leaves them.
void SyncStatusSeeds(SeedWriter& w) {
  w.Target("sync_status_fuzz");
  SyncStatus status;
  status.vdir = "/home/ann/.contacts/phone/";
  // Each replace below puts in as many characters as it takes out, so the record stays 294 long.
  std::string record(294, ' ');
  record.replace(0, 3, "Ann");
  record.replace(20, 3, "Lee");
  record.replace(194, 10, "2125551234");
  status.contacts.push_back({"urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1", 2,
                             "urn_uuid_4fbe8971-0bc3-424c-9c26-36c3e1eff6b1.vcf",
                             CardFingerprint{312, 1766232000123456789LL, 0x1234abcd5678ef90ULL},
                             record});
  // Four characters for four again: B, the byte 0x81, a tab and b. With the tab and semicolon in
  // the file name below, and the empty uid, they test how the text form carries awkward values.
  record.replace(0, 4, "B\x81\tb");
  status.contacts.push_back({"", 0, "no uid; odd\tname.vcf", CardFingerprint{5, 0, 7}, record});
  w.Seed("two-contacts", SyncStatusText(status));
  // Only the contacts are cleared; vdir keeps its value, so "empty" means a status without
  // contacts.
  status.contacts.clear();
  w.Seed("empty", SyncStatusText(status));
}

}  // namespace

void ShadowCutSeeds(SeedWriter& w) {
  w.Target("shadow_cut_fuzz");
  // The screen and resize byte, the batch byte and the batch lengths, the
  // output (see shadow_cut_fuzz.cpp).
  const auto head = [](uint8_t screen, uint8_t batches, std::string lengths) {
    // Beginning with a counted one-character string keeps a screen byte of 0, which a literal
    // would lose. head(2, 1, "\x07") gives the bytes 2, 1 and 7, and the terminal output follows
    // them.
    return std::string(1, static_cast<char>(screen)) + static_cast<char>(batches) + lengths;
  };
  // The outputs range from plain lines and colours to cursor moves, erases, wide characters and
  // scroll regions. The 170 letters of "long-line" are more than two rows of 80 columns hold. In
  // "resized-redraw" the screen byte works out as 0x81 | 0x10 = 0x91.
  const std::pair<const char*, std::string> seeds[] = {
      {"lines", head(0, 1, "\x40") + "line of text\r\n"},
      {"long-line", head(1, 2, "\x05\x90") + std::string(170, 'w') + "\r\n"},
      {"colour", head(2, 1, "\x07") + "\x1b[31mred\x1b[0m \x1b[1;32mgreen\x1b[0m\r\n"},
      {"redraw", head(1, 3, "\x00\x02\x81") +
                     "\x1b[H\x1b[1;1Htop\x1b[K\x1b[2;1Hrow\x1b[K\x1b[J\x1b[25;1H[##  ]\r"},
      {"utf8-and-wide",
       head(3, 2, "\x00\x01") + "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 x\xcc\x81\r\n"},
      {"random-bytes",
       head(5, 1, "\x02") + "\x8f\x0e\x01z\xc3\x0b\x7f\xff\x0f\r\x9b\x18q\n\t\b"},
      {"shift-and-charset", head(0, 0, "") + "\x1b)0\x0eqqqx\x0f\r\n"},
      {"region-and-moves", head(4, 1, "\x30") + "\x1b[5;10r\x1b[3A\x1b[2Lx\r\n\x1b[r"},
      {"resized-lines", head(0x88, 0x52, "\x7f\x83") + "a line\x1b[1mbold\x1b[0m\r\n"},
      {"resized-redraw", head(0x81 | (2 << 3), 0x31, "\x85") +
                             "\x1b[H\x1b[2J\x1b[1;1Hab\x1b[K\x1b[43;1Hz\x1b[K\x1b[?J\r"},
      {"selective-erase-in-a-frame",
       head(0, 2, "\x03\x00") + "\x1b[1;1Hx\x1b[?K\x1b[2;1H\x1b[?2J\x1b[Ey\x1b[5Gz\x1b[2`\r\n"},
  };
  for (const auto& [name, bytes] : seeds) w.Seed(name, bytes);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  // One writer serves every group below, so its failure flag covers them all and the exit code is
  // 1 if any seed was reported as failed. A wrong argument count gives 2 before anything is
  // created.
  SeedWriter writer(argv[1]);
  KeyFileSeeds(writer);
  ConfigSeeds(writer);
  RecordSeeds(writer);
  KeyDecoderSeeds(writer);
  ContactRecordSeeds(writer);
  VCardSeeds(writer);
  CsvSeeds(writer);
  SyncStatusSeeds(writer);
  ShadowCutSeeds(writer);
  return writer.Failed() ? 1 : 0;
}
