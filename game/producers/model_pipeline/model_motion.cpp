// Model motion publication (see model_motion.h): the wrapper's one posed
// part and the field part chains, checked against the matrix the model is
// drawn with before anything is published.
#include "game/producers/model_pipeline/model_motion.h"

#include <cstring>

#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/producers/battle/rigid_pose.h"
#include "game/producers/motion/motion_pose.h"

namespace model_pipeline {
namespace {

constexpr uint32_t kWrapperReturn = 0x800257DCu, kChainReturn = 0x8007519Cu;
constexpr uint32_t kWrapperRoutine = 0x80075B44u, kChainRoutine = 0x800748E8u;
constexpr uint32_t kViewCamera = 0x800AFA64u, kFieldCamera = 0x800AFC30u, kWrapperCamera = 0x8004FBB8u;
constexpr uint32_t kPartTable = 0x800AFB10u, kPartCount = 0x800AFB0Cu, kRootLimit = 0x800ADBFCu;
// Tags fill the upper half of a 64-bit key and a physical address the lower half, so a wrapper
// object and a field part at the same address get different entity keys.
constexpr uint64_t kTagSpmd = 0x53504D44ull, kTagFiel = 0x4649454Cull;
constexpr uint32_t kPartBytes = 92, kMaxLevels = 64;

// What both routes share for one call. State and counters are references, so the const methods
// still write the live ones.
struct Context {
  PsxCpuContext* ctx;
  const od_render_producer_proof_services* proof;
  ModelDrawState& state;
  ModelBeginCounters& counters;

