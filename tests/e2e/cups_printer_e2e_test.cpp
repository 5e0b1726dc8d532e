// The spooler printer against a real, private cupsd: its own configuration
// in a temporary directory, a Unix socket only, and a raw queue whose test
// backend writes each job's bytes to a file.
#include "printers/cups_printer.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "base/errors.h"
#include "printers/host_printer.h"
#include "printing/reports.h"
#include "support/print_fixture.h"
#include "support/test_program.h"

namespace {

namespace fs = std::filesystem;
// The tests share this one name: SetUp creates the queue afresh and TearDown deletes it, so a test
// may pause, refuse or remove it without touching the next.
constexpr const char* kQueue = "testq";

// The first executable candidate wins, so the order of the list is the order of preference. An
// empty string means none was found.
std::string FindFile(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// The usual sbin directories come first, as they are often not in an ordinary user's PATH.
std::string FindCupsd() {
  std::vector<std::string> candidates = {"/usr/sbin/cupsd", "/usr/local/sbin/cupsd"};
  if (const char* path = std::getenv("PATH")) {
    std::string dirs = path;
    // Walks the parts between colons. For "a:b", `end` is 1 and then, with no colon left, the
    // length 3; the next start is 4, which ends the loop. The min turns npos into the length, so
    // the last directory is not lost.
    for (size_t start = 0, end; start <= dirs.size(); start = end + 1) {
      end = std::min(dirs.find(':', start), dirs.size());
      candidates.push_back(dirs.substr(start, end - start) + "/cupsd");
    }
  }
  return FindFile(candidates);
}

// The helper cupsd starts every backend through.
std::string FindCupsExec() {
  // An empty result makes StartScheduler give up with a message, since cupsd could then run no
  // backend.
  return FindFile({"/usr/lib/cups/daemon/cups-exec", "/usr/libexec/cups/daemon/cups-exec",
                   "/usr/local/lib/cups/daemon/cups-exec",
                   "/usr/local/libexec/cups/daemon/cups-exec"});
}

// Writes the whole job to a hidden file and renames it into place, so that
// a job file that exists is complete.
constexpr const char* kBackend = R"(#!/bin/sh
[ $# -ge 5 ] || exit 0
out="${DEVICE_URI#capture:}"
if [ -n "$6" ]; then cat "$6" > "$out/.job$1"; else cat > "$out/.job$1"; fi
mv "$out/.job$1" "$out/job$1"
)";

// Tells whether somebody is listening. That the socket's file exists would not be enough, as it
// can be there before or after a scheduler serves it.
bool CanConnect(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Zeroed first because string::copy adds no terminator; copying at most one byte less than the
  // array leaves a zero at the end.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

// One administrative request to the scheduler, as lpadmin, cupsenable,
// cupsdisable, cupsaccept and cupsreject send them.
ipp_status_t Administer(ipp_op_t operation, const std::function<void(ipp_t*)>& addAttributes = {}) {
  // Each request has a connection of its own, with 5000 milliseconds to come up. The server is
  // whichever StartScheduler set, not the machine's own scheduler.
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC,
                              HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
  if (http == nullptr) return IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
  ipp_t* request = ippNewRequest(operation);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0,
                   "/printers/%s", kQueue);
  // IPP wants the operation attributes ahead of the printer's, so the target and the user are
  // added before addAttributes gets the request.
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  if (addAttributes) addAttributes(request);
  // cupsDoRequest frees the request itself. Only the answer is left to delete, and ippDelete takes
  // a null one too.
  ippDelete(cupsDoRequest(http, request, "/admin/"));
  httpClose(http);
  // The result is the status cupsDoRequest left behind, so no other CUPS request may come between
  // the two.
  return cupsLastError();
}

// The IPP success codes are the lowest: 0 for OK, 1 for attributes ignored or substituted and 2
// for conflicting ones. Errors start at 0x400.
bool Succeeded(ipp_status_t status) { return status <= IPP_STATUS_OK_CONFLICTING; }

// Pausing stops the printing, while Reject makes the queue refuse new jobs; the printer must treat
// both as not ready. A failed ASSERT in these helpers leaves only the helper: the test is marked
// failed but runs on.
void Disable() { ASSERT_TRUE(Succeeded(Administer(IPP_OP_PAUSE_PRINTER))); }
void Enable() { ASSERT_TRUE(Succeeded(Administer(IPP_OP_RESUME_PRINTER))); }
void Reject() { ASSERT_TRUE(Succeeded(Administer(IPP_OP_CUPS_REJECT_JOBS))); }
void Remove() { ASSERT_TRUE(Succeeded(Administer(IPP_OP_CUPS_DELETE_PRINTER))); }

// The jobs the scheduler has seen for the queue, finished ones included.
std::vector<int> JobsOfQueue() {
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC,
                              HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
  std::vector<int> ids;
  // No connection gives an empty list, the same as a queue without jobs.
  if (http == nullptr) return ids;
  cups_job_t* jobs = nullptr;
  // The 0 asks for the jobs of all users. On failure the count is -1, so the loop adds nothing.
  const int count = cupsGetJobs2(http, &jobs, kQueue, 0, CUPS_WHICHJOBS_ALL);
  for (int n = 0; n < count; ++n) ids.push_back(jobs[n].id);
  cupsFreeJobs(count, jobs);
  httpClose(http);
  return ids;
}

// Sets a variable, or removes it when `value` is null, and puts the old state back at the end of
// the scope. Instances on one variable must end in reverse order, as local objects do.
struct ScopedEnvironment {
  ScopedEnvironment(const char* name, const char* value) : name(name) {
    // Copied before the change, because setenv may invalidate what getenv returned.
    if (const char* old = std::getenv(name)) previous = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (previous) {
      ::setenv(name, previous->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // The pointer is kept, not the text, so the name must outlive the object; the tests pass
  // literals.
  const char* name;
  // Empty means the variable was not set, which is different from set to an empty text.
  std::optional<std::string> previous;
};

// One scheduler serves the whole suite, while each test has its own queue and capture directory.
// PrintListing sends the listing through the printer under test to cupsd, whose backend moves the
// finished job into jobs_, where WaitForJobFiles picks it up. The expected bytes are in listing_,
// made in SetUp from the same contacts on the recording printer. NewJobs asks the scheduler
// instead and so also sees jobs that never reached the backend.
class CupsPrinterTest : public ::testing::Test {
 protected:
  // A failure is only stored here; SetUp reports it in each test. Without cupsd, root_ stays null
  // and the tests are skipped before they use it.
  static void SetUpTestSuite() {
    cupsd_ = FindCupsd();
    if (cupsd_.empty()) return;
    root_ = std::make_unique<TempDirectory>();
    startError_ = StartScheduler();
  }

  // The scheduler is waited for before its directory is deleted, as it still writes logs and state
  // there while it shuts down.
  static void TearDownTestSuite() {
    if (schedulerPid_ > 0) {
      ::kill(schedulerPid_, SIGTERM);
      int status = 0;
      ::waitpid(schedulerPid_, &status, 0);
      schedulerPid_ = -1;
    }
    root_.reset();
  }

  // Empty on success; otherwise what went wrong, with the scheduler's log.
  static std::string StartScheduler() {
    // The path ends in a slash, so names are appended directly.
    const std::string dir = root_->path;
    for (const char* sub : {"etc", "etc/ppd", "etc/ssl", "bin/backend", "bin/filter", "bin/daemon",
                            "spool/tmp", "cache", "state", "log"}) {
      fs::create_directories(dir + sub);
    }
    const std::string cupsExec = FindCupsExec();
    if (cupsExec.empty()) return "cups-exec not found next to the installed backends";
    // ServerBin points at the private bin directory, where cupsd looks for its helper as well as
    // the backends. The link lets it use the installed helper there.
    fs::create_symlink(cupsExec, dir + "bin/daemon/cups-exec");
    // The file's name is the scheme of the device URI: "capture:<dir>" makes cupsd run the backend
    // called capture.
    WriteWholeFile(dir + "bin/backend/capture", kBackend);
    ::chmod((dir + "bin/backend/capture").c_str(), 0700);  // 0700: run as root, like cupsd

    socket_ = dir + "cups.sock";
    // No authentication and a policy that allows all operations let Administer create, pause and
    // delete queues without a password. The Unix socket is the only address listened on.
    WriteWholeFile(dir + "etc/cupsd.conf",
                   "LogLevel info\nListen " + socket_ +
                       "\nBrowsing Off\nDefaultAuthType None\nWebInterface No\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                       "  </Limit>\n</Policy>\n");
    // Spool, state, cache and logs all go below the temporary directory, and Printcap goes to
    // /dev/null, so the machine's own CUPS setup is not written to.
    WriteWholeFile(dir + "etc/cups-files.conf",
                   "ServerRoot " + dir + "etc\nServerBin " + dir + "bin\nDataDir /usr/share/cups\n"
                   "StateDir " + dir + "state\nCacheDir " + dir + "cache\nRequestRoot " + dir +
                   "spool\nTempDir " + dir + "spool/tmp\nAccessLog " + dir +
                   "log/access_log\nErrorLog " + dir + "log/error_log\nPageLog " + dir +
                   "log/page_log\nSystemGroup root\nPrintcap /dev/null\n");

    // These strings must live until execv, since argv holds pointers into them.
    const std::string conf = dir + "etc/cupsd.conf", files = dir + "etc/cups-files.conf",
                      output = dir + "log/output";
    // -f keeps cupsd in the foreground. Without it the daemon would detach, and schedulerPid_
    // would no longer be the process to wait for and to stop.
    const char* argv[] = {cupsd_.c_str(), "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
    schedulerPid_ = ::fork();
    if (schedulerPid_ < 0) return "cupsd could not be started";
    if (schedulerPid_ == 0) {
#ifdef __linux__
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // no scheduler outlives a crashed test
#endif
      // Standard output and error go to a file that the messages below quote, since cupsd may fail
      // before it opens its own log. If execv fails, the child ends with 127 and the parent
      // reports that cupsd ended at once.
      const int log = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log >= 0) {
        ::dup2(log, 1);
        ::dup2(log, 2);
      }
      ::execv(argv[0], const_cast<char* const*>(argv));
      ::_exit(127);
    }

    // Poll for the socket with a short back-off, at most 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The pauses are 5, 10, 20, 40, 80 and then 100 milliseconds, as the next doubling, 160, is
    // capped.
    for (int delayMs = 5; !CanConnect(socket_); delayMs = std::min(delayMs * 2, 100)) {
      int status = 0;
      // Notices a scheduler that has already exited instead of waiting out the 10 seconds. The
      // process is reaped by this call, so the pid is reset and TearDownTestSuite will not signal
      // a number that may belong to another process.
      if (::waitpid(schedulerPid_, &status, WNOHANG) == schedulerPid_) {
        schedulerPid_ = -1;
        return "cupsd ended at once:\n" + ReadWholeFile(output) +
               ReadWholeFile(dir + "log/error_log");
      }
      // The pid is kept here, so TearDownTestSuite still stops the process.
      if (std::chrono::steady_clock::now() > deadline) {
        return "cupsd did not open its socket:\n" + ReadWholeFile(dir + "log/error_log");
      }
      ::poll(nullptr, 0, delayMs);
    }
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
    // CUPS keeps the server per thread. This call sets it for the current one, and the variable
    // above reaches threads and programs that read their settings later.
    cupsSetServer(socket_.c_str());
    return "";
  }

  // The skip must come first: without cupsd there is neither a scheduler nor a root directory. The
  // rest makes the capture directory, the watch and the queue, then prints the expected listing.
  void SetUp() override {
    if (cupsd_.empty()) GTEST_SKIP() << "cupsd is not installed";
    ASSERT_EQ(startError_, "");
    // Named after the test, so a late job of an earlier test cannot land among this one's files.
    jobs_ = root_->path + "jobs-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(jobs_);
    // Non-blocking, so that the loop in WaitForJobFiles that empties the events stops when none
    // are left.
    inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(inotify_, 0);
    // The backend's final rename raises IN_MOVED_TO, while writing the hidden file does not. The
    // watch is set before the queue exists, so no job can come in unnoticed.
    ASSERT_GE(::inotify_add_watch(inotify_, jobs_.c_str(), IN_MOVED_TO), 0);
    // lpadmin -p testq -E -v capture:<dir> -m raw
    const std::string device = "capture:" + jobs_;
    ASSERT_TRUE(Succeeded(Administer(IPP_OP_CUPS_ADD_MODIFY_PRINTER, [&](ipp_t* request) {
      ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, device.c_str());
      ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "ppd-name", nullptr, "raw");
      // Accepting and idle are set explicitly, as a new queue would otherwise not be open for
      // jobs; this is the -E of lpadmin.
      ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
      ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    }))) << cupsLastErrorString();
    // Job ids grow, so whatever has a higher id than this belongs to the current test.
    for (int id : JobsOfQueue()) lastOldJob_ = std::max(lastOldJob_, id);

    ClearTextScreen(p.ctx.ui.screen);
    StoreContacts(p.ctx, p.directory.path, contacts_);
    PrintRange(p.ctx.forPrinting, 'L', "", "");  // the same listing on the recording printer
    listing_ = p.printer.output;
    // PrintListing stores the contacts again in the same directory with a context of its own, so
    // this one must let go of the files first.
    CloseDataFile(p.ctx.records);
  }

  // Also runs after a skipped or failed SetUp, hence the same conditions. The result of the delete
  // is ignored because a test may have removed the queue itself.
  void TearDown() override {
    if (cupsd_.empty() || !startError_.empty()) return;
    Administer(IPP_OP_CUPS_DELETE_PRINTER);
    if (inotify_ >= 0) ::close(inotify_);
  }

  // The jobs of this test (the scheduler keeps those of earlier ones).
  std::vector<int> NewJobs() const {
    std::vector<int> ids = JobsOfQueue();
    std::erase_if(ids, [&](int id) { return id <= lastOldJob_; });
    return ids;
  }

  // The backend's unfinished files start with ".job" and are passed over. The directory's order is
  // not defined, so tests that compare contents expect a single file.
  std::vector<std::string> JobFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(jobs_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("job")) files.push_back(ReadWholeFile(entry.path().string()));
    }
    return files;
  }

  // Waits (in poll, at most 15 seconds) until `count` job files are there.
  std::vector<std::string> WaitForJobFiles(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
      // Looked at before each wait, so a job that arrived earlier is found at once.
      std::vector<std::string> files = JobFiles();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // On timeout the files found so far are returned, perhaps too few, so callers must check the
      // size.
      if (files.size() >= count || left.count() <= 0) return files;
      pollfd watch{inotify_, POLLIN, 0};
      ::poll(&watch, 1, static_cast<int>(left.count()));
      // Empties the queued events; otherwise the next poll would return at once for old ones. A
      // file whose event is dropped here is not missed, as the directory is read again afterwards.
      char events[4096];
      while (::read(inotify_, events, sizeof(events)) > 0) {
      }
    }
  }

  // Prints the listing through `printer` in a program of its own; the
  // error window, when it comes up, runs `atErrorScreen` once.
  void PrintListing(platform::Printer& printer, std::function<void()> atErrorScreen = {}) {
    ProgramContext ctx(p.console, p.frame, printer);
    ClearTextScreen(ctx.ui.screen);
    ctx.ui.editor.fieldFill = std::string(80, '.');
    StoreContacts(ctx, p.directory.path, contacts_);
    // Runs whenever the program waits for a key, which is when the screen shows what the user
    // would see.
    p.console.onWait = [&](platform::HeadlessConsole&) {
      std::string line;
      // Reads the 23 cells from column 17 of row 11, exactly the length of "The printer is
      // Off-Line".
      for (int c = 17; c < 17 + 23; ++c) line += static_cast<char>(ctx.ui.screen.cells[CellOffset(11, c)]);
      if (line == "The printer is Off-Line") {
        // Counts waits with the window up, so each key typed into it accounts for one.
        ++errorScreens_;
        // The exchange empties the function before calling it, so a second error window does not
        // run it again.
        if (atErrorScreen) std::exchange(atErrorScreen, nullptr)();
      }
    };
    PrintRange(ctx.forPrinting, 'L', "", "");
    // The hook refers to this call's context and parameter, so it must be gone before they are.
    p.console.onWait = nullptr;
    CloseDataFile(ctx.records);
  }

  // Sixteen contacts: enough for the listing to run onto a second page, plus one name with letters
  // outside ASCII, given in code page 437.
  static std::vector<Contact> MakeContacts() {
    std::vector<Contact> contacts = NumberedNames(15);
    contacts.push_back(Named("\x8engstr\x94m", "\x8fsa"));  // Ängström, Åsa
    return contacts;
  }

  // Shared by the suite. An empty cupsd_ means not installed, and an empty startError_ means the
  // scheduler is up.
  static inline std::string cupsd_, startError_, socket_;
  static inline std::unique_ptr<TempDirectory> root_;
  // -1 while there is no process to stop, either not started yet or already reaped.
  static inline pid_t schedulerPid_ = -1;

  TestProgram p;
  std::vector<Contact> contacts_ = MakeContacts();
  std::string jobs_, listing_;
  int inotify_ = -1;
  // The highest job id before this test began; 0 when the scheduler had none.
  int lastOldJob_ = 0;
  int errorScreens_ = 0;
};

TEST_F(CupsPrinterTest, ListingArrivesAsUtf8Text) {
  // Cleared so that a setting in the tester's own environment cannot choose the printer instead of
  // LPDEST.
  ScopedEnvironment noFile("ADDRIBOX_PRINTER", nullptr);
  ScopedEnvironment destination("LPDEST", kQueue);
  std::unique_ptr<platform::Printer> printer = platform::MakeHostPrinter();
  PrintListing(*printer);
  EXPECT_EQ(errorScreens_, 0);

  const std::vector<std::string> jobs = WaitForJobFiles(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0], platform::SpoolerText(listing_));
  // SpoolerText made the expected text above, so the UTF-8 bytes and the page break are also
  // checked against literals that do not depend on it.
  EXPECT_NE(jobs[0].find("\xc3\x84ngstr\xc3\xb6m, \xc3\x85sa"), std::string::npos);
  EXPECT_NE(jobs[0].find("\x0c\r\n\r\nName15, Al"), std::string::npos) << "page break kept";
  EXPECT_EQ(jobs[0].find('\x8e'), std::string::npos) << "no CP437 byte left";
  // The scheduler's own list shows that one job was sent, even if a second had not reached the
  // backend yet.
  EXPECT_EQ(NewJobs().size(), 1u);
}

