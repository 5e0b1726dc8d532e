#include "printers/cups_printer.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "base/cp437.h"
#include "base/errors.h"

namespace platform {

namespace {

// The longest the scheduler may keep us waiting, for the connection and
// for each answer: past it the printer is not ready.
constexpr int kAnswerTimeoutMs = 5000;
constexpr const char* kJobTitle = "ADDRIBOX";
constexpr std::string_view kPrinterControls = "\r\n\x0c";

[[noreturn]] void NotReady() { RaiseError(kErrorPrinter, kPlacePrinter); }

// libcups and the two dozen libraries it pulls in are loaded at the first
// print, not at start: a copy that sleeps behind the shell never maps them.
struct CupsLibrary {
  decltype(&::httpConnect2) connect;
  decltype(&::httpSetTimeout) setTimeout;
  decltype(&::httpClose) close;
  decltype(&::httpAssembleURI) assembleUri;
  decltype(&::cupsServer) server;
  decltype(&::ippPort) port;
  decltype(&::cupsEncryption) encryption;
  decltype(&::cupsUser) user;
  decltype(&::cupsGetNamedDest) getNamedDest;
  decltype(&::cupsFreeDests) freeDests;
  decltype(&::ippNewRequest) newRequest;
  decltype(&::ippAddString) addString;
  decltype(&::ippAddStrings) addStrings;
  decltype(&::cupsDoRequest) doRequest;
  decltype(&::ippGetStatusCode) statusCode;
  decltype(&::ippFindAttribute) findAttribute;
  decltype(&::ippGetCount) count;
  decltype(&::ippGetInteger) integer;
  decltype(&::ippGetBoolean) boolean;
  decltype(&::ippGetString) string;
  decltype(&::ippDelete) deleteIpp;
  decltype(&::cupsCreateJob) createJob;
  decltype(&::cupsStartDocument) startDocument;
  decltype(&::cupsWriteRequestData) writeRequestData;
  decltype(&::cupsFinishDocument) finishDocument;
  decltype(&::cupsCancelJob2) cancelJob;
};

template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

std::optional<CupsLibrary> LoadCups() {
  void* library = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  CupsLibrary cups;
  const bool bound =
      Bind(library, "httpConnect2", cups.connect) &&
      Bind(library, "httpSetTimeout", cups.setTimeout) && Bind(library, "httpClose", cups.close) &&
      Bind(library, "httpAssembleURI", cups.assembleUri) &&
      Bind(library, "cupsServer", cups.server) && Bind(library, "ippPort", cups.port) &&
      Bind(library, "cupsEncryption", cups.encryption) && Bind(library, "cupsUser", cups.user) &&
      Bind(library, "cupsGetNamedDest", cups.getNamedDest) &&
      Bind(library, "cupsFreeDests", cups.freeDests) &&
      Bind(library, "ippNewRequest", cups.newRequest) &&
      Bind(library, "ippAddString", cups.addString) &&
      Bind(library, "ippAddStrings", cups.addStrings) &&
      Bind(library, "cupsDoRequest", cups.doRequest) &&
      Bind(library, "ippGetStatusCode", cups.statusCode) &&
      Bind(library, "ippFindAttribute", cups.findAttribute) &&
      Bind(library, "ippGetCount", cups.count) && Bind(library, "ippGetInteger", cups.integer) &&
      Bind(library, "ippGetBoolean", cups.boolean) && Bind(library, "ippGetString", cups.string) &&
      Bind(library, "ippDelete", cups.deleteIpp) &&
      Bind(library, "cupsCreateJob", cups.createJob) &&
      Bind(library, "cupsStartDocument", cups.startDocument) &&
      Bind(library, "cupsWriteRequestData", cups.writeRequestData) &&
      Bind(library, "cupsFinishDocument", cups.finishDocument) &&
      Bind(library, "cupsCancelJob2", cups.cancelJob);
  if (!bound) return std::nullopt;
  return cups;
}

// The print system, or the printer error when this host has none.
const CupsLibrary& Cups() {
  static const std::optional<CupsLibrary> cups = LoadCups();
  if (!cups) NotReady();
  return *cups;
}

// Called by libcups when an answer is late: 0 ends the request with an error.
int StopWaiting(http_t*, void*) { return 0; }

// One connection to the scheduler, for one step of a run. Every request on
// it gives up after kAnswerTimeoutMs: a scheduler that takes the connection
// and never answers is a printer that is not ready.
struct Connection {
  Connection()
      : http(Cups().connect(Cups().server(), Cups().port(), nullptr, AF_UNSPEC, Cups().encryption(),
                            1, kAnswerTimeoutMs, nullptr)) {
    if (http == nullptr) NotReady();
    Cups().setTimeout(http, kAnswerTimeoutMs / 1000.0, StopWaiting, nullptr);
  }
  ~Connection() { Cups().close(http); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  http_t* http;
};

bool IppSucceeded(ipp_status_t status) { return status <= IPP_STATUS_OK_CONFLICTING; }

bool ReasonSaysNotReady(std::string_view reason) {
  return reason.find("media-empty") != std::string_view::npos ||
         reason.find("offline") != std::string_view::npos;
}

// The user's default destination (LPDEST, PRINTER, lpoptions, else the
// scheduler's default), or the printer error when there is none.
std::string DefaultDestination(http_t* http) {
  cups_dest_t* dest = Cups().getNamedDest(http, nullptr, nullptr);
  if (dest == nullptr) NotReady();
  std::string name = dest->name;
  Cups().freeDests(1, dest);
  return name;
}

// Whether the queue would take a job now: stopped, refusing jobs, out of
// paper or off line is not ready, and so is a queue the scheduler does not
// know or does not answer for. Asked on `http` itself, so that the
// request has its timeout (a lookup by name through libcups goes on, when
// the queue is not found, over a connection of its own that waits for
// minutes).
bool QueueIsReady(http_t* http, const std::string& name) {
  char uri[HTTP_MAX_URI];
  const std::string resource = "/printers/" + name;
  if (Cups().assembleUri(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost",
                         Cups().port(), resource.c_str()) < HTTP_URI_STATUS_OK) {
    return false;
  }
  static const char* const kWanted[] = {"printer-state", "printer-is-accepting-jobs",
                                        "printer-state-reasons"};
  ipp_t* request = Cups().newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  Cups().addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  Cups().addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                   Cups().user());
  Cups().addStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                    static_cast<int>(std::size(kWanted)), nullptr, kWanted);
  ipp_t* response = Cups().doRequest(http, request, "/");  // takes the request
  if (response == nullptr) return false;
  bool ready = IppSucceeded(Cups().statusCode(response));
  if (ipp_attribute_t* state = Cups().findAttribute(response, "printer-state", IPP_TAG_ENUM)) {
    ready = ready && Cups().integer(state, 0) != IPP_PSTATE_STOPPED;
  }
  if (ipp_attribute_t* accepting =
          Cups().findAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN)) {
    ready = ready && Cups().boolean(accepting, 0) != 0;
  }
  if (ipp_attribute_t* reasons =
          Cups().findAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD)) {
    for (int n = 0; ready && n < Cups().count(reasons); ++n) {
      const char* reason = Cups().string(reasons, n, nullptr);
      ready = reason == nullptr || !ReasonSaysNotReady(reason);
    }
  }
  Cups().deleteIpp(response);
  return ready;
}

