// The mod runtime's one state record and what every part of the runtime
// shares over it: start-up, the accessors, the lending of the verified disc
// reader, the same-file test for disc paths, one guarded memory write's
// stores, and texts copied into caller buffers. The record is built on
// first use and lives until the process ends; only the host's main thread
// reads and changes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mods/packages/mod_package_manager.h"
#include "mods/packages/mod_resolution.h"
#include "mods/runtime/virtual_disc.h"

namespace PS1 {
class ISOReader;
}

namespace CorvaneV4 {

struct ModRuntimeState {
  ModPackageManager manager;  // its root is also the base of the derived-disc cache
  ModResolution active;       // the plan in force (ok: a plan is in force)
  ModResolution preview;      // the plan the launcher shows
  // Disc sector (LBA) -> indexes into active.writes / active.overlays.
  std::map<uint32_t, std::vector<uint64_t>> raw_patch_index;
  std::map<uint32_t, std::vector<uint64_t>> user_patch_index;
  std::map<uint32_t, std::vector<uint64_t>> raw_overlay_index;
  std::map<uint32_t, std::vector<uint64_t>> user_overlay_index;
  std::string game_id;
  std::string last_error;
  std::string exe_sha256;   // image digest of the game's executable, or empty
  std::string disc_sha256;  // mounted-disc identity active was committed for
  std::filesystem::path disc_path;            // stock disc of the last commit
  std::filesystem::path effective_disc_path;  // derived disc to mount instead
  std::filesystem::path verified_disc_path;   // image the virtual disc was composed from
  ModVirtualDisc virtual_disc;
  std::unique_ptr<PS1::ISOReader> verified_disc;  // held while not lent
  PS1::ISOReader* lent_disc = nullptr;            // lent to the CD-ROM
  uint32_t entry_address = 0;                     // physical form
  bool initialized = false;
  bool writes_decided = false;  // active's guarded memory writes were applied or rejected
  bool writes_applied = false;  // which of the two, once decided
  bool disc_patches_enabled = false;
  bool disc_overlay_disabled = false;
  bool virtual_disc_active = false;
  bool launcher_committed = false;
  const ModResolution::Plugin* current_plugin = nullptr;  // the plugin being called back
  std::map<std::pair<std::string, std::string>, bool> feature_overrides;  // (package, feature) -> on

  ModRuntimeState();
  ~ModRuntimeState();
};

ModRuntimeState& mod_runtime_state();

// Builds a virtual disc from the stock disc and the plan's indexed files, all
// of one format, S being the stock sector count.
using ModIndexedFileHandler = std::function<bool(PS1::ISOReader& stock, const std::vector<ModResolution::IndexedFile>&,
                                                 uint32_t stock_sectors, ModVirtualDisc& out, std::string* error)>;
// Format name -> handler.
std::map<std::string, ModIndexedFileHandler>& mod_indexed_file_handlers();
// Plugin id -> its run-time toggle (called with 1 or 0).
std::map<std::string, std::function<void(int)>>& mod_runtime_toggles();

// Start-up: resets the record, catalogues the packages under mods_root and
// loads their state, prints one line for every manifest the scan skipped,
// and digests the executable (empty when it cannot be read). False with the
// reason leaves the runtime inert until the next successful call.
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id,
                            uint32_t entry_address, const std::filesystem::path& exe_path, std::string* error);

// The name of the plan in force (the digest of active).
const std::string& mod_runtime_fingerprint();
// The derived disc to mount instead of the stock one; empty otherwise.
const std::filesystem::path& mod_runtime_effective_disc_path();
// The CD-ROM must read through the verified reader (a virtual disc is in force).
bool mod_runtime_requires_verified_disc();
// Lends the held verified reader when disc resolves to the image it was opened
// from; null otherwise.
PS1::ISOReader* mod_runtime_take_verified_disc(const std::filesystem::path& disc);
// Takes the lent reader back; false when it is not the one lent (the caller keeps it).
bool mod_runtime_return_verified_disc(PS1::ISOReader* reader);
// Both exist and are one file, or else their lexically normal forms are equal.
bool mod_same_disc_file(const std::filesystem::path& a, const std::filesystem::path& b);
// No plan in force: the plan, its preview, indexes, discs and readers, the
// writes' state and the disc flags dropped; the identity of the game and the
// last commit's disc and digests stay.
void mod_runtime_drop_plan(ModRuntimeState& s);
// Stores a main_exe write's bytes through the bus and marks them as changed
// code; compares no guard.
void mod_apply_memory_write(const ModResolution::Write& write);
// The text into the buffer, truncated and terminated (when size > 0).
void mod_copy_text(char* buffer, size_t size, const char* text);

}  // namespace CorvaneV4