TEST_F(CupsPrinterTest, PrinterVariableNamesTheDestinationToo) {
  ScopedEnvironment noFile("ADDRIBOX_PRINTER", nullptr);
  // With LPDEST gone, only PRINTER is left to name the queue.
  ScopedEnvironment noLpdest("LPDEST", nullptr);
  ScopedEnvironment destination("PRINTER", kQueue);
  std::unique_ptr<platform::Printer> printer = platform::MakeHostPrinter();
  PrintListing(*printer);
  ASSERT_EQ(WaitForJobFiles(1).size(), 1u);
}

TEST_F(CupsPrinterTest, DisabledQueueGivesTheErrorScreenAndEnterPrintsOnce) {
  Disable();
  platform::CupsPrinter printer(kQueue);
  // The Enter answers the error window. The hook has enabled the queue by then, since it runs when
  // the program starts to wait, so the retry goes through.
  p.console.Type("\r", 10);
  PrintListing(printer, [] { Enable(); });
  EXPECT_EQ(errorScreens_, 1);
  const std::vector<std::string> jobs = WaitForJobFiles(1);
  ASSERT_EQ(jobs.size(), 1u);
  // The retry must send the whole listing, not just what came after the error.
  EXPECT_EQ(jobs[0], platform::SpoolerText(listing_));
  EXPECT_EQ(NewJobs().size(), 1u);
}

