/*
 * Copies what getenv finds, so an unset variable and an empty one read alike.
 */
#include "base/environment.h"

#include <cstdlib>

namespace platform {

std::string EnvironmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace platform
