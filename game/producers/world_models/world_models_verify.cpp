// Commit's proof that the guest's own drawing produced exactly what prepare
// predicted and that nothing prepare relied on has changed.
#include "game/producers/world_models/world_models_internal.h"

namespace world_models {
namespace {

// Compares the guest's state at commit with state().prediction in four stages: entry conditions,
// captured words, packets, then ordering-table heads and the words the routine leaves behind.
// verify_frame runs them in that order and stops at the first nonzero detail code, so the later
// stages can use the load functions the first one has tested. Guest memory is read but not
// written; what changes here is state().mismatch.
constexpr uint32_t kGuestWords[OD_WORLD_MODELS_GUEST_WORDS] = {0x80059424u, 0x80059528u, 0x8005952Cu,
                                                               0x8005953Cu, 0x80059568u, 0x80059498u};

// Callers return as soon as this is true, so the stored pair is that of the first mismatch found.
bool differs(uint32_t expected, uint32_t found) {
  if (expected == found) return false;
  state().mismatch = Mismatch{expected, found};
  return true;
}

uint32_t verify_entry(const PsxCpuContext& ctx, const WorldModelsHookServices& services, const State& s) {
  if (!services.permission()) return OD_WORLD_MODELS_VERIFY_PERMISSION;
  uint64_t token = 0;
  if (!services.token(&token)) return OD_WORLD_MODELS_VERIFY_TOKEN;
  if (token != s.token) return OD_WORLD_MODELS_VERIFY_OTHER_TOKEN;
  // The later stages call load32 and load16 without testing them again.
  if (!ctx.load32 || !ctx.load16 || !ctx.load8) return OD_WORLD_MODELS_VERIFY_LOADS;
  // Keeps s.sp - 64 and s.sp - 8 below from wrapping.
  if (s.sp < 64) return OD_WORLD_MODELS_VERIFY_PENDING_SP;
  // The routine's 64-byte frame, with the return address it saved.
  if (ctx.gpr[29] != s.sp - 64) return OD_WORLD_MODELS_VERIFY_SP;
  if (!services.readable(s.sp - 8, 4, 4, 0) || differs(s.prediction.ra, ctx.load32(s.sp - 8)))
    return OD_WORLD_MODELS_VERIFY_SAVED_RA;
  return 0;
}

uint32_t verify_captured(const PsxCpuContext& ctx, const State& s) {
  const WorldModelsPrediction& p = s.prediction;
  for (uint32_t i = 0; i < 3; ++i)
    if (differs(p.scratch_words[i], ctx.load32(kScratchWords + 4 * i))) return OD_WORLD_MODELS_VERIFY_SCRATCH_WORD + i;
  for (uint32_t i = 0; i < 3; ++i)
    if (differs(p.scratch_halves[i], uint16_t(ctx.load16(kScratchHalves + 2 * i))))
      return OD_WORLD_MODELS_VERIFY_SCRATCH_HALF + i;
  if (differs(p.view_word, ctx.load32(kViewWord))) return OD_WORLD_MODELS_VERIFY_VIEW_WORD;
  // These are totals, not captured values: a counter that held 100 at prepare, with 5 added by the
  // frame's models, must now read 105.
  for (uint32_t i = 0; i < 2; ++i)
    if (differs(p.counter_totals[i], ctx.load32(kCounters[i]))) return OD_WORLD_MODELS_VERIFY_COUNTER + i;
  // The code packs link and word with a stride of 4: word 1 of link 2 gives
  // OD_WORLD_MODELS_VERIFY_NODE + 9.
  for (uint32_t n = 0; n < p.node_count; ++n)
    for (uint32_t k = 0; k < 3; ++k)
      if (differs(s.node_words[n][k], ctx.load32(s.frame.transforms[n].link + kNodeWords + 4 * k)))
        return OD_WORLD_MODELS_VERIFY_NODE + 4 * n + k;
  return 0;
}

// Words in the must-match mask must be the predicted ones (the tag with its
// link), the others the template's.
uint32_t verify_packets(const PsxCpuContext& ctx, const State& s) {
  const uint32_t count = s.prediction.primitive_count;
  for (uint32_t i = 0; i < count; ++i) {
    // The templates lie scattered over the repository's table: the one a
    // few primitives ahead is fetched while this one is checked.
    if (i + kTemplatesAhead < count) {
      prefetch_template(s.templates[i + kTemplatesAhead]);
      prefetch_primitive_ids(s.frame.primitives[i + kTemplatesAhead]);
      prefetch_output_words(s.frame.outputs[i + kTemplatesAhead]);
    }
    const WorldModelPrimitive& p = s.frame.primitives[i];
    const WorldModelRepositoryTemplate* t = od_render_world_model_repository_find_template(p.packet);
    // The same pointer is not enough: the serial also tells when the entry now stands for another
    // build of the primitive.
    if (!t || t != s.templates[i] || !t->valid || t->state != 1 || t->context != &ctx || t->serial != p.handle)
      return OD_WORLD_MODELS_VERIFY_TEMPLATE + i;
    const WorldModelPrimitiveOutput& o = s.frame.outputs[i];
    for (uint32_t w = 0; w < o.word_count; ++w) {
      // Word 0 comes from s.tags because predict_links puts the ordering-table link there and
      // leaves o.words[0] as built.
      const uint32_t predicted = w ? o.words[w] : s.tags[i];
      const uint32_t expected = (o.must_match_mask >> w) & 1u ? predicted : t->words[w];
      // Each primitive takes 16 codes: word 2 of primitive 3 is reported as + 50.
      if (differs(expected, ctx.load32(p.packet + 4 * w))) return OD_WORLD_MODELS_VERIFY_PACKET_WORD + 16 * i + w;
    }
  }
  return 0;
}

uint32_t verify_links(const PsxCpuContext& ctx, const State& s) {
  const WorldModelsPrediction& p = s.prediction;
  // A captured slot holds the head after the last insertion predicted for it; slots that prepare
  // did not capture are skipped.
  for (uint32_t slot = 0; slot < OD_WORLD_MODELS_OT_SLOTS; ++slot)
    if (s.ordering_table[slot].captured &&
        differs(s.ordering_table[slot].word, ctx.load32(p.ordering_base + 4 * slot)))
      return OD_WORLD_MODELS_VERIFY_ORDERING + slot;
  // predict_totals fills guest_words from the last linked model, so without one there is nothing
  // to compare.
  if (!p.has_links) return 0;
  for (uint32_t i = 0; i < OD_WORLD_MODELS_GUEST_WORDS; ++i)
    if (differs(p.guest_words[i], ctx.load32(kGuestWords[i]))) return OD_WORLD_MODELS_VERIFY_GUEST_WORD + i;
  return 0;
}

}  // namespace

uint32_t verify_frame(const PsxCpuContext& ctx, const WorldModelsHookServices& services) {
  const State& s = state();
  // Cleared first, so that a failure found without comparing words does not show the pair of an
  // earlier commit.
  state().mismatch = Mismatch{};
  uint32_t detail = verify_entry(ctx, services, s);
  if (!detail) detail = verify_captured(ctx, s);
  if (!detail) detail = verify_packets(ctx, s);
  if (!detail) detail = verify_links(ctx, s);
  return detail;
}

}  // namespace world_models
