// The world models' prepare and commit (see world_models.h). The builder
// calls are in world_models_builder_calls.cpp.
#include "game/producers/world_models/world_models.h"

#include "game/producers/world_models/world_models_internal.h"

namespace world_models {

State& state() {
  static State* s = new State();
  return *s;
}

namespace {

constexpr uint32_t kCallers[] = {0x80071AC8, 0x80076A7C, 0x800779AC, 0x800789A8};

bool complete(const WorldModelServices* s) {
  return s && s->read_context && s->permission && s->token && s->readable && s->stack_check && s->anchor_scene &&
         s->ordering_depth && s->forward && s->guest_emission && s->native_emission && s->rejection_notice;
}

bool known_caller(uint32_t ra) {
  for (uint32_t c : kCallers)
    if ((c & 0x1FFFFFFFu) == (ra & 0x1FFFFFFFu)) return true;
  return false;
}

}  // namespace

void reject(uint32_t stage, uint32_t code, uint32_t detail) {
  WorldModelsSnapshot& snap = state().snapshot;
  if (snap.rejections != ~uint64_t{0}) ++snap.rejections;
  const WorldModelsRejection r{stage, code, detail};
  if (snap.first.stage == 0) snap.first = r;
  snap.last = r;
}

// Step 1 of prepare: the entry's own checks; 0 or a prepare code.
uint32_t check_entry(const PsxCpuContext* ctx, const WorldModelServices* services, uint64_t* token) {
  if (!complete(services) || !services->permission() || state().pending || !ctx || !ctx->load32 || !ctx->load16 ||
      !ctx->load8)
    return OD_WORLD_MODELS_REJECT_ENTRY;
  const uint32_t sp = ctx->gpr[29];
  if (!services->stack_check(sp) || sp < 64 || !services->readable(sp - 64, 64, 4, 0) || !services->token(token))
    return OD_WORLD_MODELS_REJECT_ENTRY;
  if (!known_caller(ctx->gpr[31])) return OD_WORLD_MODELS_REJECT_CALLER;
  return 0;
}

}  // namespace world_models

using namespace world_models;

uint8_t od_render_world_models_prepare(PsxCpuContext* ctx, const WorldModelServices* services, uint32_t) {
  uint64_t token = 0;
  uint32_t code = check_entry(ctx, services, &token);
  if (!code) code = run_builder(*ctx, *services, token);
  if (code) {
    reject(OD_WORLD_MODELS_STAGE_PREPARE, code, 0);
    return 0;
  }
  // The checks of the builder's output, the templates and the prediction
  // are not built yet: an output that cannot be proved is incomplete.
  reject(OD_WORLD_MODELS_STAGE_PREPARE, OD_WORLD_MODELS_REJECT_OUTPUT, 0);
  return 0;
}

uint8_t od_render_world_models_commit(PsxCpuContext* ctx, const WorldModelServices* services, uint32_t) {
  State& s = state();
  if (!services || !services->rejection_notice) {
    reject(OD_WORLD_MODELS_STAGE_VERIFY, 0, 1);
    return 0;
  }
  if (!complete(services) || !s.pending || ctx != s.context) {
    reject(OD_WORLD_MODELS_STAGE_VERIFY, 0, 1);
    services->rejection_notice();
    return 0;
  }
  // A pending frame is verified, anchored, finalized and published here;
  // the builder's least form never leaves one.
  reject(OD_WORLD_MODELS_STAGE_VERIFY, 0, 1);
  services->rejection_notice();
  return 0;
}

void od_render_world_models_clear_pending(void) { state().pending = false; }

void od_render_world_models_snapshot(WorldModelsSnapshot* out) {
  if (!out) return;
  *out = state().snapshot;
  od_render_world_model_repository_snapshot(&out->repository);
}

int od_render_world_models_pending_metadata_copy(const PsxCpuContext** out_ctx, uint32_t* out_sp,
                                                 WorldModelsFrameHeader* out_header, void*) {
  const State& s = state();
  if (!s.pending) return 0;
  if (out_ctx) *out_ctx = s.context;
  if (out_sp) *out_sp = s.sp;
  if (out_header) *out_header = s.header;
  return 1;
}

int od_render_world_models_pending_node_copy(uint32_t node, uint32_t* out_node) {
  const State& s = state();
  if (!s.pending || node >= s.header.node_count || !out_node) return 0;
  *out_node = s.nodes[node];
  return 1;
}

int od_render_world_models_pending_packet_copy(uint32_t primitive, uint32_t* out_packet, uint32_t* out_words,
                                               uint32_t word_capacity, uint32_t* out_word_count,
                                               uint32_t* out_word_mask) {
  const State& s = state();
  if (!s.pending || primitive >= s.header.primitive_count) return 0;
  const WorldModelVertexRecord& r = s.records[primitive];
  if (r.word_count > word_capacity) return 0;
  if (out_packet) *out_packet = r.packet;
  if (out_words)
    for (uint32_t i = 0; i < r.word_count; ++i) out_words[i] = r.words[i];
  if (out_word_count) *out_word_count = r.word_count;
  if (out_word_mask) *out_word_mask = r.word_mask;
  return 1;
}

int od_render_world_models_pending_ot_copy(uint32_t slot, uint32_t* out_address, uint32_t* out_word) {
  const State& s = state();
  if (!s.pending || slot >= OD_WORLD_MODELS_OT_SLOTS || !s.ordering_table[slot].captured) return 0;
  if (out_address) *out_address = s.ordering_base + 4 * slot;
  if (out_word) *out_word = s.ordering_table[slot].word;
  return 1;
}

void od_render_world_models_reset(void) {
  State& s = state();
  s.pending = false;
  s.context = nullptr;
  s.sp = 0;
  s.header = WorldModelsFrameHeader{};
  s.ordering_base = 0;
  for (CapturedSlot& slot : s.ordering_table) slot = CapturedSlot{};
  s.snapshot = WorldModelsSnapshot{};
  od_render_world_model_repository_reset();
}

void od_render_world_models_handle_invalidation(const od_render_invalidation_event* event,
                                                const od_render_invalidation_fanout*) {
  if (!event) return;
  switch (event->kind) {
    case OD_INVALIDATION_COLD_RESET:
    case OD_INVALIDATION_SCENE_BOUNDARY:
    case OD_INVALIDATION_DISARM: od_render_world_models_clear_pending(); return;
    case OD_INVALIDATION_GUEST_WRITE:
      if (event->flags[7] || (event->classification & (0x10u | 0x20u | 0x40u | 0x400u)))
        od_render_world_models_clear_pending();
      return;
    case OD_INVALIDATION_RESET: od_render_world_models_reset(); return;
    default: return;
  }
}
