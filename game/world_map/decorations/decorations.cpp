// The trees' cutover and hook forwarders (see decorations.h).
//
// The cutover replaces the outer routine: every check and every staging
// step comes before the first guest store, so a refusal leaves guest
// memory as it was and the guest draws.
#include "game/world_map/decorations/decorations.h"

#include <cstring>
#include <optional>

#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/submission/render_submission.h"
#include "game/world_map/decorations/decorations_internal.h"
#include "game/world_map/decorations/decorations_layout.h"
#include "game/world_map/world_coverage.h"
#include "game/world_map/world_producer_common.h"
#include "game/world_map/world_readers.h"
#include "game/world_map/world_sky.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/core/util/prefetch.h"

namespace world_decorations {
namespace {

constexpr uint32_t kAnchorBatch = 256;
// Open-addressed identity pairs of the batch: at most half full, and small
// enough to stay in the first-level cache beside the batch.
constexpr int kBatchSlotBits = 9;
constexpr uint32_t kBatchSlots = 1u << kBatchSlotBits;

// The working storage of one cutover, reused every frame. The trees are
// kept as FrameTrees, and each primitive is built again where it is
// staged, into the submission item; the anchors are made from the corners.
struct Cutover {
  FrameTree drawn[kDrawnTrees];
  FrameTree candidates[kFrameTrees];
  BillboardQuads quads;
  // The translation check of each tree's staged primitive.
  uint8_t drawn_check[kDrawnTrees];
  uint8_t candidate_check[kFrameTrees];
  uint8_t seen[kOrderingEntries];
  uint32_t read_entries[kOrderingEntries];
  uint32_t working[kOrderingEntries];
  InterpolationAnchor batch[kAnchorBatch];
  uint32_t batch_count;
  uint64_t batch_keys[kBatchSlots];
  uint32_t batch_marks[kBatchSlots];
  uint32_t batch_generation;
  TranslateMaterialMemo material;  // the trees' materials differ only in their palette
  // The anchors' shared head under each fade palette: within a cutover the
  // token and slot are fixed, so it changes with the material alone.
  InterpolationAnchor heads[16];
  uint8_t heads_known[16];
  RenderPrimitive head_source;
  SubmissionPrimitive item;
};
Cutover g_cutover;

// The temporal descriptor of a candidate: the widened screen of the
// off-screen test and the depth of status 3.
GlSemanticTemporalCandidate candidate_descriptor(int32_t margin) {
  return {11, -margin * 65536, 0, (margin + 320) * 65536, 216 * 65536, 1, int32_t(kFarDepth + 1), 2, 0, 4};
}

uint32_t native_id(uint32_t slot) { return kNativeIdTag | ((slot >> 2) & 0x7FFFFu); }

// The tree a few places on in a pass over the candidates, asked for
// ahead: the passes stream through more than a core's cache.
void prefetch_tree(const FrameTree* trees, uint32_t i, uint32_t count) {
  constexpr uint32_t kAhead = 2;
  if (i + kAhead >= count) return;
  prefetch_lines(&trees[i + kAhead], sizeof(FrameTree));
}

bool abort_and_refuse(const WorldProducerServices& s) {
  s.standalone_abort();
  return false;
}

void new_batch(Cutover& w) {
  w.batch_count = 0;
  if (++w.batch_generation == 0) {
    std::memset(w.batch_marks, 0, sizeof w.batch_marks);
    w.batch_generation = 1;
  }
}

// True when the pair is new to the batch (and now in it).
bool batch_insert(Cutover& w, uint64_t key) {
  uint32_t i = uint32_t((key * 0x9E3779B97F4A7C15ull) >> (64 - kBatchSlotBits));
  while (w.batch_marks[i] == w.batch_generation) {
    if (w.batch_keys[i] == key) return false;
    i = (i + 1) & (kBatchSlots - 1);
  }
  w.batch_marks[i] = w.batch_generation;
  w.batch_keys[i] = key;
  return true;
}

// One tree's corners into the anchor batch, 256 at a time: every vertex of
// its staged primitive's translated draw in the draw's order, made straight
// from the tree's corners and texels (a corner's vertex is the same at each
// of its places), given the translation check of that primitive.
bool add_anchors(Cutover& w, const FrameTree& tree, int check, uint64_t token) {
  if (check != OD_RENDER_TRANSLATE_OK) return false;
  if (!w.heads_known[tree.fade]) {
    w.head_source.material = w.quads.materials[tree.fade];  // the primitive's material
    world_coverage::translated_anchor_head(w.head_source, token, kOuterEntry, w.heads[tree.fade]);
    w.heads_known[tree.fade] = 1;
  }
  const InterpolationAnchor& head = w.heads[tree.fade];
  for (uint32_t t = 0; t < 2; ++t)
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t corner = od_render_quad_corner_map[t][k];
      uint8_t set = 0;
      const uint64_t key = world_coverage::built_corner_identity(t, k, kOuterEntry, tree.identity, &set);
      if (!batch_insert(w, key)) continue;
      if (w.batch_count == kAnchorBatch) {
        if (gr_record_interpolation_anchors(w.batch, w.batch_count) != 0) return false;
        new_batch(w);
        batch_insert(w, key);
      }
      InterpolationAnchor& a = w.batch[w.batch_count++];
      a = head;
      world_coverage::translated_anchor_corner(w.quads.texels[corner], tree.positions[corner], key, set, a);
    }
  return true;
}

// Native work mode: a component per tree (drawn or candidate) keyed by its
// identity and digesting its position, the four corners of its translated
// quad as its anchors, and each drawn tree's command under its own
// component. The arrays live only for the call; they are filled as each
// tree is staged, while its primitive is at hand, and published after the
// staging. A frame without a tree has nothing to cover and publishes
// nothing (a coverage needs its anchors).
struct Coverage {
  world_coverage::Publication publication;
  uint64_t scene = 0;
  bool ok = true;

