// The peers a vdir is kept in step with, for the tests that exchange cards
// with real programs: a private CardDAV server (Radicale) on a free
// loopback port with its own storage, a plain HTTP client for its one
// collection, a vdir paired with that collection through vdirsyncer, and
// khard pointed at a vdir. Nothing reaches beyond 127.0.0.1.
//
//   CardDavServer server;                  // Radicale, /alice/contacts/ made
//   ASSERT_EQ(server.failure, "");
//   VdirPairing pairing(server);           // vdirsyncer's config, an empty vdir
//   ASSERT_EQ(Vdirsyncer(pairing, "discover").exitStatus, 0);
//   ... write pairing.vdir + "ann.vcf" ...
//   ASSERT_EQ(Vdirsyncer(pairing, "sync").exitStatus, 0);
//   std::vector<ServerCard> cards = ServerCards(server);
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_command.h"
#include "support/test_program.h"

// Why the programs a test names cannot be used, or "" when they all can:
// "radicale" and "python3-vobject" (for Debian's /usr/bin/python3),
// "vdirsyncer", "khard".
std::string MissingPeers(const std::vector<std::string>& programs);

// Radicale, started by the constructor; stopped by its pid when the object
// goes (SIGTERM, SIGKILL after a few seconds), so also when the test failed;
// a test that crashes takes it along (it gets SIGTERM when the test dies).
struct CardDavServer {
  CardDavServer();
  ~CardDavServer();
  CardDavServer(const CardDavServer&) = delete;
  CardDavServer& operator=(const CardDavServer&) = delete;

  TempDirectory directory;  // radicale.conf, radicale.log, storage/
  pid_t pid = -1;           // -1 once stopped
  int pidFd = -1;
  int port = 0;
  std::string failure;  // why it did not start, with its log; "" when it runs

  // The collection every test uses: "/alice/contacts/".
  static constexpr const char* kCollection = "/alice/contacts/";
  std::string CollectionUrl() const;
  // Where Radicale keeps the collection's cards on its disk.
  std::string CollectionFolder() const;
  std::string Log() const;
};

// Stops the server now (what the destructor does); nothing when stopped.
void StopServer(CardDavServer& server);

// One HTTP/1.1 exchange with the server as user alice, on a connection of
// its own; it waits at most ten seconds for the whole answer.
struct HttpReply {
  int status = 0;  // 0: no answer (failure says why)
  std::string etag;
  std::string body;
  std::string failure;
};
HttpReply HttpRequest(const CardDavServer& server, const std::string& method,
                      const std::string& path, const std::string& body = "",
                      const std::vector<std::string>& headers = {});

// The cards of the collection as the server gives them out.
struct ServerCard {
  std::string href;  // "/alice/contacts/<name>.vcf"
  std::string etag;
  std::string body;
};
// Every card (PROPFIND Depth 1, then GET of each), in href order.
std::vector<ServerCard> ServerCards(const CardDavServer& server);
// The first card with a property `name` whose value is `value`.
std::optional<ServerCard> ServerCardWith(const CardDavServer& server, const std::string& name,
                                         const std::string& value);
// A changed card in place of `card`, only if the server still holds the
// version that was read (If-Match); a new card at a new name (If-None-Match).
HttpReply PutCard(const CardDavServer& server, const ServerCard& card, const std::string& body);
HttpReply PutNewCard(const CardDavServer& server, const std::string& fileName,
                     const std::string& body);
HttpReply DeleteCard(const CardDavServer& server, const ServerCard& card);

// Reading and changing a card's text (lines unfolded; names compared
// without case, groups and parameters aside).
std::vector<std::string> PropertyValues(std::string_view card, std::string_view name);
// The first `name` property's value replaced (its parameters kept), or the
// property added before END:VCARD when the card has none; CRLF lines.
std::string WithProperty(std::string_view card, std::string_view name, std::string_view value);
// Only the digits of a text ("(212) 555-1234" -> "2125551234").
std::string DigitsOf(std::string_view text);

// A vdir in step with the server's collection through vdirsyncer: its
// config (pair "contacts", the vdir side "a", conflicts resolved by "a wins"),
// vdirsyncer's status folder and the (empty) vdir, in a directory of its own.
struct VdirPairing {
  explicit VdirPairing(const CardDavServer& server);
  TempDirectory directory;
  std::string vdir;    // directory/vdir/
  std::string config;  // directory/vdirsyncer.conf
};
// "discover" (answering its questions with yes) or "sync", as a user runs
// them, with a home of their own and no proxy.
CommandResult Vdirsyncer(const VdirPairing& pairing, const std::string& verb);

// addribox-cards (the binary at `cards`) syncing the program's files in
// `home` with `vdir`: "sync --home HOME [options] VDIR", with neither HOME
// nor USERID taken from the test's environment.
CommandResult SyncWithVdir(const std::string& cards, const std::string& home,
                           const std::string& vdir, const std::vector<std::string>& options = {});

// khard's configuration with one address book "contacts" at `vdir`, written
// into `directory`; khard then runs with that configuration and that home.
std::string WriteKhardConfig(const std::string& directory, const std::string& vdir);
CommandResult Khard(const std::string& config, std::vector<std::string> arguments,
                    const std::string& stdinBytes = "");
