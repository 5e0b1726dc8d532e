// ADDRIBOX measured where its users feel it, beside what they would
// otherwise use, all in one run:
//   - pass-through: the time for a program in the shell to write 128 MB of
//     text lines to its terminal, with the shell straight on a
//     pseudo-terminal, behind ADDRIBOX, inside tmux and inside GNU screen;
//   - the pop-up: from the Alt+T bytes to the last byte of the list, 799
//     names in the files, less the time the pop-up's own tone takes;
//   - a keystroke in the list (Down, Up): the bytes sent, the time to the
//     last one;
//   - idle cost of a stretch with nothing typed: CPU time and wake-ups of
//     the sleeping copy, of a copy whose field waits for a key (with and
//     without lock states to keep current), of tmux and of screen;
//   - memory: the sleeping copy against the tmux and screen processes.
//
// The reader of every terminal is this program: it reads the outer
// pseudo-terminal as fast as it can and looks at the bytes only where a
// figure needs them. Each figure goes to standard output as one line
//   figure <name> <value> <unit>
// (scripts/bench.sh turns them into the report); progress and failures go
// to standard error.
//
//   terminal_bench [--addribox PATH] [--writer PATH] [--runs N] [--megabytes M]
//                  [--idle-seconds S] [--popups N]
//                  [--parts popup,idle,throughput,echo,memory]
//                  [--shapes lines,long200,long2000,colour,redraw,random]
//                  [--vdir 1]  (the copies sync with a vdir of 799 cards at each pop-up)
//                  [--peers relay,pair,tmux,screen] [--hold-seconds S]
//                  (pair: a second straight terminal, flooded at once with the first)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/cp437.h"
#include "records/record_model.h"
#include "support/test_program.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr const char* kPrompt = "bench$ ";
// What line_writer writes last.
constexpr std::string_view kEndLine = "@FLOWEND#MARK@";
// The pop-up's tone: three ticks of the PC's 18.2 Hz clock.
constexpr double kToneMs = 3 * 1000.0 / 18.2;
constexpr std::string_view kAltT = "\x1bt";
constexpr std::string_view kDown = "\x1b[B";
constexpr std::string_view kUp = "\x1b[A";
constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kEnter = "\r";
constexpr std::string_view kEscape = "\x1b";
// A key release of the kitty keyboard protocol that carries the lock
// states (Num Lock on): the program learns them without getting a key.
constexpr std::string_view kKittyLockReport = "\x1b[97;129:3u";
constexpr std::string_view kListTitle = "[Contact's Name]";
constexpr std::string_view kFormTitle = "[Name Details]";
// The highlight moves this many rows without the list scrolling.
constexpr int kStepsInPage = 15;
// Keys in the first five seconds of the start banner do not count.
constexpr int kBannerKeyDelayMs = 5300;

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Max(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double Min(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

void Figure(const std::string& name, double value, const char* unit) {
  std::printf("figure %s %.6g %s\n", name.c_str(), value, unit);
  std::fflush(stdout);
}

void Detail(const std::string& name, const std::vector<double>& values) {
  std::printf("detail %s", name.c_str());
  for (double v : values) std::printf(" %.4g", v);
  std::printf("\n");
  std::fflush(stdout);
}

void Note(const std::string& text) {
  std::fprintf(stderr, "terminal_bench: %s\n", text.c_str());
}

// Runs a program to its end (the clean-up commands of tmux and screen).
void RunToEnd(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  std::vector<std::string> args = arguments, env = environment;
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (pid > 0) waitpid(pid, nullptr, 0);
}

// A program in a pseudo-terminal of 80 x 25 that this program reads: the
// outer terminal of one configuration. A libvterm screen is fed with what
// is read, except where a measurement reads raw.
class OuterTerminal {
 public:
  OuterTerminal(std::string label, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, const std::string& directory)
      : label_(std::move(label)), environment_(environment) {
    vt_ = vterm_new(kRows, kColumns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &OuterTerminal::Answer, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);

    std::vector<std::string> args = arguments, env = environment;
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    winsize size{};
    size.ws_row = kRows;
    size.ws_col = kColumns;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(directory.c_str()) != 0) _exit(126);
      execvpe(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (pid_ < 0) {
      master_ = -1;
      return;
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
#ifdef SYS_pidfd_open
    pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
#endif
  }

  ~OuterTerminal() {
    if (pid_ > 0) {
      // A hang-up first, as when a terminal window closes.
      kill(-pid_, SIGHUP);
      kill(pid_, SIGHUP);
      if (master_ >= 0) close(master_);
      master_ = -1;
      bool ended = false;
      if (pidFd_ >= 0) {
        pollfd p{pidFd_, POLLIN, 0};
        ended = poll(&p, 1, 3000) > 0;
      }
      if (!ended) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
      }
      waitpid(pid_, nullptr, 0);
    }
    if (!cleanUp_.empty()) RunToEnd(cleanUp_, environment_);
    if (master_ >= 0) close(master_);
    if (pidFd_ >= 0) close(pidFd_);
    vterm_free(vt_);
  }
  OuterTerminal(const OuterTerminal&) = delete;
  OuterTerminal& operator=(const OuterTerminal&) = delete;

  const std::string& Label() const { return label_; }
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Run when the terminal goes (a server that outlives its client).
  void SetCleanUp(std::vector<std::string> command) { cleanUp_ = std::move(command); }
  // Whether the screen model answers the program's queries.
  void SetAnswering(bool answering) { answering_ = answering; }

  void Type(std::string_view bytes) {
    while (!bytes.empty() && master_ >= 0) {
      const ssize_t n = write(master_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{master_, POLLOUT, 0};
        poll(&p, 1, 100);
      } else {
        return;
      }
    }
  }

  // One read of at most `size` bytes, waiting up to timeoutMs for them.
  // 0 on timeout, -1 when nobody holds the terminal any more.
  ssize_t ReadOnce(char* buffer, size_t size, int timeoutMs) {
    for (;;) {
      const ssize_t n = read(master_, buffer, size);
      if (n > 0) return n;
      if (n < 0 && errno == EINTR) continue;
      if (!(n < 0 && errno == EAGAIN)) return -1;
      pollfd p{master_, POLLIN, 0};
      const int r = poll(&p, 1, timeoutMs);
      if (r == 0) return 0;
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || !(p.revents & POLLIN)) return -1;
    }
  }

  // What the screen model shows.
  void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  bool Pump(int timeoutMs) {
    char buffer[16384];
    bool got = false;
    for (int wait = timeoutMs;; wait = 0) {
      const ssize_t n = ReadOnce(buffer, sizeof buffer, wait);
      if (n <= 0) return got;
      Feed(std::string_view(buffer, static_cast<size_t>(n)));
      got = true;
    }
  }
  bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (done()) return true;
      const double left = MsBetween(Clock::now(), deadline);
      if (left <= 0) return false;
      Pump(static_cast<int>(left) + 1);
    }
  }
  bool WaitForText(std::string_view text, int timeoutMs = 10000) {
    return WaitUntil([&] { return ScreenHolds(text); }, timeoutMs);
  }
  bool WaitForQuiet(int quietMs, int timeoutMs = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
      if (!Pump(quietMs)) return true;
    }
    return false;
  }
  // Reads and throws away until quiet (after a flood the model is stale).
  // Two terminals may be discarding at once, each on a thread of its own.
  void DiscardUntilQuiet(int quietMs, int timeoutMs = 30000) {
    std::vector<char> buffer(65536);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline && ReadOnce(buffer.data(), buffer.size(), quietMs) > 0) {
    }
  }
  void ResetModel() { vterm_screen_reset(screen_, 1); }

  std::string Row(int row) const {
    std::string text;
    for (int column = 0; column < kColumns; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
      if (cell.chars[0] == 0) {
        text += ' ';
      } else if (cell.chars[0] != static_cast<uint32_t>(-1)) {
        platform::AppendUtf8(text, cell.chars[0]);
      }
    }
    return text;
  }
  bool ScreenHolds(std::string_view text) const {
    for (int row = 0; row < kRows; ++row) {
      if (Row(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string Dump() const {
    std::string dump = label_ + " shows:\n";
    for (int row = 0; row < kRows; ++row) {
      std::string line = Row(row);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      dump += "  |" + line + "\n";
    }
    return dump;
  }

 private:
  // Answers to the program's queries, as a terminal gives them.
  static void Answer(const char* bytes, size_t length, void* user) {
    auto* self = static_cast<OuterTerminal*>(user);
    if (self->answering_) self->Type(std::string_view(bytes, length));
  }

  std::string label_;
  std::vector<std::string> environment_;
  std::vector<std::string> cleanUp_;
  bool answering_ = true;
  pid_t pid_ = -1;
  int master_ = -1;
  int pidFd_ = -1;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

// ---------------------------------------------------------------- processes

struct Usage {
  double cpuMs = 0;      // time on a CPU (schedstat), all threads
  double tickCpuMs = 0;  // user + system time in clock ticks (stat)
  long long wakeUps = 0; // context switches, voluntary and not, all threads
  long long voluntary = 0;  // of those, the ones where a thread went to sleep
  long long rssKb = 0;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A "Name:\tvalue" line of /proc/PID/status.
long long StatusField(const std::string& status, const std::string& name) {
  const std::string key = "\n" + name + ":";
  const size_t at = status.find(key);
  return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + key.size());
}

Usage UsageOf(pid_t pid) {
  Usage usage;
  const std::string base = "/proc/" + std::to_string(pid);
  usage.rssKb = StatusField(ReadText(base + "/status"), "VmRSS");
  // utime and stime are fields 14 and 15; the name before them may hold blanks.
  const std::string stat = ReadText(base + "/stat");
  const size_t close = stat.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> values;
    for (std::string v; fields >> v;) values.push_back(v);
    if (values.size() > 12) {
      const double tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
      usage.tickCpuMs = (std::atof(values[11].c_str()) + std::atof(values[12].c_str())) * tick;
    }
  }
  if (DIR* tasks = opendir((base + "/task").c_str())) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      const std::string task = base + "/task/" + entry->d_name;
      const std::string status = ReadText(task + "/status");
      const long long voluntary = StatusField(status, "voluntary_ctxt_switches");
      usage.voluntary += voluntary;
      usage.wakeUps += voluntary + StatusField(status, "nonvoluntary_ctxt_switches");
      usage.cpuMs += std::atof(ReadText(task + "/schedstat").c_str()) / 1e6;
    }
    closedir(tasks);
  }
  return usage;
}

Usage UsageOf(const std::vector<pid_t>& pids) {
  Usage sum;
  for (pid_t pid : pids) {
    const Usage u = UsageOf(pid);
    sum.cpuMs += u.cpuMs;
    sum.tickCpuMs += u.tickCpuMs;
    sum.wakeUps += u.wakeUps;
    sum.voluntary += u.voluntary;
    sum.rssKb += u.rssKb;
  }
  return sum;
}

// Processes whose command line holds `text` (a session name only one
// configuration uses: the client and the server of tmux or screen).
std::vector<pid_t> ProcessesNaming(const std::string& text) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::string cmdline = ReadText("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(text) != std::string::npos) found.push_back(pid);
  }
  closedir(proc);
  std::sort(found.begin(), found.end());
  return found;
}

