// The world models' prepare and commit (see world_models.h). The builder
// calls are in world_models_builder_calls.cpp.
#include "game/producers/world_models/world_models.h"

#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/producers/world_models/world_models_internal.h"
#include "runtime/gpu/render/gr_backend.h"

#include <new>

namespace world_models {

// Runs a world models frame through two halves around the guest's drawing. Prepare checks the
// entry, has the builder fill the shared state and sets pending once the frame has passed. Commit
// verifies the guest's result, translates the anchors, finalizes and emits the primitives, records
// the anchors, refreshes the templates and publishes the coverage, stopping at the first failure.
// One state, made at first use and never freed, holds a single frame, so a second prepare is
// refused until the first frame is committed or dropped. The copy functions for outside readers
// answer only while it is pending.
State& state() {
  static State* s = new State();
  return *s;
}

namespace {

constexpr uint32_t kCallers[] = {0x80071AC8, 0x80076A7C, 0x800779AC, 0x800789A8};

bool complete(const WorldModelsHookServices* s) {
  return s && s->read_context && s->permission && s->token && s->readable && s->stack_check && s->anchor_scene &&
         s->ordering_depth && s->forward && s->guest_emission && s->native_emission && s->rejection_notice;
}

bool known_caller(uint32_t ra) {
  // The top three address bits are dropped on both sides, so 0xA0071AC8 matches 0x80071AC8.
  for (uint32_t c : kCallers)
    if ((c & 0x1FFFFFFFu) == (ra & 0x1FFFFFFFu)) return true;
  return false;
}

}  // namespace

void reject(uint32_t stage, uint32_t code, uint32_t detail) {
  WorldModelsSnapshot& snap = state().snapshot;
  if (snap.rejections != ~uint64_t{0}) ++snap.rejections;
  const WorldModelsRejection r{stage, code, detail};
  // Stage 0 means that no rejection is recorded yet. The mismatch is saved with the first one and
  // cleared each time, so it never passes to a later rejection.
  if (snap.first.stage == 0) {
    snap.first = r;
    state().first_mismatch = state().mismatch;
  }
  state().mismatch = Mismatch{};
  snap.last = r;
}

// Step 1 of prepare: the entry's own checks; 0 or a prepare code.
uint32_t check_entry(const PsxCpuContext* ctx, const WorldModelsHookServices* services, uint64_t* token) {
  if (!complete(services) || !services->permission() || state().pending || !ctx || !ctx->load32 || !ctx->load16 ||
      !ctx->load8)
    return OD_WORLD_MODELS_REJECT_ENTRY;
  const uint32_t sp = ctx->gpr[29];
  // The 64 bytes below the stack pointer must be readable. Testing sp < 64 first keeps the
  // subtraction from wrapping, as 32 - 64 would give 0xFFFFFFE0.
  if (!services->stack_check(sp) || sp < 64 || !services->readable(sp - 64, 64, 4, 0) || !services->token(token))
    return OD_WORLD_MODELS_REJECT_ENTRY;
  if (!known_caller(ctx->gpr[31])) return OD_WORLD_MODELS_REJECT_CALLER;
  return 0;
}

}  // namespace world_models

using namespace world_models;

// Each step runs only when the one before gave 0. A call made while a frame is pending is rejected
// at the entry and leaves that frame pending.
uint8_t od_render_world_models_prepare(PsxCpuContext* ctx, const WorldModelsHookServices* services, uint32_t) {
  State& s = state();
  uint64_t token = 0;
  uint32_t code = check_entry(ctx, services, &token);
  if (!code) code = run_builder(*ctx, *services, token);
  if (!code) code = check_frame(*ctx, *services, token);
  if (code) {
    reject(OD_WORLD_MODELS_STAGE_PREPARE, code, 0);
    return 0;
  }
  s.context = ctx;
  s.sp = ctx->gpr[29];
  s.token = token;
  s.services = *services;
  s.pending = true;
  publish_motion(*ctx, *services);
  return 1;
}

