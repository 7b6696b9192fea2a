/*
 * Stages draws that arrive outside a running scene by opening a bridge scene for them on demand.
 * The first staged draw begins the scene, later ones join it, and finalize ends its producer,
 * activates its visual and publishes the collected draws as one production fragment. In
 * native-work mode, and for source kinds 1 and 2, draws go to the command-draw register instead
 * and publish has nothing to send. A failure after the scene has begun generally aborts all of it,
 * and the reason stays readable in the detail.
 */
#include "game/native_render/submission/standalone.h"

#include <cstring>

#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/render_transaction.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/submission_state.h"
#include "game/native_render/vram/vram_resources.h"

using namespace od_render_submission;

namespace {

constexpr uint32_t kNativeMode = 2;
constexpr uint32_t kAbortReason = 1;

struct Standalone {
  bool open;
  GuestRenderBridgeIdPair state;
  GuestRenderBridgeProducerHandle producer;
  NativeWorkDescription description;
  bool described;
  SourceCommitDraw draws[OD_RENDER_STANDALONE_MAX_DRAWS];
  uint32_t draw_count;
  ResourceSnapshotRef resources[OD_RENDER_STANDALONE_MAX_RESOURCES];  // no references of their own
  uint32_t resource_count;
  uint32_t detail;
};

Standalone g_sa;
GuestRenderNativeStreamVisualId g_last_activated;

// Gives the draw its temporal identity and begins its standalone scene:
// false (detail "no scene") when none may begin.
bool identify_and_begin(GpuSemanticDraw& draw, uint32_t id, uint32_t second) {
  const uint64_t value = temporal_value(&draw);
  od_render_semantic_set_interpolation_identity(&draw, value, id, second);
  // Clears the reason left by an earlier draw, so that after a successful stage the detail reads
  // 0.
  g_sa.detail = 0;
  if (od_render_submission_standalone_begin(value, id, second)) return true;
  g_sa.detail = OD_RENDER_STANDALONE_NO_SCENE;
  return false;
}

void clear_scene() {
  // The draw and resource arrays keep their old contents, since the zero counts make them
  // unreachable. The detail is kept on purpose: an abort passes through here, and the caller reads
  // the reason afterwards.
  g_sa.open = false;
  g_sa.state = {};
  g_sa.producer = {};
  g_sa.described = false;
  std::memset(&g_sa.description, 0, sizeof g_sa.description);
  g_sa.draw_count = g_sa.resource_count = 0;
}

SubmissionBinding producer_binding() { return {{g_sa.producer.scene_id, g_sa.producer.state_id, g_sa.producer.slot}}; }

// Marks the building source frame failed.
void fail_production() {
  const State& s = state();
  NativeWorkDescription d = g_sa.description;
  // Until describe has succeeded the stored description is all zero, so one is requested from the
  // authority to name the frame that fails. Without one there is no frame to report against.
  if (!g_sa.described) {
    std::memset(&d, 0, sizeof d);
    if (!s.configured || !s.services.describe_source_frame || !s.services.describe_source_frame(&d)) return;
  }
  const SourceFrameDescriptor sd = source_descriptor_of(d);
  // The null contents are what tells the runtime that this frame has failed.
  od_render_fragment_runtime_ingress_production_fragment(&sd, nullptr);
}

bool fail(uint32_t detail) {
  // The abort discards the whole scene, including draws staged before the failing one, but leaves
  // this detail in place.
  g_sa.detail = detail;
  od_render_submission_standalone_abort();
  return false;
}

bool fail_with_production(uint32_t detail) {
  g_sa.detail = detail;
  // This has to come before the abort, which clears the description that names the frame.
  fail_production();
  od_render_submission_standalone_abort();
  return false;
}

bool stage(const GpuSemanticDraw& draw, uint32_t address, uint32_t index, bool record_anchors) {
  const State& s = state();
  const uint32_t packet = address & OD_RENDER_SUBMISSION_GUEST_ID_MAX;
  // The bridge's result is added to a base detail, so that the detail tells both the failing step
  // and its code.
  if (const uint32_t r = guest_render_bridge_bind_packet(packet, index, g_sa.producer))
    return fail(OD_RENDER_STANDALONE_BIND + r);
  // The draw is staged under the word after the packet's first, so packet 0x1000 is staged as
  // 0x1004. Native work has its own staging call, while the other path names the exact scene and
  // state.
  const uint32_t code = s.native_work ? od_render_submission_native_work_stage(packet + 4, &draw)
                                      : od_render_submission_stage_exact(g_sa.state.scene_id, g_sa.state.state_id,
                                                                         packet + 4, &draw);
  if (code != OD_RENDER_STAGE_OK) return fail(OD_RENDER_STANDALONE_STAGE + code);
  // Anchors need an identity on the draw and play no part in native work.
  if (record_anchors && draw.interpolation_identity_set && !s.native_work &&
      !od_render_submission_record_interpolation_anchors(&draw))
    return fail(OD_RENDER_STANDALONE_ANCHORS);
  if (!s.native_work) return true;
  const SubmissionBinding b = producer_binding();
  if (!od_render_submission_command_draw_register(&draw, address + 4, index, &b))
    return fail(OD_RENDER_STANDALONE_REGISTER);
  return true;
}

// 0, or the detail of a conflict or a full set.
uint32_t add_resource(const ResourceRef& ref, uint64_t digest, uint32_t conflict) {
  for (uint32_t i = 0; i < g_sa.resource_count; ++i) {
    const ResourceSnapshotRef& r = g_sa.resources[i];
    // Draws that share a texture or palette share one entry. The same identity and generation with
    // another digest means the contents differ, and one fragment cannot carry both.
    if (r.ref.identity_id == ref.identity_id && r.ref.generation == ref.generation)
      return r.digest == digest ? 0 : conflict;
  }
  // A full set is reported with the same detail as a digest conflict.
  if (g_sa.resource_count == OD_RENDER_STANDALONE_MAX_RESOURCES) return conflict;
  g_sa.resources[g_sa.resource_count++] = {ref, digest};
  return 0;
}

bool describe() {
  // The description is fetched once and then serves the whole scene, until clear_scene drops it. A
  // refusal has already aborted the scene when this returns false, so callers just return.
  if (g_sa.described) return true;
  const State& s = state();
  if (!s.services.describe_fragment) return fail_with_production(OD_RENDER_STANDALONE_NO_DESCRIBE);
  std::memset(&g_sa.description, 0, sizeof g_sa.description);
  if (!s.services.describe_fragment(&g_sa.description)) return fail_with_production(OD_RENDER_STANDALONE_DESCRIBE_REFUSED);
  g_sa.described = true;
  return true;
}

// For these kinds the draw is registered per command and not collected, so the draw count stays as
// it was and publish skips the scene.
bool cache_mode(const NativeWorkDescription& d) { return d.source_key.kind == 1 || d.source_key.kind == 2; }

// Collects the draw of a staged primitive into the standalone fragment.
bool add_fragment_draw(const SubmissionPrimitive& p, const GpuSemanticDraw& draw, uint32_t address, uint32_t index) {
  const State& s = state();
  if (draw.kind != GPU_SEMANTIC_POLYGON) return fail_with_production(OD_RENDER_STANDALONE_NOT_POLYGON);
  // The translated draw has to keep the triangle count of its primitive, because the fragment
  // carries the primitive while the stream shows the draw.
  if (draw.triangle_count == 0 || draw.triangle_count != p.primitive.triangle_count)
    return fail_with_production(OD_RENDER_STANDALONE_TRIANGLES);
  if (g_sa.draw_count == OD_RENDER_STANDALONE_MAX_DRAWS) return fail_with_production(OD_RENDER_STANDALONE_FULL);
  if (!g_sa.open) return fail_with_production(OD_RENDER_STANDALONE_CLOSED);
  if (!s.configured) return fail_with_production(OD_RENDER_STANDALONE_UNCONFIGURED);
  // A producer of another scene or state would tie the draw to the wrong binding.
  if (g_sa.producer.scene_id != g_sa.state.scene_id || g_sa.producer.state_id != g_sa.state.state_id)
    return fail_with_production(OD_RENDER_STANDALONE_OTHER_STATE);
  if (!describe()) return false;
  const SubmissionBinding binding = producer_binding();
  if (cache_mode(g_sa.description)) {
    if (!od_render_submission_command_draw_register(&draw, address + 4, index, &binding))
      return fail_with_production(OD_RENDER_STANDALONE_REGISTER);
    return true;
  }
  SourceCommitDraw& d = g_sa.draws[g_sa.draw_count];
  std::memset(&d, 0, sizeof d);
  // This is a provisional number in order of collection; publish replaces it once it knows where
  // the source frame's count stands.
  d.order.sequence = g_sa.draw_count;
  std::memcpy(d.binding, binding.words, sizeof d.binding);
  d.primitive_index = index;
  d.has_binding = 1;
  d.has_interpolation_identity = draw.interpolation_identity_set;
  if (d.has_interpolation_identity) d.identity_pair = uint64_t(draw.interpolation_id) << 32 | draw.interpolation_index;
  d.primitive = p.primitive;
  if (p.primitive.material.textured) {
    VramDrawResources res;
    std::memset(&res, 0, sizeof res);
    // A resolve that found one of the two resources goes on, so that the checks below can report
    // which one is missing.
    if (!od_render_vram_resources_resolve_draw(&p.primitive, &res) && !res.image_found && !res.clut_found)
      return fail_with_production(OD_RENDER_STANDALONE_RESOLVE);
    if (!res.image_found) return fail_with_production(OD_RENDER_STANDALONE_NO_TEXTURE);
    if (p.primitive.material.color_depth != 2 && !res.clut_found)
      return fail_with_production(OD_RENDER_STANDALONE_NO_CLUT);
    if (uint32_t e = add_resource(res.image, res.image_digest, OD_RENDER_STANDALONE_TEXTURE_SET))
      return fail_with_production(e);
    d.texture = res.image;
    if (res.clut_found) {
      if (uint32_t e = add_resource(res.clut, res.clut_digest, OD_RENDER_STANDALONE_CLUT_SET))
        return fail_with_production(e);
      d.palette = res.clut;
    }
  }
  // The count moves last, so a slot becomes part of the fragment once its resources are in place.
  ++g_sa.draw_count;
  return true;
}

bool standalone_primitive(const SubmissionPrimitive* p, uint32_t address, uint32_t index, uint32_t id,
                          uint32_t second, bool record_anchors) {
  State& s = state();
  // A null or untranslatable primitive returns before any scene work, so a scene that is already
  // open stays open with its draws.
  if (!p) {
    g_sa.detail = OD_RENDER_STANDALONE_NO_PRIMITIVE;
    return false;
  }
  GpuSemanticDraw draw;
  if (const int t = od_render_backend_translate_primitive(&p->primitive, &draw)) {
    g_sa.detail = OD_RENDER_STANDALONE_TRANSLATE + uint32_t(t);
    return false;
  }
  od_render_semantic_set_corner_identities(&draw, id, second);
  if (!identify_and_begin(draw, id, second)) return false;
  if (!stage(draw, address, index, record_anchors)) return false;
  // In native work, stage has already registered the draw, so neither the fragment nor the
  // observer is involved.
  if (s.native_work) {
    if (g_sa.open) return true;
    return fail(g_sa.detail ? g_sa.detail : OD_RENDER_STANDALONE_REGISTER);
  }
  if (!add_fragment_draw(*p, draw, address, index)) return false;
  // The observer hears of the primitive after it has been staged and accepted.
  if (s.observer) s.observer(p, index, s.observer_user);
  return true;
}

// The visual the native stream now shows; the one shown before is abandoned.
void remember_activated(const GuestRenderNativeStreamVisualId& visual) {
  // Ids of 0 and 0 mean that nothing was remembered. Activating the same visual again must not
  // abandon it, hence the comparison.
  if ((g_last_activated.scene_id || g_last_activated.state_id) &&
      (g_last_activated.scene_id != visual.scene_id || g_last_activated.state_id != visual.state_id))
    guest_render_native_stream_abandon_visual(g_last_activated);
  g_last_activated = visual;
}

bool publish() {
  State& s = state();
  // No description means that no draw was collected, so there is nothing to send and this counts
  // as success.
  if (s.native_work || !g_sa.described || cache_mode(g_sa.description)) return true;
  const uint32_t n = g_sa.draw_count;
  const FragmentSession session = fragment_session();
  if (session.open) {
    // The sum is taken in 64 bits so that the frame's 32-bit count cannot wrap.
    if (n > 0 && uint64_t(s.production_order) + n <= 0xFFFFFFFFu) {
      // The draws continue the open frame's backward count: with 3 draws already in and 2 new
      // ones, they get 0xFFFFFFFC and 0xFFFFFFFB, and the count becomes 5.
      for (uint32_t i = 0; i < n; ++i) g_sa.draws[i].order.sequence = ~(s.production_order + i);
      if (ingress(g_sa.description, g_sa.draws, n, g_sa.resources, g_sa.resource_count)) {
        s.production_order += n;
        return true;
      }
    }
  } else if (n > 0 && s.configured && s.services.bind_source_frame) {
    SubmissionBinding b{};
    // With no frame open, this fragment opens one itself, which takes a binding with all three
    // words set.
    if (s.services.bind_source_frame(&g_sa.description, &b) && b.words[0] && b.words[1] && b.words[2]) {
      static ResourceSnapshotRef list[OD_RENDER_STANDALONE_MAX_RESOURCES];
      // The bound snapshot goes first, in the form open_frame uses, and the scene's resources are
      // merged in behind it.
      list[0] = {{b.words[0], b.words[1]}, b.words[2]};
      uint32_t count = 1;
      bool ok = true;
      for (uint32_t i = 0; i < g_sa.resource_count && ok; ++i) {
        const ResourceSnapshotRef& r = g_sa.resources[i];
        bool found = false;
        for (uint32_t k = 0; k < count; ++k)
          if (list[k].ref.identity_id == r.ref.identity_id && list[k].ref.generation == r.ref.generation) {
            found = true;
            // A resource already listed is not added twice, but its digest must agree, or the
            // fragment is not sent.
            ok = list[k].digest == r.digest;
          }
        if (!found) {
          // The bound snapshot takes one of the places, so a full set of other resources does not
          // fit beside it.
          ok = count < OD_RENDER_STANDALONE_MAX_RESOURCES;
          if (ok) list[count++] = r;
        }
      }
      // A new frame counts from zero, so the first draw gets the complement of 0.
      for (uint32_t i = 0; i < n; ++i) g_sa.draws[i].order.sequence = ~i;
      if (ok && ingress(g_sa.description, g_sa.draws, n, list, count)) {
        s.production_order = n;
        return true;
      }
    }
  }
  // Reached by a refused fragment, a refused or incomplete binding, a digest conflict, or a
  // described scene without draws. The frame is marked failed here, so finalize need not do it
  // again.
  fail_production();
  return false;
}

}  // namespace

