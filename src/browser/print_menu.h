#pragma once
struct BrowserContext;
// The print menu over the list: a layout, a range of names, a confirmation,
// then the printing; the screen is given back as it was.
void PrintMenu(BrowserContext& ctx);
