// The name list window.
#pragma once

struct BrowserContext;

// Action codes of BrowseNames.
constexpr int kActionClose = -1;
constexpr int kActionAdd = 1001;
constexpr int kActionRemove = 9999;

int BrowseNames(BrowserContext& ctx);