namespace od_render_submission {

void clear_standalone() {
  // Drops the local state without telling the bridge or the stream; ending a scene that is still
  // open is the work of abort.
  clear_scene();
  g_sa.detail = 0;
  g_last_activated = {};
}

void forget_last_activated() { g_last_activated = {}; }

}  // namespace od_render_submission

bool od_render_submission_standalone_open(void) { return g_sa.open; }
uint32_t od_render_submission_standalone_failure_detail(void) { return g_sa.detail; }
uint32_t od_render_submission_standalone_draw_count(void) { return g_sa.draw_count; }

uint32_t od_render_submission_standalone_resource_count(void) { return g_sa.resource_count; }

bool od_render_submission_standalone_begin(uint64_t value, uint32_t id, uint32_t second) {
  // An open scene is joined as it is and the arguments are ignored, so each stage call can begin
  // without asking first.
  if (g_sa.open) return true;
  const State& s = state();
  uint32_t mode = 0;
  // The authority decides whether a scene may begin and in which mode; it sees the low 32 bits of
  // the temporal value.
  if (!s.configured || !s.services.standalone_scene || !s.services.standalone_scene(&mode, uint32_t(value), id, second))
    return false;
  GuestRenderTransactionPending pending{};
  GuestRenderTransactionSnapshot transaction{};
  // A pending transaction, or one in state 1, refuses the scene. These checks come before
  // begin_scene, so there is nothing to undo yet.
  if (guest_render_transaction_pending_snapshot(&pending) != 0 || pending.count != 0) return false;
  if (guest_render_transaction_snapshot(&transaction) != 0 || transaction.state == 1) return false;
  if (guest_render_bridge_begin_scene(&mode, 0, 0, 0) != 0) return false;
  // Forcing the original comes before the snapshot, so that the effective mode checked below takes
  // the gate into account.
  if (!s.services.native_allowed || !s.services.native_allowed())
    guest_render_bridge_force_original(GUEST_RENDER_FALLBACK_PRESENTATION_GATE);
  GuestRenderBridgeSnapshot snap{};
  GuestRenderBridgeProvenance provenance{};
  // The steps depend on each other from left to right: the producer needs the state ids that
  // begin_state has just written. If one fails, the scene is aborted and half-filled ids are
  // cleared.
  if (guest_render_bridge_snapshot(&snap) != 0 || snap.effective_render_mode != kNativeMode ||
      guest_render_bridge_begin_state(&g_sa.state) != 0 ||
      guest_render_bridge_producer_begin(g_sa.state.scene_id, g_sa.state.state_id, &provenance, &g_sa.producer) != 0) {
    guest_render_bridge_abort_scene(kAbortReason);
    clear_scene();
    return false;
  }
  // Set last, so that an open scene has both its state and its producer.
  g_sa.open = true;
  return true;
}

