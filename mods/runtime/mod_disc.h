// The mod runtime's disc services: the verified reader it can lend to the
// CD-ROM, the virtual disc a plan composes (stock sectors seen through replaced
// sectors, followed by appended ones), per-sector byte patches, and the commit
// that puts a plan in force for one disc. The runtime is inert until it is
// initialised: then no reader is held, no virtual disc is active, every read
// hook answers 0 and a commit succeeds without changing anything.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/export.h"

namespace PS1 {
class ISOReader;
}

namespace CorvaneV4 {

using RawSector = std::array<uint8_t, 2352>;

// A composed disc: LBA 0 .. S-1 are the stock sectors (replaced where an entry
// exists), LBA S .. sector_count-1 the appended sectors in order, S being the
// stock disc's sector count. sector_count 0 means there is none.
struct ModVirtualDisc {
  uint32_t sector_count = 0;
  uint32_t appended_start = 0;
  std::map<uint32_t, RawSector> replaced_sectors;
  std::vector<RawSector> appended_sectors;
};

// The disc part of the mod runtime's one state record.
struct ModRuntimeState {
  bool initialized = false;
  std::filesystem::path mods_dir;  // the packages' root, beside the program
  std::string game_id;
  uint32_t entry_pc = 0;
  std::filesystem::path exe_path;  // the game's local executable, when configured
  std::filesystem::path effective_disc_path;  // derived disc to mount instead of the stock one
  std::filesystem::path verified_disc_path;   // image the virtual disc was composed from
  ModVirtualDisc virtual_disc;
  std::unique_ptr<PS1::ISOReader> verified_disc;  // held while not lent
  PS1::ISOReader* lent_disc = nullptr;            // lent to the CD-ROM
  bool virtual_disc_active = false;
  ModRuntimeState();
  ~ModRuntimeState();
};

ModRuntimeState& mod_runtime_state();

bool mod_runtime_requires_verified_disc();
// Lends the held verified reader when disc resolves to the image it was opened
// from; ownership moves to the caller. Null otherwise.
PS1::ISOReader* mod_runtime_take_verified_disc(const std::filesystem::path& disc);
// Takes a lent reader back; false when it is not the one lent (the caller keeps it).
bool mod_runtime_return_verified_disc(PS1::ISOReader* reader);
bool mod_runtime_commit(const std::filesystem::path& disc, std::string* error);
const std::filesystem::path& mod_runtime_effective_disc_path();
bool mod_same_disc_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace CorvaneV4

// Applies the committed plan's byte patches of that sector in place; a raw
// buffer carries user data from byte 24.
PSX_API void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, uint32_t length);
// Copies the virtual disc's raw sector: 1 when it has that LBA, else 0 (also
// without a virtual disc, for a null output or a size below 2352).
PSX_API int mod_runtime_read_virtual_raw_sector(uint32_t lba, uint8_t* out, uint32_t size);
// The larger of the stock count and the virtual disc's sector count.
PSX_API uint32_t mod_runtime_effective_sector_count(uint32_t count);
