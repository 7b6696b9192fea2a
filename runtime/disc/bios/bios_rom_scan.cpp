// The model-token search for BIOS ROM files. Directories are listed in the
// order the file system gives, without recursion; listing errors end a scan
// with nothing found. Nothing here throws for missing or unreadable files.
#include "runtime/disc/bios/bios_rom_scan.h"

#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace CorvaneV4 {

static std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string bios_model_token(const fs::path& path) {
  std::string stem = path.filename().empty() ? std::string() : path.stem().string();
  size_t dash = stem.rfind('-');
  if (dash != std::string::npos) stem = stem.substr(dash + 1);
  return upper(std::move(stem));
}

static fs::path scan_for_token(const fs::path& dir, const std::string& token) {
  std::error_code ec;
  if (dir.empty() || token.empty() || !fs::is_directory(dir, ec)) return {};
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;  // follows links
    const std::string ext = upper(it->path().extension().string());
    if (ext != ".BIN" && ext != ".ROM") continue;
    if (bios_model_token(it->path()) == token) return it->path();
  }
  return {};
}

fs::path resolve_bios_rom(const fs::path& path) {
  if (path.empty()) return {};
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (!ec && fs::exists(st) && !fs::is_directory(st)) return path;
  const std::string token = bios_model_token(path);
  const fs::path parent = path.parent_path();
  if (fs::path hit = scan_for_token(parent, token); !hit.empty()) return hit;
  if (fs::path hit = scan_for_token(parent / "bios", token); !hit.empty()) return hit;
  return path;
}

}  // namespace CorvaneV4
