/*
 * Carries one ordering table at a time from resolved commands to the commit ingress. Preparing
 * builds a commit draw for each command, collects the source binding, textures and palettes they
 * need, and takes a snapshot reference on each. Between preparing and completing, a later decode
 * may refresh a prepared draw or mark the table as mismatched. Completing checks that it is the
 * same table and frame, hands everything to ingress and consumes the commands. The pending table
 * is in g_submission; failures while preparing, and most while completing, drop it and reject the
 * source frame.
 */
#include "game/native_render/submission/ordering_table.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/submission/submission_state.h"
#include "game/native_render/vram/vram_resources.h"

using namespace od_render_submission;

namespace {

constexpr uint32_t kSceneModeUi = 2;

// The pending table. draws and command_ids run in parallel, as do resources and held, and
// draw_count stays zero until every item has been prepared.
struct Submission {
  NativeWorkDescription description;
  SourceCommitDraw draws[OD_RENDER_OT_MAX_DRAWS];
  ResourceSnapshotRef resources[OD_RENDER_OT_MAX_RESOURCES];  // 0: the source binding
  uint8_t held[OD_RENDER_OT_MAX_RESOURCES];                    // a snapshot reference is held
  uint32_t command_ids[OD_RENDER_OT_MAX_DRAWS];
  uint32_t draw_count, resource_count;
  // end_order is one past the last sequence number and becomes the production order on completion.
  uint32_t address, walk, end_order;
  // Set when a later decode disagrees with a prepared draw; completion then fails.
  bool mismatch;
};

// Progress of the latest prepare or complete. It lives outside the submission so that it can still
// be read after a failure has dropped the table.
struct Status {
  uint32_t status, index;
  uint16_t texture_page;
  uint32_t clut;
};

std::unique_ptr<Submission> g_submission;
Status g_status;

// The binding a completed UI table left for the next table of its frame.
struct Remembered {
  // Holds the binding's identity, generation and digest but no reference; the table that reuses it
  // acquires its own.
  bool valid;
  NativeWorkDescription description;
  ResourceSnapshotRef binding;
} g_remembered;

// Follows held and not just the count, because preparation can fail with only some of the
// snapshots acquired.
void release(Submission& s) {
  for (uint32_t i = 0; i < s.resource_count; ++i)
    if (s.held[i]) od_render_resource_release(s.resources[i].ref.identity_id, s.resources[i].ref.generation);
}

void drop() {
  if (g_submission) release(*g_submission);
  g_submission.reset();
}

// Returns false so that callers can write return fail().
bool fail() {
  drop();
  od_render_fragment_runtime_reject_source_frame();
  return false;
}

// A new scene generation or a changed display area or format makes the remembered binding
// unusable.
bool same_frame(const NativeWorkDescription& a, const NativeWorkDescription& b) {
  return a.scene_generation == b.scene_generation && a.display.width == b.display.width &&
         a.display.height == b.display.height && a.display.vram_x == b.display.vram_x &&
         a.display.vram_y == b.display.vram_y && a.display.interlaced == b.display.interlaced &&
         a.display.is_24bit == b.display.is_24bit;
}

bool add_resource(Submission& s, const ResourceRef& ref, uint64_t digest) {
  for (uint32_t i = 0; i < s.resource_count; ++i) {
    const ResourceSnapshotRef& r = s.resources[i];
    // A resource already listed is shared, but the same generation with another digest is a
    // conflict and fails the item.
    if (r.ref.identity_id == ref.identity_id && r.ref.generation == ref.generation) return r.digest == digest;
  }
  if (s.resource_count == OD_RENDER_OT_MAX_RESOURCES) return false;
  s.resources[s.resource_count++] = {ref, digest};
  return true;
}

}  // namespace

