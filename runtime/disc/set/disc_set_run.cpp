// The disc set at the start of the run (see disc_set_run.h).
#include "runtime/disc/set/disc_set_run.h"

#include "runtime/disc/set/disc_set.h"
#include "runtime/disc/boot/path_files.h"

int psx_disc_set_start_run(const char* program_path, const std::vector<std::filesystem::path>& discs,
                           const std::filesystem::path& chosen, int selected) {
  CorvaneV4::disc_set_refresh(discs);
  const int slot = CorvaneV4::disc_set_choose(chosen, selected);
  if (slot >= 0) psx_disc_cfg_write(program_path, slot, chosen);
  return slot;
}
