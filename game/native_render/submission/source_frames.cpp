// The source-frame calls of the render submission and the production
// fragment of one staged draw.
#include <cstring>

#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/submission_state.h"
#include "game/native_render/vram/vram_resources.h"

using namespace od_render_submission;

namespace od_render_submission {

SourceFrameDescriptor source_descriptor_of(const NativeWorkDescription& d) {
  SourceFrameDescriptor s;
  // Cleared as bytes first, so that fields not set below are zero.
  std::memset(&s, 0, sizeof s);
  s.source_key = d.source_key;
  s.display = d.display;
  s.scene_generation = d.scene_generation;
  s.source_interval = d.frame_span;
  s.discontinuity = d.discontinuity;
  return s;
}

FragmentSession fragment_session() {
  FragmentRuntimeDiagnostics diag;
  od_render_fragment_runtime_diagnostics(&diag);
  FragmentSession f;
  f.open = (diag.words[17] & 0xFF) != 0;
  f.failed = ((diag.words[17] >> 8) & 0xFF) != 0;
  // Word 15 carries two values, the mode in its low half and the generation in its high half:
  // 0x0000000700000001 reads as mode 1, generation 7.
  f.scene_mode = uint32_t(diag.words[15]);
  f.scene_generation = uint32_t(diag.words[15] >> 32);
  f.authenticated = diag.words[13] != 0 || diag.words[14] != 0;  // fragments of the authenticated groups
  return f;
}

bool ingress(const NativeWorkDescription& d, const SourceCommitDraw* draws, uint32_t draw_count,
             const ResourceSnapshotRef* resources, uint32_t resource_count) {
  const SourceFrameDescriptor s = source_descriptor_of(d);
  FragmentContents f;
  std::memset(&f, 0, sizeof f);
  f.draws = draws;
  f.draw_count = draw_count;
  f.resources = resources;
  f.resource_count = resource_count;
  return od_render_fragment_runtime_ingress_production_fragment(&s, &f) == 0;
}

// An empty fragment that opens the frame under its binding.
bool open_frame(const NativeWorkDescription& d, const SubmissionBinding& binding) {
  // The binding's three words become a snapshot reference: identity, generation and digest. The
  // draws count from zero again once the runtime has accepted the opening fragment.
  const ResourceSnapshotRef bound = {{binding.words[0], binding.words[1]}, binding.words[2]};
  if (!ingress(d, nullptr, 0, &bound, 1)) return false;
  state().production_order = 0;
  return true;
}

bool register_production_fragment(const NativeWorkDescription& d, const SubmissionPrimitive& primitive,
                                  uint32_t primitive_index, uint32_t order, const SubmissionBinding* binding) {
  State& s = state();
  const RenderPrimitive& p = primitive.primitive;
  VramDrawResources res;
  std::memset(&res, 0, sizeof res);
  if (p.material.textured) {
    od_render_vram_resources_resolve_draw(&p, &res);
    // Colour depth 2 needs no palette. A missing image, or a missing palette at another depth,
    // rejects the whole source frame and not just this draw.
    if (!res.image_found || (p.material.color_depth != 2 && !res.clut_found)) {
      od_render_fragment_runtime_reject_source_frame();
      return false;
    }
  }
  // Refusing at 0xFFFFFFFF keeps the increment at the end from wrapping and handing out a sequence
  // twice.
  if (!od_render_submission_ensure_source_frame(&d) || s.production_order == 0xFFFFFFFFu) return false;
  SourceCommitDraw draw;
  std::memset(&draw, 0, sizeof draw);
  // Both keys run backwards: a larger order gives a smaller value, and the first draw of a frame
  // gets sequence 0xFFFFFFFF, the second 0xFFFFFFFE.
  draw.order.order = -int32_t(order);
  draw.order.sequence = ~s.production_order;
  if (binding) std::memcpy(draw.binding, binding->words, sizeof draw.binding);
  draw.primitive_index = primitive_index;
  draw.has_binding = 1;
  draw.has_interpolation_identity = primitive.has_identity;
  // Identity 5 with second id 7 packs to 0x0000000500000007.
  if (primitive.has_identity)
    draw.identity_pair = uint64_t(primitive.identity_id) << 32 | primitive.identity_second_id;
  draw.primitive = p;
  ResourceSnapshotRef refs[2];
  uint32_t n = 0;
  if (res.image_found) {
    draw.texture = res.image;
    refs[n++] = {res.image, res.image_digest};
  }
  if (res.clut_found) {
    draw.palette = res.clut;
    refs[n++] = {res.clut, res.clut_digest};
  }
  // A refused fragment rejects the frame. The production order advances after acceptance, so a
  // refused draw uses up no number.
  if (!ingress(d, &draw, 1, refs, n)) {
    od_render_fragment_runtime_reject_source_frame();
    return false;
  }
  ++s.production_order;
  return true;
}

}  // namespace od_render_submission

bool od_render_submission_ensure_source_frame(const NativeWorkDescription* d) {
  State& s = state();
  NativeWorkDescription described;
  if (!d) {
    std::memset(&described, 0, sizeof described);
    // Without a description from the caller, the authority has to supply one; if it cannot, no
    // frame is opened.
    if (!s.configured || !s.services.describe_source_frame || !s.services.describe_source_frame(&described))
      return false;
    d = &described;
  }
  const FragmentSession f = fragment_session();
  // An open frame is reused if it has not failed and has the same scene generation and mode. A
  // mismatch returns false and leaves that frame as it is.
  if (f.open) return !f.failed && f.scene_generation == d->scene_generation && f.scene_mode == d->source_key.kind;
  SubmissionBinding binding{};
  if (!s.configured || !s.services.bind_source_frame || !s.services.bind_source_frame(d, &binding)) return false;
  return open_frame(*d, binding);
}

bool od_render_submission_begin_source_frame(const NativeWorkDescription* d, SubmissionBinding* out) {
  State& s = state();
  // Unlike ensure, this refuses when a frame is already open, even a matching one. The binding is
  // filled in before the opening fragment is tried, so the caller may rely on it only when the
  // call returns true.
  if (!d || !out || !s.configured || !s.services.bind_source_frame || fragment_session().open) return false;
  if (!s.services.bind_source_frame(d, out)) return false;
  return open_frame(*d, *out);
}

bool od_render_submission_complete_source_frame(void) {
  SourceFrameSnapshot snap;
  std::memset(&snap, 0, sizeof snap);
  od_render_source_frame_snapshot(&snap);
  // With nothing open, or a frame already complete, there is nothing to do, so a repeated call
  // still returns true.
  if (!snap.open || snap.complete) return true;
  return od_render_source_frame_complete() == 0;
}
