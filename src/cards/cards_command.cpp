/*
 * Runs one addribox-cards command from its arguments to its exit status. RunCards parses, answers
 * help, locates the files and hands over to Export, Import, Find or the Sync defined here.
 * Failures travel as exceptions, which RunCards turns into a line through Say and the status
 * kCardsFailed. Sync opens the files for changing, runs SyncWithVdir and then CommitSync, and
 * handles their errors itself, because what it can say about saved changes differs from the
 * general message.
 */
#include "cards/cards_command.h"

#include <new>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/write_all.h"
#include "cards/cards_arguments.h"
#include "cards/cards_export.h"
#include "cards/cards_files.h"
#include "cards/cards_find.h"
#include "cards/cards_import.h"
#include "files/files.h"
#include "records/file_names.h"
#include "sync/sync_status.h"
#include "sync/vdir_sync.h"

namespace {

// Nothing ties this text to the code: a new option, format, default or exit status has to be
// entered here by hand, and the formats must match FormatsOf.
constexpr char kHelp[] =
    "Usage: addribox-cards export [--format vcard|vcard3|csv] [--output FILE] [WHERE]\n"
    "       addribox-cards import [--format auto|vcard|csv] [--dry-run] [WHERE] FILE...\n"
    "       addribox-cards sync [--prefer addribox|vdir] [WHERE] DIR\n"
    "       addribox-cards find [--format text|tsv|json|mutt] [WHERE] TEXT...\n"
    "\n"
    "Takes the names, addresses and telephone numbers of ADDRIBOX's files out as\n"
    "vCard 4.0 (vcard, the default), vCard 3.0 (vcard3) or CSV with a header row,\n"
    "and brings vCard (2.1, 3.0, 4.0) and CSV files in. FILE - is standard input.\n"
    "\n"
    "  --format F     export: vcard, vcard3 or csv; import: auto (the default:\n"
    "                 cards are recognised by BEGIN:VCARD), vcard or csv;\n"
    "                 find: text, tsv, json or mutt\n"
    "  --output FILE  export into FILE instead of standard output; made 0600,\n"
    "                 also when it was there already\n"
    "  --dry-run      import: say what would happen, change nothing\n"
    "  --prefer SIDE  sync: whose version wins for a contact changed on both\n"
    "                 sides, addribox (the default) or vdir\n"
    "  --help         this text\n"
    "\n"
    "WHERE: the files are found exactly where ADDRIBOX finds them:\n"
    "  --home DIR     the directory of the files (as /HOME=DIR)\n"
    "  --user ID      the user id of the file names, 1 to 3 characters (as /USERID=ID)\n"
    "  With neither, HOME and USERID from the environment, as ADDRIBOX started\n"
    "  without options uses them; with only one of them, the other is not taken\n"
    "  from the environment; without a directory, the command's own directory\n"
    "  when it runs in its build tree, else (installed) HOME.\n"
    "\n"
    "Import adds each contact unless its record, all twelve fields, is in the\n"
    "table already (or came earlier in the same import), up to 799 names, and\n"
    "says, one line a contact, what it changed to fit or left out. FILE must be\n"
    "an ordinary file or -. It changes nothing while ADDRIBOX's window is open\n"
    "on the files; --dry-run and export then read the names as last saved.\n"
    "\n"
    "Sync keeps the files and the vdir DIR (one card file per contact, as\n"
    "vdirsyncer and khard keep it) in step both ways: what is new, changed or\n"
    "deleted on one side since the last sync goes to the other. A contact changed\n"
    "on both sides keeps the preferred version; the other is saved in the\n"
    "conflicts folder beside the files (ADDRIBOX-conflicts/, or ADDRCONFLICTS.ID/).\n"
    "What a card holds that ADDRIBOX has no field for (e-mail, photo, a third\n"
    "number) stays in the card. The status of the last sync is ADDRIBOX.SYN (or\n"
    "ADDRSYNC.ID) beside the files. Like import, sync changes nothing while\n"
    "ADDRIBOX's window is open on the files.\n"
    "\n"
    "Find lists every contact whose fields hold all the words given, in any\n"
    "case (muller, MÜLLER and Müller alike); a word of digits also finds the\n"
    "telephone numbers by their digits, however written ('(312) 555-0117',\n"
    "3125550117, '+1 312 555 0117'); '' finds everybody. As text for people,\n"
    "tsv (a header line, one contact a line), json, or mutt (the form of\n"
    "mutt's query_command: the e-mail addresses of the contacts' cards in the\n"
    "vdir of the last sync). It changes nothing, never waits, and while the\n"
    "window is open reads the names as last saved. Its status: 0 found,\n"
    "1 nothing found (mutt: no address), 2 an error.\n"
    "\n"
    "Exit status of export, import and sync:\n"
    "  0  everything was done: every contact exported, imported (perhaps changed\n"
    "     to fit, as said) or there already; in step, a conflict's losing\n"
    "     version kept in the conflicts folder\n"
    "  1  done, but something was left out, as said on standard error: a contact\n"
    "     not imported, a line not read, a file without contacts, a card\n"
    "     skipped until the next sync, an export without the UIDs of a sync\n"
    "     status that cannot be read; what was done is whole, safe to pass on\n"
    "  2  nothing was done: a bad argument, an input that cannot be read or holds\n"
    "     no contacts, ADDRIBOX's window open on the files, or a failure\n"
    "A chain that passes on what was done: vdirsyncer sync &&\n"
    "  { addribox-cards sync DIR; [ $? -le 1 ]; } && vdirsyncer sync\n";

int Sync(const Arguments& arguments, const FileNames& names, const CardsStreams& streams) {
  // ParseArguments lets sync through only with exactly one input, so front() is valid.
  const std::string& vdir = arguments.inputs.front();
  if (!platform::IsDirectory(vdir)) Fail("the vdir " + vdir + " is no directory; nothing was changed");
  OpenFiles files;
  OpenToChange(files, names);
  const char sortChoice = SortChoice(files, names);
  const SyncChoices choices{vdir, arguments.preferVdir};
  // A status that may not be read is refused by its own name, before
  // anything is changed.
  try {
    // Opened only to see whether it can be read; the descriptor is closed again at the end of the
    // try block. The error carries kPlaceUnknown, so the handler puts in the name of the file
    // itself.
    platform::UniqueFd status(
        platform::OpenExistingForReading(names.syncStatusFile, kPlaceUnknown));
  } catch (const RuntimeError& error) {
    Fail(names.syncStatusFile + ": " + HostErrorText(error.number) + "; nothing was changed");
  }

  // The records, the key file and then the status are written whole.
  SignalsHeld held;
  // Declared outside the try so that the handler and the lines after it can read the messages.
  // held, above it, lives until Sync returns and so spans the commit and the reporting.
  SyncOutcome outcome;
  try {
    // The assignment happens only if SyncWithVdir returns; when it throws, CommitSync is not
    // reached and outcome stays as constructed.
    outcome = SyncWithVdir(files.records, sortChoice, names, choices);
    CommitSync(files.records, names, outcome);
  } catch (const SyncFailure& failure) {
    // Fail throws out of this handler, so the RuntimeError handler beside it is not entered;
    // RunCards reports the message as it stands.
    Fail(failure.message);
  } catch (const RuntimeError& error) {
    // There is something to say here only when CommitSync failed; without this loop the messages
    // of the finished SyncWithVdir would be lost.
    for (const std::string& message : outcome.messages) Say(streams, message);
    // Not left to RunCards, whose line ends with "nothing was changed": that need not hold once a
    // sync has begun.
    Fail(FileOfPlace(names, error.place) + ": " + HostErrorText(error.number) +
         "; the sync stopped before its changes were saved, the next one takes them up");
  }
  for (const std::string& message : outcome.messages) Say(streams, message);
  Say(streams, SyncSummary(outcome, choices, names));
  // A conflict is settled: both sides hold the winner, and the loser is
  // kept in the conflicts folder (said above). Only what was skipped is
  // left for the next sync.
  return outcome.counts.skipped == 0 ? kCardsAllDone : kCardsSomeLeftOut;
}

}  // namespace

