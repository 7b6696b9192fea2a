// The terrain and water hooks (see terrain_hooks.h).
//
// The cutover replaces the guest routine: every check and every staging
// step comes before the first guest store, so a refusal leaves guest
// memory as it was and the guest draws. Its status word (the snapshot's
// rejection detail while no cutover has been recorded) tells how far it
// got: 1 services and context, 2 the work record, 3 capture and build,
// 4 the guest's packets and ordering table, 0 done; 10 to 16 are the
// refusals of step 1 (terrain_hooks.h).
//
// The hook block is file-scope storage sized for the limits: 2,047 culled
// and 12,800 unculled triangles, 21,025 anchors, 81 cached tiles and the
// vertex consistency table of the 145 x 145 grid.
#include "game/world_map/terrain/terrain_hooks.h"

#include <cstring>

#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/render_submission.h"
#include "game/world_map/terrain/terrain_builder.h"
#include "game/world_map/terrain/terrain_coverage.h"
#include "game/world_map/terrain/terrain_internal.h"
#include "game/world_map/terrain/terrain_layout.h"
#include "game/world_map/terrain/terrain_shadow.h"
#include "game/world_map/world_readers.h"
#include "game/world_map/world_record_bytes.h"
#include "game/world_map/world_snapshots.h"
#include "runtime/gpu/render/gr_backend.h"

namespace terrain {
namespace {

constexpr uint32_t kTemporalDepthLimit = 3967;
// The temporal descriptor of a too-distant triangle: phased flags, no
// rectangle, depths up to 3,840, depth mode 2, depth shift 4.
constexpr GlSemanticTemporalCandidate kTemporalDescriptor = {int32_t(0x80000009u), 0, 0, 0, 0, 0, 3840, 2, 0, 4};

struct Consistency {
  uint32_t generation;
  uint32_t position;    // packed screen word
  uint32_t attributes;  // page << 16 | clut
};

struct Hook {
  uint32_t entry_ra;
  uint32_t entry_kind;  // 5 cutover entry, 6 other
  uint32_t status;
  uint64_t kept_token;
  uint64_t shared_vertices;
  uint32_t position_disagreements, attribute_disagreements;
  uint32_t anchor_count;
  // The drawn build's diagnostics, kept before the unculled pass replaces
  // the builder's; they stand while no shadow frame has begun since.
  WorldTerrainBuildDiagnostics build;
  uint64_t build_shadow_begins;
  bool build_kept;
  uint32_t consistency_generation;
  WorldTerrainSource source;
  WorldTerrainCutoverPlan plan;
  WorldTerrainPrimitive primitives[OD_WORLD_TERRAIN_CULLED_CAPACITY];
  WorldTerrainPrimitive unculled[OD_WORLD_TERRAIN_UNCULLED_CAPACITY];
  WorldTerrainAnchor anchors[OD_WORLD_TERRAIN_ANCHORS];
  WorldTerrainTile cache[OD_WORLD_TERRAIN_MAP_TILES];
  Consistency consistency[OD_WORLD_TERRAIN_ANCHORS];
  uint32_t scratch[OD_WORLD_TERRAIN_SCRATCH_WORDS];
  uint32_t chains[OD_WORLD_TERRAIN_SLOTS];
  uint8_t chain_read[OD_WORLD_TERRAIN_SLOTS];
  InterpolationAnchor batch[kAnchorBatch];
};
Hook g_hook{};

bool refuse(uint32_t status) {
  g_hook.status = status;
  return false;
}

bool abort_and_refuse(const WorldProducerServices& s) {
  s.standalone_abort();
  return false;
}

// Shared grid vertices of this frame agree in screen position and in the
// page and CLUT of the triangles around them (counted, not refused).
void check_consistency(uint32_t count) {
  Hook& h = g_hook;
  if (++h.consistency_generation == 0) {
    std::memset(h.consistency, 0, sizeof h.consistency);
    h.consistency_generation = 1;
  }
  h.shared_vertices = 0;
  h.position_disagreements = h.attribute_disagreements = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const WorldTerrainPrimitive& p = h.primitives[i];
    for (int k = 0; k < 3; ++k) {
      Consistency& c = h.consistency[p.grid_position[k]];
      const uint32_t position = od_render_projected_xy(&p.positions[k]);
      const uint32_t attributes = uint32_t(p.page) << 16 | p.clut;
      if (c.generation != h.consistency_generation) {
        c = {h.consistency_generation, position, attributes};
        continue;
      }
      ++h.shared_vertices;
      if (c.position != position) ++h.position_disagreements;
      if (c.attributes != attributes) ++h.attribute_disagreements;
    }
  }
}

// The interpolation anchors, recorded a batch at a time in the order of the
// array: each full batch as the appends fill it (read back while still in
// the cache), the rest once they are done. After the first batch refused
// nothing more is recorded; the appends still run to their end.
struct AnchorRecorder {
  RenderPrimitive carrier;
  uint64_t token;
  uint32_t recorded = 0;
  bool refused = false;