TEST_F(CupsPrinterTest, DisabledQueueAndEnterWhileStillDisabledAsksAgain) {
  Disable();
  platform::CupsPrinter printer(kQueue);
  // Enter retries against a queue that is still paused and brings the window up again; Esc then
  // gives up. That makes two windows and no job.
  p.console.Type("\r", 10);
  p.console.Type("\x1b", 20);
  PrintListing(printer);
  EXPECT_EQ(errorScreens_, 2);
  EXPECT_TRUE(NewJobs().empty());
}

TEST_F(CupsPrinterTest, RejectingQueueGivesTheErrorScreen) {
  Reject();
  platform::CupsPrinter printer(kQueue);
  p.console.Type("\x1b", 10);
  PrintListing(printer);
  EXPECT_EQ(errorScreens_, 1);
  EXPECT_TRUE(NewJobs().empty());
}

TEST_F(CupsPrinterTest, RemovedQueueGivesTheErrorScreen) {
  Remove();
  platform::CupsPrinter printer(kQueue);
  p.console.Type("\x1b", 10);
  PrintListing(printer);
  EXPECT_EQ(errorScreens_, 1);
  // Looks at the captured files rather than NewJobs, because the queue to ask about no longer
  // exists.
  EXPECT_TRUE(JobFiles().empty());
}