// The name of the destination when it would take a job now; otherwise
// the printer error. An instance ("queue/instance") prints on its queue.
std::string ReadyDestination(http_t* http, const std::string& destination) {
  std::string name = destination.substr(0, destination.find('/'));
  if (name.empty()) name = DefaultDestination(http);
  if (!QueueIsReady(http, name)) NotReady();
  return name;
}

// One job with one plain-text document; a job that fails on the way is
// cancelled, so that a retry does not print it a second time.
void SendJob(http_t* http, const std::string& name, const std::string& text) {
  const int job = Cups().createJob(http, name.c_str(), kJobTitle, 0, nullptr);
  if (job == 0) NotReady();
  bool sent = Cups().startDocument(http, name.c_str(), job, kJobTitle, CUPS_FORMAT_TEXT, 1) ==
              HTTP_STATUS_CONTINUE;
  if (sent) {
    sent = Cups().writeRequestData(http, text.data(), text.size()) == HTTP_STATUS_CONTINUE;
    sent = IppSucceeded(Cups().finishDocument(http, name.c_str())) && sent;
  }
  if (!sent) {
    Connection again;
    Cups().cancelJob(again.http, name.c_str(), job, 0);
    NotReady();
  }
}

}  // namespace

std::string SpoolerText(std::string_view cp437) {
  std::string text;
  text.reserve(cp437.size() + cp437.size() / 4);
  for (char c : cp437) {
    if (kPrinterControls.find(c) != std::string_view::npos) {
      text += c;
    } else {
      AppendCp437AsUtf8(text, static_cast<uint8_t>(c));
    }
  }
  return text;
}

CupsPrinter::CupsPrinter(std::string destination) : destination_(std::move(destination)) {}

void CupsPrinter::Begin() {
  run_.clear();
  Connection connection;
  ReadyDestination(connection.http, destination_);
}

void CupsPrinter::Write(std::string_view bytes) { run_.append(bytes); }

void CupsPrinter::Finish() {
  if (run_.empty()) return;  // nothing to print: no empty job
  Connection connection;
  const std::string name = ReadyDestination(connection.http, destination_);
  SendJob(connection.http, name, SpoolerText(run_));
  run_.clear();
}

void CupsPrinter::Abandon() { run_.clear(); }

}  // namespace platform
