// Guarded memory writes (see guarded_writes.h): the all-or-nothing pass at
// the game's entry, the re-application after a savestate restore, and the
// guest-memory functions for mods.
//
// The writes of the plan in force are pending after every commit, then
// applied or rejected at the entry (writes_decided, with writes_applied
// telling which). Only pending writes keep the entry hook armed, so every
// other dispatch pays one test of g_mod_dispatch_hooks in the function trace.
#include "mods/runtime/guarded_writes.h"

#include <cstdio>
#include <unordered_map>

#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_state.h"
#include "mods/runtime/native/native_session.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/mod_memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen/ws_hooks.h"

namespace CorvaneV4 {
namespace {

bool is_memory_write(const ModResolution::Write& w) { return w.target == ModPatchTarget::MainExe; }

void decide(ModRuntimeState& s, bool applied) {
  s.writes_decided = true;
  s.writes_applied = applied;
  g_mod_dispatch_hooks &= ~MOD_DISPATCH_HOOK_WRITES;
}

// The first guarded address whose byte differs from the expected one; true
// when there is none.
bool entry_guards_pass(const std::vector<ModResolution::Write>& writes, uint32_t* failed) {
  for (const auto& w : writes) {
    if (!is_memory_write(w)) continue;
    for (size_t i = 0; i < w.expected.size(); ++i) {
      const uint32_t address = uint32_t(w.address + i);
      if (uint8_t(psx_read_byte(address)) == w.expected[i]) continue;
      *failed = address;
      return false;
    }
  }
  return true;
}

// Guest address -> the byte the plan leaves there (later writes win).
std::unordered_map<uint32_t, uint8_t> plan_bytes(const std::vector<ModResolution::Write>& writes) {
  std::unordered_map<uint32_t, uint8_t> bytes;
  auto put = [&](uint64_t address, const ModBytes& run) {
    for (size_t i = 0; i < run.size(); ++i) bytes[uint32_t(address + i)] = run[i];
  };
  for (const auto& w : writes) {
    if (!is_memory_write(w)) continue;
    if (w.fields.empty()) put(w.address, w.replacement);
    else for (const auto& f : w.fields) put(w.address + f.offset, f.bytes);
  }
  return bytes;
}

// As the entry guard, but a restored byte may also be the plan's own
// (memory saved after the plan had been applied).
bool restore_guards_pass(const std::vector<ModResolution::Write>& writes, uint32_t* failed) {
  const auto planned = plan_bytes(writes);
  for (const auto& w : writes) {
    if (!is_memory_write(w)) continue;
    for (size_t i = 0; i < w.expected.size(); ++i) {
      const uint32_t address = uint32_t(w.address + i);
      const uint8_t b = uint8_t(psx_read_byte(address));
      if (b == w.expected[i]) continue;
      auto hit = planned.find(address);
      if (hit != planned.end() && hit->second == b) continue;
      *failed = address;
      return false;
    }
  }
  return true;
}

int apply_writes(const std::vector<ModResolution::Write>& writes) {
  int made = 0;
  for (const auto& w : writes) {
    if (!is_memory_write(w)) continue;
    mod_apply_memory_write(w);
    ++made;
  }
  return made;
}

__attribute__((noinline, cold)) void apply_at_entry(ModRuntimeState& s) {
  uint32_t failed = 0;
  if (!entry_guards_pass(s.active.writes, &failed)) {
    std::fprintf(stderr, "corvane: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                 mod_runtime_fingerprint().c_str(), failed);
    decide(s, false);
    return;
  }
  apply_writes(s.active.writes);
  decide(s, true);
  if (!s.active.writes.empty()) std::printf("corvane: applied mod plan %s\n", mod_runtime_fingerprint().c_str());
}

}  // namespace


}  // namespace CorvaneV4

void mod_runtime_on_dispatch(uint32_t pc) {
  if (!(g_mod_dispatch_hooks & MOD_DISPATCH_HOOK_WRITES)) return;  // another hook's dispatch
  CorvaneV4::ModRuntimeState& s = CorvaneV4::mod_runtime_state();
  if (!s.initialized || s.writes_decided || (pc & 0x1FFFFFFF) != s.entry_address) return;
  CorvaneV4::apply_at_entry(s);
}

void mod_runtime_on_savestate_loaded(void) {
  using namespace CorvaneV4;
  ModRuntimeState& s = mod_runtime_state();
  if (!s.initialized || !s.active.ok) return;
  const auto& writes = s.active.writes;
  if (!s.writes_decided || !s.writes_applied) {
    uint32_t failed = 0;
    if (!restore_guards_pass(writes, &failed)) {
      std::fprintf(stderr, "corvane: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                   mod_runtime_fingerprint().c_str(), failed);
      return;
    }
  }
  const int made = apply_writes(writes);
  decide(s, true);
  mod_native_savestate_loaded();
  if (made) std::printf("corvane: reapplied mod plan %s after savestate restore\n", mod_runtime_fingerprint().c_str());
}

int psx_mod_game_started(void) { return fntrace_is_game_started() ? 1 : 0; }
uint32_t psx_mod_read_byte(uint32_t address) { return psx_read_byte(address); }
uint32_t psx_mod_read_half(uint32_t address) { return psx_read_half(address); }
uint32_t psx_mod_read_word(uint32_t address) { return psx_read_word(address); }
void psx_mod_write_byte(uint32_t address, uint32_t value) { psx_write_byte(address, uint8_t(value)); }
void psx_mod_write_half(uint32_t address, uint32_t value) { psx_write_half(address, uint16_t(value)); }
void psx_mod_write_word(uint32_t address, uint32_t value) { psx_write_word(address, value); }

void psx_mod_write_code_word(uint32_t address, uint32_t value) {
  psx_write_word(address, value);
  dirty_ram_mark_executable_range(address & 0x1FFFFFFF, 4);
}

uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment) { return psx_mod_memory_alloc(size, alignment); }
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment) {
  return psx_mod_gpu_dma_memory_alloc(size, alignment);
}

int psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }

int psx_mod_display_width(void) {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  return info.width;
}

int psx_mod_display_height(void) {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  return info.height;
}
