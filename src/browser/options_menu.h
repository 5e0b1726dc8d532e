#pragma once
struct BrowserContext;
// The F10 menu. Returns true when the list must return the removal code.
bool OptionsMenu(BrowserContext& ctx);
