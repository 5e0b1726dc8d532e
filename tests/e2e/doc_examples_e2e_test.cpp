// Every command a reader is shown runs as written: the shell code blocks of
// README.md (```sh) and the examples of the manual pages (.EX ... .EE) are
// read from the documents, checked against the table below (a command added
// to a document without a way to run it here fails, and so does one of the
// table the documents no longer show), and each is run in a scratch home of
// its own (HOME, TMPDIR and XDG_RUNTIME_DIR in a temporary folder) with the
// built commands first on PATH: addribox-cards with small fixtures, the
// vdirsyncer and khard configurations against a private Radicale, and the
// window of addribox in a pseudo-terminal, ended with Esc.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_session.h"
#include "e2e/pty_harness.h"
#include "support/carddav_server.h"
#include "support/run_command.h"
#include "support/test_program.h"

namespace e2e {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

std::string Source(const std::string& name) { return std::string(ADDRIBOX_SOURCE_DIR) + "/" + name; }

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The lines between an opening line (`isStart`) and the next `end` line.
std::vector<std::vector<std::string>> Blocks(const std::string& text,
                                             const std::function<bool(const std::string&)>& isStart,
                                             const std::string& end) {
  std::vector<std::vector<std::string>> blocks;
  std::istringstream lines(text);
  std::string line;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (!inside && isStart(line)) {
      inside = true;
      blocks.emplace_back();
    } else if (inside && line == end) {
      inside = false;
    } else if (inside) {
      blocks.back().push_back(line);
    }
  }
  return blocks;
}

// A command goes on over the next line after a backslash, && or a pipe.
std::vector<std::string> LogicalCommands(const std::vector<std::string>& lines) {
  std::vector<std::string> commands;
  std::string pending;
  for (const std::string& line : lines) {
    pending += pending.empty() ? line : "\n" + line;
    if (EndsWith(line, "\\") || EndsWith(line, "&&") || EndsWith(line, "|")) continue;
    if (!pending.empty()) commands.push_back(pending);
    pending.clear();
  }
  if (!pending.empty()) commands.push_back(pending);
  return commands;
}

// The text of a manual page's example as the reader sees it.
std::string Unescaped(const std::string& roff) {
  std::string text;
  for (size_t at = 0; at < roff.size(); ++at) {
    if (roff[at] == '\\' && at + 1 < roff.size() && (roff[at + 1] == '-' || roff[at + 1] == 'e')) {
      text += roff[at + 1] == '-' ? '-' : '\\';
      ++at;
    } else {
      text += roff[at];
    }
  }
  return text;
}

std::vector<std::string> ReadmeBlocks(const std::string& language) {
  std::vector<std::string> blocks;
  for (const auto& block :
       Blocks(ReadText(Source("README.md")), [&](const std::string& l) { return l == "```" + language; },
              "```")) {
    std::string text;
    for (const std::string& line : block) text += line + "\n";
    blocks.push_back(text);
  }
  return blocks;
}

std::vector<std::string> DocumentedCommands() {
  std::vector<std::string> commands;
  for (const auto& block : Blocks(ReadText(Source("README.md")),
                                  [](const std::string& l) { return l == "```sh"; }, "```")) {
    for (const std::string& command : LogicalCommands(block)) commands.push_back(command);
  }
  for (const char* page : {"man/addribox.1", "man/addribox-cards.1"}) {
    for (auto block : Blocks(ReadText(Source(page)), [](const std::string& l) { return l == ".EX"; },
                             ".EE")) {
      for (std::string& line : block) line = Unescaped(line);
      for (const std::string& command : LogicalCommands(block)) commands.push_back(command);
    }
  }
  return commands;
}

// How an example is run here.
enum class Way {
  kParseOnly,  // cannot run in a test (see `why`): bash reads it without a fault
  kShell,      // bash in the scratch home, with the fixtures; exit status 0
  kWindow,     // in a pseudo-terminal: the banner, the list, Esc ends it with status 0
  kResident,   // in a pseudo-terminal: the shell behind it, Alt+T, Esc, then `exit`
  kCardDav,    // with the README's vdirsyncer and khard configurations and a private Radicale
  kMailQuery,  // a mail program's address query line, run as that program runs it
};

