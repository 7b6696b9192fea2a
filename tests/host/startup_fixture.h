// Shared fixtures of the start-up tests: a scratch folder per test, files
// written into it, environment variables set for one scope, and a start-up
// state with the process-wide records put back to their defaults.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/startup/startup_state.h"

namespace startup_test {

namespace fs = std::filesystem;

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // Writes text to name (parents created) and returns the path.
  fs::path write(const std::string& name, const std::string& text) const;

 private:
  fs::path path_;
};

std::string read_file(const fs::path& path);

// Sets (or, with nullopt, unsets) variables until the scope ends.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars);
  ~ScopedEnv();

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The run-time settings and the mod policies of a fresh process
// (startup_reset.cpp, for programs that link the host shell).
void reset_process_state();

}  // namespace startup_test