  void record(const WorldTerrainAnchor* batch, uint32_t n) {
    Hook& h = g_hook;
    if (refused) return;
    if (!translate_anchors(carrier, batch, n, token, h.batch) || gr_record_interpolation_anchors(h.batch, n) != 0)
      refused = true;
    else
      recorded += n;
  }
  static void take(void* user, const WorldTerrainAnchor* batch, uint32_t n) {
    static_cast<AnchorRecorder*>(user)->record(batch, n);
  }
  // The anchors after the last full batch; false when a batch was refused.
  bool finish(uint32_t count) {
    if (!refused && recorded < count) record(g_hook.anchors + recorded, count - recorded);
    return !refused;
  }
};

uint32_t load(const PsxCpuContext& ctx, uint32_t address) { return ctx.load32(address); }

void keep_build_diagnostics() {
  Hook& h = g_hook;
  od_world_terrain_water_build_diagnostics(&h.build);
  WorldTerrainWaterSnapshot shadow{};
  od_world_terrain_water_shadow_snapshot(&shadow);
  h.build_shadow_begins = shadow.shadow_begins;
  h.build_kept = true;
}

bool cutover(PsxCpuContext* ctx, const WorldProducerServices* services) {
  Hook& h = g_hook;
  h.status = 1;
  if (!od_world_producer_services_complete(services)) return false;
  const WorldProducerServices& s = *services;
  if (const uint32_t code = s.ready()) return refuse(10 + code);
  if (!ctx) return refuse(12);
  if (!ctx->load32 || !ctx->load16 || !ctx->store32) return refuse(13);
  if (!caller_valid(ctx->gpr[31])) return refuse(14);
  uint64_t sequence = 0;
  if (!s.next_observation_sequence(&sequence)) return refuse(15);
  const bool native_work = od_render_submission_native_work_mode();

  h.status = 2;
  const uint32_t work = load(*ctx, kWorkRecordPointer);
  if (!s.guest_range_is_valid(work, kWorkRecordBytes, 4, false)) return false;

  GpuDrawState draw{};
  gpu_get_draw_state(&draw);
  const int32_t margin = s.horizontal_margin();
  const WorldTerrainRequest request = make_request(*ctx, sequence, draw, margin > 0 ? uint32_t(margin) : 0, native_work);
  WorldReadRecord record{ctx, s.guest_range_is_valid};
  const WorldSourceReader reader = od_world_source_reader(&record, sequence);
  h.status = 3;
  const uint64_t token = s.observation_token();

  uint32_t count = 0;
  if (od_world_terrain_water_native_prepare(ctx, &request, &reader, h.primitives, OD_WORLD_TERRAIN_CULLED_CAPACITY,
                                            &count, &h.source, &h.plan) != 0)
    return false;
  keep_build_diagnostics();
  if (!h.plan.valid[0] || !h.plan.valid[1] || h.plan.sequence != sequence ||
      (h.plan.caller & 0x1FFFFFFFu) != (ctx->gpr[31] & 0x1FFFFFFFu) || count >= 2048)
    return false;
  if (!s.guest_range_is_valid(kScratchBase, kScratchBytes, 4, true) || !s.guest_range_is_valid(kPacketCount, 4, 4, false))
    return false;

  // The tiles seen lately are kept while the observation lasts.
  if (token != h.kept_token) {
    std::memset(h.cache, 0, sizeof h.cache);
    h.kept_token = token;
  }
  // The unculled pass first: the anchors then take the window corners it
  // projected instead of projecting them again.
  uint32_t unculled = 0;
  if (build_temporal_after_culled(h.source, h.unculled, OD_WORLD_TERRAIN_UNCULLED_CAPACITY, kTemporalDepthLimit,
                                  &unculled) != 0)
    return false;
  check_consistency(count);
  // Native work mode anchors this frame's tiles too, then the kept tiles'.
  // They are recorded as they are appended, a batch at a time.
  AnchorRecorder recorder{anchor_carrier(h.source.material), token};
  const AnchorSink sink{kAnchorBatch, &recorder, AnchorRecorder::take};
  uint32_t anchors = 0;
  if (native_work && append_anchors(h.source.tiles, OD_WORLD_TERRAIN_WINDOW_TILES, &h.source, h.anchors,
                                    OD_WORLD_TERRAIN_ANCHORS, &anchors, true, &sink) != 0)
    return false;
  if (append_anchors(h.cache, OD_WORLD_TERRAIN_MAP_TILES, &h.source, h.anchors, OD_WORLD_TERRAIN_ANCHORS, &anchors,
                     true, &sink) != 0)
    return false;
  h.anchor_count = anchors;
  if (!recorder.finish(anchors)) return abort_and_refuse(s);

  h.status = 4;
  for (uint32_t i = 0; i < OD_WORLD_TERRAIN_SCRATCH_WORDS; ++i) h.scratch[i] = load(*ctx, kScratchBase + 4 * i);
  WorldTerrainWaterSnapshot shadow{};
  od_world_terrain_water_shadow_snapshot(&shadow);
  if (shadow.native_cutovers == UINT64_MAX || shadow.native_primitives > UINT64_MAX - count) return false;
  std::memset(h.chain_read, 0, sizeof h.chain_read);
  for (uint32_t i = 0; i < count; ++i) {
    const WorldTerrainPrimitive& p = h.primitives[i];
    const uint32_t packet = h.plan.packet_base + kPacketBytes * i;
    const uint32_t entry = h.plan.ordering_base + 4 * p.slot;
    if (p.draw_index != i || p.slot >= OD_WORLD_TERRAIN_SLOTS) return false;
    if (!s.guest_range_is_valid(packet, kPacketBytes, 4, false) || !s.guest_range_is_valid(entry, 4, 4, false))
      return false;
    if (load(*ctx, packet + 4) != kPacketWords) return false;
    if (!h.chain_read[p.slot]) {
      h.chains[p.slot] = load(*ctx, entry);
      h.chain_read[p.slot] = 1;
      if ((h.chains[p.slot] >> 24) > 7) return false;
    }
    h.chains[p.slot] = packet & 0xFFFFFF;
  }

  // Staging: the drawn triangles in place of their packets, then the
  // too-distant ones of the unculled build into the temporal scene. One
  // item each, cleared once: every triangle sets the same fields.
  SubmissionPrimitive item{};
  for (uint32_t i = 0; i < count; ++i) {
    const WorldTerrainPrimitive& p = h.primitives[i];
    world_bytes::copy(item.primitive, p.primitive);  // not a string move per triangle
    item.primitive.reserved = 2;
    item.packet_address = h.plan.packet_base + kPacketBytes * i;
    if (!s.stage_standalone_primitive_identified(&item, item.packet_address, OD_WORLD_TERRAIN_TAG | p.triangle,
                                                 kEntryPc, p.interpolation_id))
      return abort_and_refuse(s);
  }
  SubmissionPrimitive temporal{};
  for (uint32_t i = 0; i < unculled; ++i) {
    const WorldTerrainPrimitive& p = h.unculled[i];
    if (!p.culled || p.kind != OD_WORLD_TERRAIN_TOO_DISTANT || p.max_depth > kTemporalDepthLimit) continue;
    world_bytes::copy(temporal.primitive, p.primitive);
    if (!s.stage_temporal_primitive_identified(&temporal, kEntryPc, p.interpolation_id, &kTemporalDescriptor))
      return abort_and_refuse(s);
  }
  if (!publish_coverage(h.source, h.anchors, anchors, count, h.plan.packet_base)) return abort_and_refuse(s);
  if (!od_world_terrain_water_shadow_record_native_cutover(count)) return abort_and_refuse(s);
  h.status = 0;

  // The guest's results, as the routine leaves them.
  for (uint32_t i = 0; i < OD_WORLD_TERRAIN_SCRATCH_WORDS; ++i) {
    const uint32_t mask = h.plan.scratch_mask[i];
    if (mask) ctx->store32(kScratchBase + 4 * i, (h.scratch[i] & ~mask) | (h.plan.scratch[i] & mask));
  }
  std::memset(h.chain_read, 0, sizeof h.chain_read);
  for (uint32_t i = 0; i < count; ++i) {
    const WorldTerrainPrimitive& p = h.primitives[i];
    const uint32_t packet = h.plan.packet_base + kPacketBytes * i;
    const uint32_t entry = h.plan.ordering_base + 4 * p.slot;
    const RenderVertex* v = p.primitive.triangles[0].vertices;
    uint32_t uv[3];
    for (int k = 0; k < 3; ++k) {
      const RenderIrFixedUv fixed{uint16_t(v[k].u >> 16), uint16_t(v[k].v >> 16)};
      uv[k] = od_render_ir_fixed_uv(&fixed) & 0xFFFF;
    }
    const uint32_t last_high = load(*ctx, packet + 28) & 0xFFFF0000u;
    if (!h.chain_read[p.slot]) {
      h.chains[p.slot] = load(*ctx, entry);
      h.chain_read[p.slot] = 1;
    }
    ctx->store32(packet + 8, od_render_projected_xy(&p.positions[0]));
    ctx->store32(packet + 16, od_render_projected_xy(&p.positions[1]));
    ctx->store32(packet + 24, od_render_projected_xy(&p.positions[2]));
    ctx->store32(packet + 12, uint32_t(p.clut) << 16 | uv[0]);
    ctx->store32(packet + 20, uint32_t(p.page) << 16 | uv[1]);
    ctx->store32(packet + 28, last_high | uv[2]);
    ctx->store32(packet, h.chains[p.slot] | kTagLength);
    ctx->store32(entry, packet & 0xFFFFFF);
    h.chains[p.slot] = packet & 0xFFFFFF;
  }
  ctx->store32(kPacketCount, h.plan.count);

  for (const WorldTerrainTile& t : h.source.tiles)
    if (t.present && t.loaded && t.map_index < OD_WORLD_TERRAIN_MAP_TILES) h.cache[t.map_index] = t;
  ctx->pending_pc = ctx->gpr[31];
  return true;
}

}  // namespace
}  // namespace terrain