namespace world_models {
namespace {

// Commit step 2: every anchor's vertex, translated with the frame's drawing
// state; false with the stage-3 detail (which may be 0, no scene).
bool translate_anchors(State& s, uint32_t* detail) {
  s.translated_count = 0;
  *detail = OD_WORLD_MODELS_ANCHORS_NO_SCENE;
  if (!s.services.anchor_scene()) return false;
  *detail = OD_WORLD_MODELS_ANCHORS_TOO_MANY;
  const uint32_t count = s.frame.result.anchor_count;
  if (count > OD_WORLD_MODELS_MAX_ANCHORS) return false;
  // Every anchor goes with the same empty primitive in the frame's draw
  // state, so its material is checked once.
  RenderPrimitive primitive{};
  od_render_material_apply_draw_state(&primitive.material, &s.frame.draw_state);
  // The memo is carried through the loop, so the primitive must not change inside it.
  TranslateMaterialMemo material{};
  AnchorVertex v{};  // zeroed once: each build writes the same fields
  for (uint32_t a = 0; a < count; ++a) {
    if (a + kRecordsAhead < count) {
      prefetch_lines(&s.frame.anchors[a + kRecordsAhead], sizeof s.frame.anchors[0]);
      prefetch_lines_for_write(&s.translated[a + kRecordsAhead], sizeof s.translated[0]);
    }
    // A builder code of 3 gives the detail 259, a translation code of 3 gives 515.
    if (const uint32_t n = build_anchor_vertex(a, &v)) {
      *detail = OD_WORLD_MODELS_ANCHORS_BUILD + n;
      return false;
    }
    GpuSemanticAnchor& out = s.translated[a];
    if (const int n = od_render_backend_translate_anchor_memo(&primitive, &v.vertex, v.anchor_id, v.slot, &material, &out)) {
      *detail = OD_WORLD_MODELS_ANCHORS_TRANSLATE + uint32_t(n);
      return false;
    }
    out.primitive = 0;
    s.translated_count = a + 1;
  }
  return true;
}

uint32_t ordering_class(const WorldModelPrimitive& p) {
  if (p.type == 16 || p.depth_mode == 0 || p.depth_mode == 4) return 3;
  return p.depth_mode == 2 || p.depth_mode == 5 ? 2 : 1;
}

// Commit step 4: the native emission service for every primitive the native
// view sees that the finalize did not draw natively (its model lies outside
// the native view's margin); 0 or the stage-4 detail. The frame carries no
// ordering halfword or slot of its own: both are 0.
uint32_t emit_native(const State& s) {
  const Frame& f = s.frame;
  for (uint32_t i = 0; i < f.result.primitive_count; ++i) {
    if (i + kRecordsAhead < f.result.primitive_count) prefetch_output_words(f.outputs[i + kRecordsAhead]);
    const WorldModelPrimitive& p = f.primitives[i];
    const WorldModelPrimitiveOutput& out = f.outputs[i];
    if (!out.natively_visible || out.drawn_natively[0]) continue;
    // Service 7 answers the native view's margin, not a depth: the ordering
    // depth is the output's own.
    const int32_t d = int32_t(out.final_ordering_depth);
    WorldModelsOrderingDescriptor o{};
    o.kind = 15;
    // Greater depths give smaller keys: depth 3 gives -196608. The shift is done unsigned because
    // the value is negative, and the product fits for depths up to 32768.
    o.ordering_key = d <= 0 ? INT32_MIN : int32_t(uint32_t(-int64_t{d}) << 16);
    o.depth_key = int32_t(uint32_t(int64_t{f.input.ordering_base} + d) << 16);
    o.flags[0] = o.flags[1] = 1;
    o.word_flag = 1;
    o.ordering_class = ordering_class(p);
    // Class 3 takes slot 0, the other two slot 2; the halfword keeps the 0 it was made with.
    o.slot = o.ordering_class == 3 ? 0u : 2u;
    // A refusal at primitive 5 gives 0x1005; the eligible primitives before it have been emitted
    // by then.
    if (!s.services.native_emission(&out, p.group_header, primitive_id(p), &o))
      return OD_WORLD_MODELS_EMISSION_NATIVE + i;
  }
  return 0;
}

// The templates take the words the guest wrote: the must-match words, the
// tag with its link.
uint32_t update_templates(const State& s) {
  static uint32_t words[OD_WORLD_MODELS_MAX_WORDS];
  const uint32_t count = s.frame.result.primitive_count;
  for (uint32_t i = 0; i < count; ++i) {
    if (i + kTemplatesAhead < count) {
      prefetch_template(s.templates[i + kTemplatesAhead]);
      prefetch_output_words(s.frame.outputs[i + kTemplatesAhead]);
    }
    const WorldModelRepositoryTemplate* t = s.templates[i];
    const WorldModelPrimitiveOutput& o = s.frame.outputs[i];
    // The buffer is shared by all primitives, so words past this one's count are left from earlier
    // ones and must not be read.
    for (uint32_t w = 0; w < o.word_count; ++w) words[w] = w ? o.words[w] : s.tags[i];
    // The slot is looked up again by packet, and a stale slot, another serial or another word
    // count refuses the update. Templates updated before the failure keep their new words.
    if (!od_render_world_model_repository_update_template_words(o.packet, t->context, t->serial, words, o.word_count,
                                                                o.must_match_mask))
      return OD_WORLD_MODELS_EMISSION_UPDATE + i;
  }
  return 0;
}

// The pending frame ends with its commit, refused or not: the guest has
// drawn it, so nothing of its prediction can be proved again.
uint8_t refuse_commit(const WorldModelsHookServices& services, uint32_t stage, uint32_t detail) {
  state().pending = false;
  reject(stage, 0, detail);
  // Called last, when the rejection is recorded and the frame is no longer pending.
  services.rejection_notice();
  return 0;
}

}  // namespace
}  // namespace world_models

