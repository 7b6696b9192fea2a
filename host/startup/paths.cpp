// The program's directory (see paths.h). A rule whose absolute form cannot
// be computed gives way to the next one.
#include "host/startup/paths.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

fs::path parent_of(const char* file) {
  if (!file || !*file) return {};
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(file), ec);
  if (ec) return {};
  return absolute.parent_path();
}

}  // namespace

fs::path psx_executable_dir(const char* program_path) {
  if (fs::path dir = parent_of(std::getenv("APPIMAGE")); !dir.empty()) return dir;
  if (fs::path dir = parent_of(program_path); !dir.empty()) return dir;
  return ".";
}
