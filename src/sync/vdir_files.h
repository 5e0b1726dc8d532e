// The files of a vdir: one vCard file per contact, each named after its
// UID. What a sync knows of each (its size, time and hash as last seen, what
// its card makes as a record), how the cards are read again one at a time,
// and how a card is written so that no reader ever sees half of it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/unique_fd.h"
#include "contacts/contact_record.h"
#include "formats/vcard.h"

constexpr std::string_view kCardSuffix = ".vcf";

constexpr int kNewNameAttempts = 100;

long long TimeNs(const struct timespec& time);
std::string RandomHex(size_t bytes);

// A version 4 UUID as a URN, the UID of a card made here.
std::string NewUid();

// The file name a card takes from its UID: letters, digits, '.', '_' and
// '-' as they are, anything else '_'; "" when that gives no usable name.
std::string FileStemOfUid(std::string_view uid);
std::string StemOfFileName(std::string_view name);

struct VdirFile {
  std::string name;
  long long size = 0;  // as last seen
  long long mtimeNs = 0;
  mode_t mode = 0600;
  bool read = false;
  bool readFailed = false;
  uint64_t hash = 0;
  std::string problem;  // "DIR/x.vcf:3: card without END:VCARD": the file is not used
  std::string uid;      // also of a card read with a problem
  std::string contactName;  // as the card names it
  std::vector<std::string> notes;  // what was odd in a card that was still read whole
  bool hasCard = false;
  VCardVersion version = VCardVersion::k4;
  // What its card makes as a record: whether it has a name, and the hash of
  // its fields, by which a new card finds a record the same to the letter.
  // The card itself is read again when it is used, so that only one card
  // at a time is held, whatever the vdir holds.
  bool hasName = false;
  uint64_t fitHash = 0;
  bool claimed = false;
};

// The bytes and the card of one file, read again for its use.
struct CardRead {
  std::string bytes;
  VCard card;
};

struct Vdir {
  std::string path;   // absolute, ends with "/"
  std::string shown;  // as the user named it, ends with "/"
  platform::UniqueFd fd;
  std::vector<VdirFile> files;  // in name order
  std::unordered_map<std::string, size_t> byName;
  std::set<std::string> made;  // names of the cards written new by this sync
  bool written = false;
};

void RemoveStrayTemporaries(int directory);

// The card files of the vdir: ordinary files named *.vcf. Dot files (the
// temporary files of writers among them), other names, directories and
// links are other programs' business and left alone, but for the
// temporary files our own writes left.
void ScanVdir(Vdir& vdir);
std::string ShownPath(const Vdir& vdir, const VdirFile& file);

// Reads a card file whole: its bytes, its card and what is wrong with it
// (`file.problem`, which makes the file unused); nothing when it cannot be
// read at all. The file's size, time and hash become what was read.
std::optional<CardRead> LoadCardFile(const Vdir& vdir, VdirFile& file);
FittedRecord FitOf(const VCard& card);
void ReadCardFile(const Vdir& vdir, VdirFile& file);

// The file as it was when it was seen: nobody changed it since.
bool StillAsSeen(const Vdir& vdir, const VdirFile& file);

// Writes `bytes` as `name` in the directory `directory` the way a vdir is
// written: a temporary ".<name>.tmp-XXXX" made beside it, flushed, renamed
// into place. With `replacing`, only over that file as it was seen; without,
// never over any file. The time of the file written, or nothing with
// `problem` said (EEXIST in `error` when the name was taken).
std::optional<long long> WriteFileIn(int directory, const std::string& name, std::string_view bytes,
                                     const VdirFile* replacing, const Vdir* vdir, int& error,
                                     std::string& problem);
