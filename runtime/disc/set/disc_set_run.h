// The disc set's bookkeeping when the run starts: the slots take the game's
// disc list, the run's image finds its slot by its serial (the drive's disc
// number and the savestate scope follow) and disc.cfg remembers it there.
#pragma once

#include <filesystem>
#include <vector>

// discs: the game's disc list; chosen: the run's image (may be empty);
// selected: the remembered or launcher-selected disc number. Returns the
// slot the image was placed in, or -1 (a one-disc game, no image, or an
// image that is none of the game's discs: disc.cfg is then left alone).
// disc.cfg is replaced through a renamed temporary file and keeps every
// other line.
int psx_disc_set_start_run(const char* program_path, const std::vector<std::filesystem::path>& discs,
                           const std::filesystem::path& chosen, int selected);
