// The runtime-state directory (see runtime_state.h). It is created before
// game.toml is read, so every later phase can rely on it existing.
#include "host/startup/settings/runtime_state.h"

namespace fs = std::filesystem;

fs::path host_runtime_state_dir(const HostStartupState& state, const fs::path& program_dir) {
  if (!state.runtime_state_arg || !*state.runtime_state_arg) return {};
  const fs::path dir(state.runtime_state_arg);
  return dir.is_absolute() ? dir : program_dir / dir;
}

bool host_create_runtime_state_dir(const HostStartupState& state, const fs::path& program_dir,
                                   std::string* error) {
  if (!state.runtime_state_arg) return true;
  const fs::path dir = host_runtime_state_dir(state, program_dir);
  std::error_code ec;
  if (!dir.empty()) {
    fs::create_directories(dir, ec);
    if (!ec && fs::is_directory(dir, ec)) return true;
  }
  if (error) *error = std::string("corvane: cannot create --runtime-state ") + state.runtime_state_arg;
  return false;
}
