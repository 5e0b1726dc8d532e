// Runs another program to its end: what it wrote on its output and its
// error output, and how it ended. For the companion commands and the real
// programs they exchange files with (abook, python3-vobject).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct CommandResult {
  int exitStatus = -1;  // 128 + signal when a signal ended it
  std::string out;
  std::string err;
};

struct CommandInput {
  std::string stdinBytes;
  // Set or (with nullopt) removed in the environment the program gets.
  std::map<std::string, std::optional<std::string>> environment;
  std::string workingDirectory;  // "" for this one
};

CommandResult RunCommand(const std::vector<std::string>& argv, const CommandInput& input = {});
// Whether a program of that name is on PATH (or the path is executable).
bool HasProgram(const std::string& name);