namespace od_render_submission {

// A rectangle samples its whole texel box: the corners' smallest and largest
// texels, or a whole 256-texel block when the box crosses one. The far
// corner lies one texel past the last one sampled: above it, or below it
// along an axis a flipped sprite runs backwards (its texel falls as its
// position grows).
bool texel_box(RenderPrimitive& p) {
  // Gathers the texel range per axis, and the texels at the lowest and highest position to see
  // which way the axis runs.
  int32_t lo[2] = {INT32_MAX, INT32_MAX}, hi[2] = {INT32_MIN, INT32_MIN};
  int32_t first[2] = {INT32_MAX, INT32_MAX}, last[2] = {INT32_MIN, INT32_MIN};  // positions
  int32_t first_uv[2] = {0, 0}, last_uv[2] = {0, 0};                          // their texels
  for (uint32_t t = 0; t < p.triangle_count; ++t)
    for (const RenderVertex& v : p.triangles[t].vertices) {
      const int32_t uv[2] = {v.u / 65536, v.v / 65536}, at[2] = {v.x, v.y};
      for (int k = 0; k < 2; ++k) {
        lo[k] = uv[k] < lo[k] ? uv[k] : lo[k], hi[k] = uv[k] > hi[k] ? uv[k] : hi[k];
        if (at[k] < first[k]) first[k] = at[k], first_uv[k] = uv[k];
        if (at[k] > last[k]) last[k] = at[k], last_uv[k] = uv[k];
      }
    }
  for (int k = 0; k < 2; ++k) {
    // Removes the far texel. Texels 16 to 32 along growing x become 16 to 31; texels 47 down to 31
    // become 32 to 47. A range of a single texel is left alone.
    if (hi[k] > lo[k]) {
      if (last_uv[k] < first_uv[k]) ++lo[k];
      else --hi[k];
    }
    // Tested after the step above, so a flipped axis whose lowest texel is -1 has become 0 and
    // passes.
    if (lo[k] < 0) return false;
    // 250 to 260 crosses a block and becomes 0 to 255, while 300 to 310 stays within one and
    // becomes 44 to 54.
    if (lo[k] / 256 != hi[k] / 256) {
      lo[k] = 0, hi[k] = 255;
    } else {
      lo[k] %= 256, hi[k] %= 256;
    }
  }
  for (uint32_t t = 0; t < p.triangle_count; ++t)
    for (int c = 0; c < 3; ++c) {
      RenderVertex& v = p.triangles[t].vertices[c];
      // The first corner carries the low end and the other two the high end, so from here on u and
      // v describe the box and not a texel per corner.
      v.u = (c == 0 ? lo[0] : hi[0]) * 65536;
      v.v = (c == 0 ? lo[1] : hi[1]) * 65536;
    }
  return true;
}

}  // namespace od_render_submission

namespace {

bool materialize(const GpuSemanticDraw& draw, SourceCommitDraw& out) {
  const State& s = state();
  // An installed service replaces the built-in conversion entirely, including its checks.
  if (s.services.materialize) return s.services.materialize(&draw, &out, nullptr);
  return od_render_submission_materialize_semantic_draw(&draw, &out);
}

bool resolve_resources(Submission& s, SourceCommitDraw& d, uint8_t command) {
  if (!d.primitive.material.textured || d.form != 0) return true;
  // These command bytes are rectangles on the PlayStation GPU. The box must be in place before the
  // resolver is given the primitive.
  if (command >= 0x64 && command <= 0x7F && !texel_box(d.primitive)) return false;
  g_status.status = OD_RENDER_OT_RESOLVING_RESOURCES;
  VramDrawResources res;
  std::memset(&res, 0, sizeof res);
  od_render_vram_resources_resolve_draw(&d.primitive, &res);
  // An image is always required; a palette may be missing only at colour depth 2.
  if (!res.image_found || (d.primitive.material.color_depth != 2 && !res.clut_found)) return false;
  if (!add_resource(s, res.image, res.image_digest)) return false;
  d.texture = res.image;
  if (res.clut_found) {
    if (!add_resource(s, res.clut, res.clut_digest)) return false;
    d.palette = res.clut;
  }
  return true;
}

bool prepare_item(Submission& s, const ResolvedCommand& item, uint32_t j, uint32_t first_order) {
  // Filled in before any check, so a failure reports this item. The palette position is packed
  // with y on top: x 320 and y 480 give 0x01E00140.
  g_status = {OD_RENDER_OT_PREPARING_ITEM, j, item.draw.texpage,
              uint32_t(uint16_t(item.draw.clut_x)) | uint32_t(uint16_t(item.draw.clut_y)) << 16};
  if (item.command_id > OD_RENDER_SUBMISSION_GUEST_ID_MAX || (item.command_id & 3)) return false;
  SourceCommitDraw& d = s.draws[j];
  if (!materialize(item.draw, d)) return false;
  // Set after materialising, as the conversion does not provide the order, binding or identity.
  d.order.sequence = first_order + j;
  std::memcpy(d.binding, item.binding.words, sizeof d.binding);
  d.primitive_index = item.primitive_index;
  d.has_binding = item.has_binding;
  d.has_interpolation_identity = item.draw.interpolation_identity_set;
  if (d.has_interpolation_identity)
    d.identity_pair = uint64_t(item.draw.interpolation_id) << 32 | item.draw.interpolation_index;
  if (!resolve_resources(s, d, item.command_byte)) return false;
  s.command_ids[j] = item.command_id;
  return true;
}

}  // namespace