int RunCards(const std::vector<std::string>& arguments,
             const platform::EnvironmentReader& environment, const std::string& programDirectory,
             const CardsStreams& streams) {
  // Lives outside the try because the RuntimeError handler finds the file's name with it. If
  // LocateFiles fails, it is still as constructed.
  FileNames names;
  try {
    const Arguments parsed = ParseArguments(arguments);
    // Answered before LocateFiles, so help works even where HOME is missing or wrong.
    if (parsed.action == Action::kHelp) {
      platform::WriteAll(streams.out, kHelp);
      return kCardsAllDone;
    }
    names = LocateFiles(parsed, environment, programDirectory);
    switch (parsed.action) {
      case Action::kExport: return Export(parsed, names, streams);
      case Action::kSync: return Sync(parsed, names, streams);
      case Action::kFind: return Find(parsed, names, streams);
      // Only import is left here: ParseArguments does not return kNone, and help was answered
      // above. A new action without its own case would run as an import.
      default: return Import(parsed, names, streams);
    }
  } catch (const CardsFailure& failure) {
    Say(streams, failure.message);
  } catch (const RuntimeError& error) {
    // The claim that nothing was changed is fixed text, so a command that may fail after its first
    // write has to catch RuntimeError itself, as Sync does.
    Say(streams, FileOfPlace(names, error.place) + ": " + HostErrorText(error.number) +
                     "; nothing was changed");
  } catch (const std::bad_alloc&) {
    Say(streams, "out of memory; the files are as before or wholly changed, never in between");
  }
  // The handlers all fall through to this one return; a command that finishes returns its own
  // status from the switch.
  return kCardsFailed;
}