// ---------------------------------------------------------------- the files

// 799 names in a random order (as typed in over time), each with an
// address and a telephone number.
void WriteNameFiles(const std::string& directory) {
  TestProgram program;
  ProgramContext& ctx = program.ctx;
  if (!OpenDataFile(ctx.records, directory + "ADDRIBOX.DAT")) throw std::runtime_error("data file locked");
  std::mt19937 random(1987);
  auto name = [&](int shortest, int longest) {
    std::string text(1, static_cast<char>('A' + random() % 26));
    const int length = shortest + static_cast<int>(random() % (longest - shortest + 1));
    while (static_cast<int>(text.size()) < length) text += static_cast<char>('a' + random() % 26);
    return text;
  };
  for (int k = 2; k <= kTableEntries; ++k) {
    NameRecord& record = ctx.records.buffer;
    BlankRecordFields(record);
    SetField(record, name_field::kFirstName, name(3, 9));
    SetField(record, name_field::kLastName, name(4, 12));
    SetField(record, name_field::kStreet, std::to_string(100 + k) + " Main Street");
    SetField(record, name_field::kCity, "Springfield");
    SetField(record, name_field::kState, "IL");
    SetField(record, name_field::kZip, "62701");
    char phone[16];
    std::snprintf(phone, sizeof phone, "217555%04d", k);
    SetField(record, name_field::kPhone1, phone);
    WriteRecord(ctx.records, k);
    ctx.records.keys.SetEntry(k, MakeKeyEntry(record, k, 'L').value());
  }
  CloseDataFile(ctx.records);
  SaveKeyTable(ctx.records, directory + "ADDRIBOX.KEY");
}

