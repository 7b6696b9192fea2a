// The plan's guarded memory writes after a savestate restore: the restored
// RAM may predate the plan, so the writes are made again, and a plan not yet
// applied is applied when the restored memory passes its guards (holding
// either the expected bytes or the plan's own).
#include <cstdio>
#include <unordered_map>

#include "mods/runtime/mod_native.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_state.h"
#include "runtime/core/memory.h"

namespace CorvaneV4 {
namespace {

bool is_memory_write(const ModResolution::Write& w) { return w.target == ModPatchTarget::MainExe; }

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

// The first guarded address whose restored byte is neither the expected one
// nor the plan's; true when there is none.
bool guards_pass(const std::vector<ModResolution::Write>& writes, uint32_t* failed) {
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

}  // namespace
}  // namespace CorvaneV4

void mod_runtime_on_savestate_loaded(void) {
  using namespace CorvaneV4;
  ModRuntimeState& s = mod_runtime_state();
  if (!s.initialized || !s.active.ok) return;
  const auto& writes = s.active.writes;
  if (!s.writes_applied) {
    uint32_t failed = 0;
    if (!guards_pass(writes, &failed)) {
      std::fprintf(stderr, "corvane: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                   mod_runtime_fingerprint().c_str(), failed);
      return;
    }
  }
  int made = 0;
  for (const auto& w : writes) {
    if (!is_memory_write(w)) continue;
    mod_apply_memory_write(w);
    ++made;
  }
  s.writes_decided = s.writes_applied = true;
  mod_native_savestate_loaded();
  if (made) std::printf("corvane: reapplied mod plan %s after savestate restore\n", mod_runtime_fingerprint().c_str());
}
