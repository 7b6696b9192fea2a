// BIOS selection (see bios_resolve.h). Status errors count as "not there"
// and the search goes on with the next candidate.
#include "runtime/disc/bios/bios_resolve.h"

#include <system_error>

#include "host/startup/settings/paths.h"
#include "runtime/disc/bios/bios_rom_scan.h"

namespace fs = std::filesystem;

namespace {

// Looks at the entry itself without following a link, so a dangling link counts as existing; a
// failed query reads as absent.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

fs::path absolute_or_same(const fs::path& p) {
  if (p.has_root_directory()) return p;
  std::error_code ec;
  fs::path absolute = fs::absolute(p, ec);
  return ec ? p : absolute;
}

}  // namespace

fs::path psx_resolve_bios_selection(const char* text, const char* program_path) {
  if (!text || !*text) return {};
  const fs::path given(text);
  if (entry_exists(given)) return absolute_or_same(given);
  if (fs::path rom = CorvaneV4::resolve_bios_rom(given); rom != given) return absolute_or_same(rom);
  // Joining a rooted path to a directory would discard that directory, so only relative text goes
  // on to the upward searches.
  if (given.has_root_directory()) return given;

  const fs::path program_dir = psx_executable_dir(program_path);
  if (fs::path a = psx_find_ancestor_containing(program_dir, given); !a.empty()) return a / given;
  // Starts absolute so that parent_path can climb to the root, which is its own parent and ends
  // the loop. From /a/b, the text x-1001.bin is sought by token 1001 in /a/b, /a/b/bios, /a,
  // /a/bios, / and /bios.
  for (fs::path dir = absolute_or_same(program_dir);;) {
    const fs::path candidate = dir / given;
    const fs::path rom = CorvaneV4::resolve_bios_rom(candidate);
    if (rom != candidate && entry_exists(rom)) return rom;
    const fs::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) break;
    dir = parent;
  }
  const fs::path nested = fs::path("corvane-v4") / given;
  if (fs::path a = psx_find_ancestor_containing(program_dir, nested); !a.empty()) return a / nested;
  return given;
}
