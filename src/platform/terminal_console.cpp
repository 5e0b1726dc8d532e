// Placeholder: replaced by the real implementation.
#include "platform/host.h"
namespace platform { std::unique_ptr<Console> MakeTerminalConsole() { return nullptr; } }
