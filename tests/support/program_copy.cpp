// The program placed in a test's folder (see program_copy.h).
#include "support/program_copy.h"

#include <system_error>

namespace fs = std::filesystem;

namespace test_support {

// Fills the folder step by step and stops at the first failure, leaving what is already placed.
// Extras missing beside the program are skipped. The folder must not hold the program yet: neither
// the link nor the copy replaces a file.
fs::path place_program(const fs::path& program, const fs::path& folder, std::string* error) {
  const fs::path beside = program.parent_path(), copy = folder / program.filename();
  std::error_code ec;
  const auto failed = [&](const std::string& what) {
    if (error) *error = what + ": " + ec.message();
    return fs::path();
  };
  fs::create_directories(folder, ec);
  if (ec) return failed("cannot make " + folder.string());
  fs::create_hard_link(program, copy, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(program, copy, ec);
    if (ec) return failed("cannot copy " + program.string() + " to " + copy.string());
  }
  if (fs::exists(beside / "assets", ec)) {
    // The link stores this path as given, so a relative program path would be resolved from
    // folder.
    fs::create_directory_symlink(beside / "assets", folder / "assets", ec);
    if (ec) return failed("cannot link the fonts");
  }
  if (fs::exists(beside / "mods/bundled", ec)) {
    // The recursive copy makes mods/bundled but not its parent.
    fs::create_directories(folder / "mods", ec);
    if (!ec) fs::copy(beside / "mods/bundled", folder / "mods/bundled", fs::copy_options::recursive, ec);
    if (ec) return failed("cannot copy the bundled packages");
  }
  if (fs::is_symlink(beside / "xdelta3", ec)) {
    fs::copy_symlink(beside / "xdelta3", folder / "xdelta3", ec);
    if (ec) return failed("cannot link the decoder");
  }
  return copy;
}

}  // namespace test_support