bool od_render_submission_prepare_ordering_table(const NativeWorkDescription* d, uint32_t address, uint32_t walk,
                                                 const ResolvedCommand* items, uint32_t count) {
  g_status = {OD_RENDER_OT_BEGUN, 0, 0, 0};
  const State& st = state();
  // A table that is still pending also ends here, and fail() drops it; complete or cancel it
  // before preparing the next.
  if (g_submission || !d || d->scene_generation == 0 || walk == 0 || count > OD_RENDER_OT_MAX_DRAWS ||
      (count && !items) || !st.configured || !st.services.bind_source_frame)
    return fail();
  // The parentheses zero the whole object; release() relies on held starting at zero.
  g_submission.reset(new (std::nothrow) Submission());
  if (!g_submission) return fail();
  Submission& s = *g_submission;
  s.address = address & OD_RENDER_SUBMISSION_GUEST_ID_MAX;
  s.walk = walk;
  s.description = *d;

  const FragmentSession session = fragment_session();
  if (session.failed) return fail();
  SubmissionBinding binding{};
  uint32_t first_order = 0;
  if (d->source_key.kind == kSceneModeUi && session.open) {
    // A UI table in an open session does not request a binding but continues with the one left by
    // the last completed UI table, which must be of the same frame.
    if (!g_remembered.valid || !session.authenticated || !same_frame(*d, g_remembered.description)) {
      g_status.status = OD_RENDER_OT_BINDING_NOT_REUSABLE;
      return fail();
    }
    binding = {{g_remembered.binding.ref.identity_id, g_remembered.binding.ref.generation,
                g_remembered.binding.digest}};
    // Numbering carries on across the tables of a frame: if the previous one ended at 12, this
    // one's first draw is 12. With a newly requested binding it starts at 0.
    first_order = st.production_order;
    if (uint64_t(first_order) + count > 0xFFFFFFFFu) return fail();
  } else {
    g_status.status = OD_RENDER_OT_BINDING_REQUESTED;
    if (!st.services.bind_source_frame(d, &binding)) return fail();
  }
  if (!binding.words[0] || !binding.words[1] || !binding.words[2]) return fail();
  s.resources[0] = {{binding.words[0], binding.words[1]}, binding.words[2]};
  s.resource_count = 1;

  // References are taken only after all items are prepared, when the resource list is final and
  // free of duplicates.
  for (uint32_t j = 0; j < count; ++j)
    if (!prepare_item(s, items[j], j, first_order)) return fail();
  s.draw_count = count;
  s.end_order = first_order + count;
  g_status.status = OD_RENDER_OT_ACQUIRING_SNAPSHOTS;
  for (uint32_t i = 0; i < s.resource_count; ++i) {
    const ResourceSnapshotRef& r = s.resources[i];
    if (od_render_resource_acquire_snapshot(r.ref.identity_id, r.ref.generation, r.digest) != 0) return fail();
    // Marked one by one, so a failed acquire releases exactly those taken before it.
    s.held[i] = 1;
  }
  g_status.status = OD_RENDER_OT_DONE;
  return true;
}

