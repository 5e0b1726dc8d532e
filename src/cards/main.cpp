// addribox-cards: ADDRIBOX's contacts in and out as vCard and CSV.
#include <string>
#include <vector>

#include "base/environment.h"
#include "cards/cards_command.h"
#include "files/files.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunCards(arguments, platform::EnvironmentValue, platform::ExecutableDirectory(),
                  CardsStreams{});
}
