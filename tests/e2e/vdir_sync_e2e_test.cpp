// The window and a CardDAV server in step through the vdir sync: a number
// changed on the server shows in the list, and what is changed and added in
// the window reaches the server without losing what the program has no
// field for. The server is a private Radicale, vdirsyncer keeps the vdir.
#include <gtest/gtest.h>

#include "e2e/program_session.h"
#include "support/carddav_server.h"

namespace e2e {
namespace {

const std::string kCards = ADDRIBOX_CARDS_BINARY;

// The street of an ADR value (PO box;extended;street;city;region;code;country).
std::string StreetOf(const std::string& address) {
  const size_t first = address.find(';');
  const size_t second = first == std::string::npos ? first : address.find(';', first + 1);
  if (second == std::string::npos) return "";
  return address.substr(second + 1, address.find(';', second + 1) - second - 1);
}

TEST(VdirSyncEndToEnd, AServerChangeShowsInTheWindowAndTheWindowsChangesKeepTheEmail) {
  const std::string missing = MissingPeers({"radicale", "vdirsyncer"});
  if (!missing.empty()) GTEST_SKIP() << missing;
  TempDirectory home;
  WriteContactFiles(home.path, {Person("Ann", "Lee", "2125551234")});
  CardDavServer server;
  ASSERT_EQ(server.failure, "");
  VdirPairing pairing(server);
  const auto vdirsyncer = [&](const char* verb) {
    const CommandResult run = Vdirsyncer(pairing, verb);
    ASSERT_EQ(run.exitStatus, 0) << verb << ":\n" << run.out << run.err;
  };
  const auto sync = [&] {
    const CommandResult run = SyncWithVdir(kCards, home.path, pairing.vdir);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
  };
  ASSERT_NO_FATAL_FAILURE(vdirsyncer("discover"));
  ASSERT_NO_FATAL_FAILURE(sync());
  ASSERT_NO_FATAL_FAILURE(vdirsyncer("sync"));

  // On the server: an e-mail added, the number changed.
  const std::optional<ServerCard> ann = ServerCardWith(server, "FN", "Ann Lee");
  ASSERT_TRUE(ann);
  const HttpReply put = PutCard(
      server, *ann,
      WithProperty(WithProperty(ann->body, "TEL", "(212) 555-9876"), "EMAIL", "ann@example.org"));
  ASSERT_TRUE(put.status == 201 || put.status == 204) << put.status << put.body;
  ASSERT_NO_FATAL_FAILURE(vdirsyncer("sync"));
  ASSERT_NO_FATAL_FAILURE(sync());

  {
    auto session = StartListWithoutResidence(home.path);
    ASSERT_TRUE(session->WaitForText(6, 22, "Lee, Ann             (212) 555 - 9876"))
        << session->Dump();
    // Enter opens the form; Enter keeps each field but the street.
    session->Type(keys::kEnter);
    ASSERT_TRUE(session->WaitForTextAnywhere(" [Name Details] ")) << session->Dump();
    session->Type("\r\r\r1 Main St" + std::string(11, '\r'));
    ASSERT_TRUE(session->WaitForText(6, 22, "Lee, Ann")) << session->Dump();
    ASSERT_TRUE(session->WaitUntil([&] { return FormGoneWith(*session, "Lee, Ann"); }))
        << session->Dump();
    ASSERT_EQ(session->Row(8).find("Name Details"), std::string::npos) << session->Dump();
    AddName(*session, "Bob", "Stone");
    session->Type(keys::kEsc);
    ASSERT_TRUE(session->WaitForExit()) << session->Dump();
    EXPECT_EQ(session->ExitCode(), 0);
  }

  ASSERT_NO_FATAL_FAILURE(sync());
  ASSERT_NO_FATAL_FAILURE(vdirsyncer("sync"));
  const std::optional<ServerCard> changed = ServerCardWith(server, "FN", "Ann Lee");
  ASSERT_TRUE(changed);
  EXPECT_EQ(PropertyValues(changed->body, "EMAIL"), std::vector<std::string>{"ann@example.org"})
      << changed->body;
  const std::vector<std::string> numbers = PropertyValues(changed->body, "TEL");
  ASSERT_EQ(numbers.size(), 1u) << changed->body;
  EXPECT_EQ(DigitsOf(numbers[0]), "2125559876");
  const std::vector<std::string> addresses = PropertyValues(changed->body, "ADR");
  ASSERT_EQ(addresses.size(), 1u) << changed->body;
  EXPECT_EQ(StreetOf(addresses[0]), "1 Main St");
  EXPECT_TRUE(ServerCardWith(server, "FN", "Bob Stone")) << "the name added in the window";
  EXPECT_EQ(ServerCards(server).size(), 2u);
}

}  // namespace
}  // namespace e2e