void od_render_world_terrain_water_note_entry(PsxCpuContext* ctx, bool cutover) {
  if (!ctx) return;
  terrain::g_hook.entry_ra = ctx->gpr[31];
  terrain::g_hook.entry_kind = cutover ? 5 : 6;
}

void od_render_world_terrain_water_shadow_begin(PsxCpuContext* ctx, const WorldProducerServices* services) {
  if (!services || !services->next_observation_sequence || !services->horizontal_margin) return;
  uint64_t sequence = 0;
  if (!services->next_observation_sequence(&sequence)) sequence = 0;
  GpuDrawState draw{};
  gpu_get_draw_state(&draw);
  od_world_terrain_water_shadow_begin(ctx, sequence, &draw, services->horizontal_margin());
}

void od_render_world_terrain_water_shadow_finish(PsxCpuContext* ctx) { od_world_terrain_water_shadow_finish(ctx); }

bool od_render_world_terrain_water_cutover(PsxCpuContext* ctx, const WorldProducerServices* services) {
  return terrain::cutover(ctx, services);
}

void od_render_world_terrain_water_hook_reset() { std::memset(&terrain::g_hook, 0, sizeof terrain::g_hook); }

uint32_t od_render_world_terrain_water_cutover_status() { return terrain::g_hook.status; }

void od_render_world_terrain_water_snapshot(WorldTerrainWaterSnapshot* out) {
  if (!out) return;
  od_world_terrain_water_shadow_snapshot(out);
  const terrain::Hook& h = terrain::g_hook;
  if (out->native_cutovers == 0) {
    out->return_address = h.entry_ra;
    out->detail = h.status;
  }
  out->shared_vertices = h.shared_vertices;
  out->position_disagreements = h.position_disagreements;
  out->attribute_disagreements = h.attribute_disagreements;
  out->anchors = h.anchor_count;
  if (h.build_kept && out->shadow_begins == h.build_shadow_begins)
    out->build = h.build;
  else
    od_world_terrain_water_build_diagnostics(&out->build);
}