// ---------------------------------------------------------------- sessions

struct Settings {
  std::string addribox = ADDRIBOX_BINARY;
  std::string writer = LINE_WRITER;
  std::string relay = PTY_RELAY;
  std::string echo = ECHO_RAW;
  int runs = 3;
  int megabytes = 64;
  int echoes = 200;
  // The shapes of output the floods are timed with (line_writer's).
  std::string shapes = "lines,long200,long2000,colour,redraw,random";
  int idleSeconds = 30;
  int popups = 9;
  int holdSeconds = 0;  // the sessions stay this long at the end, to be looked at
  // With a vdir: each copy's files are first synced with one of their own,
  // and the copy syncs with it at every pop-up (ADDRIBOX_VDIR).
  bool vdir = false;
  std::string cards = ADDRIBOX_CARDS_BINARY;
  // Which measurements run (all by default), and with which peers.
  std::string parts = "popup,idle,throughput,echo,memory";
  std::string peers = "relay,pair,tmux,screen";
  bool Wants(const std::string& part) const { return Listed(parts, part); }
  bool WantsPeer(const std::string& peer) const { return Listed(peers, peer); }
  static bool Listed(const std::string& list, const std::string& item) {
    return ("," + list + ",").find("," + item + ",") != std::string::npos;
  }
};

struct Workspace {
  std::string root;  // ends with "/"
  std::string Directory(const std::string& name) const {
    const std::string path = root + name + "/";
    mkdir(path.c_str(), 0700);
    return path;
  }
};

std::vector<std::string> SessionEnvironment(const Workspace& work, const std::string& home) {
  const char* path = std::getenv("PATH");
  return {
      "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
      "TERM=xterm-256color",
      "LANG=C.UTF-8",
      "SHELL=/bin/sh",
      "HOME=" + home,
      std::string("PS1=") + kPrompt,
      "TMUX_TMPDIR=" + work.Directory("tmux"),
      "SCREENDIR=" + work.Directory("screen-sockets"),
  };
}

