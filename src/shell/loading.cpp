#include "shell/loading.h"

#include <algorithm>

#include "base/errors.h"
#include "files/files.h"
#include "records/config_file.h"
#include "records/record_form.h"
#include "records/record_model.h"
#include "shell/popup_sync.h"
#include "shell/program_context.h"
#include "sync/sync_status.h"
#include "toolkit/screen.h"

namespace {

constexpr char kLoadingNotice[] = " Loading ";
constexpr int kFieldFillLength = 80;
constexpr double kInUseNoticeSeconds = 3;

// Another copy of the program holds the files: say so and touch nothing.
void ShowInUseNotice(ProgramContext& ctx) {
  const SavedScreen saved = SaveScreen(ctx.ui);
  SetColor(ctx.ui, ctx.ui.colors.bright, ctx.ui.colors.back);
  DrawWindow(ctx.ui, 10, 18, 13, 62, " ADDRIBOX ");
  WriteTextAt(ctx.ui, 11, 22, "ADDRIBOX is in use in another window.");
  WriteTextAt(ctx.ui, 12, 22, "Close it there, then try again.");
  PlayAlarm(ctx.ui);
  PauseWithKey(ctx.ui, kInUseNoticeSeconds);
  FlushKeyboard(ctx.ui);  // the key that ended the notice is not a command
  RestoreScreen(ctx.ui, saved);
}

}  // namespace

void OneTimePreparations(ProgramContext& ctx) {
  ctx.records.keys = KeyTable{};
  ctx.ui.editor.fieldFill = std::string(kFieldFillLength, '.');
  std::copy_n(kLayoutData.begin(), ctx.formLayout.size(), ctx.formLayout.begin());
  RestoreScreen(ctx.ui, ctx.bannerScreen);
}

FileNames ComposeFileNames(const ProgramContext& ctx) {
  return ComposeFileNames(ctx.options.homeDirectory, ctx.programDirectory, ctx.options.userId);
}

bool OpenFiles(ProgramContext& ctx) {
  SetColor(ctx.ui, ctx.ui.colors.listTitle + ctx.ui.colors.blink, ctx.ui.colors.bright);
  WriteTextAt(ctx.ui, 1, 1, kLoadingNotice);

  ctx.files = ComposeFileNames(ctx);
  if (!platform::IsDirectory(ctx.files.dataDirectory)) {
    RaiseError(kErrorPathNotFound, kPlaceDataDirectory);
  }

  // From here on a run-time error goes up to the pop-up cycle, which shows
  // the general error screen. The data file's lock is taken before the key
  // file is read, so that a second copy neither loads nor saves anything.
  if (!OpenDataFile(ctx.records, ctx.files.dataFile)) {
    ShowInUseNotice(ctx);
    return false;
  }
  try {
    LoadKeyTable(ctx.records, ctx.files.keyFile);
    // A sync stopped between its key file and its status is finished
    // before this opening can save another key file.
    FinishInterruptedCommit(ctx.files);
    OpenConfigFile(ctx.config, ctx.files.configFile);
    ResetConfigRecord(ctx.config.record);
    ReadConfigRecord(ctx.config);
    SyncAtPopup(ctx, PopupMoment::kOpening);  // the vdir's changes are in the list
  } catch (...) {
    CloseAllFiles(ctx);  // a half-done opening holds no file and no lock
    throw;
  }
  return true;
}

void SaveAndCloseFiles(ProgramContext& ctx) {
  try {
    // Only the copy that holds the lock (an open data file) writes the key
    // file: a copy that found the files in use, or has closed them, does not.
    if (ctx.records.dataFd.IsOpen()) {
      SyncAtPopup(ctx, PopupMoment::kClosing);  // the window's changes go to the vdir
      SaveKeyTable(ctx.records, ctx.files.keyFile);
    }
    FlushKeyboard(ctx.ui);
  } catch (...) {
    CloseAllFiles(ctx);  // a failed save or a stop still lets the files go
    throw;
  }
  CloseAllFiles(ctx);
}

void CloseAllFiles(ProgramContext& ctx) {
  CloseConfigFile(ctx.config);
  CloseDataFile(ctx.records);
}