struct Example {
  std::string command;
  Way way;
  std::string why = {};              // for kParseOnly: why it is not run
  std::vector<std::string> before = {};  // documented commands it follows
  std::function<void(const std::string& home)> check = {};
};

// A check's look at the scratch home after an example ran.
CommandResult InHome(const std::string& home, const std::string& script) {
  CommandInput input;
  input.environment = {{"HOME", home}, {"USERID", std::nullopt}};
  return RunCommand({"bash", "-c", script}, input);
}

const std::string kTestCommand =
    "scripts/build.sh --tests && ctest --test-dir build --output-on-failure -j\"$(nproc)\"";

std::vector<Example> Examples() {
  const auto exists = [](const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
  };
  return {
      {"scripts/build.sh && build/addribox      # installs what is missing, builds, starts the "
       "program",
       Way::kParseOnly, "it installs packages and builds; this test runs inside that build"},
      {kTestCommand + "   # every test", Way::kParseOnly,
       "it builds and runs every test, this one among them; .ci/run runs it"},
      {"scripts/package.sh                              # builds it in build-package/; prints its "
       "path last",
       Way::kParseOnly, "a package build of its own; Install.DebianPackageInstallsRunsAndPurges"},
      {"apt install ./build-package/addribox_*.deb      # as root; later: apt remove addribox",
       Way::kParseOnly, "installing system-wide as root; the package test installs it privately"},
      {"sudo apt install ./build-package/addribox_*.deb # as a user with sudo; later: sudo apt "
       "remove addribox",
       Way::kParseOnly, "installing system-wide through sudo"},
      {"cmake --install build --prefix ~/.local", Way::kShell, "", {},
       [=](const std::string& home) {
         EXPECT_TRUE(exists(home + ".local/bin/addribox"));
         EXPECT_TRUE(exists(home + ".local/bin/addribox-cards"));
         const std::string readme = home + ".local/share/doc/addribox/README.md";
         EXPECT_TRUE(exists(readme));
         for (const char* page : {"addribox.1", "addribox-cards.1"}) {
           const std::string text = ReadText(home + ".local/share/man/man1/" + page);
           EXPECT_NE(text.find(".I " + readme), std::string::npos) << page << " names no " << readme;
           EXPECT_EQ(text.find("/usr/share/doc"), std::string::npos) << page;
         }
       }},
      {"addribox-cards export > contacts.vcf                  # vCard 4.0 on standard output",
       Way::kShell, "", {},
       [](const std::string& home) {
         EXPECT_NE(ReadText(home + "contacts.vcf").find("FN:Mary Major"), std::string::npos);
       }},
      {"addribox-cards export --format vcard3 --output old-phone.vcf", Way::kShell, "", {},
       [](const std::string& home) {
         EXPECT_NE(ReadText(home + "old-phone.vcf").find("VERSION:3.0"), std::string::npos);
       }},
      {"addribox-cards export --format csv --output contacts.csv --home ~ --user AB", Way::kShell,
       "", {},
       [](const std::string& home) {
         EXPECT_NE(ReadText(home + "contacts.csv").find("Ada,Byron"), std::string::npos);
       }},
      {"addribox-cards import --dry-run ~/Downloads/contacts.vcf   # what would happen; writes "
       "nothing",
       Way::kShell},
      {"addribox-cards import ~/Downloads/contacts.vcf google.csv", Way::kShell, "", {},
       [](const std::string& home) {
         const std::string csv = InHome(home, "~/.bin/addribox-cards export --format csv").out;
         EXPECT_NE(csv.find("John,Smith"), std::string::npos) << csv;
         EXPECT_NE(csv.find("Ann,Lee"), std::string::npos) << csv;
       }},
      {"abook --convert --informat abook --infile ~/.abook/addressbook \\\n"
       "      --outformat vcard --outfile - | addribox-cards import -",
       Way::kShell},
      {"addribox-cards sync ~/.contacts/contacts               # then: vdirsyncer sync",
       Way::kShell},
      {"addribox-cards sync --prefer vdir ~/.contacts/contacts # on a conflict, the phone's "
       "version wins",
       Way::kShell},
      {"vdirsyncer sync && { addribox-cards sync ~/.contacts/contacts; [ $? -le 1 ]; } && "
       "vdirsyncer sync",
       Way::kCardDav},
      {"addribox", Way::kResident, "", {"export ADDRIBOX_VDIR=~/.contacts/contacts"},
       [](const std::string& home) {
         // The closing's sync took the listed contact into the vdir.
         const CommandResult cards = InHome(home, "cat ~/.contacts/contacts/*.vcf");
         EXPECT_NE(cards.out.find("FN:Mary Major"), std::string::npos) << cards.out << cards.err;
       }},
      {"mkdir -p ~/contacts", Way::kShell},
      {"addribox /HOME=~/contacts /NOSORT /USERID=AB", Way::kResident, "", {"mkdir -p ~/contacts"},
       [=](const std::string& home) {
         EXPECT_TRUE(exists(home + "contacts/ADDRKEYS.AB"));
       }},
      {"ADDRIBOX_PRINTER=$HOME/labels.txt addribox /notsr /mono", Way::kWindow},
      {"vdirsyncer sync &&\n  { addribox-cards sync ~/.contacts/contacts; [ $? -le 1 ]; } &&\n  "
       "vdirsyncer sync",
       Way::kCardDav},
      {"export ADDRIBOX_VDIR=~/.contacts/contacts", Way::kShell},
      {"addribox-cards find smith chicago               # each word in some field of the contact",
       Way::kShell},
      {"addribox-cards find '+1 312 555 0117'           # also 3125550117 or '(312) 555-0117'",
       Way::kShell},
      {"addribox-cards find --format tsv '' > all.tsv   # a header line, then a contact a line",
       Way::kShell, "", {},
       [](const std::string& home) {
         const std::string tsv = ReadText(home + "all.tsv");
         EXPECT_EQ(tsv.substr(0, tsv.find('\n')),
                   "First Name\tLast Name\tTitle\tStreet\tSuite\tCity\tState\tZip\tPhone 1\t"
                   "Phone 2\tNotes 1\tNotes 2");
         EXPECT_NE(tsv.find("Jo\tSmith\t"), std::string::npos) << tsv;
       }},
      {"addribox-cards find --format json smith         # an array of objects with the CSV's "
       "column names",
       Way::kShell},
      {"source completions/addribox; source completions/addribox-cards", Way::kShell,
       "", {"cd " ADDRIBOX_SOURCE_DIR},
       [](const std::string& home) {
         const CommandResult completed = InHome(
             home, std::string("cd ") + ADDRIBOX_SOURCE_DIR +
                       " && source completions/addribox && source completions/addribox-cards && "
                       "complete -p addribox addribox-cards");
         EXPECT_EQ(completed.exitStatus, 0) << completed.err;
       }},
      // The manual page's forms.
      {"addribox-cards find müller", Way::kShell},
      {"addribox-cards find '+1 312 555 0117'", Way::kShell},
      {"addribox-cards find --format json '' > contacts.json", Way::kShell, "", {},
       [](const std::string& home) {
         const CommandResult parsed = InHome(
             home, "/usr/bin/python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))))' "
                   "~/contacts.json");
         EXPECT_EQ(parsed.out, "3\n") << parsed.err;
       }},
      {"set query_command = \"addribox-cards find --format mutt -- %s\"", Way::kMailQuery},
      {"address-book-cmd = sh -c 'addribox-cards find --format mutt -- \"$@\" | tail -n +2' sh %s",
       Way::kMailQuery},
      // The manual page's forms of the README's examples, without comments.
      {"addribox-cards export > contacts.vcf", Way::kShell},
      {"addribox-cards import --dry-run ~/Downloads/contacts.vcf", Way::kShell},
  };
}