bool ProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream parts(path ? path : "");
  for (std::string directory; std::getline(parts, directory, ':');) {
    if (access((directory + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::unique_ptr<OuterTerminal> StartStraight(const Workspace& work,
                                             const std::string& label = "straight") {
  const std::string home = work.Directory(label);
  return std::make_unique<OuterTerminal>(label, std::vector<std::string>{"/bin/sh"},
                                         SessionEnvironment(work, home), home);
}

std::unique_ptr<OuterTerminal> StartRelay(const Workspace& work, const Settings& settings) {
  const std::string home = work.Directory("relay");
  return std::make_unique<OuterTerminal>("relay", std::vector<std::string>{settings.relay},
                                         SessionEnvironment(work, home), home);
}

std::unique_ptr<OuterTerminal> StartTmux(const Workspace& work) {
  const std::string home = work.Directory("tmux-home");
  const std::string socket = "addribox-bench-" + std::to_string(getpid());
  auto t = std::make_unique<OuterTerminal>(
      "tmux",
      std::vector<std::string>{"tmux", "-L", socket, "-f", "/dev/null", "new-session", "/bin/sh"},
      SessionEnvironment(work, home), home);
  // tmux asks the terminal what it is and takes an early answer for typing.
  t->SetAnswering(false);
  t->SetCleanUp({"tmux", "-L", socket, "kill-server"});
  return t;
}

std::unique_ptr<OuterTerminal> StartScreen(const Workspace& work) {
  const std::string home = work.Directory("screen-home");
  const std::string name = "addribox-bench-" + std::to_string(getpid());
  const std::string rc = home + "screenrc";
  // screen's visual bell holds the output for a message each time: random
  // bytes hold a BEL every 256 bytes, so the bell goes to the terminal as
  // the other configurations pass it.
  std::ofstream(rc) << "startup_message off\nvbell off\nmsgminwait 0\n";
  auto t = std::make_unique<OuterTerminal>(
      "screen", std::vector<std::string>{"screen", "-c", rc, "-S", name},
      SessionEnvironment(work, home), home);
  t->SetCleanUp({"screen", "-S", name, "-X", "quit"});
  t->SetAnswering(false);
  return t;
}

std::unique_ptr<OuterTerminal> StartAddribox(const Workspace& work, const Settings& settings,
                                             const std::string& label) {
  const std::string home = work.Directory(label);
  WriteNameFiles(home);
  std::vector<std::string> environment = SessionEnvironment(work, home);
  if (settings.vdir) {
    const std::string vdir = work.Directory(label + "-vdir");
    RunToEnd({settings.cards, "sync", "--home", home, vdir}, environment);
    environment.push_back("ADDRIBOX_VDIR=" + vdir);
  }
  return std::make_unique<OuterTerminal>(
      label, std::vector<std::string>{settings.addribox, "/HOME=" + home}, environment, home);
}

bool WaitForPrompt(OuterTerminal& t) {
  if (t.WaitForText(kPrompt) && t.WaitForQuiet(200)) return true;
  Note(t.Label() + ": no prompt\n" + t.Dump());
  return false;
}

// Past the start banner of every copy: a key once the banner takes one.
bool MakeResident(const std::vector<OuterTerminal*>& copies) {
  auto latestBanner = Clock::now();
  for (OuterTerminal* t : copies) {
    if (!t->WaitForText("activate")) {
      Note(t->Label() + ": no start banner\n" + t->Dump());
      return false;
    }
    latestBanner = Clock::now();
  }
  const auto keysCount = latestBanner + std::chrono::milliseconds(kBannerKeyDelayMs);
  while (Clock::now() < keysCount) {
    for (OuterTerminal* t : copies) t->Pump(0);
    poll(nullptr, 0, static_cast<int>(MsBetween(Clock::now(), keysCount)) / 4 + 1);
  }
  bool all = true;
  for (OuterTerminal* t : copies) {
    t->Type(" ");
    all = WaitForPrompt(*t) && all;
  }
  return all;
}

// Pops the list up and waits until it is drawn and quiet.
bool OpenList(OuterTerminal& t) {
  t.Type(kAltT);
  if (t.WaitForText(kListTitle, 5000) && t.WaitForQuiet(300)) return true;
  Note(t.Label() + ": the list did not come up\n" + t.Dump());
  return false;
}

bool CloseList(OuterTerminal& t) {
  t.Type(kEscape);
  if (t.WaitUntil([&] { return !t.ScreenHolds(kListTitle); }, 5000) && t.WaitForQuiet(300)) {
    return true;
  }
  Note(t.Label() + ": the list did not close\n" + t.Dump());
  return false;
}

// ---------------------------------------------------------------- measurements

// Bytes as C would write them, for a note.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
    }
  }
  return out;
}

// Seconds from the command's Enter to the end line's last byte, on a
// terminal left quiet.
std::optional<double> TimeFloodFromNow(OuterTerminal& t, const Settings& settings,
                                       const std::string& shape) {
  const std::string command =
      settings.writer + " " + std::to_string(settings.megabytes) + " " + shape + "\r";
  std::vector<char> bytes(65536);
  char* const buffer = bytes.data();
  std::string tail;  // the last bytes of the previous read, for an end line split across reads
  const size_t keep = 256;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(120);
  t.Type(command);
  for (;;) {
    const int left = static_cast<int>(MsBetween(Clock::now(), deadline));
    const ssize_t n = left > 0 ? t.ReadOnce(buffer, bytes.size(), left) : 0;
    if (n <= 0) {
      Note(t.Label() + (n < 0 ? ": the terminal closed" : ": nothing for 120 s") +
           " before the end line; the last bytes: " + Printable(tail));
      return std::nullopt;
    }
    const std::string_view chunk(buffer, static_cast<size_t>(n));
    const std::string seam = tail + std::string(chunk.substr(0, std::min(chunk.size(), keep)));
    if (seam.find(kEndLine) != std::string::npos || chunk.find(kEndLine) != std::string_view::npos) {
      const double seconds = MsBetween(start, Clock::now()) / 1000.0;
      t.DiscardUntilQuiet(300);
      return seconds;
    }
    tail.append(chunk.substr(chunk.size() > keep ? chunk.size() - keep : 0));
    if (tail.size() > keep) tail.erase(0, tail.size() - keep);
  }
}

std::optional<double> TimeFlood(OuterTerminal& t, const Settings& settings,
                                const std::string& shape) {
  t.DiscardUntilQuiet(200);
  return TimeFloodFromNow(t, settings, shape);
}

// Two straight terminals flooded at once, each read by a thread of its own:
// the time until both are through. What this machine gives each of two
// pseudo-terminals that move bytes at the same time, as the two of any
// program between a shell and its terminal do.
std::optional<double> TimeTwoFloods(OuterTerminal& one, OuterTerminal& other,
                                    const Settings& settings, const std::string& shape) {
  one.DiscardUntilQuiet(200);
  other.DiscardUntilQuiet(200);
  std::optional<double> otherSeconds;
  std::thread otherReader([&] { otherSeconds = TimeFloodFromNow(other, settings, shape); });
  const std::optional<double> oneSeconds = TimeFloodFromNow(one, settings, shape);
  otherReader.join();
  if (!oneSeconds || !otherSeconds) return std::nullopt;
  return std::max(*oneSeconds, *otherSeconds);
}

struct PopupTiming {
  double latencyMs = 0;     // Alt+T to the list's last byte, less the tone
  double beforeToneMs = 0;  // Alt+T to the bell that begins the tone
  double afterToneMs = 0;   // the tone's end to the list's last byte
  double bytes = 0;
};

// From the Alt+T bytes to the last byte of the drawn list. The bell starts
// the tone; output quiet for long past the tone's end ends the list.
std::optional<PopupTiming> TimePopup(OuterTerminal& t) {
  constexpr int kQuietMs = 300;
  t.WaitForQuiet(200);
  std::string got;
  char buffer[16384];
  std::optional<Clock::time_point> bell;
  bool drawnAfterBell = false;
  Clock::time_point last{};
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(5);
  t.Type(kAltT);
  for (;;) {
    const int left = static_cast<int>(MsBetween(Clock::now(), deadline));
    if (left <= 0) break;
    const ssize_t n = t.ReadOnce(buffer, sizeof buffer, std::min(left, kQuietMs));
    if (n < 0) break;
    if (n == 0) {
      if (drawnAfterBell) break;
      continue;
    }
    last = Clock::now();
    const std::string_view chunk(buffer, static_cast<size_t>(n));
    if (!bell) {
      if (chunk.find('\a') != std::string_view::npos) {
        bell = last;
        drawnAfterBell = chunk.back() != '\a';
      }
    } else {
      drawnAfterBell = true;
    }
    got.append(chunk);
  }
  t.Feed(got);
  if (!bell || !drawnAfterBell || !t.ScreenHolds(kListTitle)) {
    Note(t.Label() + ": the pop-up was not seen whole\n" + t.Dump());
    return std::nullopt;
  }
  PopupTiming timing;
  timing.latencyMs = MsBetween(start, last) - kToneMs;
  timing.beforeToneMs = MsBetween(start, *bell);
  timing.afterToneMs = MsBetween(*bell, last) - kToneMs;
  timing.bytes = static_cast<double>(got.size());
  return timing;
}

struct KeyTiming {
  double bytes = 0;
  double ms = 0;  // the key's bytes to the last byte of the answer
};

std::optional<KeyTiming> TimeKey(OuterTerminal& t, std::string_view key) {
  constexpr int kQuietMs = 60;
  std::string got;
  char buffer[16384];
  Clock::time_point last{};
  const auto start = Clock::now();
  t.Type(key);
  for (;;) {
    const ssize_t n = t.ReadOnce(buffer, sizeof buffer, kQuietMs);
    if (n <= 0) break;
    last = Clock::now();
    got.append(buffer, static_cast<size_t>(n));
  }
  t.Feed(got);
  if (got.empty()) return std::nullopt;
  return KeyTiming{static_cast<double>(got.size()), MsBetween(start, last)};
}

void MeasurePopups(OuterTerminal& addribox, const Settings& settings) {
  std::vector<double> latency, before, after, bytes;
  for (int i = 0; i < settings.popups; ++i) {
    const std::optional<PopupTiming> timing = TimePopup(addribox);
    if (!timing) return;
    latency.push_back(timing->latencyMs);
    before.push_back(timing->beforeToneMs);
    after.push_back(timing->afterToneMs);
    bytes.push_back(timing->bytes);
    if (i + 1 < settings.popups && !CloseList(addribox)) return;
  }
  Figure("popup.ms", Median(latency), "ms");
  Figure("popup.min_ms", Min(latency), "ms");
  Figure("popup.max_ms", Max(latency), "ms");
  Figure("popup.before_tone_ms", Median(before), "ms");
  Figure("popup.after_tone_ms", Median(after), "ms");
  Figure("popup.bytes", Median(bytes), "bytes");
  Figure("popup.tone_ms", kToneMs, "ms");
  Detail("popup.runs_ms", latency);

  // The list is up: the highlight goes down the page and back up.
  addribox.Type(kHome);
  addribox.WaitForQuiet(200);
  std::vector<double> keyBytes, keyMs;
  for (std::string_view key : {kDown, kUp}) {
    for (int i = 0; i < kStepsInPage; ++i) {
      const std::optional<KeyTiming> timing = TimeKey(addribox, key);
      if (!timing) {
        Note("a keystroke in the list drew nothing");
        return;
      }
      keyBytes.push_back(timing->bytes);
      keyMs.push_back(timing->ms);
    }
  }
  Figure("keystroke.bytes", Median(keyBytes), "bytes");
  Figure("keystroke.max_bytes", Max(keyBytes), "bytes");
  Figure("keystroke.ms", Median(keyMs), "ms");
  Figure("keystroke.max_ms", Max(keyMs), "ms");
  CloseList(addribox);
}

// The record form of the highlighted name (the table is full: no new
// one), its first field waiting for a key.
bool OpenForm(OuterTerminal& t, bool reportLocks) {
  if (!OpenList(t)) return false;
  if (reportLocks) {
    t.Type(kKittyLockReport);
    t.WaitForQuiet(100);
  }
  t.Type(kEnter);
  if (t.WaitForText(kFormTitle, 5000) && t.WaitForQuiet(300)) return true;
  Note(t.Label() + ": the form did not come up\n" + t.Dump());
  return false;
}

struct Watched {
  std::string name;
  std::vector<pid_t> pids;
  Usage before;
};

void MeasureIdle(std::vector<Watched> watched, const Settings& settings) {
  for (Watched& w : watched) w.before = UsageOf(w.pids);
  poll(nullptr, 0, settings.idleSeconds * 1000);
  Figure("idle.seconds", settings.idleSeconds, "s");
  for (const Watched& w : watched) {
    const Usage after = UsageOf(w.pids);
    Figure("idle." + w.name + ".cpu_ms", after.cpuMs - w.before.cpuMs, "ms");
    Figure("idle." + w.name + ".tick_cpu_ms", after.tickCpuMs - w.before.tickCpuMs, "ms");
    Figure("idle." + w.name + ".wakeups", static_cast<double>(after.wakeUps - w.before.wakeUps),
           "wake-ups");
    Figure("idle." + w.name + ".voluntary", static_cast<double>(after.voluntary - w.before.voluntary),
           "wake-ups");
  }
}

void MeasureMemory(const std::string& when, const std::vector<Watched>& watched) {
  for (const Watched& w : watched) {
    Figure("rss." + w.name + "." + when + "_kb", static_cast<double>(UsageOf(w.pids).rssKb), "kB");
  }
}

// The sessions of one run: the copy measured throughout, two copies whose
// fields wait for a key while it sleeps (one knows the lock states), and
// the peers.
struct Sessions {
  std::unique_ptr<OuterTerminal> addribox, field, fieldLocks, straight, straightTwin, relay, tmux,
      screen;
};

bool StartSessions(const Workspace& work, const Settings& settings, Sessions& s) {
  const bool idle = settings.Wants("idle");
  const bool peersNeeded = idle || settings.Wants("throughput") || settings.Wants("echo") ||
                           settings.Wants("memory");
  auto peer = [&](const char* name) {
    if (!peersNeeded || !settings.WantsPeer(name)) return false;
    if (ProgramOnPath(name)) return true;
    Note(std::string(name) + " is not installed: its figures are left out");
    return false;
  };
  s.addribox = StartAddribox(work, settings, "addribox");
  std::vector<OuterTerminal*> copies{s.addribox.get()};
  if (idle) {
    s.field = StartAddribox(work, settings, "field");
    s.fieldLocks = StartAddribox(work, settings, "field_locks");
    copies.push_back(s.field.get());
    copies.push_back(s.fieldLocks.get());
  }
  if (settings.Wants("throughput") || settings.Wants("echo")) s.straight = StartStraight(work);
  if (settings.Wants("throughput") && settings.WantsPeer("pair")) {
    s.straightTwin = StartStraight(work, "straight_twin");
  }
  if ((settings.Wants("throughput") || settings.Wants("echo")) && settings.WantsPeer("relay")) {
    s.relay = StartRelay(work, settings);
  }
  if (peer("tmux")) s.tmux = StartTmux(work);
  if (peer("screen")) s.screen = StartScreen(work);
  if (!MakeResident(copies)) return false;
  if (s.straight && !WaitForPrompt(*s.straight)) return false;
  if (s.straightTwin && !WaitForPrompt(*s.straightTwin)) s.straightTwin.reset();
  if (s.relay && !WaitForPrompt(*s.relay)) s.relay.reset();
  if (s.tmux && !WaitForPrompt(*s.tmux)) s.tmux.reset();
  if (s.screen && !WaitForPrompt(*s.screen)) s.screen.reset();
  return true;
}

// The processes of tmux and screen: client and server.
std::vector<Watched> PeerProcesses(const Sessions& s) {
  const std::string name = "addribox-bench-" + std::to_string(getpid());
  std::vector<Watched> peers;
  if (s.tmux) peers.push_back({"tmux", ProcessesNaming(name + " -f"), {}});
  if (s.screen) peers.push_back({"screen", ProcessesNaming("-S " + name), {}});
  return peers;
}

std::vector<std::string> ListItems(const std::string& list) {
  std::vector<std::string> items;
  std::stringstream parts(list);
  for (std::string item; std::getline(parts, item, ',');) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

std::vector<std::pair<std::string, OuterTerminal*>> FloodConfigurations(const Sessions& s) {
  std::vector<std::pair<std::string, OuterTerminal*>> configurations;
  if (s.straight) configurations.emplace_back("straight", s.straight.get());
  configurations.emplace_back("addribox", s.addribox.get());
  if (s.relay) configurations.emplace_back("relay", s.relay.get());
  if (s.tmux) configurations.emplace_back("tmux", s.tmux.get());
  if (s.screen) configurations.emplace_back("screen", s.screen.get());
  return configurations;
}

// Each shape through every configuration, best of the rounds.
void MeasureThroughput(const Sessions& s, const Settings& settings) {
  const auto configurations = FloodConfigurations(s);
  const std::vector<std::string> shapes = ListItems(settings.shapes);
  std::map<std::string, std::vector<double>> seconds;
  // Round by round, shape by shape, so that a drift of the machine touches
  // every configuration alike.
  for (int run = 0; run < settings.runs; ++run) {
    for (const std::string& shape : shapes) {
      for (auto& [name, t] : configurations) {
        if (const std::optional<double> time = TimeFlood(*t, settings, shape)) {
          seconds[shape + "." + name].push_back(*time);
        }
      }
      if (s.straight && s.straightTwin) {
        if (const std::optional<double> time =
                TimeTwoFloods(*s.straight, *s.straightTwin, settings, shape)) {
          seconds[shape + ".pair"].push_back(*time);
        }
      }
    }
  }
  Figure("throughput.megabytes", settings.megabytes, "MB");
  for (const std::string& shape : shapes) {
    for (auto& [name, t] : configurations) {
      const std::vector<double>& runs = seconds[shape + "." + name];
      if (runs.size() != static_cast<size_t>(settings.runs)) continue;
      const std::string key = "throughput." + shape + "." + name;
      Figure(key + ".seconds", Min(runs), "s");
      Figure(key + ".mb_per_s", settings.megabytes / Min(runs), "MB/s");
      Detail(key + ".runs_s", runs);
    }
    const std::vector<double>& pairRuns = seconds[shape + ".pair"];
    if (pairRuns.size() == static_cast<size_t>(settings.runs)) {
      Figure("throughput." + shape + ".pair.seconds", Min(pairRuns), "s");
      Detail("throughput." + shape + ".pair.runs_s", pairRuns);
    }
  }
}

// The bytes outside escape sequences (a multiplexer moves the cursor
// around an echo).
std::string TextOf(std::string_view bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      text += bytes[i];
      continue;
    }
    if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
    } else {
      ++i;
    }
  }
  return text;
}

