// The sync's status reader on any bytes: it never throws, and a status it
// accepts, written out again, reads back as the same status.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_program.h"
#include "sync/sync_status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string problem;
  const std::optional<SyncStatus> status = ParsedSyncStatus(text, problem);
  if (!status) {
    fuzz::Require(!problem.empty(), "a status refused without a reason");
    return 0;
  }
  std::string again;
  const std::optional<SyncStatus> reread = ParsedSyncStatus(SyncStatusText(*status), again);
  fuzz::Require(reread.has_value(), "a status written out is refused: " + again);
  fuzz::Require(*reread == *status, "a status written out reads back otherwise");
  return 0;
}
