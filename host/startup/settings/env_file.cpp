// The KEY=VALUE capture-location files (see env_file.h).
#include "host/startup/settings/env_file.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include "config/text_file.h"

namespace fs = std::filesystem;

namespace {

// Finds the overlay capture store from two keys, looking in the environment first, then in the
// project root's files, then upwards from the program's directory. The first source that gives
// either key is taken whole, so a second key is not filled in from a later source. Relative values
// are joined to the project root or to the directory of the file that held them.
constexpr const char* kCapturesKey = "PSX_OVERLAY_CAPTURES";
constexpr const char* kRootKey = "PSX_OVERLAY_CAPTURE_ROOT";
constexpr int kAncestorDirs = 8;

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(b, e - b + 1);
}

bool empty(const HostCaptureLocation& l) { return l.captures_file.empty() && l.capture_root.empty(); }

// An empty value has to stay empty: joined to the base it would become the base directory, and an
// unset key would look set.
fs::path against(const fs::path& base, const fs::path& value) {
  return value.empty() || value.is_absolute() ? value : base / value;
}

HostCaptureLocation against(const fs::path& base, HostCaptureLocation l) {
  l.captures_file = against(base, l.captures_file);
  l.capture_root = against(base, l.capture_root);
  return l;
}

HostCaptureLocation read_file(const fs::path& file) {
  std::string text;
  // A file that cannot be read gives an empty location, which sends the search on to the next
  // candidate.
  if (CorvaneV4::read_text_file(file, text) != CorvaneV4::TextFileRead::ok) return {};
  return against(file.parent_path(), host_parse_env_text(text));
}

const char* env_value(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

}  // namespace

HostCaptureLocation host_parse_env_text(const std::string& text) {
  HostCaptureLocation l;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    // The length test keeps a single quotation mark from serving as both ends of a pair.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    // A key given twice keeps its last value, even an empty one.
    if (key == kCapturesKey) l.captures_file = value;
    else if (key == kRootKey) l.capture_root = value;
  }
  return l;
}

HostCaptureLocation host_capture_location(const fs::path& project_root, const fs::path& program_dir) {
  HostCaptureLocation from_env;
  if (const char* v = env_value(kCapturesKey)) from_env.captures_file = v;
  if (const char* v = env_value(kRootKey)) from_env.capture_root = v;
  if (!empty(from_env)) return against(project_root, from_env);

  for (const char* name : {".corvane.env", ".env"}) {
    // With an empty root the names would be looked up in the working directory.
    if (project_root.empty()) break;
    if (HostCaptureLocation l = read_file(project_root / name); !empty(l)) return l;
  }
  fs::path dir = program_dir;
  for (int i = 0; i < kAncestorDirs && !dir.empty(); ++i) {
    if (HostCaptureLocation l = read_file(dir / ".corvane.env"); !empty(l)) return l;
    const fs::path parent = dir.parent_path();
    // The root is its own parent, so the climb ends there.
    if (parent == dir) break;
    dir = parent;
  }
  return {};
}