// What echo_raw writes once its terminal is raw.
constexpr std::string_view kEchoReady = "@ECHO#READY@";

bool StartEchoProgram(OuterTerminal& t, const Settings& settings) {
  t.DiscardUntilQuiet(200);
  t.Type(settings.echo + "\r");
  if (t.WaitForText(kEchoReady, 5000) && t.WaitForQuiet(200)) return true;
  Note(t.Label() + ": the echo program did not start\n" + t.Dump());
  return false;
}

// One byte typed, its echo back from a program in raw mode: microseconds to
// the echo's arrival; none when it did not come.
std::optional<double> TimeEcho(OuterTerminal& t, char key) {
  char buffer[4096];
  const auto start = Clock::now();
  t.Type(std::string_view(&key, 1));
  for (;;) {
    const ssize_t n = t.ReadOnce(buffer, sizeof buffer, 2000);
    if (n <= 0) {
      Note(t.Label() + ": no echo");
      return std::nullopt;
    }
    t.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    if (TextOf(std::string_view(buffer, static_cast<size_t>(n))).find(key) != std::string::npos) {
      const double us = MsBetween(start, Clock::now()) * 1000.0;
      t.WaitForQuiet(2);
      return us;
    }
  }
}

// The configurations take turns key by key, so that a slower moment of the
// machine falls on all of them alike; the median of each.
void MeasureEcho(const Sessions& s, const Settings& settings) {
  auto configurations = FloodConfigurations(s);
  std::erase_if(configurations,
                [&](const auto& c) { return !StartEchoProgram(*c.second, settings); });
  std::vector<std::vector<double>> times(configurations.size());
  std::vector<bool> failed(configurations.size(), false);
  for (int i = 0; i < settings.echoes; ++i) {
    const char key = static_cast<char>('a' + i % 16);
    for (size_t c = 0; c < configurations.size(); ++c) {
      if (failed[c]) continue;
      if (const std::optional<double> us = TimeEcho(*configurations[c].second, key)) {
        times[c].push_back(*us);
      } else {
        failed[c] = true;
      }
    }
  }
  for (size_t c = 0; c < configurations.size(); ++c) {
    OuterTerminal& t = *configurations[c].second;
    t.Type("q");
    WaitForPrompt(t);
    if (!failed[c]) Figure("echo." + configurations[c].first + ".us", Median(times[c]), "us");
  }
}

