// With ADDRIBOX_VDIR naming a vdir, the window keeps its files in step
// with it: the phone's changes are in the list when it opens, the window's
// changes are in the vdir when it closes.
#pragma once

struct ProgramContext;

// One two-way sync of the open, locked files with the vdir, the key file
// saved before the sync's status. Nothing when no vdir is set. What it has
// to say, and a sync that fails, go to sync.log in the conflicts folder:
// the window goes on either way.
void SyncAtPopup(ProgramContext& ctx);
