// addribox-cards: the program's files taken out as vCard or CSV, and cards
// and contact tables brought in, on the program's own record code.
#pragma once

#include <string>
#include <vector>

#include "base/environment.h"

// Exit statuses, one rule for export, import and sync: everything was done;
// done, but something was left out (said), and what was done is safe to
// pass on; nothing was done.
constexpr int kCardsAllDone = 0;
constexpr int kCardsSomeLeftOut = 1;
constexpr int kCardsFailed = 2;

// Where the command's own output and messages go, and what it reads for "-".
struct CardsStreams {
  int in = 0;
  int out = 1;
  int messages = 2;
};

// Runs the command line (without the command's name). `programDirectory`
// is where the files lie when neither --home nor HOME names a directory,
// as for the program; "" for an installed command, which then needs HOME.
int RunCards(const std::vector<std::string>& arguments,
             const platform::EnvironmentReader& environment, const std::string& programDirectory,
             const CardsStreams& streams);