int Run(const Settings& settings) {
  Workspace work{(std::filesystem::temp_directory_path() / "addribox-bench-XXXXXX").string()};
  if (!mkdtemp(work.root.data())) {
    Note("no temporary directory");
    return 1;
  }
  work.root += "/";
  Note("starting the sessions");
  Sessions s;
  bool ok = StartSessions(work, settings, s);
  if (!ok) {
    s = Sessions{};
    std::error_code ignored;
    std::filesystem::remove_all(work.root, ignored);
    return 1;
  }
  const std::vector<Watched> peers = PeerProcesses(s);
  std::vector<Watched> memory{{"addribox", {s.addribox->Pid()}, {}}};
  memory.insert(memory.end(), peers.begin(), peers.end());

  if (settings.Wants("memory")) MeasureMemory("fresh", memory);
  if (settings.Wants("popup")) {
    Note("pop-up and keystrokes");
    MeasurePopups(*s.addribox, settings);
  }
  if (settings.Wants("idle")) {
    Note("idle for " + std::to_string(settings.idleSeconds) + " s");
    if (OpenForm(*s.field, false) && OpenForm(*s.fieldLocks, true)) {
      std::vector<Watched> idle{{"asleep", {s.addribox->Pid()}, {}},
                                {"field", {s.field->Pid()}, {}},
                                {"field_locks", {s.fieldLocks->Pid()}, {}}};
      idle.insert(idle.end(), peers.begin(), peers.end());
      MeasureIdle(idle, settings);
    }
    s.field.reset();
    s.fieldLocks.reset();
  }
  if (settings.Wants("throughput")) {
    Note("pass-through, " + std::to_string(settings.runs) + " runs of " +
         std::to_string(settings.megabytes) + " MB each");
    MeasureThroughput(s, settings);
  }
  if (settings.Wants("echo")) {
    Note("keystroke echo, " + std::to_string(settings.echoes) + " keys each");
    MeasureEcho(s, settings);
  }
  if (settings.Wants("memory")) MeasureMemory("after", memory);
  // The sleeping copy still pops up and closes after everything.
  s.addribox->ResetModel();
  s.addribox->Type("clear\r");
  s.addribox->WaitForQuiet(300);
  ok = OpenList(*s.addribox) && CloseList(*s.addribox);
  if (settings.holdSeconds > 0) {
    Note("holding the sessions; ADDRIBOX is process " + std::to_string(s.addribox->Pid()));
    poll(nullptr, 0, settings.holdSeconds * 1000);
  }
  s = Sessions{};
  std::error_code ignored;
  std::filesystem::remove_all(work.root, ignored);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--addribox") {
      settings.addribox = value;
    } else if (option == "--writer") {
      settings.writer = value;
    } else if (option == "--relay") {
      settings.relay = value;
    } else if (option == "--runs") {
      settings.runs = std::max(1, std::atoi(value.c_str()));
    } else if (option == "--megabytes") {
      settings.megabytes = std::max(1, std::atoi(value.c_str()));
    } else if (option == "--idle-seconds") {
      settings.idleSeconds = std::max(1, std::atoi(value.c_str()));
    } else if (option == "--hold-seconds") {
      settings.holdSeconds = std::max(0, std::atoi(value.c_str()));
    } else if (option == "--parts") {
      settings.parts = value;
    } else if (option == "--shapes") {
      settings.shapes = value;
    } else if (option == "--echoes") {
      settings.echoes = std::max(1, std::atoi(value.c_str()));
    } else if (option == "--echo") {
      settings.echo = value;
    } else if (option == "--peers") {
      settings.peers = value;
    } else if (option == "--vdir") {
      settings.vdir = value == "1" || value == "yes";
    } else if (option == "--popups") {
      settings.popups = std::max(1, std::atoi(value.c_str()));
    } else {
      std::fprintf(stderr, "terminal_bench: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  return Run(settings);
}
