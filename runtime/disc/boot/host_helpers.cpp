// Host helpers (see host_helpers.h). The frame-hook list is created on first
// use and lives for the whole process; it has no lock, since hooks are
// registered and run on the main thread.
#include "runtime/disc/boot/host_helpers.h"

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace CorvaneV4 {

fs::path host_absolute(const fs::path& path, std::error_code& error) {
  error.clear();
  if (path.has_root_directory()) return path;
  return fs::absolute(path, error);
}

int launcher_source_from_device(std::string_view device) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (!device.empty() && blank(device.front())) device.remove_prefix(1);
  while (!device.empty() && blank(device.back())) device.remove_suffix(1);
  if (device.empty()) return 0;
  std::string lower(device);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  if (lower == "none") return 0;
  if (lower == "keyboard") return 1;
  return 2;
}

}  // namespace CorvaneV4

namespace {

std::vector<PsxFrameHook>& frame_hooks() {
  static std::vector<PsxFrameHook> hooks;
  return hooks;
}

}  // namespace

void mod_register_frame_hook(PsxFrameHook hook) {
  if (hook) frame_hooks().push_back(hook);
}

void mod_frame_hooks_run(void) {
  // By index: a hook may register another, which then runs in this frame too.
  std::vector<PsxFrameHook>& hooks = frame_hooks();
  for (size_t i = 0; i < hooks.size(); ++i) hooks[i]();
}
