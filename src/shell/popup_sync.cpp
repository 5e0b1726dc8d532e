#include "shell/popup_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/write_all.h"
#include "files/files.h"
#include "records/record_model.h"
#include "shell/program_context.h"
#include "sync/sync_status.h"
#include "sync/vdir_sync.h"

namespace {

std::string LocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Appends the lines to the log; a log that cannot be written is given up,
// never a reason to keep the window from the user. The home may be shared:
// as for the conflicts kept there, the folder is the user's own, made 0700
// and never reached through a link, and the log in it is the user's own
// ordinary file, 0600, never a link.
void AppendToSyncLog(const FileNames& files, const std::vector<std::string>& lines) {
  const std::string& folder = files.conflictsDirectory;
  const std::string path = folder.substr(0, folder.find_last_not_of('/') + 1);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return;
  const platform::UniqueFd directory(
      ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!directory.IsOpen() || ::fstat(directory.Get(), &st) != 0 || st.st_uid != ::geteuid()) {
    return;
  }
  const platform::UniqueFd log(
      ::openat(directory.Get(), "sync.log",
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
               0600));
  if (!log.IsOpen() || ::fstat(log.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid()) {
    return;
  }
  if ((st.st_mode & 07777) != 0600 && ::fchmod(log.Get(), 0600) != 0) return;
  std::string text;
  for (const std::string& line : lines) text += LocalTime() + " " + line + "\n";
  platform::WriteAll(log.Get(), text);
}

// A change less than this before the glance may share its time stamp with
// one made just after: such a glance is not trusted.
constexpr time_t kTimeStampDoubt = 2;

VdirGlance GlanceAt(const ProgramContext& ctx) {
  VdirGlance glance;
  struct stat directory;
  if (::stat(ctx.options.vdir.c_str(), &directory) != 0) return glance;
  struct stat status;
  const bool hasStatus = ::stat(ctx.files.syncStatusFile.c_str(), &status) == 0;
  const time_t now = std::time(nullptr);
  // An untaken glance matches nothing, so giving up here costs an extra sync, not a missed change.
  // A directory changed at second 100 gives no glance at 102 (100 + 2 >= 102), but does at 103.
  if (directory.st_mtim.tv_sec + kTimeStampDoubt >= now ||
      (hasStatus && status.st_mtim.tv_sec + kTimeStampDoubt >= now)) {
    return glance;
  }
  glance.taken = true;
  glance.directoryChanged = directory.st_mtim;
  glance.directoryStatusChanged = directory.st_ctim;
  // Without a status file statusSize stays -1, a size no file has, so a file that appears later
  // counts as a change.
  if (hasStatus) {
    glance.statusChanged = status.st_mtim;
    glance.statusSize = static_cast<long long>(status.st_size);
  }
  return glance;
}

bool SameGlance(const VdirGlance& a, const VdirGlance& b) {
  const auto same = [](const struct timespec& x, const struct timespec& y) {
    return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
  };
  return a.taken && b.taken && same(a.directoryChanged, b.directoryChanged) &&
         same(a.directoryStatusChanged, b.directoryStatusChanged) &&
         same(a.statusChanged, b.statusChanged) && a.statusSize == b.statusSize;
}

}  // namespace

void SyncAtPopup(ProgramContext& ctx, PopupMoment moment) {
  if (ctx.options.vdir.empty() || !ctx.records.dataFd.IsOpen()) return;
  if (moment == PopupMoment::kOpening && SameGlance(ctx.vdirGlance, GlanceAt(ctx))) return;
  ctx.vdirGlance = VdirGlance{};
  const SyncChoices choices{ctx.options.vdir, false};
  std::vector<std::string> lines;
  try {
    SyncOutcome outcome =
        SyncWithVdir(ctx.records, ctx.config.record.SortOn(), ctx.files, choices);
    // The key file with the window's changes and the sync's, then the status.
    CommitSync(ctx.records, ctx.files, outcome);
    lines = std::move(outcome.messages);
    if (!lines.empty() || outcome.keysChanged || outcome.statusChanged) {
      lines.push_back(SyncSummary(outcome, choices, ctx.files));
    }
  } catch (const SyncFailure& failure) {
    lines.push_back(failure.message);
  } catch (const RuntimeError& error) {
    lines.push_back("the sync with " + ctx.options.vdir + " stopped with error " +
                    std::to_string(error.number) + " at " + std::to_string(error.place) +
                    " before its changes were saved; the next one takes them up");
  } catch (const std::bad_alloc&) {
    // Whatever the vdir holds, the window and the shell behind it go on.
    lines.push_back("the sync with " + ctx.options.vdir +
                    " ran out of memory before its changes were saved; the window's names are "
                    "kept");
  }
  if (!lines.empty()) AppendToSyncLog(ctx.files, lines);
  if (moment == PopupMoment::kClosing) ctx.vdirGlance = GlanceAt(ctx);
}