void od_render_submission_standalone_abort(void) {
  if (g_sa.open) {
    // The entries and the staged visual are found by the scene and state ids, so both must go
    // before clear_scene wipes them.
    remove_entries_of_state(g_sa.state.scene_id, g_sa.state.state_id);
    guest_render_native_stream_abandon_visual({g_sa.state.scene_id, g_sa.state.state_id});
    guest_render_bridge_abort_scene(kAbortReason);
    guest_render_transaction_clear_pending();
    clear_scene();
  }
  // Temporal submissions are reset even when no scene was open.
  od_render_temporal_submission_reset();
}

bool od_render_submission_standalone_finalize(void) {
  const State& s = state();
  if (!g_sa.open) {
    // With no scene of its own to finish, finalize can still show the last completed state,
    // provided it has bindings and the stream holds a staged predecessor for it. The result is
    // true either way.
    if (s.native_work) return true;
    GuestRenderBridgeSnapshot last{};
    GuestRenderBridgeStateKey key{};
    if (guest_render_bridge_last_completed(&last, &key) == 0 && key.binding_count > 0) {
      const GuestRenderNativeStreamVisualId v{key.scene_id, key.state_id};
      if (guest_render_native_stream_has_staged_predecessor(v) &&
          guest_render_native_stream_activate_visual(v.scene_id, v.state_id) == 0)
        remember_activated(v);
    }
    return true;
  }
  GuestRenderBridgeProducerRecord rec{};
  GuestRenderBridgeStateKey key{};
  // The record and the key below must name this very scene and state; anything else is treated as
  // a failed end.
  const bool ended = guest_render_bridge_producer_end(&rec, g_sa.producer) == 0 && rec.scene_id == g_sa.state.scene_id &&
                     rec.state_id == g_sa.state.state_id;
  if (!ended || guest_render_bridge_finalize_state(g_sa.state.scene_id, g_sa.state.state_id, &key) != 0 ||
      key.scene_id != g_sa.state.scene_id || key.state_id != g_sa.state.state_id) {
    if (!s.native_work) fail_production();
    od_render_submission_standalone_abort();
    return false;
  }
  if (key.binding_count == 0) {
    // The flag is saved because the abort clears it. A scene without bindings is dropped: that is
    // success if no draw had been described, and a failure if one had.
    const bool described = g_sa.described;
    if (described && !s.native_work) fail_production();
    od_render_submission_standalone_abort();
    return !described;
  }
  if (!s.native_work && guest_render_native_stream_enabled()) {
    const GuestRenderNativeStreamVisualId v{g_sa.state.scene_id, g_sa.state.state_id};
    if (guest_render_native_stream_activate_visual(v.scene_id, v.state_id) != 0) {
      fail_production();
      od_render_submission_standalone_abort();
      return false;
    }
    // Publish has already marked the frame failed, so the plain fail is enough. The earlier visual
    // is abandoned only after publishing succeeds; on failure the abort abandons the new one
    // instead.
    if (!publish()) return fail(OD_RENDER_STANDALONE_PUBLISH);
    remember_activated(v);
  } else if (!publish()) {
    return fail(OD_RENDER_STANDALONE_PUBLISH);
  }
  // The scene is closed without an abort, so its staged entries and visual stay in place.
  clear_scene();
  return true;
}

