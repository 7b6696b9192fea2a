// The compiled-overlay cache configuration (see overlay_cache.h). This build
// indexes no shards, so no plan ever has a ready entry.
#include "runtime/core/overlay_cache.h"

#include <algorithm>
#include <string>
#include <vector>

// Keeps one process-wide configuration, which init replaces as a whole, and a list of blocked
// addresses that grows through the add call until the next init.
PSX_DEFINE int32_t g_call_unit_depth = 0;

namespace {

struct OverlayCacheState {
  std::string cache_dir;
  std::string game_id;
  uint32_t codegen_hash = 0;
  std::vector<uint32_t> native_block;  // low 29 bits
};

OverlayCacheState s_cache;

}  // namespace

int32_t overlay_loader_call_unit_depth(void) { return g_call_unit_depth; }

void overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t codegen_hash) {
  // A null argument becomes an empty string, since std::string must not be assigned a null
  // pointer.
  s_cache.cache_dir = cache_dir ? cache_dir : "";
  s_cache.game_id = game_id ? game_id : "";
  s_cache.codegen_hash = codegen_hash;
  // Blocks added before this call are lost, so add them after it.
  s_cache.native_block.clear();
}

// The pointer is into the stored string; a later init may invalidate it.
const char* overlay_loader_cache_dir(void) { return s_cache.cache_dir.c_str(); }
uint32_t overlay_loader_codegen_hash(void) { return s_cache.codegen_hash; }

void overlay_loader_native_block_add(uint32_t address) {
  address &= 0x1FFFFFFF;
  // 0x80010000 and 0xA0010000 both mask to 0x00010000, so adding the second stores nothing.
  if (!overlay_loader_native_blocked(address)) s_cache.native_block.push_back(address);
}

int overlay_loader_native_blocked(uint32_t address) {
  const auto& list = s_cache.native_block;
  return std::find(list.begin(), list.end(), address & 0x1FFFFFFF) != list.end();
}

int overlay_loader_current_plan_cache_ready(void) { return 0; }
