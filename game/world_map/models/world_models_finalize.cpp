// The world models' finalize (see world_model_primitives.h): the hook's
// observation of the routine checked against every record and prediction,
// then the anchors and the primitives handed to the hook's emit operations.
#include <cstring>

#include "game/world_map/models/world_model_primitives.h"
#include "game/world_map/models/world_models_guest.h"

namespace {

constexpr uint32_t kOk = OD_WORLD_MODEL_BUILT, kDisagrees = OD_WORLD_MODEL_DISAGREES;

// Reads only the first native flag, which suffices because output_agrees refuses an output whose
// two flags differ before it asks this.
bool drawn(const WorldModelPrimitiveOutput& o) { return o.drawn_natively[0] || o.written_by_guest; }

// On overflow the sum keeps its old value and the caller gets false: with sum at UINT32_MAX - 1,
// adding 2 is refused, while adding 1 fits.
bool add(uint32_t& sum, uint32_t v) {
  if (sum > UINT32_MAX - v) return false;
  sum += v;
  return true;
}

// One primitive's output against its record and the output's own rules.
bool output_agrees(const WorldModelPrimitive& p, const WorldModelPrimitiveOutput& o, uint32_t model, uint32_t index) {
  if (p.record_index != model || p.index_in_model != index) return false;
  // Finalize sets the emitted and counted marks itself in its second pass, so an output that
  // already carries one has been through that pass before.
  if (o.packet != p.packet || o.word_count != p.packet_word_count || o.emitted || o.counted) return false;
  if (o.drawn_natively[0] != o.drawn_natively[1] || (o.written_by_guest && !o.passes_culling)) return false;
  // The mask may only name words the packet has: with 9 words, bits 0 to 8 are allowed and 0x200
  // >> 9 leaves 1, a refusal. The guard keeps the shift count below 32.
  if (o.word_count < 32 && (o.predicted_mask >> o.word_count)) return false;
  if (o.must_match_mask & ~o.predicted_mask) return false;
  // Bit 0 of the predicted mask has to follow whether the primitive is drawn. An undrawn one may
  // still predict other words, which is why finalize counts predictions apart from emissions.
  if (!drawn(o)) return !(o.predicted_mask & 1);
  return (o.predicted_mask & 1) && o.primitive.triangle_count >= 1;
}

// Rebuilds the model's totals from its outputs and compares them with the commit record. On entry
// running is where the model's primitives must start; it moves past them only when everything
// agrees.
uint32_t check_model(const WorldModelRecord& m, const WorldModelCommitRecord& c, uint32_t model,
                     const WorldModelPrimitive* primitives, const WorldModelPrimitiveOutput* outputs,
                     uint32_t primitive_count, uint32_t& running, bool& any_drawn) {
  if (c.template_index != m.template_index || c.visible_with_margin != m.visible_with_margin ||
      c.visible_without_margin != m.visible_without_margin || c.emitted_counter || c.predicted_counter)
    return kDisagrees;
  // A model visible under neither test must have an all-zero commit. It leaves running alone, so
  // its own primitive range is not looked at, and the emit pass skips it by the same test.
  if (!m.visible_with_margin && !m.visible_without_margin) {
    const bool empty = !c.primitive_count && !c.drawn_natively && !c.predicted && !c.passing_culling &&
                       !c.type_mask && !c.packet_end && !c.group_stream_end && !c.depth_evaluated;
    return empty ? kOk : kDisagrees;
  }
  // Ranges must follow one another without gap or overlap. Since running never exceeds
  // primitive_count, the subtraction cannot wrap: with 10 primitives and running at 6, a model may
  // claim at most 4.
  if (m.first_primitive != running || m.primitive_count > primitive_count - running) return kDisagrees;
  uint32_t native = 0, predicted = 0, culling = 0;
  uint8_t evaluated = 0;
  for (uint32_t k = 0; k < m.primitive_count; ++k) {
    const WorldModelPrimitiveOutput& o = outputs[running + k];
    if (!output_agrees(primitives[running + k], o, model, k)) return kDisagrees;
    native += o.drawn_natively[0];
    any_drawn |= drawn(o);
    predicted += o.predicted_mask != 0;
    culling += o.passes_culling;
    evaluated |= o.depth_evaluated;
  }
  // Once depth was evaluated, the commit's end is expected as its low 24 bits only, so a record's
  // 0x80123456 is compared as 0x123456.
  const uint32_t packet_end = c.depth_evaluated ? (m.packet_end & 0xFFFFFFu) : m.packet_end;
  if (c.primitive_count != m.primitive_count || c.drawn_natively != native || c.predicted != predicted ||
      c.passing_culling != culling || c.type_mask != m.type_mask || c.packet_end != packet_end ||
      c.group_stream_end != m.group_stream_end || c.depth_evaluated != evaluated)
    return kDisagrees;
  // Predicted and culling-passing primitives may not outnumber the model's primitives, nor native
  // draws the predicted ones: 5 primitives with 4 predicted and 3 passing allow up to 4 native
  // draws.
  const uint32_t n = m.primitive_count, most = predicted > culling ? predicted : culling;
  if (n < most || (n < predicted ? n : predicted) < native) return kDisagrees;
  running += n;
  return kOk;
}

}  // namespace