TEST_F(CupsPrinterTest, QueueOutOfPaperOrOffLineIsNotReady) {
  // Each pass replaces the reason set before it. One ends in -error and the other in -report, so a
  // reason of either severity must count as not ready.
  for (const char* reason : {"media-empty-error", "offline-report"}) {
    ASSERT_TRUE(Succeeded(Administer(IPP_OP_CUPS_ADD_MODIFY_PRINTER, [&](ipp_t* request) {
      ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons", nullptr,
                   reason);
    }))) << cupsLastErrorString();
    platform::CupsPrinter printer(kQueue);
    try {
      printer.Begin();
      // Not FAIL, which would leave the test before the second reason is tried.
      ADD_FAILURE() << "a queue with " << reason << " was taken";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number, kErrorPrinter);
    }
  }
}

TEST_F(CupsPrinterTest, QueueStoppedBeforeTheEndIsRetriedWholeAndPrintsOnce) {
  platform::CupsPrinter printer(kQueue);
  printer.Begin();
  // The queue is ready for Begin and Write and is paused only afterwards, so the error must come
  // from Finish.
  printer.Write(listing_);
  Disable();
  try {
    printer.Finish();
    FAIL() << "a stopped queue took the job";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, kErrorPrinter);
  }
  EXPECT_TRUE(NewJobs().empty()) << "nothing was sent";
  Enable();
  // Nothing is written again: the printer must have kept the text through the failed Finish.
  printer.Finish();  // the retry
  const std::vector<std::string> jobs = WaitForJobFiles(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0], platform::SpoolerText(listing_));
  EXPECT_EQ(NewJobs().size(), 1u);
}

