// The program's environment variables, read in one way everywhere.
#pragma once

#include <functional>
#include <string>

namespace platform {

// The value of the variable `name`; "" when it is unset.
std::string EnvironmentValue(const std::string& name);

// Where values like that come from: EnvironmentValue, or a table in a test.
using EnvironmentReader = std::function<std::string(const std::string&)>;

}  // namespace platform
