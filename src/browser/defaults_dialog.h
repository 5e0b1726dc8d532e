/*
 * Declares the dialog that edits the configuration defaults.
 */
#pragma once
struct BrowserContext;
void DefaultsDialog(BrowserContext& ctx);
