/*
 * Runs a real Radicale server for the tests, talks to it as user alice, and runs vdirsyncer and
 * khard as peers. The constructor picks a free port, starts the child, waits until it accepts a
 * connection and makes the address book; trouble is reported in failure, which a test must look at
 * before it sends requests. The card functions go through HttpRequest, and the card text helpers
 * join folded lines before they compare names without regard to case. The child's pid and pidfd
 * live in the CardDavServer until StopServer or WaitForChild clears them.
 */
#include "support/carddav_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>

extern char** environ;

namespace {

// Debian's Python, which has Debian's Radicale and vobject; another python3
// may come first on PATH.
constexpr char kDebianPython[] = "/usr/bin/python3";
// "alice:pw": with no authentication Radicale takes any password, but it
// makes a user's principal collection only for a user who logs in.
constexpr char kAliceBasicAuth[] = "Basic YWxpY2U6cHc=";
constexpr int kStartAttempts = 4;
// The messages in StartOnPort and HttpRequest spell out 15 and 10 seconds, so they must change
// along with these limits.
constexpr int kStartDeadlineMs = 15000;
constexpr int kStopDeadlineMs = 5000;
constexpr int kHttpDeadlineMs = 10000;

using Clock = std::chrono::steady_clock;

// Past the deadline this gives 0, not a negative number, because poll takes a negative timeout as
// no limit at all. Less than a millisecond left also counts as 0.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// A socket that closes itself.
struct Socket {
  int fd = -1;
  explicit Socket(int descriptor) : fd(descriptor) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
};

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A port nobody listens on now: the kernel's choice for port 0. Another
// program may take it before the server does; the start then tries again.
int FreeLoopbackPort() {
  Socket probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  if (probe.fd < 0 || ::bind(probe.fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(probe.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

// A connection to the port, or -1 (at once: nobody listens there yet).
int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in address = LoopbackAddress(port);
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    return -1;
  }
  return fd;
}

// Waits at most `ms` for the child to end; true (and reaped) when it did.
bool WaitForChild(CardDavServer& server, int ms) {
  // A pidfd turns readable when its process ends, so the wait is over as soon as the child is.
  pollfd ended{server.pidFd, POLLIN, 0};
  while (::poll(&ended, 1, ms) < 0 && errno == EINTR) {
  }
  int status = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(server.pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  // waitpid gives 0 while the child still runs. ECHILD means there is no such child left to reap,
  // which counts as ended too.
  if (reaped != server.pid && !(reaped < 0 && errno == ECHILD)) return false;
  ::close(server.pidFd);
  // Cleared so that a later StopServer returns at once and cannot signal a process that has been
  // given the same number since.
  server.pidFd = -1;
  server.pid = -1;
  return true;
}

// The environment Radicale gets: the test's, with a home of its own and no
// configuration taken from anywhere but its file.
std::vector<std::string> ServerEnvironment(const std::string& home) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // The old HOME is left out rather than overruled: with two entries of one name a reader may
    // take the first.
    if (text.starts_with("HOME=") || text.starts_with("RADICALE_CONFIG=")) continue;
    entries.emplace_back(text);
  }
  entries.push_back("HOME=" + home);
  return entries;
}

// The pointers lead into the strings themselves, so texts must stay alive and unchanged until
// execve; the null at the end tells execve where the list stops.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts Radicale on `port`; "" when it runs and accepts connections, else
// why not ("in use" when another program took the port first).
std::string StartOnPort(CardDavServer& server, int port) {
  const std::string config = server.directory.File("radicale.conf");
  WriteWholeFile(config, "[server]\nhosts = 127.0.0.1:" + std::to_string(port) +
                             "\n[auth]\ntype = none\n[storage]\nfilesystem_folder = " +
                             server.directory.File("storage") +
                             "\n[web]\ntype = none\n[logging]\nlevel = warning\n");
  // Built before the fork, so that the child has nothing to allocate and makes only system calls
  // before its execve.
  std::vector<std::string> argumentTexts = {kDebianPython, "-m", "radicale", "--config", config};
  std::vector<std::string> environmentTexts = ServerEnvironment(server.directory.path);
  std::vector<char*> arguments = PointersTo(argumentTexts);
  std::vector<char*> environment = PointersTo(environmentTexts);
  // Close-on-exec holds for these descriptors but not for the copies dup2 makes at 0, 1 and 2,
  // which the server keeps.
  const int log = ::open(server.directory.File("radicale.log").c_str(),
                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log < 0 || nothing < 0) return "the server's log or /dev/null cannot be opened";
  // Taken before the fork for the child's check: if the test died before prctl took effect, the
  // child already has another parent and must leave by itself.
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // no server outlives a crashed test
    if (::getppid() != parent) ::_exit(127);
    ::dup2(nothing, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::execve(arguments[0], arguments.data(), environment.data());
    ::_exit(127);
  }
  ::close(log);
  ::close(nothing);
  if (child < 0) return "fork failed";
  server.pid = child;
#ifdef SYS_pidfd_open
  server.pidFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
#endif
  // Without a pidfd there is no timed wait; StopServer then goes from SIGTERM straight to SIGKILL
  // and reaps by pid.
  if (server.pidFd < 0) {
    StopServer(server);
    return "pidfd_open failed";
  }
  server.port = port;

  // Until it listens, a connection is refused at once; between attempts the
  // wait is on the server's end, so a server that fails is seen at once.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kStartDeadlineMs);
  // Waits of 5, 10, 20, 40, 80 and then 100 ms, so a quick start is noticed soon and a slow one is
  // asked less often.
  for (int delayMs = 5;; delayMs = std::min(delayMs * 2, 100)) {
    const int connection = ConnectTo(port);
    // Shows that somebody listens on the port, not yet that it is this child; MakeCollection
    // settles that.
    if (connection >= 0) {
      ::close(connection);
      return "";
    }
    if (WaitForChild(server, std::min(delayMs, MillisecondsLeft(deadline)))) {
      const std::string log = server.Log();
      // The constructor compares the exact text "in use" to decide whether another port is worth
      // an attempt.
      return log.find("Address already in use") != std::string::npos ? "in use" : "ended:\n" + log;
    }
    if (MillisecondsLeft(deadline) == 0) {
      StopServer(server);
      return "did not listen within 15 seconds:\n" + server.Log();
    }
  }
}

// Alice's principal collection (made at her first request), then the
// address book in it. The collection on the server's own disk shows that
// the port is really this server's.
std::string MakeCollection(CardDavServer& server) {
  const HttpReply principal = HttpRequest(server, "PROPFIND", "/alice/", "", {"Depth: 0"});
  if (principal.status != 207)
    return "PROPFIND /alice/ gave " + std::to_string(principal.status) + " " + principal.failure;
  const HttpReply made = HttpRequest(
      server, "MKCOL", CardDavServer::kCollection,
      "<D:mkcol xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop>"
      "<D:resourcetype><D:collection/><C:addressbook/></D:resourcetype></D:prop></D:set>"
      "</D:mkcol>",
      {"Content-Type: application/xml; charset=utf-8"});
  if (made.status != 201) return "MKCOL gave " + std::to_string(made.status) + " " + made.failure;
  struct stat folder;
  if (::stat(server.CollectionFolder().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
    // The server that answered keeps its files elsewhere, so the port is another program's; the
    // same text as for a lost port makes the constructor try again.
    return "in use";
  }
  return "";
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The header's value in a block of "Name: value" lines, or "".
std::string HeaderValue(std::string_view headers, std::string_view name) {
  const std::string wanted = Lower(name) + ":";
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find("\r\n", start);
    if (end == std::string_view::npos) end = headers.size();
    const std::string_view line = headers.substr(start, end - start);
    if (Lower(line.substr(0, wanted.size())) == wanted) {
      std::string_view value = line.substr(wanted.size());
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
    start = end + 2;
  }
  return "";
}

// A card's lines with their folds joined and their line ends taken off.
std::vector<std::string> UnfoldedLines(std::string_view card) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < card.size()) {
    size_t end = card.find('\n', start);
    if (end == std::string_view::npos) end = card.size();
    std::string line(card.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line that starts with a blank or tab continues the one before, less that first character:
    // "NOTE:ab" followed by " cd" gives "NOTE:abcd".
    if (!lines.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      lines.back() += line.substr(1);
    } else if (!line.empty()) {
      lines.push_back(line);
    }
    start = end + 1;
  }
  return lines;
}

// The property name of a content line ("item1.TEL;TYPE=cell:..." -> "tel"),
// and where its value starts (after the first colon outside quotes).
struct PropertyLine {
  std::string name;
  // Stays npos when the line has no colon outside quotes; PropertyValues and WithProperty then do
  // not count the line as the property.
  size_t valueStart = std::string::npos;
};
PropertyLine ReadPropertyLine(const std::string& line) {
  PropertyLine property;
  // In item1.TEL;TYPE=cell:555 the name ends at 9, the part after the dot gives tel, and the colon
  // at 19 puts valueStart at 20.
  const size_t nameEnd = line.find_first_of(";:");
  if (nameEnd == std::string::npos) return property;
  std::string name = Lower(line.substr(0, nameEnd));
  const size_t dot = name.rfind('.');
  property.name = dot == std::string::npos ? name : name.substr(dot + 1);
  bool quoted = false;
  for (size_t i = nameEnd; i < line.size(); ++i) {
    // A quoted parameter may hold a colon: in X;A="b:c":d the value is d.
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) {
      property.valueStart = i + 1;
      break;
    }
  }
  return property;
}

// The home must end in "/", as the names below are joined straight to it.
CommandInput PeerInput(const std::string& home) {
  CommandInput input;
  input.environment = {{"HOME", home},
                       {"XDG_CONFIG_HOME", home + ".config"},
                       {"XDG_DATA_HOME", home + ".local/share"},
                       {"XDG_CACHE_HOME", home + ".cache"},
                       {"LC_ALL", "C.UTF-8"},
                       {"NO_PROXY", "127.0.0.1"},
                       {"no_proxy", "127.0.0.1"}};
  for (const char* proxy :
       {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
    input.environment[proxy] = std::nullopt;
  }
  return input;
}

}  // namespace

std::string MissingPeers(const std::vector<std::string>& programs) {
  for (const std::string& program : programs) {
    bool present = false;
    if (program == "radicale") {
      // Asks the same interpreter that StartOnPort runs; a radicale found on PATH might belong to
      // another one.
      present = RunCommand({kDebianPython, "-c", "import radicale"}).exitStatus == 0;
    } else if (program == "python3-vobject") {
      present = RunCommand({kDebianPython, "-c", "import vobject"}).exitStatus == 0;
    } else {
      present = HasProgram(program);
    }
    if (!present) return program + " is not installed";
  }
  return "";
}

CardDavServer::CardDavServer() {
  for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
    const int port = FreeLoopbackPort();
    if (port == 0) {
      failure = "no free loopback port";
      return;
    }
    failure = StartOnPort(*this, port);
    if (failure.empty()) failure = MakeCollection(*this);
    if (failure.empty()) return;
    // Ends this attempt's child before another is started on a new port; if it was reaped already,
    // this does nothing.
    StopServer(*this);
    if (failure != "in use") break;
    failure = "port " + std::to_string(port) + " was taken by another program";
  }
  failure = "Radicale did not start: " + failure;
}

// Runs before the members are destroyed, so the server has ended while its directory still exists.
CardDavServer::~CardDavServer() { StopServer(*this); }

std::string CardDavServer::CollectionUrl() const {
  return "http://127.0.0.1:" + std::to_string(port) + kCollection;
}

std::string CardDavServer::CollectionFolder() const {
  return directory.File("storage/collection-root/alice/contacts/");
}

std::string CardDavServer::Log() const { return ReadWholeFile(directory.File("radicale.log")); }

void StopServer(CardDavServer& server) {
  // Makes a second call harmless, and is a guard as well: kill with 0 or -1 would signal a whole
  // process group or all processes within reach.
  if (server.pid <= 0) return;
  ::kill(server.pid, SIGTERM);
  if (server.pidFd >= 0 && WaitForChild(server, kStopDeadlineMs)) return;
  ::kill(server.pid, SIGKILL);
  while (::waitpid(server.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (server.pidFd >= 0) ::close(server.pidFd);
  server.pidFd = -1;
  server.pid = -1;
}

HttpReply HttpRequest(const CardDavServer& server, const std::string& method,
                      const std::string& path, const std::string& body,
                      const std::vector<std::string>& headers) {
  HttpReply reply;
  Socket connection(ConnectTo(server.port));
  if (connection.fd < 0) {
    reply.failure = "no connection to port " + std::to_string(server.port);
    return reply;
  }
  // "Connection: close" lets the reading below take the end of the stream as the end of the
  // answer.
  std::string request =
      method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) +
      "\r\nAuthorization: " + kAliceBasicAuth +
      "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  for (const std::string& header : headers) request += header + "\r\n";
  request += "\r\n" + body;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kHttpDeadlineMs);
  // send may take only part of the request. MSG_NOSIGNAL turns a connection closed by the server
  // into an error here, where SIGPIPE would end the test.
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t put =
        ::send(connection.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      reply.failure = std::string("send: ") + std::strerror(errno);
      return reply;
    }
    sent += static_cast<size_t>(put);
  }
  // The server closes the connection after its answer.
  std::string answer;
  for (;;) {
    pollfd readable{connection.fd, POLLIN, 0};
    // The limit holds for the whole answer and does not start anew with each chunk.
    const int ready = ::poll(&readable, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      reply.failure = "no whole answer within 10 seconds";
      return reply;
    }
    char chunk[65536];
    const ssize_t got = ::recv(connection.fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(chunk, static_cast<size_t>(got));
  }
  const size_t headerEnd = answer.find("\r\n\r\n");
  // "HTTP/1.1 207" has 12 characters, the least that holds a status; the number starts at offset
  // 9, from where atoi reads up to the blank.
  if (!answer.starts_with("HTTP/1.") || answer.size() < 12 || headerEnd == std::string::npos) {
    reply.failure = "not an HTTP answer: " + answer.substr(0, 200);
    return reply;
  }
  reply.status = std::atoi(answer.c_str() + 9);
  const std::string_view head = std::string_view(answer).substr(0, headerEnd);
  // The chunk sizes would stand among the body's bytes and are not decoded here, so such an answer
  // is reported as a failure.
  if (Lower(HeaderValue(head, "Transfer-Encoding")) == "chunked") {
    reply.failure = "a chunked answer";
    return reply;
  }
  reply.etag = HeaderValue(head, "ETag");
  reply.body = answer.substr(headerEnd + 4);
  const std::string length = HeaderValue(head, "Content-Length");
  // Cuts off bytes past Content-Length; a body that came up short stays short and is not padded.
  if (!length.empty()) reply.body.resize(std::min<size_t>(reply.body.size(), std::stoul(length)));
  return reply;
}

std::vector<ServerCard> ServerCards(const CardDavServer& server) {
  const HttpReply listing = HttpRequest(
      server, "PROPFIND", CardDavServer::kCollection,
      "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:prop><D:getetag/></D:prop>"
      "</D:propfind>",
      {"Depth: 1", "Content-Type: application/xml; charset=utf-8"});
  std::vector<std::string> hrefs;
  // Servers choose their own namespace prefix, so D:href, ns0:href and plain href must all match.
  static const std::regex kHref("<(?:[A-Za-z0-9]+:)?href>([^<]*)</(?:[A-Za-z0-9]+:)?href>");
  for (auto match = std::sregex_iterator(listing.body.begin(), listing.body.end(), kHref);
       match != std::sregex_iterator(); ++match) {
    const std::string href = (*match)[1].str();
    if (href != CardDavServer::kCollection) hrefs.push_back(href);
  }
  std::sort(hrefs.begin(), hrefs.end());
  std::vector<ServerCard> cards;
  for (const std::string& href : hrefs) {
    const HttpReply card = HttpRequest(server, "GET", href);
    // A card that cannot be fetched is left out. The etag is from the same answer as the body, so
    // the two fit together for PutCard.
    if (card.status == 200) cards.push_back({href, card.etag, card.body});
  }
  return cards;
}

std::optional<ServerCard> ServerCardWith(const CardDavServer& server, const std::string& name,
                                         const std::string& value) {
  for (const ServerCard& card : ServerCards(server)) {
    // The whole unfolded value must be equal, escapes included; with several matches the first by
    // href wins.
    const std::vector<std::string> values = PropertyValues(card.body, name);
    if (std::find(values.begin(), values.end(), value) != values.end()) return card;
  }
  return std::nullopt;
}

HttpReply PutCard(const CardDavServer& server, const ServerCard& card, const std::string& body) {
  // If-Match makes the server refuse the change when the card is no longer the one that was read.
  return HttpRequest(server, "PUT", card.href, body,
                     {"Content-Type: text/vcard; charset=utf-8", "If-Match: " + card.etag});
}

HttpReply PutNewCard(const CardDavServer& server, const std::string& fileName,
                     const std::string& body) {
  // If-None-Match with * lets the PUT only create: a card already there under that name is not
  // replaced.
  return HttpRequest(server, "PUT", CardDavServer::kCollection + fileName, body,
                     {"Content-Type: text/vcard; charset=utf-8", "If-None-Match: *"});
}

HttpReply DeleteCard(const CardDavServer& server, const ServerCard& card) {
  return HttpRequest(server, "DELETE", card.href, "", {"If-Match: " + card.etag});
}

std::vector<std::string> PropertyValues(std::string_view card, std::string_view name) {
  std::vector<std::string> values;
  const std::string wanted = Lower(name);
  for (const std::string& line : UnfoldedLines(card)) {
    const PropertyLine property = ReadPropertyLine(line);
    if (property.name == wanted && property.valueStart != std::string::npos) {
      values.push_back(line.substr(property.valueStart));
    }
  }
  return values;
}

std::string WithProperty(std::string_view card, std::string_view name, std::string_view value) {
  const std::string wanted = Lower(name);
  std::string changed;
  bool done = false;
  for (const std::string& line : UnfoldedLines(card)) {
    const PropertyLine property = ReadPropertyLine(line);
    // Only the first such line changes, and it keeps its group and parameters: TEL;TYPE=cell:1
    // with the value 2 becomes TEL;TYPE=cell:2.
    if (!done && property.name == wanted && property.valueStart != std::string::npos) {
      changed += line.substr(0, property.valueStart) + std::string(value) + "\r\n";
      done = true;
      continue;
    }
    // The card ends without such a property, so it is added as the last line before the end.
    if (!done && Lower(line) == "end:vcard") {
      changed += std::string(name) + ":" + std::string(value) + "\r\n";
      done = true;
    }
    changed += line + "\r\n";
  }
  return changed;
}

// Lets numbers be compared whatever their layout: (718) 555-9876 gives 7185559876.
std::string DigitsOf(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

VdirPairing::VdirPairing(const CardDavServer& server)
    : vdir(directory.File("vdir/")), config(directory.File("vdirsyncer.conf")) {
  ::mkdir(vdir.c_str(), 0700);
  // With collections = null the folder and the collection are paired directly. Side a is the local
  // vdir, so its card wins when both sides have changed.
  WriteWholeFile(config, "[general]\nstatus_path = \"" + directory.File("status/") +
                             "\"\n\n[pair contacts]\na = \"local\"\nb = \"server\"\n"
                             "collections = null\nconflict_resolution = \"a wins\"\n\n"
                             "[storage local]\ntype = \"filesystem\"\npath = \"" +
                             vdir +
                             "\"\nfileext = \".vcf\"\n\n[storage server]\ntype = \"carddav\"\n"
                             "url = \"" +
                             server.CollectionUrl() +
                             "\"\nusername = \"alice\"\npassword = \"pw\"\n");
}

CommandResult Vdirsyncer(const VdirPairing& pairing, const std::string& verb) {
  CommandInput input = PeerInput(pairing.directory.path);
  input.environment["VDIRSYNCER_CONFIG"] = pairing.config;
  // Discovery asks before it makes a collection on either side.
  if (verb == "discover") input.stdinBytes = "y\ny\ny\n";
  return RunCommand({"vdirsyncer", verb}, input);
}

CommandResult SyncWithVdir(const std::string& cards, const std::string& home,
                           const std::string& vdir, const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {cards, "sync", "--home", home};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(vdir);
  CommandInput input;
  // The tester's own HOME and USERID are kept out, so that they cannot mix with the home given by
  // --home.
  input.environment = {{"HOME", std::nullopt}, {"USERID", std::nullopt}};
  return RunCommand(arguments, input);
}

std::string WriteKhardConfig(const std::string& directory, const std::string& vdir) {
  const std::string config = directory + "khard.conf";
  // With /bin/false as editor, a command that would open one fails at once and cannot leave the
  // test waiting.
  WriteWholeFile(config, "[addressbooks]\n[[contacts]]\npath = " + vdir +
                             "\n[general]\ndebug = no\ndefault_action = list\n"
                             "editor = /bin/false\nmerge_editor = /bin/false\n");
  return config;
}

CommandResult Khard(const std::string& config, std::vector<std::string> arguments,
                    const std::string& stdinBytes) {
  // Keeps the closing "/" that PeerInput needs: /tmp/x/khard.conf gives /tmp/x/.
  const std::string home = config.substr(0, config.rfind('/') + 1);
  CommandInput input = PeerInput(home);
  input.stdinBytes = stdinBytes;
  arguments.insert(arguments.begin(), {"khard", "-c", config});
  return RunCommand(arguments, input);
}
