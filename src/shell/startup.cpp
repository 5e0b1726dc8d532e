// Placeholder: replaced by the real implementation.
#include "shell/startup.h"
int RunProgram(ProgramContext&, const std::vector<std::string>&, const EnvironmentLookup&) { return 0; }