  explicit Coverage(const DecorationPlan& plan) {
    const uint32_t trees = plan.drawn_count + plan.candidate_count;
    if (trees == 0) return;
    scene = od_render_submission_temporal_scene();
    ok = scene && publication.allocate(trees, 4 * trees, plan.drawn_count);
  }
  void add(const FrameTree& t, const RenderPrimitive& p, int check, bool drawn, uint32_t slot) {
    if (!ok) return;
    publication.prefetch_anchors(8, 4);  // the anchors of the tree two on
    const uint64_t id = kCoverageTag | (uint64_t{t.identity} + 1);
    const int16_t position[3] = {t.tree.x, t.tree.y, t.tree.z};
    publication.add_component(id, od_render_resource_digest(position, sizeof position), scene, kOuterEntry);
    if (check != OD_RENDER_TRANSLATE_OK || p.triangle_count != 2) {
      ok = false;
      return;
    }
    // The quad's four corners: triangle 0 whole, then triangle 1's last.
    const auto corner = [&](uint32_t tri, uint32_t k) {
      uint8_t set = 0;
      const uint64_t identity = world_coverage::corner_identity(p, tri, k, kOuterEntry, t.identity, &set);
      publication.add_vertex_anchor(p.triangles[tri].vertices[k], identity, set, kOuterEntry, id, scene);
    };
    corner(0, 0), corner(0, 1), corner(0, 2), corner(1, 2);
    if (drawn) publication.add_command(slot, id);
  }
  bool publish(const DecorationPlan& plan) const {
    if (plan.drawn_count + plan.candidate_count == 0) return true;
    return ok && publication.publish(kOuterEntry);
  }
};

// One tree's submission item in the cutover's item (cleared once per
// cutover; every field a tree sets is set again), its primitive built in
// place.
const SubmissionPrimitive& stage_item(Cutover& w, const FrameTree& t, uint32_t slot) {
  SubmissionPrimitive& item = w.item;
  w.quads.build(t.positions, t.fade, item.primitive);  // builds: the prepare tried each palette
  item.primitive.reserved = kStagingKind;
  item.packet_address = slot;
  item.primitive_index = slot ? native_id(slot) : 0;
  item.order = t.ordering_index;
  item.identity_id = kOuterEntry;
  item.identity_second_id = t.identity;
  item.has_identity = 1;
  item.identified = slot == 0;
  return item;
}

bool cutover(PsxCpuContext* ctx, const WorldProducerServices* services) {
  if (!ctx || !od_world_producer_services_complete(services)) return false;
  const WorldProducerServices& s = *services;
  if (s.ready() != 0) return false;
  if (!ctx->load32 || !ctx->load16 || !ctx->store32 || !ctx->store16 ||
      (ctx->gpr[31] & kLow29) != (kOuterReturn & kLow29))
    return false;
  uint64_t sequence = 0;
  if (!s.next_observation_sequence(&sequence)) return false;
  const bool native_work = od_render_submission_native_work_mode();

  GpuDrawState draw;
  std::memset(&draw, 0, sizeof draw);
  gpu_get_draw_state(&draw);
  const uint64_t token = s.observation_token();
  const int32_t margin = s.horizontal_margin();
  const DecorationCaptureRequest request = od_world_decorations_request(ctx, sequence, &draw, margin);
  const uint32_t old_count = ctx->load32(kPacketCount);
  WorldReadRecord record{ctx, s.guest_range_is_valid};
  const WorldSourceReader reader = od_world_source_reader(&record, sequence);
  Cutover& w = g_cutover;
  DecorationPlan plan;
  if (prepare_frame_trees(&request, &reader, w.drawn, w.candidates, kFrameTrees, &w.quads, &plan) !=
      OD_WORLD_DECORATIONS_OK)
    return false;
  if (!plan.valid[0] || !plan.valid[1] || plan.drawn_count > kDrawnTrees ||
      (plan.return_address & kLow29) != (ctx->gpr[31] & kLow29))
    return false;
  if (!s.guest_range_is_valid(kPadCorners, kPadBytes, 4, true) || !s.guest_range_is_valid(kPacketCount, 4, 4, false))
    return false;

  // Every slot and entry the cutover stores to, and the words the guest's
  // packets already hold. Drawn tree i owns slot i and a packet of nine
  // words by construction; its static words are the layout's.
  std::memset(w.seen, 0, sizeof w.seen);
  for (uint32_t i = 0; i < plan.drawn_count; ++i) {
    const FrameTree& t = w.drawn[i];
    if (t.ordering_index >= kOrderingEntries) return false;
    const uint32_t slot = plan.packet_area + kSlotBytes * i;
    const uint32_t entry = plan.ordering_base + 4 * t.ordering_index;
    if (!s.guest_range_is_valid(slot, kSlotBytes, 4, false) || !s.guest_range_is_valid(entry, 4, 4, false))
      return false;
    if (ctx->load32(slot + 4) != kColourCode || ctx->load32(slot + 20) != (uint32_t(kPage) << 16 | kUvs[1]) ||
        (ctx->load32(slot + 12) & 0xFFFF) != kUvs[0] || (ctx->load32(slot + 28) & 0xFFFF) != kUvs[2] ||
        (ctx->load32(slot + 36) & 0xFFFF) != kUvs[3])
      return false;
    if (!w.seen[t.ordering_index]) {
      w.seen[t.ordering_index] = 1;
      w.read_entries[t.ordering_index] = w.working[t.ordering_index] = ctx->load32(entry);
      if ((w.working[t.ordering_index] >> 24) & ~0x09u) return false;
    }
    w.working[t.ordering_index] = slot & 0xFFFFFFu;
  }
  WorldDecorationsSnapshot snap;
  od_world_decorations_shadow_snapshot(&snap);
  if (snap.native_cutovers == UINT64_MAX || snap.native_trees > UINT64_MAX - plan.drawn_count) return false;

  // Native work mode covers each tree as it is staged; the coverage is
  // published (or its failure answered) after the staging.
  std::optional<Coverage> coverage;
  if (native_work) coverage.emplace(plan);
  const GlSemanticTemporalCandidate descriptor = candidate_descriptor(margin);
  std::memset(&w.item, 0, sizeof w.item);
  for (uint32_t i = 0; i < plan.drawn_count; ++i) {
    const uint32_t slot = plan.packet_area + kSlotBytes * i;
    const FrameTree& t = w.drawn[i];
    if (!s.stage_standalone_primitive_identified(&stage_item(w, t, slot), slot, native_id(slot), kOuterEntry,
                                                 t.identity))
      return abort_and_refuse(s);
    const int check = od_render_backend_translate_check_memo(&w.item.primitive, &w.material);
    if (coverage)
      coverage->add(t, w.item.primitive, check, true, slot);
    else
      w.drawn_check[i] = uint8_t(check);
  }
  for (uint32_t i = 0; i < plan.candidate_count; ++i) {
    prefetch_tree(w.candidates, i, plan.candidate_count);
    const FrameTree& t = w.candidates[i];
    if (!s.stage_temporal_primitive_identified(&stage_item(w, t, 0), kOuterEntry, t.identity, &descriptor))
      return abort_and_refuse(s);
    const int check = od_render_backend_translate_check_memo(&w.item.primitive, &w.material);
    if (coverage)
      coverage->add(t, w.item.primitive, check, false, 0);
    else
      w.candidate_check[i] = uint8_t(check);
  }
  if (!od_world_decorations_shadow_record_native_cutover(plan.drawn_count)) return abort_and_refuse(s);

  if (coverage) {
    if (!coverage->publish(plan)) return abort_and_refuse(s);
  } else {
    new_batch(w);
    std::memset(w.heads_known, 0, sizeof w.heads_known);
    for (uint32_t i = 0; i < plan.drawn_count; ++i)
      if (!add_anchors(w, w.drawn[i], w.drawn_check[i], token)) return abort_and_refuse(s);
    for (uint32_t i = 0; i < plan.candidate_count; ++i) {
      prefetch_tree(w.candidates, i, plan.candidate_count);
      if (!add_anchors(w, w.candidates[i], w.candidate_check[i], token)) return abort_and_refuse(s);
    }
    if (w.batch_count && gr_record_interpolation_anchors(w.batch, w.batch_count) != 0) return abort_and_refuse(s);
  }

  // The outer routine's results.
  for (uint32_t k = 0; k < 4; ++k) {
    ctx->store16(kPadCorners + 8 * k, uint16_t(plan.corners[k].x));
    ctx->store16(kPadCorners + 8 * k + 2, uint16_t(plan.corners[k].y));
    ctx->store16(kPadCorners + 8 * k + 4, uint16_t(plan.corners[k].z));
  }
  od_render_world_sky_store_matrix(ctx, kPadCamera, &plan.camera);
  od_render_world_sky_store_matrix(ctx, kPadBillboard, &plan.billboard);
  for (uint32_t k = 0; k < 16; ++k) ctx->store16(kPadPalettes + 2 * k, plan.palettes[k]);
  for (uint32_t i = 0; i < plan.drawn_count; ++i)
    if (w.seen[w.drawn[i].ordering_index]) w.working[w.drawn[i].ordering_index] = w.read_entries[w.drawn[i].ordering_index];
  for (uint32_t i = 0; i < plan.drawn_count; ++i) {
    const FrameTree& t = w.drawn[i];
    const uint32_t slot = plan.packet_area + kSlotBytes * i;
    for (uint32_t k = 0; k < 4; ++k) ctx->store32(slot + 8 + 8 * k, od_render_projected_xy(&t.positions[k]));
    uint32_t& entry = w.working[t.ordering_index];
    ctx->store32(plan.ordering_base + 4 * t.ordering_index, slot & 0xFFFFFFu);
    ctx->store32(slot, entry | kTagTop);
    ctx->store16(slot + 14, t.clut);
    entry = slot & 0xFFFFFFu;
  }
  ctx->store32(kPacketCount, (plan.new_count & plan.count_mask) | (old_count & ~plan.count_mask));
  ctx->pending_pc = kOuterReturn;
  return true;
}

}  // namespace
}  // namespace world_decorations

