// The mod runtime's state record and start-up (see mod_state.h).
#include "mods/runtime/mod_state.h"

#include <cstdio>

#include "mods/runtime/disc_identity.h"
#include "mods/runtime/hd/texture_pack_registry.h"
#include "mods/runtime/guarded_writes.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/native/native_session.h"
#include "mods/runtime/plugins.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/memory/memory.h"
#include "runtime/disc/image/disc_path.h"
#include "runtime/disc/image/iso_reader.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {

// Start-up empties the one state record, fills it from the packages and the executable, and sets
// initialized last, so a failed start leaves it inert. Dropping a plan and finishing start-up both
// end by recomputing one bit of g_mod_dispatch_hooks, which asks for the guarded writes' entry
// hook while their outcome is still open. The verified disc reader moves between the record and a
// borrower, with one owner at a time.
bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// The range is marked by physical address while the stores keep the segment: a run at 0x80012340
// is marked from 0x00012340.
void store_run(uint32_t address, const ModBytes& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) psx_write_byte(address + uint32_t(i), bytes[i]);
  dirty_ram_mark_executable_range(address & 0x1FFFFFFF, uint32_t(bytes.size()));
}

}  // namespace

ModRuntimeState::ModRuntimeState() = default;
ModRuntimeState::~ModRuntimeState() = default;

ModRuntimeState& mod_runtime_state() {
  static ModRuntimeState state;
  return state;
}

std::map<std::string, ModIndexedFileHandler>& mod_indexed_file_handlers() {
  static std::map<std::string, ModIndexedFileHandler> handlers;
  return handlers;
}

std::map<std::string, std::function<void(int)>>& mod_runtime_toggles() {
  static std::map<std::string, std::function<void(int)>> toggles;
  return toggles;
}

bool mod_runtime_initialize(const fs::path& mods_root, const std::string& game_id, uint32_t entry_address,
                            const fs::path& exe_path, std::string* error) {
  ModRuntimeState& s = mod_runtime_state();
  mod_runtime_reset_toggles();
  mod_native_reset();

  s.manager.set_root({});
  // The flag falls before the plan is dropped because mod_runtime_drop_plan rearms the entry hook
  // from it; were it still set, a failed scan would leave the hook on.
  s.initialized = false;
  mod_runtime_drop_plan(s);
  s.game_id.clear();
  s.exe_sha256.clear();
  s.disc_sha256.clear();
  s.disc_path.clear();
  s.entry_address = 0;
  s.current_plugin = nullptr;

  s.manager.set_root(mods_root);
  hd_texture_packs_load(mods_root);
  s.game_id = game_id;
  s.entry_address = entry_address & 0x1FFFFFFF;

  if (!s.manager.scan(&s.last_error) || !s.manager.load_state(&s.last_error)) return fail(error, s.last_error);
  for (const std::string& warning : s.manager.warnings)
    std::fprintf(stderr, "corvane: mod manifest ignored: %s\n", warning.c_str());

  // An executable that cannot be read is no failure: manifests that name
  // an exe_sha256 then match only what the mounted disc supplies.
  if (!mod_image_digest(exe_path, s.exe_sha256, &s.last_error)) {
    // A tolerated failure must leave neither a digest nor a reason in last_error, since start-up
    // goes on to succeed.
    s.exe_sha256.clear();
    s.last_error.clear();
  }
  s.initialized = true;
  mod_runtime_arm_entry_writes();
  return true;
}

const std::string& mod_runtime_fingerprint() { return mod_runtime_state().active.digest; }

const fs::path& mod_runtime_effective_disc_path() { return mod_runtime_state().effective_disc_path; }

bool mod_runtime_requires_verified_disc() { return mod_runtime_state().virtual_disc_active; }

PS1::ISOReader* mod_runtime_take_verified_disc(const fs::path& disc) {
  try {
    ModRuntimeState& s = mod_runtime_state();
    if (!s.virtual_disc_active || !s.verified_disc) return nullptr;
    // A mismatch returns before the release, so the record keeps its reader. After the release
    // verified_disc is null, and a second request gets null until the reader comes back.
    if (!mod_same_disc_file(resolve_disc_path(disc).image, s.verified_disc_path)) return nullptr;
    s.lent_disc = s.verified_disc.release();
    return s.lent_disc;
  } catch (...) {
    return nullptr;
  }
}

bool mod_runtime_return_verified_disc(PS1::ISOReader* reader) {
  ModRuntimeState& s = mod_runtime_state();
  // Dropping the plan ends the loan: a reader handed back after that is refused and stays the
  // borrower's to free.
  if (!reader || !s.virtual_disc_active || s.verified_disc || reader != s.lent_disc) return false;
  s.verified_disc.reset(reader);
  s.lent_disc = nullptr;
  return true;
}

bool mod_same_disc_file(const fs::path& a, const fs::path& b) { return paths_name_same_file(a, b); }

void mod_apply_memory_write(const ModResolution::Write& write) {
  if (write.target != ModPatchTarget::MainExe) return;
  const uint32_t address = uint32_t(write.address);
  if (write.fields.empty()) {
    store_run(address, write.replacement);
    return;
  }
  // With fields, only their runs are stored and the bytes between them keep their values: a field
  // at offset 8 of 0x80020000 goes to 0x80020008.
  for (const auto& field : write.fields) store_run(address + uint32_t(field.offset), field.bytes);
}

void mod_runtime_drop_plan(ModRuntimeState& s) {
  s.active = ModResolution{};
  s.preview = ModResolution{};
  s.raw_patch_index.clear();
  s.user_patch_index.clear();
  s.raw_overlay_index.clear();
  s.user_overlay_index.clear();
  s.effective_disc_path.clear();
  s.verified_disc_path.clear();
  s.virtual_disc = ModVirtualDisc{};
  s.verified_disc.reset();
  s.lent_disc = nullptr;
  // Must precede the rearming below, which reads writes_decided: an initialized runtime then waits
  // for the entry again.
  s.writes_decided = s.writes_applied = false;
  s.disc_patches_enabled = s.disc_overlay_disabled = s.virtual_disc_active = s.launcher_committed = false;
  s.last_error.clear();
  mod_runtime_arm_entry_writes();
}

void mod_runtime_arm_entry_writes() {
  const ModRuntimeState& s = mod_runtime_state();
  // Only this bit changes, so other per-dispatch work keeps its own bits.
  if (s.initialized && !s.writes_decided) g_mod_dispatch_hooks |= MOD_DISPATCH_HOOK_WRITES;
  else g_mod_dispatch_hooks &= ~MOD_DISPATCH_HOOK_WRITES;
}

// A null text stores an empty string; a buffer of 4 takes "abc" from "abcdef".
void mod_copy_text(char* buffer, size_t size, const char* text) {
  if (buffer && size > 0) std::snprintf(buffer, size, "%s", text ? text : "");
}

}  // namespace CorvaneV4