bool od_render_submission_stage_standalone_primitive_identified(const SubmissionPrimitive* p, uint32_t address,
                                                                uint32_t index, uint32_t id, uint32_t second) {
  return standalone_primitive(p, address, index, id, second, true);
}

bool od_render_submission_stage_standalone_primitive_deferred_anchors(const SubmissionPrimitive* p, uint32_t address,
                                                                      uint32_t index, uint32_t id, uint32_t second) {
  // Same path as the identified call, except that no interpolation anchors are recorded.
  return standalone_primitive(p, address, index, id, second, false);
}

bool od_render_submission_stage_standalone_primitive_with_detail(const SubmissionPrimitive* p, uint32_t address,
                                                                 uint32_t index, uint32_t id, uint32_t second,
                                                                 uint32_t* detail) {
  const bool ok = standalone_primitive(p, address, index, id, second, true);
  // On success this is 0, because beginning the scene cleared it.
  if (detail) *detail = g_sa.detail;
  return ok;
}

bool od_render_submission_stage_standalone_semantic_identified(const GpuSemanticDraw* d, uint32_t address,
                                                               uint32_t index, uint32_t id, uint32_t second) {
  const State& s = state();
  if (!d) return false;
  // Works on a copy, since the identity is written into the draw and the caller's is const.
  GpuSemanticDraw draw = *d;
  if (!identify_and_begin(draw, id, second)) return false;
  if (!stage(draw, address, index, true)) return false;
  if (s.native_work) return true;
  NativeWorkDescription desc;
  std::memset(&desc, 0, sizeof desc);
  const SubmissionBinding binding = producer_binding();
  // A ready semantic draw brings no primitive to build a fragment draw from, so outside native
  // work it is accepted for source kinds 1 and 2 alone. The description stays local, so publish
  // later finds none and sends nothing.
  if (s.services.describe_fragment && s.services.describe_fragment(&desc) && cache_mode(desc) &&
      od_render_submission_command_draw_register(&draw, address + 4, index, &binding))
    return true;
  return fail_with_production(OD_RENDER_STANDALONE_SEMANTIC);
}