DecorationCaptureRequest od_world_decorations_request(const PsxCpuContext* ctx, uint64_t sequence,
                                                      const GpuDrawState* draw, int32_t margin) {
  DecorationCaptureRequest r;
  std::memset(&r, 0, sizeof r);
  if (!ctx || !draw) return r;
  r.sequence = sequence;
  r.routine = world_decorations::kOuterEntry;
  r.return_address = world_decorations::kOuterReturn;
  world_common::fill_request_view(r, ctx, draw);
  r.margin = margin;
  r.valid = 1;
  return r;
}

bool od_render_world_decorations_cutover(PsxCpuContext* ctx, const WorldProducerServices* services) {
  return world_decorations::cutover(ctx, services);
}

void od_render_world_decorations_shadow_outer_begin(PsxCpuContext* ctx, const WorldProducerServices* s) {
  if (!od_world_producer_services_complete(s)) return;
  uint64_t sequence = 0;
  if (!s->next_observation_sequence(&sequence)) sequence = 0;
  GpuDrawState draw;
  std::memset(&draw, 0, sizeof draw);
  gpu_get_draw_state(&draw);
  od_world_decorations_shadow_outer_begin(ctx, sequence, &draw, s->horizontal_margin());
}

void od_render_world_decorations_shadow_helper_begin(PsxCpuContext* ctx) { od_world_decorations_shadow_helper_begin(ctx); }
void od_render_world_decorations_shadow_helper_finish(PsxCpuContext* ctx) {
  od_world_decorations_shadow_helper_finish(ctx);
}
void od_render_world_decorations_shadow_outer_finish(PsxCpuContext* ctx) { od_world_decorations_shadow_outer_finish(ctx); }

void od_render_world_decorations_snapshot(WorldDecorationsSnapshot* out) { od_world_decorations_shadow_snapshot(out); }