TEST(DocExamples, TheTableHoldsEveryDocumentedCommandAndNoOther) {
  std::set<std::string> documented;
  for (const std::string& command : DocumentedCommands()) documented.insert(command);
  std::set<std::string> tabled;
  for (const Example& example : Examples()) tabled.insert(example.command);
  for (const std::string& command : documented) {
    EXPECT_TRUE(tabled.count(command)) << "a documented command this test does not run:\n"
                                       << command;
  }
  for (const std::string& command : tabled) {
    EXPECT_TRUE(documented.count(command)) << "a command no document shows any longer:\n"
                                           << command;
  }
}

TEST(DocExamples, CiRunsTheReadmeTestCommand) {
  EXPECT_NE(ReadText(Source(".ci/run")).find(kTestCommand + " || exit"), std::string::npos);
}

// The scratch home: the built commands first on PATH, the files of a few
// contacts (two for the user id AB), the inputs the examples import, the
// vdir vdirsyncer makes, and `build` leading to this build.
struct ScratchHome {
  TempDirectory directory;
  std::string home = directory.path;
  std::string bin = directory.File(".bin");
  std::string path;
  ScratchHome() {
    ::mkdir(bin.c_str(), 0700);
    const std::string binaryDir = std::string(ADDRIBOX_BINARY).substr(
        0, std::string(ADDRIBOX_BINARY).rfind('/'));
    EXPECT_EQ(::symlink(ADDRIBOX_BINARY, (bin + "/addribox").c_str()), 0);
    EXPECT_EQ(::symlink(ADDRIBOX_CARDS_BINARY, (bin + "/addribox-cards").c_str()), 0);
    EXPECT_EQ(::symlink(binaryDir.c_str(), (home + "build").c_str()), 0);
    path = bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    for (const char* folder : {"tmp", "run", "Downloads", ".abook", ".contacts",
                               ".contacts/contacts", ".config", ".config/vdirsyncer",
                               ".config/khard"}) {
      ::mkdir((home + folder).c_str(), 0700);
    }
    WriteText(home + "Downloads/contacts.vcf",
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;John;;;\r\nFN:John Smith\r\n"
              "TEL;TYPE=CELL:(212) 555-0101\r\nEND:VCARD\r\n");
    WriteText(home + "google.csv", "First Name,Last Name,Phone 1 - Value\nAnn,Lee,212-555-0102\n");
    WriteText(home + ".abook/addressbook",
              "[format]\nprogram=abook\nversion=0.6.1\n\n[0]\nname=Carl Jung\nmobile=2125550103\n");
    WriteText(home + "mary.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Major;Mary;;;\r\nFN:Mary Major\r\n"
                                 "TEL:2125550104\r\nEND:VCARD\r\n");
    WriteText(home + "people.vcf",
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;Jo;;;\r\nFN:Jo Smith\r\n"
              "TEL:+1 312 555 0117\r\nADR:;;1 Lake St;Chicago;IL;60614;\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xc3\xbcller;J\xc3\xbcrgen;;;\r\n"
              "FN:J\xc3\xbcrgen M\xc3\xbcller\r\nEND:VCARD\r\n");
    WriteText(home + "ada.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Byron;Ada;;;\r\nFN:Ada Byron\r\n"
                                "TEL:2125550105\r\nEND:VCARD\r\n");
    EXPECT_EQ(Bash("addribox-cards import mary.vcf people.vcf && addribox-cards import --home ~ "
                   "--user AB ada.vcf && rm mary.vcf people.vcf ada.vcf")
                  .exitStatus,
              0);
  }
  std::map<std::string, std::optional<std::string>> Environment() const {
    return {{"HOME", home.substr(0, home.size() - 1)},         {"TMPDIR", home + "tmp"},  {"XDG_RUNTIME_DIR", home + "run"},
            {"PATH", path},         {"USERID", std::nullopt},  {"XDG_CONFIG_HOME", std::nullopt},
            {"XDG_DATA_HOME", std::nullopt}, {"LC_ALL", "C.UTF-8"}, {"NO_PROXY", "127.0.0.1"},
            {"no_proxy", "127.0.0.1"}, {"http_proxy", std::nullopt}, {"https_proxy", std::nullopt},
            {"HTTP_PROXY", std::nullopt}, {"HTTPS_PROXY", std::nullopt}};
  }
  CommandResult Bash(const std::string& script, const std::string& stdinBytes = "") const {
    CommandInput input;
    input.environment = Environment();
    input.workingDirectory = home;
    input.stdinBytes = stdinBytes;
    return RunCommand({"bash", "-c", script}, input);
  }
};