TEST_F(CupsPrinterTest, AnEmptyRunSendsNoJob) {
  platform::CupsPrinter printer(kQueue);
  // Begin and Finish with no Write between them: without text there must be no empty job in the
  // queue.
  printer.Begin();
  printer.Finish();
  EXPECT_TRUE(NewJobs().empty());
}

TEST_F(CupsPrinterTest, UnknownDestinationIsNotReady) {
  // The scheduler is running and answers, so the error must come from the name alone.
  platform::CupsPrinter printer("nosuchqueue");
  try {
    printer.Begin();
    FAIL() << "an unknown destination was taken";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, kErrorPrinter);
  }
}

// A scheduler that takes every connection and never answers a request:
// the kernel completes the connections from the listen queue, nobody reads.
struct SilentScheduler {
  SilentScheduler() {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    // Stays false if any step fails. The test checks it first, as a missing socket would give a
    // quick connection error and not the silence wanted here.
    bound = fd >= 0 &&
            ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
            ::listen(fd, SOMAXCONN) == 0;
    cupsSetServer(path.c_str());
  }
  // The old server is put back before the members are destroyed, so CUPS no longer points at the
  // socket when its directory goes.
  ~SilentScheduler() {
    cupsSetServer(previousServer.c_str());
    if (fd >= 0) ::close(fd);
  }
  // Members are set up in this order, before the constructor's body: the path needs the directory,
  // and previousServer must be read before cupsSetServer changes it.
  TempDirectory directory;
  std::string path = directory.File("silent.sock");
  std::string previousServer = cupsServer();
  int fd = -1;
  bool bound = false;
};

// The step ends with the printer error, and not only after minutes.
void ExpectPrinterErrorSoon(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  try {
    step();
    ADD_FAILURE() << "a scheduler that never answers took the step";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, kErrorPrinter);
  }
  // 20 seconds is the most one step may take, measured on the steady clock so that a change of the
  // system time does not matter.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Needs no cupsd and so does not use the fixture: it runs even where the other tests are skipped.
TEST(CupsPrinterStall, SchedulerThatNeverAnswersGivesThePrinterError) {
  SilentScheduler silent;
  ASSERT_TRUE(silent.bound);
  platform::CupsPrinter printer(kQueue);
  ExpectPrinterErrorSoon([&] { printer.Begin(); });
  // Text is needed, as Finish sends nothing for an empty run and would have no reason to fail. It
  // must also give the printer error after a Begin that failed.
  printer.Write("Smith, John\r\n");
  ExpectPrinterErrorSoon([&] { printer.Finish(); });
  // An empty name stands for the default destination, which has to be asked of the scheduler, so
  // that question must end in time as well.
  platform::CupsPrinter defaultDestination("");
  ExpectPrinterErrorSoon([&] { defaultDestination.Begin(); });
}

}  // namespace
