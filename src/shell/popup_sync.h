// With ADDRIBOX_VDIR naming a vdir, the window keeps its files in step
// with it: the phone's changes are in the list when it opens, the window's
// changes are in the vdir when it closes.
#pragma once

#include <ctime>

struct ProgramContext;

// What the vdir's directory and the sync's status file looked like after
// the last sync of a pop-up. Cards come and go in a vdir by rename
// (vdirsyncer's and our own writes), which changes the directory; another
// sync of the command changes the status file. While neither changed the
// opening has nothing to pull and skips the sync; the closing always syncs.
struct VdirGlance {
  bool taken = false;
  struct timespec directoryChanged{};        // its mtime: a name came or went
  struct timespec directoryStatusChanged{};  // its ctime
  struct timespec statusChanged{};
  long long statusSize = -1;
};

enum class PopupMoment { kOpening, kClosing };

// One two-way sync of the open, locked files with the vdir, the key file
// saved before the sync's status. Nothing when no vdir is set. What it has
// to say, and a sync that fails, go to sync.log in the conflicts folder:
// the window goes on either way.
void SyncAtPopup(ProgramContext& ctx, PopupMoment moment);