uint8_t od_render_world_models_commit(PsxCpuContext* ctx, const WorldModelsHookServices* services, uint32_t) {
  State& s = state();
  // refuse_commit calls the notice, so without one the frame is dropped here by hand.
  if (!services || !services->rejection_notice) {
    s.pending = false;
    reject(OD_WORLD_MODELS_STAGE_VERIFY, 0, OD_WORLD_MODELS_VERIFY_PENDING);
    return 0;
  }
  if (!complete(services) || !s.pending || ctx != s.context)
    return refuse_commit(*services, OD_WORLD_MODELS_STAGE_VERIFY, OD_WORLD_MODELS_VERIFY_PENDING);
  if (const uint32_t detail = verify_frame(*ctx, *services))
    return refuse_commit(*services, OD_WORLD_MODELS_STAGE_VERIFY, detail);
  // The anchor and emission steps call through the stored services, so these must be this call's
  // own and not those kept from prepare.
  s.services = *services;
  uint32_t anchors = 0;
  if (!translate_anchors(s, &anchors)) return refuse_commit(*services, OD_WORLD_MODELS_STAGE_ANCHORS, anchors);
  uint32_t detail = run_finalize();
  // The emission looks at drawn_natively, which the finalize settles, so it has to follow it.
  if (!detail) detail = emit_native(s);
  if (detail) return refuse_commit(*services, OD_WORLD_MODELS_STAGE_EMISSION, detail);
  if (s.translated_count)
    if (const int n = gr_record_interpolation_anchors(s.translated, s.translated_count))
      return refuse_commit(*services, OD_WORLD_MODELS_STAGE_COVERAGE, uint32_t(n));
  // Placed after emission and anchor recording, so a refusal there does not bring the guest's
  // words into the templates.
  if (const uint32_t d = update_templates(s)) return refuse_commit(*services, OD_WORLD_MODELS_STAGE_EMISSION, d);
  if (!publish_coverage())
    return refuse_commit(*services, OD_WORLD_MODELS_STAGE_COVERAGE, OD_WORLD_MODELS_COVERAGE_REFUSED);
  ++s.snapshot.commits;
  s.snapshot.interpolated_primitives += s.prediction.interpolated_count;
  // After a commit the last record's detail holds the anchor count, while its stage and code stay
  // those of the latest rejection.
  s.snapshot.last.detail = s.translated_count;
  s.pending = false;
  return 1;
}

void od_render_world_models_clear_pending(void) { state().pending = false; }

void od_render_world_models_snapshot(WorldModelsSnapshot* out) {
  if (!out) return;
  *out = state().snapshot;
  // Has to follow the copy of the whole snapshot, which would overwrite the repository's part.
  od_render_world_model_repository_snapshot(&out->repository);
}

int od_render_world_models_pending_metadata_copy(const PsxCpuContext** out_ctx, uint32_t* out_sp,
                                                 WorldModelsResult* out_result,
                                                 WorldModelsPrediction* out_prediction) {
  const State& s = state();
  if (!s.pending) return 0;
  if (out_ctx) *out_ctx = s.context;
  if (out_sp) *out_sp = s.sp;
  if (out_result) *out_result = s.frame.result;
  if (out_prediction) *out_prediction = s.prediction;
  return 1;
}

int od_render_world_models_pending_node_copy(uint32_t node, WorldModelTransform* out_node) {
  const State& s = state();
  if (!s.pending || node >= s.frame.result.sub_transform_count || !out_node) return 0;
  *out_node = s.frame.transforms[node];
  return 1;
}

int od_render_world_models_pending_packet_copy(uint32_t primitive, uint32_t* out_packet, uint32_t* out_words,
                                               uint32_t word_capacity, uint32_t* out_word_count,
                                               uint32_t* out_word_mask) {
  const State& s = state();
  if (!s.pending || primitive >= s.frame.result.primitive_count) return 0;
  const WorldModelPrimitiveOutput& o = s.frame.outputs[primitive];
  // Tested before the first output is written, so a short capacity leaves them untouched. It
  // applies even when out_words is null.
  if (o.word_count > word_capacity) return 0;
  if (out_packet) *out_packet = o.packet;
  if (out_words)
    for (uint32_t i = 0; i < o.word_count; ++i) out_words[i] = i ? o.words[i] : s.tags[primitive];
  if (out_word_count) *out_word_count = o.word_count;
  if (out_word_mask) *out_word_mask = o.predicted_mask;
  return 1;
}

int od_render_world_models_pending_ot_copy(uint32_t slot, uint32_t* out_address, uint32_t* out_word) {
  const State& s = state();
  if (!s.pending || slot >= OD_WORLD_MODELS_OT_SLOTS || !s.ordering_table[slot].captured) return 0;
  if (out_address) *out_address = s.prediction.ordering_base + 4 * slot;
  if (out_word) *out_word = s.ordering_table[slot].word;
  return 1;
}

void od_render_world_models_reset(void) {
  // The state is large: it is zeroed in place.
  State& s = state();
  // The storage stays the same, so the pointer held in state() remains good. The counters and the
  // first rejection go with the rest.
  s.~State();
  new (&s) State();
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
      // A write to plain data keeps the frame pending; only a write that counts as touching the
      // world map's code drops it.
      if (od_world_model_code_written(event)) od_render_world_models_clear_pending();
      return;
    // The events above drop only the pending frame; this one also clears the counters and the
    // rejections and resets the repository.
    case OD_INVALIDATION_RESET: od_render_world_models_reset(); return;
    default: return;
  }
}
