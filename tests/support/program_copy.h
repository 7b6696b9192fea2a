// The built program in a folder of a test's own, as a player has it. The
// program keeps its user files beside itself (settings.toml, bios.cfg,
// disc.cfg, memory cards, bindings, the mod state) and reads what it finds
// there, so a test that ran the built program in place would see whatever a
// person's runs left beside it, and would leave its own files there. A copy
// in the test's scratch folder sees neither.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// Places the program at folder/<its name> (folder is created): a hard link
// to it where the folder's file system allows one, else a copy, so that the
// program's own idea of its folder (its path and /proc/self/exe) is the
// folder. With it go what the build puts beside the program: the launcher's
// fonts (a link), the packages that ship with it (a copy, as a test may add
// packages of its own) and the decoder's link. Returns the copy's path, or an
// empty path with the reason in error.
std::filesystem::path place_program(const std::filesystem::path& program, const std::filesystem::path& folder,
                                    std::string* error);

}  // namespace test_support
