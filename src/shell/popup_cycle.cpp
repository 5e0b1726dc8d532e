// The install steps and the pop-up cycle: sleeping behind the shell,
// answering a second start, and one pop-up from opening to closing.
#include <cstdint>

#include "shell/popup_cycle.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "browser/name_list.h"
#include "records/delete_record.h"
#include "records/record_form.h"
#include "records/record_model.h"
#include "resident/runtime_places.h"
#include "shell/error_screens.h"
#include "shell/loading.h"
#include "shell/program_context.h"
#include "toolkit/screen.h"

namespace {

// Alt+T; Ctrl is not ignored, both Shift keys and every lock state are.
constexpr uint8_t kHotKeyShiftMask = 0x08, kHotKeyScanCode = 0x14, kHotKeyIgnoreMask = 0x73;
constexpr platform::RequestWords kPopupRequest{kRequestFirst, kRequestSecond};
constexpr platform::RequestWords kPopupReply{kReplyFirst, kReplySecond};
constexpr std::size_t kWorkingSpace = 50000;
constexpr std::string_view kAlreadyInstalled =
    "ERROR! ADDRIBOX Already installed.  Use <ALT> + T to Popup\n";

// A second start asked: the message goes onto its screen, which is not ours
// to draw on, so the sound is played without bringing our cells up.
void AnswerSecondStart(ProgramContext& ctx) {
  ctx.ui.console.PlaySound(AlarmTones());
  ctx.ui.console.Teletype(kAlreadyInstalled,
                       AttributeOf(ctx.ui.screen.foreground, ctx.ui.screen.background));
}

// Sleeps until the hot key, answering every second start on the way.
void SleepUntilHotKey(ProgramContext& ctx) {
  for (;;) {
    ctx.frame.SetPopupReply(kPopupReply);
    const platform::WakeReason wake =
        ctx.frame.GoToSleep(platform::SwapFilePath(ctx.options.homeDirectory));
    if (!(wake.byRequest && wake.words == kPopupRequest)) return;
    AnswerSecondStart(ctx);
  }
}

void ResetKeyboard(ProgramContext& ctx) {
  ctx.ui.console.ResetKeyboardToggles();
  ctx.ui.editor.insertState = false;
  ctx.ui.editor.shownInsert = 0;  // the status line draws the insert state afresh
}

// The list and the actions it asks for, until it is closed or removal is asked.
int RunWindow(ProgramContext& ctx) {
  for (;;) {
    const int code = BrowseNames(ctx.forBrowser);
    if (code == kActionClose || code == kActionRemove) return code;
    if (code == kActionAdd) {
      RecordForm(ctx.forRecords, FormMode::Add, 0);
    } else if (code < 0) {
      DeleteRecord(ctx.forRecords, -code);
    } else {
      RecordForm(ctx.forRecords, FormMode::Edit, code);
    }
  }
}

// The closing after the window: the interrupted program's screen, then the
// files' closing, which saves the key table only when the files are ours.
void Closing(ProgramContext& ctx, const SavedScreen& interrupted) {
  RestoreScreen(ctx.ui, interrupted);
  SaveAndCloseFiles(ctx);
}

// The terminal is closing or the program is told to stop: the same closing
// runs, so that names added in this pop-up are not lost, then the program
// ends (resident, as it does for the same signal asleep).
[[noreturn]] void StopDuringPopup(ProgramContext& ctx, const SavedScreen& interrupted) {
  try {
    Closing(ctx, interrupted);
  } catch (const StopRequested&) {
    // The flush meets the stop again; the key table is saved by then.
  } catch (const RuntimeError&) {
    // Nobody is left to see an error window; the files are closed all the same.
  }
  ctx.ui.console.Detach(ctx.ui.screen, false);
  ctx.frame.EndProgram();
  std::abort();  // EndProgram does not come back
}

// One pop-up from opening to closing; returns the list's last code.
int Popup(ProgramContext& ctx, bool attach) {
  if (attach) ctx.ui.console.Attach(ctx.ui.screen);
  const SavedScreen interrupted = SaveScreen(ctx.ui);
  try {
    if (!OpenFiles(ctx)) {
      // Another copy holds the files: nothing was loaded, nothing is saved.
      RestoreScreen(ctx.ui, interrupted);
      ctx.ui.console.Detach(ctx.ui.screen, false);
      return kActionClose;
    }
    ResetKeyboard(ctx);
    RestoreScreen(ctx.ui, interrupted);
    PlayTripleTone(ctx.ui);
    const int code = RunWindow(ctx);
    Closing(ctx, interrupted);
    ctx.ui.console.Detach(ctx.ui.screen, false);
    return code;
  } catch (const RuntimeError& error) {
    GeneralErrorScreen(ctx, error.number, error.place);
  } catch (const StopRequested&) {
    StopDuringPopup(ctx, interrupted);
  }
}

[[noreturn]] void EndOfProgram(ProgramContext& ctx) {
  QueueEnterForTheShell(ctx);
  try {
    FlushKeyboard(ctx.ui);
  } catch (const StopRequested&) {
    // A stop seen at the last moment: the program is ending anyway.
  }
  ctx.frame.EndProgram();
  std::abort();  // EndProgram does not come back
}

}  // namespace

void QueueEnterForTheShell(ProgramContext& ctx) {
  if (!ctx.options.noResident) ctx.frame.QueueKeystrokes("\r");
}

bool InstallSteps(ProgramContext& ctx) {
  ctx.frame.SetHotKey(kHotKeyShiftMask, kHotKeyScanCode, kHotKeyIgnoreMask);
  ctx.frame.SetPopupRequest(kPopupRequest);
  // Whatever this start's options, the copy whose session it runs in answers.
  const platform::RequestWords answer = ctx.frame.SendPopupRequest(kPopupRequest);
  // A resident copy changes both words; a busy one answers 0 and 00FBh, and
  // this start goes on to install a second copy.
  return answer.first == kRequestFirst || answer.second == kRequestSecond;
}

void PopupCycle(ProgramContext& ctx) {
  ctx.frame.TrimMemory(kWorkingSpace);
  const bool resident = !ctx.options.noResident;
  for (;;) {
    if (resident) SleepUntilHotKey(ctx);
    // Start-up attached the console already for a run without residence.
    const int code = Popup(ctx, resident);
    if (code == kActionRemove || !resident) break;
  }
  EndOfProgram(ctx);
}
