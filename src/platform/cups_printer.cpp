/*
 * Collects a print run in memory and hands it to the CUPS scheduler as one text job. Begin
 * connects only to check the destination, Write appends, and Finish connects anew, checks again,
 * converts the bytes and sends them. The libcups calls go through a table of function pointers
 * filled on first use. A failed check or step ends in NotReady, which raises the printer error;
 * Finish clears run_ only once SendJob has returned, so a failed Finish leaves the run in place.
 */
#include "platform/cups_printer.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <optional>
#include <utility>

#include "platform/cp437.h"
#include "shell/errors.h"

namespace platform {

namespace {

constexpr int kConnectTimeoutMs = 10000;
constexpr const char* kJobTitle = "ADDRIBOX";
// CP437 also has glyphs at these three values; listing them here keeps them as controls.
constexpr std::string_view kPrinterControls = "\r\n\x0c";
// The destination's options hold attribute values as text, so the state is compared as a string.
constexpr std::string_view kStoppedState = "5";

[[noreturn]] void NotReady() { RaiseError(kErrorPrinter, kPlacePrinter); }

// libcups and the two dozen libraries it pulls in are loaded at the first
// print, not at start: a copy that sleeps behind the shell never maps them.
struct CupsLibrary {
  decltype(&::httpConnect2) connect;
  decltype(&::httpClose) close;
  decltype(&::cupsServer) server;
  decltype(&::ippPort) port;
  decltype(&::cupsEncryption) encryption;
  decltype(&::cupsGetOption) getOption;
  decltype(&::cupsGetNamedDest) getNamedDest;
  decltype(&::cupsFreeDests) freeDests;
  decltype(&::cupsCreateJob) createJob;
  decltype(&::cupsStartDocument) startDocument;
  decltype(&::cupsWriteRequestData) writeRequestData;
  decltype(&::cupsFinishDocument) finishDocument;
  decltype(&::cupsCancelJob2) cancelJob;
};

// Function is deduced from the field, so the cast follows the libcups declaration; only the name
// string has to be matched to the field by hand.
template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

std::optional<CupsLibrary> LoadCups() {
  // The handle is not closed after a successful load, since the pointers in the table are valid
  // only while the library stays mapped.
  void* library = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  CupsLibrary cups;
  // One missing symbol rejects the whole table, so callers need not test single pointers.
  const bool bound =
      Bind(library, "httpConnect2", cups.connect) && Bind(library, "httpClose", cups.close) &&
      Bind(library, "cupsServer", cups.server) && Bind(library, "ippPort", cups.port) &&
      Bind(library, "cupsEncryption", cups.encryption) &&
      Bind(library, "cupsGetOption", cups.getOption) &&
      Bind(library, "cupsGetNamedDest", cups.getNamedDest) &&
      Bind(library, "cupsFreeDests", cups.freeDests) &&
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
  // Loaded once per process; a failed load is remembered too, so later prints raise the error
  // without trying again.
  static const std::optional<CupsLibrary> cups = LoadCups();
  if (!cups) NotReady();
  return *cups;
}

// One connection to the scheduler, for one step of a run.
struct Connection {
  Connection()
      : http(Cups().connect(Cups().server(), Cups().port(), nullptr, AF_UNSPEC, Cups().encryption(),
                            1, kConnectTimeoutMs, nullptr)) {
    // Raising inside the constructor means the destructor does not run, so close never gets this
    // null.
    if (http == nullptr) NotReady();
  }
  ~Connection() { Cups().close(http); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  http_t* http;
};

// A missing option gives an empty string, which none of the checks in ReadyDestination counts as a
// reason to refuse.
std::string OptionOf(const cups_dest_t& dest, const char* name) {
  const char* value = Cups().getOption(name, dest.num_options, dest.options);
  return value != nullptr ? value : "";
}

// Searches for substrings because the value can list several reasons with suffixes:
// "toner-low,media-empty-error" refuses, "toner-low" alone does not.
bool ReasonsSayNotReady(std::string_view reasons) {
  return reasons.find("media-empty") != std::string_view::npos ||
         reasons.find("offline") != std::string_view::npos;
}

// The name of the destination when it would take a job now; otherwise
// the printer error.
std::string ReadyDestination(http_t* http, const std::string& destination) {
  // Splits at the first slash: "laser/draft" gives queue "laser" and instance "draft". An empty
  // part is passed as null, and a null name asks for the default destination.
  std::string name = destination, instance;
  if (const size_t slash = name.find('/'); slash != std::string::npos) {
    instance = name.substr(slash + 1);
    name.resize(slash);
  }
  cups_dest_t* dest = Cups().getNamedDest(http, name.empty() ? nullptr : name.c_str(),
                                         instance.empty() ? nullptr : instance.c_str());
  if (dest == nullptr) NotReady();
  // Name and options belong to dest, so both are read out before it is freed, and it is freed
  // before NotReady can throw.
  const std::string resolved = dest->name;
  const bool ready = OptionOf(*dest, "printer-state") != kStoppedState &&
                     OptionOf(*dest, "printer-is-accepting-jobs") != "false" &&
                     !ReasonsSayNotReady(OptionOf(*dest, "printer-state-reasons"));
  Cups().freeDests(1, dest);
  if (!ready) NotReady();
  return resolved;
}

bool IppSucceeded(ipp_status_t status) { return status <= IPP_STATUS_OK_CONFLICTING; }

// One job with one plain-text document; a job that fails on the way is
// cancelled, so that a retry does not print it a second time.
void SendJob(http_t* http, const std::string& name, const std::string& text) {
  const int job = Cups().createJob(http, name.c_str(), kJobTitle, 0, nullptr);
  if (job == 0) NotReady();
  bool sent = Cups().startDocument(http, name.c_str(), job, kJobTitle, CUPS_FORMAT_TEXT, 1) ==
              HTTP_STATUS_CONTINUE;
  if (sent) {
    sent = Cups().writeRequestData(http, text.data(), text.size()) == HTTP_STATUS_CONTINUE;
    // The document is finished even after a failed write; with sent on the left of &&, that call
    // would be skipped.
    sent = IppSucceeded(Cups().finishDocument(http, name.c_str())) && sent;
  }
  if (!sent) {
    // Cancelling uses a fresh connection, because the first may have stopped in the middle of a
    // document. If this one fails, its constructor raises the same printer error.
    Connection again;
    Cups().cancelJob(again.http, name.c_str(), job, 0);
    NotReady();
  }
}

}  // namespace

std::string SpoolerText(std::string_view cp437) {
  std::string text;
  // A quarter extra for characters that need several UTF-8 bytes, 1250 for 1000; the string still
  // grows if that is too little.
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
  // The resolved name is needed for the job, as destination_ may be empty or carry an instance.
  const std::string name = ReadyDestination(connection.http, destination_);
  SendJob(connection.http, name, SpoolerText(run_));
  run_.clear();
}

void CupsPrinter::Abandon() { run_.clear(); }

}  // namespace platform
