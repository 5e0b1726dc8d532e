// Placeholder: replaced by the real implementation.
#include "platform/host.h"
namespace platform { std::unique_ptr<ResidentFrame> MakeResidentFrame(Console&) { return nullptr; } }