// The README's configurations, each in its place, pointed at `server`.
void WriteReadmeConfigurations(const ScratchHome& scratch, const CardDavServer& server) {
  std::string vdirsyncer, khard;
  for (const std::string& block : ReadmeBlocks("ini")) {
    if (block.find("[pair phone]") != std::string::npos) vdirsyncer = block;
    if (block.find("[addressbooks]") != std::string::npos) khard = block;
  }
  ASSERT_NE(vdirsyncer, "");
  ASSERT_NE(khard, "");
  // The server's address, user and password are the reader's own.
  const auto replaceLine = [&](const std::string& start, const std::string& line) {
    const size_t at = vdirsyncer.find(start);
    ASSERT_NE(at, std::string::npos) << start;
    vdirsyncer.replace(at, vdirsyncer.find('\n', at) - at, line);
  };
  replaceLine("url = ", "url = \"http://127.0.0.1:" + std::to_string(server.port) + "/\"");
  replaceLine("username = ", "username = \"alice\"");
  replaceLine("password.fetch = ", "password = \"pw\"");
  WriteText(scratch.home + ".config/vdirsyncer/config", vdirsyncer);
  WriteText(scratch.home + ".config/khard/khard.conf", khard);
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void RunInPty(const ScratchHome& scratch, const Example& example) {
  PtyOptions options;
  options.program = "/bin/sh";
  std::string script;
  for (const std::string& command : example.before) script += command + "\n";
  options.arguments = {"-c", script + example.command};
  options.workingDirectory = scratch.home;
  options.environment = scratch.Environment();
  options.environment["SHELL"] = "/bin/sh";
  options.environment["PS1"] = kPrompt;
  std::unique_ptr<PtySession> session;
  if (example.way == Way::kWindow) {
    session = std::make_unique<PtySession>(options);
    ASSERT_TRUE(PassBanner(*session)) << session->Dump();
    ASSERT_TRUE(session->WaitForText(5, 22, kListTitle)) << session->Dump();
    session->Type(keys::kEsc);
  } else {
    StartResident(session, options);
    if (testing::Test::HasFatalFailure()) return;
    PopUp(*session);
    if (testing::Test::HasFatalFailure()) return;
    // The home's own files hold Mary Major; the user id AB's in ~/contacts are new.
    if (example.command.find("/USERID=AB") == std::string::npos) {
      EXPECT_TRUE(session->WaitForTextAnywhere("Major, Mary")) << session->Dump();
    }
    CloseWindow(*session);
    if (testing::Test::HasFatalFailure()) return;
    session->Type("exit\r");
  }
  ASSERT_TRUE(session->WaitForExit()) << session->Dump();
  EXPECT_EQ(session->ExitCode(), 0) << session->Dump();
}

class DocExample : public testing::TestWithParam<size_t> {};

TEST_P(DocExample, RunsAsWritten) {
  const Example example = Examples()[GetParam()];
  SCOPED_TRACE(example.command);
  ScratchHome scratch;
  if (HasFatalFailure()) return;
  switch (example.way) {
    case Way::kParseOnly: {
      ASSERT_NE(example.why, "");
      const CommandResult parsed = scratch.Bash("bash -n <<'EXAMPLE'\n" + example.command + "\nEXAMPLE");
      EXPECT_EQ(parsed.exitStatus, 0) << parsed.err;
      // Not run here: named in `why`.
      break;
    }
    case Way::kShell: {
      std::string script = "set -e\n";
      for (const std::string& command : example.before) script += command + "\n";
      const CommandResult run = scratch.Bash(script + example.command);
      EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
      break;
    }
    case Way::kWindow:
    case Way::kResident:
      RunInPty(scratch, example);
      break;
    case Way::kCardDav: {
      const std::string missing = MissingPeers({"radicale", "vdirsyncer", "khard"});
      if (!missing.empty()) GTEST_SKIP() << missing;
      CardDavServer server;
      ASSERT_EQ(server.failure, "");
      WriteReadmeConfigurations(scratch, server);
      if (HasFatalFailure()) return;
      ASSERT_EQ(::rmdir((scratch.home + ".contacts/contacts").c_str()), 0);
      // Once, as the README says; it asks before it makes the vdir.
      const CommandResult discovered = scratch.Bash("vdirsyncer discover phone", "y\ny\ny\n");
      ASSERT_EQ(discovered.exitStatus, 0) << discovered.out << discovered.err;
      const CommandResult run = scratch.Bash(example.command);
      ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
      EXPECT_TRUE(ServerCardWith(server, "FN", "Mary Major").has_value());
      const CommandResult listed = scratch.Bash("khard list");
      EXPECT_EQ(listed.exitStatus, 0) << listed.err;
      EXPECT_NE(listed.out.find("Mary Major"), std::string::npos) << listed.out << listed.err;
      break;
    }
    case Way::kMailQuery: {
      // Jo Smith's card in a synced vdir gets an address, as a phone would
      // give it one; then the mail program asks for "jo smith".
      const CommandResult synced = scratch.Bash(
          "addribox-cards sync ~/.contacts/contacts && "
          "f=$(grep -l 'FN:Jo Smith' ~/.contacts/contacts/*.vcf) && "
          "sed -i 's/^END:VCARD/EMAIL;TYPE=work:jo@example.org\\r\\nEND:VCARD/' \"$f\"");
      ASSERT_EQ(synced.exitStatus, 0) << synced.err;
      CommandResult asked;
      std::string firstAddressLine;
      if (example.command.starts_with("set query_command")) {
        // mutt runs the command with /bin/sh -c, the query put for %s in
        // quotes of its own (its manual on query_command); the first line of
        // the output is a message, the next ones addresses.
        const size_t open = example.command.find('"');
        std::string command = example.command.substr(open + 1, example.command.rfind('"') - open - 1);
        command.replace(command.find("%s"), 2, "'jo smith'");
        asked = scratch.Bash("/bin/sh -c " + ShellQuoted(command));
        firstAddressLine = asked.out.substr(asked.out.find('\n') + 1);
      } else {
        // aerc splits the line into words as a shell would, without running
        // one, and gives the query as the word for %s; every line of the
        // output is an address (aerc-config(5), address-book-cmd).
        const std::string command = example.command.substr(example.command.find("= ") + 2);
        asked = scratch.Bash("/usr/bin/python3 -c 'import shlex, sys, os; w = shlex.split(sys.argv[1]); "
                             "os.execvp(w[0], [\"jo smith\" if x == \"%s\" else x for x in w])' " +
                             ShellQuoted(command));
        firstAddressLine = asked.out;
      }
      EXPECT_EQ(asked.exitStatus, 0) << asked.out << asked.err;
      EXPECT_EQ(firstAddressLine, "jo@example.org\tJo Smith\twork\n") << asked.out;
      break;
    }
  }
  if (example.check) example.check(scratch.home);
}

INSTANTIATE_TEST_SUITE_P(Docs, DocExample, testing::Range<size_t>(0, Examples().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           const std::string command = Examples()[info.param].command;
                           std::string name;
                           for (char c : command) {
                             if (name.size() >= 40) break;
                             name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return std::to_string(info.param) + "_" + name;
                         });

}  // namespace
}  // namespace e2e
