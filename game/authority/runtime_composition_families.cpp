// The producer families' service tables: the local producer tables of the
// overlay FT4 producer and the field zoom, and the resolver table.
#include "game/authority/runtime_composition_internal.h"
#include "game/authority/runtime_composition_tables.h"
#include "game/native_render/submission/residuals.h"

namespace {

bool refuse_preflight(const LocalProducerCall*, const LocalProducerKind*) { return false; }
bool refuse_begin(const LocalProducerCall*, uint32_t, uint32_t, uint64_t, uint64_t, const uint8_t*, uint64_t) {
  return false;
}
bool refuse_write(const LocalProducerCall*, uint32_t) { return false; }
bool refuse_commit(const LocalProducerCall*, uint64_t, const LocalProducerRecord*) { return false; }

bool unresolved(const GuestRenderNativeStreamMissRequest*, GpuSemanticDraw*) { return false; }

uint64_t sequence(const GuestRenderNativeStreamMissRequest*, GuestRenderNativeStreamVisualId*) {
  return od_render_runtime_composition_scene_serial();
}
uint64_t generation(const GuestRenderNativeStreamMissRequest*) { return od_render_runtime_composition_token_counter(); }
uint32_t visual_state() { return 0; }

}  // namespace

const LocalProducerOps* composition_local_producer_ops(uint32_t id) {
  static LocalProducerOps overlay_first, overlay_second, zoom;
  if (id < 1 || id > 3) return nullptr;
  LocalProducerOps& ops = id == 1 ? overlay_first : id == 2 ? overlay_second : zoom;
  ops = {refuse_preflight, refuse_begin, refuse_write, refuse_commit, nullptr};
  return &ops;
}

const MissResolverTable* composition_resolver_table() {
  static MissResolverTable table;
  table = {{unresolved, unresolved, unresolved, unresolved, unresolved, unresolved, unresolved},
           composition_gpu_environment_services(),
           sequence,
           generation,
           visual_state};
  return &table;
}
