// addribox-cards: ADDRIBOX's contacts in and out as vCard and CSV.
#include <string>
#include <vector>

#include "base/environment.h"
#include "cards/cards_command.h"
#include "files/files.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Only a command in its build tree looks for the files beside itself; an
  // installed one takes HOME.
  const std::string programDirectory =
      platform::BuildTreeDirectory(platform::ExecutableDirectory(), ADDRIBOX_BUILD_DIRECTORY);
  return RunCards(arguments, platform::EnvironmentValue, programDirectory, CardsStreams{});
}
