// The guest passes: where the model draw routine writes one quad's or
// triangle's packet and links it into the ordering table. Each pass marks
// its capture observed and records the depth, link and screen words the
// guest chose, which the model's finish checks.
#include <algorithm>

#include "game/producers/model_pipeline/pipeline_state.h"
#include "game/producers/model_pipeline/seam_captures.h"

namespace {

// Records what the guest really does with each captured quad or triangle. Both observers need the
// group to be live, turn the stream cursor in gpr[4] into a capture index through pass_index, and
// accept one pass for a capture. An FT4 mismatch aborts the model, while an FT3 mismatch closes
// FT3 alone.
constexpr uint32_t kT0 = 8, kSz0 = 16, kSxy0 = 12;

}  // namespace

using namespace model_pipeline;

void od_render_model_sprite_pipeline_observe_ft4_guest_pass(PsxCpuContext* ctx, uint32_t pass_kind) {
  ModelSide& m = model();
  SeamSide& side = seams();
  if (!m.ft4_live) return;
  if (!ctx || !ctx->load32) return;
  SeamGroup& g = side.ft4_group;
  const bool mode_ok = pass_kind == 0 ? m.state.draw_mode == 2 : m.state.draw_mode < 2;
  uint32_t index = 0;
  if (!mode_ok || !pass_index(g, ctx->gpr[4], &index)) return model_abort(79);
  ModelFt4Capture& c = side.ft4[index];
  if (c.observed) return model_abort(80);
  c.observed = 1;
  ++g.passes;
  ++side.ft4_counters.passes;
  const uint32_t shift = ctx->load32(kOtShift);
  uint32_t depth = 0;
  // Kind 1 takes the largest of the four GTE depths and shifts by two more; the other kinds have
  // their depth in t0.
  if (pass_kind == 1) {
    const uint32_t* sz = &ctx->gte_data[kSz0];
    depth = (std::max({sz[0] & 0xFFFF, sz[1] & 0xFFFF, sz[2] & 0xFFFF, sz[3] & 0xFFFF})) >> ((shift + 2) & 31);
  } else {
    depth = ctx->gpr[kT0] >> (shift & 31);
  }
  // Depth zero is not linked: the pass counts as observed, but ot_linked stays 0.
  if (depth == 0) {
    if (pass_kind == 0)
      for (uint32_t k = 0; k < 4; ++k) c.screen[k] = ctx->gpr[9 + k];
    return;
  }
  if (!ot_entry_valid(m.state.ot, depth)) return model_abort(81);
  c.ot_index = depth;
  // A new packet's link takes over the slot's old head under its length of 9 words: slot word
  // 0x00123450 gives 0x09123450. It must be read before the guest rewrites the slot.
  c.expected_link = ctx->load32(m.state.ot + 4 * depth) | 0x09000000u;
  c.ot_linked = 1;
  for (uint32_t k = 0; k < 4; ++k) c.screen[k] = pass_kind == 0 ? ctx->gpr[9 + k] : ctx->load32(c.packet + 8 + 8 * k);
}

void od_render_model_sprite_pipeline_observe_ft3_guest_pass(PsxCpuContext* ctx) {
  ModelSide& m = model();
  SeamSide& side = seams();
  if (!m.ft3_live) return;
  SeamGroup& g = side.ft3_group;
  uint32_t index = 0;
  if (!ctx || !ctx->load32) return;
  if (!pass_index(g, ctx->gpr[4], &index)) return ft3_close(75);
  ModelFt3Capture& c = side.ft3[index];
  if (c.observed) return ft3_close(76);
  c.observed = 1;
  ++g.passes;
  ++side.ft3_counters.passes;
  if (!(c.flags & kFt3GuestDraws)) ++side.ft3_counters.unexpected_passes;
  const uint32_t* sz = &ctx->gte_data[kSz0];
  // The last three entries of the GTE's depth queue belong to the triangle, so sz[0] is left out.
  const uint32_t depth =
      std::max({sz[1] & 0xFFFF, sz[2] & 0xFFFF, sz[3] & 0xFFFF}) >> ((ctx->load32(kOtShift) + 2) & 31);
  if (!ot_entry_valid(m.state.ot, depth)) return ft3_close(77);
  c.ot_index = uint16_t(depth);
  c.expected_link = ctx->load32(m.state.ot + 4 * depth) | 0x07000000u;
  c.ot_linked = 1;
  for (uint32_t k = 0; k < 3; ++k) c.screen[k] = ctx->gte_data[kSxy0 + k];
}