bool od_render_submission_stage_temporal_primitive_identified(const SubmissionPrimitive* p, uint32_t id,
                                                              uint32_t second, const TemporalSubmissionItem* item) {
  const State& s = state();
  // Native work does no temporal staging: the arguments are checked and the call succeeds without
  // effect.
  if (s.native_work) return p && item;
  if (!p || !item) return false;
  GpuSemanticDraw draw;
  if (od_render_backend_translate_primitive(&p->primitive, &draw) != OD_RENDER_TRANSLATE_OK) return false;
  // The value is derived from the draw before the identities are written into it. No standalone
  // scene is begun here; the draw goes straight to the temporal submission.
  const uint64_t value = temporal_value(&draw);
  od_render_semantic_set_interpolation_identity(&draw, value, id, second);
  od_render_semantic_set_corner_identities(&draw, id, second);
  return od_render_temporal_submission_stage(&draw, item);
}

bool od_render_submission_cover_temporal_current(const GpuSemanticDraw* draw) {
  // In native work any non-null draw counts as covered, in step with the staging call above, which
  // stores nothing.
  if (state().native_work) return draw != nullptr;
  return od_render_temporal_submission_cover_current(draw);
}

bool od_render_submission_finalize_temporal(void) {
  // Native work has no temporal items to flush, so it reports success at once.
  return state().native_work || od_render_temporal_submission_flush();
}