  bool range(uint32_t address, uint32_t length) const {
    return proof->guest_range_valid(address, length, 4, false);
  }
  // Of the eight words, bytes 0 to 17 are the nine 16-bit rotation terms and words 5 to 7 the
  // translation; bytes 18 and 19 are padding and are not copied.
  bool matrix(uint32_t address, Host3dMatrix* out) const {
    uint32_t words[8];
    if (!od_render_runtime_capture_matrix(ctx, address, words)) return false;
    *out = Host3dMatrix{};
    std::memcpy(out->rotation, words, 18);
    std::memcpy(out->translation, words + 5, 12);
    return true;
  }
  // Returns false so that a rejection can record its reason and leave in one statement. A later
  // note overwrites an earlier one.
  bool note(uint32_t value) const {
    counters.last_motion_note = value;
    return false;
  }
};

// Exact, with no tolerance. Rotation and translation are compared separately so that padding
// between them cannot cause a mismatch.
bool same_matrix(const Host3dMatrix& a, const Host3dMatrix& b) {
  return std::memcmp(a.rotation, b.rotation, 18) == 0 && std::memcmp(a.translation, b.translation, 12) == 0;
}

Host3dMatrix state_matrix(const ModelDrawState& s) {
  Host3dMatrix m{};
  std::memcpy(m.rotation, &s.projection, 18);
  std::memcpy(m.translation, s.projection.translation, 12);
  return m;
}

// The translation in the 16-bit form the guest's GTE takes; true when a
// component changed.
bool to_s16(Host3dMatrix& m) {
  bool changed = false;
  for (int32_t& t : m.translation) {
    const int32_t converted = od_render_motion_s16_translation(t);
    changed = changed || converted != t;
    t = converted;
  }
  return changed;
}

// Ties an entry to the matrix the guest draws with. One entry a record is bound, the drawn part's;
// the others keep the zero set by fresh_record.
void bind_entry(MotionEntry& entry, const Host3dMatrix& guest) {
  entry.bindable = 1;
  std::memcpy(entry.guest_rotation, guest.rotation, sizeof entry.guest_rotation);
  std::memcpy(entry.guest_translation, guest.translation, sizeof entry.guest_translation);
}

// Both adapters: checks the model's streams, digests them into the view,
// publishes and watches. watch_cell is the guest word naming the pose.
bool publish(const Context& c, MotionRecord& record, uint32_t routine, uint32_t watch_cell) {
  PsxCpuContext* ctx = c.ctx;
  ModelDrawState& s = c.state;
  const uint32_t vertices = ctx->load16(s.a0 + 2), groups = ctx->load16(s.a0 + 6);
  if (vertices == 0 || groups > 256 || !c.range(s.vertex_table, vertices * 8)) return false;
  // Each group is a 4-byte header, with its count in the halfword at +2, then 8 bytes per
  // primitive. The header is checked before its count is read, then the whole group. Groups of 3
  // and 1 take 28 + 12 = 40 bytes, which becomes the watched length.
  uint32_t at = s.primitive_stream;
  for (uint32_t g = 0; g < groups; ++g) {
    if (!c.proof->guest_range_valid(at, 4, 2, false)) return false;
    const uint32_t count = ctx->load16(at + 2);
    if (!c.proof->guest_range_valid(at, 4 + 8 * count, 2, false)) return false;
    at += 4 + 8 * count;
  }
  const uint32_t stream_length = at - s.primitive_stream;
  // The digest covers addresses and the vertex count, not the data behind them; changes to the
  // data are left to the watches below.
  const uint32_t identity[4] = {s.a0, s.vertex_table, s.primitive_stream, vertices & 0xFFFFu};
  record.source_words[0] = od_render_resource_digest(identity, sizeof identity);
  record.source_words[1] = 1;
  // The offsets are 16.16 fixed point: 0x00A00000 becomes 160.0.
  record.screen_offset_x = s.projection.screen_offset_x / 65536.0;
  record.screen_offset_y = s.projection.screen_offset_y / 65536.0;
  record.projection_distance = s.projection.projection_distance;
  record.unit_scale = 1.0;
  MotionScope scope{};
  if (!od_render_rigid_motion_scope(routine, &scope)) return false;
  if (!od_render_motion_publish(&scope, &record, &s.motion)) return false;
  // All four ranges must be watched. The chain stops at the first failure, and the record is then
  // withdrawn even if earlier watches were accepted.
  if (od_render_motion_watch(watch_cell, 4, s.motion) && od_render_motion_watch(s.a0, 56, s.motion) &&
      od_render_motion_watch(s.vertex_table, vertices * 8, s.motion) &&
      od_render_motion_watch(s.primitive_stream, stream_length, s.motion))
    return true;
  // A record no write would retire must not outlive this draw.
  od_render_motion_forget_entity(record.entity_key);
  // The handle is cleared too, so the draw does not go on with a forgotten record.
  s.motion = od_render_motion_handle{};
  return false;
}

// Every call clears and returns the same record, so a caller must finish with it before another is
// requested.
MotionRecord& fresh_record() {
  static MotionRecord record;  // 10 KiB: kept off the guest fiber's stack
  record = MotionRecord{};
  return record;
}

// Route kind 1: the wrapper draws one posed part under the field camera.
bool publish_wrapper(const Context& c) {
  PsxCpuContext* ctx = c.ctx;
  ModelDrawState& s = c.state;
  od_render_producer_proof ticket{};
  if (!s.exact || !same(ctx->gpr[31], kWrapperReturn) || !c.proof->issue || !c.proof->issue(kWrapperRoutine, &ticket))
    return c.note(OD_MODEL_NOTE_CALLER);
  if (!c.range(s.s0, 68) || (ctx->load8(s.s0 + 63) & 1)) return c.note(OD_MODEL_NOTE_PART);
  const uint32_t part = ctx->load32(s.s0 + 32);
  // The word at +52 must name the header being drawn, which ties the part found through s0 to the
  // model in a0.
  if (!c.range(part, 56) || !c.range(s.a0, 56) || !same(ctx->load32(part + 52), s.a0))
    return c.note(OD_MODEL_NOTE_PART);
  Host3dMatrix part_matrix, camera, view, composed;
  // The wrapper's camera must equal the view camera, because the pose is taken from the first
  // while the record names the second as its source.
  if (!c.matrix(part + 12, &part_matrix) || !c.matrix(kWrapperCamera, &camera) || !c.matrix(kViewCamera, &view) ||
      !same_matrix(camera, view))
    return c.note(OD_MODEL_NOTE_PART);
  // Compared before the translation is converted: the bound matrix keeps the full composition, and
  // only the local pose takes the 16-bit form.
  if (!od_host_3d_comp_matrix(&camera, &part_matrix, &composed) || !same_matrix(composed, state_matrix(s)))
    return c.note(OD_MODEL_NOTE_MATRIX);
  if (to_s16(part_matrix)) c.counters.last_motion_note = OD_MODEL_NOTE_TRANSLATION;
  MotionRecord& record = fresh_record();
  record.entry_count = 1;
  record.mode = OD_RENDER_MOTION_MODE_HIERARCHY;
  record.entity_key = kTagSpmd << 32 | phys(s.s0);
  record.source_words[2] = kTagFiel << 32 | kViewCamera;
  MotionEntry& entry = record.entries[0];
  entry.part_id = phys(s.s0);
  entry.parent_index = -1;
  entry.s16_translation = 1;
  bind_entry(entry, composed);
  if (!od_render_motion_camera_from_view(&camera, &record.camera_pose) ||
      !od_render_motion_decompose(&part_matrix, &entry.local_pose))
    return false;
  s.refine_selector = 0;
  // The watched cell is the word the part pointer was loaded from.
  return publish(c, record, kWrapperRoutine, s.s0 + 32);
}

// Route kind 2: a chain of field parts from the drawn part up to its root.
bool publish_chain(const Context& c) {
  PsxCpuContext* ctx = c.ctx;
  ModelDrawState& s = c.state;
  // Set first, so a later exit that records no note of its own still shows that a chain was tried.
  c.counters.last_motion_note = OD_MODEL_NOTE_CHAIN_ATTEMPT;
  od_render_producer_proof ticket{};
  if (!same(ctx->gpr[31], kChainReturn) || !c.proof->issue || !c.proof->issue(kChainRoutine, &ticket))
    return c.note(OD_MODEL_NOTE_CALLER);
  const uint32_t base = ctx->load32(kPartTable), count = ctx->load32(kPartCount);
  const uint32_t s1 = ctx->gpr[17], s6 = ctx->gpr[22];
  // s1 must be the table record that index s6 selects: index 3 lies at base + 276. The cap on the
  // count also keeps that product small.
  if (count > 4096 || s6 >= count || !same(base + s6 * kPartBytes, s1) || !c.range(s1, kPartBytes) ||
      !c.range(s.a0, 56))
    return c.note(OD_MODEL_NOTE_PART);
  const uint32_t leaf_flags = ctx->load16(s1 + 88);
  // The mask includes 0x40, the bit that ends the walk below, so only an ancestor can end it that
  // way.
  if ((leaf_flags & 0x63) || ctx->load32(s1) != s.s0) return c.note(OD_MODEL_NOTE_PART);
  Host3dMatrix camera;
  if (!c.matrix(kViewCamera, &camera)) return c.note(OD_MODEL_NOTE_PART);
  const uint32_t root_limit = ctx->load32(kRootLimit);

  // Leaf first.
  uint32_t parts[kMaxLevels];
  Host3dMatrix local[kMaxLevels];
  uint32_t levels = 0;
  // Climbs from the drawn part until the index reaches the root limit, an ancestor has flag 0x40
  // or the owner gives 255 for no parent. A chain of 64 parts is accepted; a 65th is refused
  // before the arrays are written.
  for (uint32_t f = s6;;) {
    if (levels == kMaxLevels) return c.note(OD_MODEL_NOTE_PART);
    const uint32_t part = base + f * kPartBytes;
    if (!c.range(part, kPartBytes) || !c.matrix(part + 12, &local[levels])) return c.note(OD_MODEL_NOTE_PART);
    parts[levels++] = part;
    if (f >= root_limit || (ctx->load16(part + 88) & 0x40)) break;
    const uint32_t owner = ctx->load32(part + 76);
    if (!c.range(owner, 304) || ctx->load16(owner + 296) != 0xFFFF || (ctx->load32(owner + 300) & 3))
      return c.note(OD_MODEL_NOTE_PART);
    const uint32_t next = ctx->load8(owner + 117);
    if (next == 255) break;
    // A parent must have a lower index than its child, so the walk cannot loop: 9, 4, 0 passes,
    // while 4 naming itself is refused.
    if (next >= f) return c.note(OD_MODEL_NOTE_PART);
    f = next;
  }

  MotionRecord& record = fresh_record();
  Host3dMatrix product{};
  // Reverses the order so that parents precede children. With three levels, k = 0, 1, 2 visits
  // levels 2, 1, 0 and the parent indices are -1, 0, 1.
  for (uint32_t k = 0; k < levels; ++k) {
    const uint32_t level = levels - 1 - k;  // root first
    Host3dMatrix m = local[level];
    // Unlike the wrapper route, the conversion comes before composing, so the products checked
    // below are built from the 16-bit translations.
    if (to_s16(m)) c.counters.last_motion_note = OD_MODEL_NOTE_TRANSLATION;
    MotionEntry& entry = record.entries[k];
    entry.part_id = phys(parts[level]);
    entry.parent_index = int32_t(k) - 1;
    entry.s16_translation = 1;
    if (!od_render_motion_decompose(&m, &entry.local_pose)) return false;
    if (k == 0)
      product = m;
    else if (!od_host_3d_comp_matrix(&product, &m, &product))
      return c.note(OD_MODEL_NOTE_MATRIX);
    Host3dMatrix world;
    // Each ancestor's product must equal the world matrix the guest keeps at +44. The leaf is
    // skipped here and checked through the view against the drawn matrix.
    if (level != 0 && (!c.matrix(parts[level] + 44, &world) || !same_matrix(product, world)))
      return c.note(OD_MODEL_NOTE_MATRIX);
  }
  Host3dMatrix view = camera, composed;
  // A part without ancestors is drawn through the camera composed with the field matrix; longer
  // chains use the camera alone. The source word below follows the same choice.
  if (levels == 1) {
    Host3dMatrix field;
    if (!c.matrix(kFieldCamera, &field) || !od_host_3d_comp_matrix(&camera, &field, &view))
      return c.note(OD_MODEL_NOTE_MATRIX);
  }
  if (!od_host_3d_comp_matrix(&view, &product, &composed) || !same_matrix(composed, state_matrix(s)))
    return c.note(OD_MODEL_NOTE_MATRIX);
  bind_entry(record.entries[levels - 1], composed);
  record.entry_count = levels;
  record.mode = OD_RENDER_MOTION_MODE_HIERARCHY;
  record.entity_key = kTagFiel << 32 | phys(s1);
  record.source_words[2] = kTagFiel << 32 | (levels == 1 ? kFieldCamera : kViewCamera);
  if (!od_render_motion_camera_from_view(&view, &record.camera_pose)) return false;
  s.refine_selector = levels - 1;  // the leaf entry
  if (!publish(c, record, kChainRoutine, s1)) return false;
  // publish fills state.motion, so a refined leaf's handle is moved only after success, leaving
  // motion empty and refine set.
  if (leaf_flags & 0x2000) {
    s.refine = s.motion;
    s.motion = od_render_motion_handle{};
  }
  return true;
}

}  // namespace

// guest_range_valid is required here because the routes call it unchecked; issue is tested by each
// route. Any kind but the wrapper takes the chain route, where the return address check turns
// other callers away.
bool publish_model_motion(PsxCpuContext* ctx, const ModelPipelineServices* family, ModelDrawState& state) {
  if (!ctx || !family || !family->proof || !family->proof->guest_range_valid) return false;
  const Context c{ctx, family->proof, state, model().counters};
  return state.route_kind == OD_MODEL_ROUTE_WRAPPER ? publish_wrapper(c) : publish_chain(c);
}

}  // namespace model_pipeline
