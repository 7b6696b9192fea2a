// The world models' calls of the native world models builder: the source
// and reader it is given, the arrays it fills, the primitive and anchor
// builds, and the finalize with the commit records and emission.
#include "game/producers/world_models/world_models_internal.h"
#include "game/producers/world_models/world_models_reads.h"
#include "runtime/gpu/widescreen/ws_hooks.h"

namespace world_models {
namespace {

constexpr uint32_t kXclipWord = 0x800500F8u;

// The read context the builder's callbacks receive, with the ranges the
// check accepted during this prepare.
struct Reads {
  PsxCpuContext* ctx;
  const WorldModelsHookServices* services;
  AcceptedRanges accepted;
};

Reads& reads_of(void* user) { return *static_cast<Reads*>(user); }

template <typename T>
T load_from(const PsxCpuContext& ctx, uint32_t address);
template <>
uint8_t load_from(const PsxCpuContext& ctx, uint32_t address) {
  return uint8_t(ctx.load8(address));
}
template <>
uint16_t load_from(const PsxCpuContext& ctx, uint32_t address) {
  return uint16_t(ctx.load16(address));
}
template <>
uint32_t load_from(const PsxCpuContext& ctx, uint32_t address) {
  return ctx.load32(address);
}

// A read outside the range found last looks at the other accepted ranges,
// then asks the check. Out of line, so that the usual road saves no
// registers for it.
template <typename T>
__attribute__((noinline)) bool load_checked(Reads& r, uint32_t address, T* out) {
  if (!out) return false;
  if (!r.accepted.covers(address, sizeof(T), sizeof(T)) && !r.services->readable(address, sizeof(T), sizeof(T), 0))
    return false;
  *out = load_from<T>(*r.ctx, address);
  return true;
}

// A byte, halfword or word load after a check of its bytes at its own
// alignment.
template <typename T>
bool load(void* c, uint32_t address, T* out) {
  Reads& r = reads_of(c);
  if (out && r.accepted.covers_last(address, sizeof(T), sizeof(T))) {
    *out = load_from<T>(*r.ctx, address);
    return true;
  }
  return load_checked(r, address, out);
}

__attribute__((noinline)) bool range_checked(Reads& r, uint32_t kind, uint32_t address, uint32_t size,
                                             uint32_t alignment) {
  if (r.accepted.covers(address, size, alignment)) return true;
  if (!r.services->readable(address, size, alignment, 0)) return false;
  r.accepted.accept(kind, address, size);
  return true;
}

// The group streams are halfword records, every other range words.
bool range(void* c, uint32_t kind, uint32_t address, uint32_t size) {
  if (kind > OD_WORLD_MODELS_RANGE_ORDERING) return false;
  Reads& r = reads_of(c);
  const uint32_t alignment = kind == OD_WORLD_MODELS_RANGE_GROUPS ? 2 : 4;
  return r.accepted.covers_last(address, size, alignment) || range_checked(r, kind, address, size, alignment);
}

// The repository answers the template's state (non-zero) for words read,
// or 0 with its failure code set. The builder reads a model's templates in
// packet order and a model's packets follow one another, while the
// templates lie scattered over the repository's table: the look for the
// next packet's starts loading now.
bool read_template(void* c, uint32_t header, uint32_t base, uint32_t packet, uint32_t source, uint8_t type,
                   uint32_t* words, uint32_t count, uint64_t* handle) {
  od_render_world_model_repository_prefetch_template(packet + 4 * count);
  return od_render_world_model_repository_read_packet_template(reads_of(c).ctx, header, base, packet, source, type,
                                                               words, count, handle) != 0;
}

WorldModelsSource source_of(const PsxCpuContext& ctx, uint64_t token, const GpuDrawState& d) {
  WorldModelsSource s{};
  s.token = token;
  s.routine = OD_WORLD_MODELS_ROUTINE;
  s.return_address = ctx.gpr[31];
  s.widened_right_clip = psx_ws_xclip_bound(ctx.load32(kXclipWord));
  s.gte.screen_offset_x = int32_t(ctx.gte_ctrl[24]);
  s.gte.screen_offset_y = int32_t(ctx.gte_ctrl[25]);
  s.gte.projection_distance = uint16_t(ctx.gte_ctrl[26]);
  s.gte.depth_cue_slope = int16_t(ctx.gte_ctrl[27]);
  s.gte.depth_cue_base = int32_t(ctx.gte_ctrl[28]);
  s.gte.zsf3 = int16_t(ctx.gte_ctrl[29]);
  s.gte.zsf4 = int16_t(ctx.gte_ctrl[30]);
  for (int i = 0; i < 3; ++i) s.gte.far_colour[i] = int32_t(ctx.gte_ctrl[21 + i]);
  s.area_left = d.draw_left, s.area_top = d.draw_top, s.area_right = d.draw_right, s.area_bottom = d.draw_bottom;
  s.offset_x = d.offset_x, s.offset_y = d.offset_y;
  s.window_mask_x = d.window_mask_x, s.window_mask_y = d.window_mask_y;
  s.window_offset_x = d.window_offset_x, s.window_offset_y = d.window_offset_y;
  s.dither = d.dither, s.set_mask = d.set_mask, s.check_mask = d.check_mask;
  s.valid[0] = s.valid[1] = 1;
  return s;
}

}  // namespace

uint32_t run_builder(PsxCpuContext& ctx, const WorldModelsHookServices& services, uint64_t token) {
  State& s = state();
  Frame& f = s.frame;
  od_render_world_model_repository_clear_template_read_failure();
  for (CapturedSlot& slot : s.ordering_table) slot = CapturedSlot{};
  gpu_get_draw_state(&f.draw_state);
  const WorldModelsSource source = source_of(ctx, token, f.draw_state);
  Reads context{&ctx, &services, {}};
  WorldModelsReader reader{};
  reader.user = &context;
  reader.read8 = load<uint8_t>;
  reader.read16 = load<uint16_t>;
  reader.read32 = load<uint32_t>;
  reader.read_packet_template = read_template;
  reader.range = range;
  reader.token = token;
  reader.valid = 1;
  const WorldModelEntryArrays entries{f.entries, OD_WORLD_MODELS_MAX_OBJECTS, f.links, OD_WORLD_MODELS_MAX_LINKS,
                                      &f.input, &f.table};
  const uint32_t n = od_world_models_native_prepare(
      &source, &reader, &entries, f.templates, OD_WORLD_MODELS_MAX_OBJECTS, f.transforms, OD_WORLD_MODELS_MAX_LINKS,
      f.records, OD_WORLD_MODELS_MAX_OBJECTS, f.primitives, OD_WORLD_MODELS_MAX_PRIMITIVES, f.anchors,
      OD_WORLD_MODELS_MAX_ANCHORS, &f.result);
  if (!n) return 0;
  const uint32_t read_failure = od_render_world_model_repository_template_read_failure();
  return read_failure ? OD_WORLD_MODELS_REJECT_TEMPLATE_READ + read_failure : OD_WORLD_MODELS_REJECT_BUILDER + n;
}

namespace {

// The guest draws only the models visible without the margin, and the
// native side only those visible with it: a primitive's own culling and
// screen test cannot draw it for a side that skips its whole model.
void gate_by_model(const WorldModelRecord& model, WorldModelPrimitiveOutput& o) {
  if (!model.visible_without_margin) o.passes_culling = 0, o.written_by_guest = 0, o.must_match_mask = 0;
  if (!model.visible_with_margin) o.drawn_natively[0] = o.drawn_natively[1] = 0;
  if (!o.drawn_natively[0] && !o.written_by_guest) o.predicted_mask &= ~1u;
}

// Finalize's emit-anchors operation: the anchors go on to service 8 once,
// with the frame's result.
bool emit_anchors(void* c) {
  const State& s = *static_cast<const State*>(c);
  s.services.forward(s.services.read_context, &s.frame.result);
  return true;
}

}  // namespace

uint32_t build_primitive(uint32_t primitive) {
  Frame& f = state().frame;
  WorldModelPrimitiveOutput& o = f.outputs[primitive];
  if (const uint32_t code = od_world_models_native_build_primitive(&f.result, f.result.token,
                                                                   &f.primitives[primitive], &o))
    return code;
  gate_by_model(f.records[f.primitives[primitive].record_index], o);
  return 0;
}

uint32_t build_anchor_vertex(uint32_t anchor, AnchorVertex* out) {
  State& s = state();
  WorldModelAnchor a{};
  if (const uint32_t code = od_world_models_native_build_anchor_vertex(&s.frame.result, s.token,
                                                                       &s.frame.anchors[anchor], &a))
    return code;
  RenderVertex& v = out->vertex;
  v.x = a.sx, v.y = a.sy;
  v.native_x = a.native_x, v.native_y = a.native_y, v.native_valid = a.native_valid;
  v.native_depth_q12 = a.native_depth_q12;
  v.view_x = a.view_x, v.view_y = a.view_y, v.view_z = a.view_z;
  v.screen_offset_x = a.screen_offset_x, v.screen_offset_y = a.screen_offset_y;
  v.projection_distance = a.projection_distance;
  v.projection_valid = a.projection_valid;
  // The build stores the key and the index a word each: read together as
  // one 8-byte word they would wait for both stores to retire.
  uint32_t index = a.index;
  asm("" : "+r"(index));
  v.corner_identity = uint64_t(index) << 32 | a.key;
  v.corner_identity_valid = 1;
  out->anchor_id = v.corner_identity;
  out->slot = anchor + 1;  // slots count from 1
  return 0;
}

uint32_t run_finalize() {
  State& s = state();
  Frame& f = s.frame;
  WorldModelsFinalizeSummary summary{};
  if (const uint32_t code = od_world_models_native_finalize(&f.result, s.token, f.records, f.commits,
                                                            f.result.record_count, f.primitives, f.outputs,
                                                            f.result.primitive_count, &s, emit_anchors,
                                                            emit_primitive, &summary))
    return code;
  const WorldModelsPrediction& p = s.prediction;
  // A summary that does not report this frame is refused with the largest
  // code, so it cannot pass for a builder's own.
  if (summary.token != s.token || summary.drawn_natively != p.interpolated_count ||
      summary.count4_sum != p.link_sums[0] || summary.passing_culling != p.link_sums[1])
    return UINT32_MAX;
  return 0;
}

}  // namespace world_models