// Works in two passes: everything is checked before the first emit call, so a disagreement leaves
// outputs and commits unmarked. The second pass marks them while it emits.
uint32_t od_world_models_native_finalize(WorldModelsResult* result, uint64_t token, const WorldModelRecord* records,
                                         WorldModelCommitRecord* commits, uint32_t record_count,
                                         const WorldModelPrimitive* primitives, WorldModelPrimitiveOutput* outputs,
                                         uint32_t primitive_count, void* user, WorldModelsEmitAnchors emit_anchors,
                                         WorldModelsEmitPrimitive emit_primitive, WorldModelsFinalizeSummary* summary) {
  if (!summary) return OD_WORLD_MODEL_NOT_OURS;
  // Cleared ahead of every check, so any later refusal leaves the caller a summary of zeros.
  std::memset(summary, 0, sizeof *summary);
  if (!result || !emit_anchors || !emit_primitive) return OD_WORLD_MODEL_NOT_OURS;
  WorldModelsResult& r = *result;
  if (!r.valid[0] || !r.valid[1] || r.consumed || r.token != token) return OD_WORLD_MODEL_NOT_OURS;
  if (records != r.records || primitives != r.primitives || record_count != r.record_count ||
      primitive_count != r.primitive_count)
    return OD_WORLD_MODEL_NOT_OURS;
  if ((record_count && (!records || !commits)) || (primitive_count && (!primitives || !outputs)))
    return OD_WORLD_MODEL_NOT_OURS;
  // Without anchor vertices the anchor array is not read (it may be absent).
  using world_models_builder::digest_is;
  if (!digest_is(world_models_builder::kDigestRecords, {records, sizeof(WorldModelRecord) * uint64_t(record_count)},
                 r.record_digest) ||
      !digest_is(world_models_builder::kDigestPrimitives,
                 {primitives, sizeof(WorldModelPrimitive) * uint64_t(primitive_count)}, r.primitive_digest) ||
      (r.anchor_count && !digest_is(world_models_builder::kDigestAnchors,
                                    {r.anchors, sizeof(WorldModelAnchorVertex) * uint64_t(r.anchor_count)},
                                    r.anchor_digest)))
    return OD_WORLD_MODEL_DIGEST;

  // Every primitive belongs to a model (checked below), so the models' pass
  // also sees whether any is drawn.
  uint32_t running = 0, committed = 0;
  bool any = false;
  for (uint32_t i = 0; i < record_count; ++i) {
    if (check_model(records[i], commits[i], i, primitives, outputs, primitive_count, running, any) != kOk ||
        !add(committed, commits[i].primitive_count))
      return kDisagrees;
  }
  // Catches primitives left over after the last model. Models of 3, hidden and 5 over 8 primitives
  // take running through 3, 3 and 8.
  if (running != primitive_count || committed != primitive_count) return kDisagrees;

  // The models' ranges were found to follow one another over every
  // primitive, so each primitive's model is the one whose range holds it
  // (the primitives' lines need not be read again).
  if (any && !emit_anchors(user)) return OD_WORLD_MODEL_EMIT_REFUSED;
  // Filled locally and copied out at the end, so a refused emit does not expose partial totals.
  WorldModelsFinalizeSummary s{};
  for (uint32_t i = 0; i < record_count; ++i) {
    const WorldModelRecord& m = records[i];
    if (!m.visible_with_margin && !m.visible_without_margin) continue;
    WorldModelCommitRecord& c = commits[i];
    for (uint32_t k = m.first_primitive, end = m.first_primitive + m.primitive_count; k < end; ++k) {
      WorldModelPrimitiveOutput& o = outputs[k];
      if (o.predicted_mask) o.counted = 1, ++c.predicted_counter;
      if (drawn(o)) {
        // A refusal here keeps the marks made so far, this primitive's counted mark among them, so
        // another call with the same outputs ends in a disagreement.
        if (!emit_primitive(user, &o, o.packet, k)) return OD_WORLD_MODEL_EMIT_REFUSED;
        o.emitted = 1;
        ++c.emitted_counter;
      }
      s.passing_culling += o.passes_culling;
      s.drawn_natively += o.drawn_natively[0];
    }
  }
  // The header counts add up, but the other fields are overwritten, so they end as those of the
  // last model visible without margin. Models visible only with margin add to the culling and
  // native totals above, not here.
  for (uint32_t i = 0; i < record_count; ++i) {
    const WorldModelRecord& m = records[i];
    if (!m.visible_without_margin) continue;
    s.count4_sum += m.header_count4;
    s.packet_end = m.packet_end;
    s.group_stream_end = m.group_stream_end;
    s.normal_array = m.normal_array;
    s.vertex_array = m.vertex_array;
    s.ordering_base = m.ordering_base;
    s.header_word24 = m.header_word24;
    s.any_visible_without_margin = 1;
  }
  // Spends the result: a second finalize with the same token is refused as not ours.
  r.consumed = 1;
  r.valid[1] = 0;
  std::memcpy(s.scale, r.summary.scale, sizeof s.scale);
  s.three = r.summary.three;
  s.token = r.token;
  s.return_address = r.return_address;
  s.count4_sum_again = s.count4_sum;
  s.passing_culling_again = s.passing_culling;
  s.model_count = record_count;
  s.primitive_count = primitive_count;
  s.valid[0] = s.valid[1] = 1;
  *summary = s;
  return OD_WORLD_MODEL_BUILT;
}