// Compares a fresh decode of a command with its prepared draw and takes over the decoded geometry
// if the texture state agrees. Just the first draw with the id is handled, and an unknown id is
// ignored.
void od_render_submission_note_semantic_current(const GpuSemanticDraw* current, uint32_t command_id) {
  if (!g_submission || !current || command_id > OD_RENDER_SUBMISSION_GUEST_ID_MAX) return;
  Submission& s = *g_submission;
  for (uint32_t i = 0; i < s.draw_count; ++i) {
    if (s.command_ids[i] != command_id) continue;
    SourceCommitDraw& d = s.draws[i];
    const RenderMaterial& m = d.primitive.material;
    const bool textured = d.form == 0 && m.textured;
    const uint32_t window = uint32_t(current->window_mask_x) | uint32_t(current->window_mask_y) << 8 |
                            uint32_t(current->window_offset_x) << 16;
    const uint32_t prepared = uint32_t(m.window_mask_x) | uint32_t(m.window_mask_y) << 8 |
                              uint32_t(m.window_offset_x) << 16;
    // Untextured draws have no texture state to compare and pass.
    const bool same = !textured || (current->textured && current->texpage == m.texture_page &&
                                    uint16_t(current->clut_x) == m.clut_x && uint16_t(current->clut_y) == m.clut_y &&
                                    window == prepared);
    // Works on a copy, so a failed conversion leaves the prepared draw intact.
    SourceCommitDraw again = d;
    if (!same || !materialize(*current, again)) {
      // The table is not dropped here; completion sees the flag and rejects it.
      s.mismatch = true;
      g_status.status = OD_RENDER_OT_STATE_DIFFERS;
      g_status.index = i;
      return;
    }
    // The decode's geometry and state, the prepared order, binding and resources.
    std::memcpy(&d.primitive, &again.primitive, sizeof d.primitive);
    d.form = again.form;
    d.line_count = again.line_count;
    return;
  }
}

bool od_render_submission_complete_ordering_table(uint32_t address, uint32_t walk, uint64_t word) {
  // With nothing pending this is a plain false, and the source frame is not rejected.
  if (!g_submission) return false;
  Submission& s = *g_submission;
  State& st = state();
  if (s.mismatch) return fail();
  g_status.status = OD_RENDER_OT_COMPLETING;
  // The address is masked as it was when prepared, and the frame word must still give the same
  // scene generation.
  if ((address & OD_RENDER_SUBMISSION_GUEST_ID_MAX) != s.address || walk != s.walk || !st.configured ||
      !st.services.draw_identity || st.services.draw_identity(nullptr, word) != s.description.scene_generation)
    return fail();
  if (!ingress(s.description, s.draws, s.draw_count, s.resources, s.resource_count)) return fail();
  if (s.description.source_key.kind == kSceneModeUi)
    g_remembered = {true, s.description, s.resources[0]};
  // Advanced after ingress has accepted the draws, so a rejected table uses up no sequence
  // numbers.
  st.production_order = s.end_order;
  // The commands are spent: neither a registration nor a queued primitive may match them again.
  for (uint32_t i = 0; i < s.draw_count; ++i) {
    if (CommandDrawEntry* e = live_entry(s.command_ids[i])) retire(*e);
    const int q = pre_scene_item_for(s.command_ids[i]);
    if (q >= 0) discard_pre_scene_item(uint32_t(q));
  }
  // Comes after the last use of s, which refers into the object destroyed here.
  drop();
  g_status.status = OD_RENDER_OT_DONE;
  return true;
}

void od_render_submission_cancel_ordering_table(void) { drop(); }

// Has something to copy only between a successful prepare and the matching complete or cancel.
bool od_render_submission_prepared_draw_copy(uint32_t index, SourceCommitDraw* out, uint32_t* command_id) {
  if (!g_submission || !out || !command_id || index >= g_submission->draw_count) return false;
  *out = g_submission->draws[index];
  *command_id = g_submission->command_ids[index];
  return true;
}

void od_render_submission_ordering_table_status(uint32_t* status, uint32_t* index, uint16_t* texture_page,
                                                uint32_t* clut) {
  // Each output is optional; a null pointer is skipped.
  if (status) *status = g_status.status;
  if (index) *index = g_status.index;
  if (texture_page) *texture_page = g_status.texture_page;
  if (clut) *clut = g_status.clut;
}

namespace od_render_submission {

// Unlike fail(), this does not reject the source frame. With the remembered binding gone, a UI
// table in a session that is still open cannot be prepared.
void forget_ordering_tables() {
  drop();
  g_remembered = Remembered{};
}

}  // namespace od_render_submission
