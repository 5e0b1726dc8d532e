// The program killed while it saves: a child saves the key file in a loop,
// old table and new table by turns, until a timer it armed kills it with
// SIGKILL at a random moment. After every kill the key file is the old or
// the new one, whole, and loads.
//
// ADDRIBOX_SOAK_KILLS sets the number of kills (default 40).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "base/errors.h"
#include "reliability/headless_run.h"
#include "reliability/table_invariants.h"
#include "support/test_program.h"

namespace {

constexpr int kDefaultKills = 40;
constexpr long kLongestDelayMicroseconds = 20000;

// Arms a one-shot timer that sends SIGKILL to this process.
bool ArmKillTimer(long microseconds) {
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGKILL;
  timer_t timer;
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return false;
  itimerspec when{};
  when.it_value.tv_sec = microseconds / 1000000;
  when.it_value.tv_nsec = (microseconds % 1000000) * 1000 + 1;  // never zero: that disarms
  return timer_settime(timer, 0, &when, nullptr) == 0;
}

// Saves `tables` by turns, for ever; only the timer ends it.
[[noreturn]] void SaveUntilKilled(const std::string& directory, const KeyTable tables[2],
                                  long delayMicroseconds) {
  reliability::HeadlessRun run(directory);
  const std::string path = directory + "ADDRIBOX.KEY";
  if (!ArmKillTimer(delayMicroseconds)) _exit(3);
  for (unsigned turn = 1;; ++turn) {
    run.ctx.records.keys = tables[turn % 2];
    try {
      SaveKeyTable(run.ctx.records, path);
    } catch (const RuntimeError&) {
      _exit(4);
    }
  }
}

TEST(CrashSafety, KilledWhileSavingTheKeyFileIsAlwaysOldOrNewWhole) {
  const char* soak = std::getenv("ADDRIBOX_SOAK_KILLS");
  const int kills = soak != nullptr && *soak != '\0' ? std::atoi(soak) : kDefaultKills;
  TempDirectory dir;
  std::mt19937_64 random(20240601);
  reliability::WriteContacts(dir.path, reliability::MadeUpContacts(300, random));
  KeyTable tables[2];
  ASSERT_EQ(reliability::BrokenKeyFile(ReadWholeFile(dir.File("ADDRIBOX.KEY")), &tables[0]), "");
  tables[1] = tables[0];
  RemoveEntry(tables[1], 2);  // the new table: one name fewer, all the others moved up
  const std::string oldBytes = KeyFileBytes(tables[0]);
  const std::string newBytes = KeyFileBytes(tables[1]);

  int killed = 0, foundOld = 0, foundNew = 0, midSave = 0;
  for (int i = 0; i < kills; ++i) {
    const long delay = static_cast<long>(random() % kLongestDelayMicroseconds);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) SaveUntilKilled(dir.path, tables, delay);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the saving child ended otherwise, status " << status;
    ++killed;

    const std::string bytes = ReadWholeFile(dir.File("ADDRIBOX.KEY"));
    ASSERT_TRUE(bytes == oldBytes || bytes == newBytes)
        << "kill " << i << " after " << delay << " us left a key file of " << bytes.size()
        << " bytes that is neither the old nor the new one";
    (bytes == oldBytes ? foundOld : foundNew) += 1;
    // A new copy the kill left behind, under its own name, is counted and cleared away.
    for (const std::string& name : FileNamesIn(dir.path)) {
      if (!name.starts_with("ADDRIBOX.KEY.")) continue;
      ++midSave;
      unlink(dir.File(name).c_str());
    }

    // The next pop-up loads it.
    reliability::HeadlessRun next(dir.path);
    ASSERT_NO_THROW(LoadKeyTable(next.ctx.records, dir.File("ADDRIBOX.KEY")));
  }
  std::printf(
      "crash safety: %d kills survived (old file %d, new file %d, %d in the middle of a "
      "save), no key file lost or torn\n",
      killed, foundOld, foundNew, midSave);
}

}  // namespace
