// Prepare's checks of the builder's frame and its prediction of what the
// guest's own drawing must leave: the captured guest words, the nodes, every
// draw object and primitive against the world model repository's templates,
// the totals, and the ordering-table links the guest will make.
#include "game/producers/world_models/world_models_internal.h"

namespace world_models {
namespace {


struct Guest {
  const PsxCpuContext& ctx;
  const WorldModelsHookServices& services;
  bool word(uint32_t address, uint32_t* out) const {
    if (!services.readable(address, 4, 4, 0)) return false;
    *out = ctx.load32(address);
    return true;
  }
  bool words(uint32_t address, uint32_t count) const { return services.readable(address, 4 * count, 4, 0); }
};

bool within_capacity(const WorldModelsFrameHeader& h) {
  return h.object_count <= OD_WORLD_MODELS_MAX_OBJECTS && h.link_count <= OD_WORLD_MODELS_MAX_LINKS &&
         h.matrix_count <= OD_WORLD_MODELS_MAX_OBJECTS && h.node_count <= OD_WORLD_MODELS_MAX_NODES &&
         h.draw_object_count <= OD_WORLD_MODELS_MAX_OBJECTS && h.primitive_count <= OD_WORLD_MODELS_MAX_PRIMITIVES &&
         h.anchor_count <= OD_WORLD_MODELS_MAX_ANCHORS;
}

uint32_t check_output(const State& s, const PsxCpuContext& ctx, uint64_t token) {
  const WorldModelsFrameHeader& h = s.header;
  if (!h.capture_complete || h.token != token || physical(h.ra) != physical(ctx.gpr[31]) || !within_capacity(h))
    return OD_WORLD_MODELS_REJECT_OUTPUT;
  // The motion records follow each object's chain into the frame's links.
  for (uint32_t i = 0; i < h.object_count; ++i) {
    const WorldModelObjectDescriptor& o = s.objects[i];
    if (o.chain_length >= OD_WORLD_MODELS_MAX_CHAIN) return OD_WORLD_MODELS_REJECT_OUTPUT;
    for (uint32_t k = 0; k < o.chain_length; ++k)
      if (o.links[k] >= h.link_count) return OD_WORLD_MODELS_REJECT_OUTPUT;
  }
  return 0;
}

// The scratchpad and view words the builder read, and the guest counters
// the drawing adds to.
uint32_t capture_words(const Guest& g, WorldModelsPrediction& p, uint32_t counters[2]) {
  for (uint32_t i = 0; i < 3; ++i)
    if (!g.word(kScratchWords + 4 * i, &p.scratch_words[i])) return OD_WORLD_MODELS_REJECT_CAPTURED_WORD;
  if (!g.word(kViewWord, &p.view_word)) return OD_WORLD_MODELS_REJECT_CAPTURED_WORD;
  if (!g.services.readable(kScratchHalves, 6, 2, 0)) return OD_WORLD_MODELS_REJECT_CAPTURED_WORD;
  for (uint32_t i = 0; i < 3; ++i) p.scratch_halves[i] = uint16_t(g.ctx.load16(kScratchHalves + 2 * i));
  for (uint32_t i = 0; i < 2; ++i)
    if (!g.word(kCounters[i], &counters[i])) return OD_WORLD_MODELS_REJECT_CAPTURED_WORD;
  return 0;
}

uint32_t capture_nodes(const Guest& g, State& s) {
  for (uint32_t n = 0; n < s.header.node_count; ++n) {
    if (!g.words(s.nodes[n] + kNodeWords, 3)) return OD_WORLD_MODELS_REJECT_NODE_WORDS;
    for (uint32_t k = 0; k < 3; ++k) s.node_words[n][k] = g.ctx.load32(s.nodes[n] + kNodeWords + 4 * k);
  }
  return 0;
}

uint32_t check_template(const WorldModelRepositoryTemplate* t, const PsxCpuContext& ctx,
                        const WorldModelFramePrimitive& p) {
  if (!t || !t->valid) return OD_WORLD_MODELS_REJECT_NO_TEMPLATE;
  if (t->state != 1) return OD_WORLD_MODELS_REJECT_TEMPLATE_STALE;
  if (t->context != &ctx) return OD_WORLD_MODELS_REJECT_TEMPLATE_CONTEXT;
  if (t->serial != p.serial) return OD_WORLD_MODELS_REJECT_TEMPLATE_SERIAL;
  if (t->header != (physical(p.header) & ~3u)) return OD_WORLD_MODELS_REJECT_TEMPLATE_HEADER;
  if (t->area_base != (physical(p.area_base) & ~3u)) return OD_WORLD_MODELS_REJECT_TEMPLATE_AREA;
  if (t->primitive_index != p.index_in_object) return OD_WORLD_MODELS_REJECT_TEMPLATE_INDEX;
  if (t->source != (physical(p.source) & ~3u)) return OD_WORLD_MODELS_REJECT_TEMPLATE_SOURCE;
  if (t->type != p.type) return OD_WORLD_MODELS_REJECT_TEMPLATE_TYPE;
  if (t->word_count != p.word_count) return OD_WORLD_MODELS_REJECT_TEMPLATE_WORDS;
  return 0;
}

uint32_t check_record(const Guest& g, const WorldModelRepositoryTemplate& t, const WorldModelFramePrimitive& p,
                      const WorldModelVertexRecord& r) {
  if (physical(r.packet) != physical(p.packet)) return OD_WORLD_MODELS_REJECT_RECORD_PACKET;
  if (r.word_count != p.word_count || r.word_count > OD_WORLD_MODELS_MAX_WORDS)
    return OD_WORLD_MODELS_REJECT_RECORD_WORDS;
  if (r.linked && !r.link_count) return OD_WORLD_MODELS_REJECT_LINK_COUNT;
  if (!g.words(p.packet, r.word_count)) return OD_WORLD_MODELS_REJECT_PACKET_UNREADABLE;
  if (r.word_mask >> r.word_count) return OD_WORLD_MODELS_REJECT_WORD_MASK;
  if (r.interpolated[0] != r.interpolated[1]) return OD_WORLD_MODELS_REJECT_INTERPOLATION;
  // Interpolation and linking both rewrite the tag word.
  if ((r.interpolated[0] || r.linked) && !(r.word_mask & 1u)) return OD_WORLD_MODELS_REJECT_TAG_MASK;
  for (uint32_t w = 0; w < r.word_count; ++w)
    if (g.ctx.load32(p.packet + 4 * w) != t.words[w]) return OD_WORLD_MODELS_REJECT_PACKET_WORD;
  return 0;
}

// The frame's linked objects share one ordering table (prepare_objects
// proves it).
uint32_t capture_slot(const Guest& g, State& s, uint32_t table, uint32_t slot) {
  if (slot >= OD_WORLD_MODELS_OT_SLOTS) return OD_WORLD_MODELS_REJECT_ORDERING_SLOT;
  CapturedSlot& c = s.ordering_table[slot];
  if (c.captured) return 0;
  if (!g.word(table + 4 * slot, &c.word)) return OD_WORLD_MODELS_REJECT_ORDERING_SLOT;
  c.captured = 1;
  return 0;
}

// Step 4 for one primitive of an object.
uint32_t prepare_primitive(const Guest& g, State& s, const WorldModelDrawObject& object, uint32_t object_index,
                           uint32_t in_object, uint32_t index, WorldModelObjectSummary& sum) {
  const WorldModelFramePrimitive& p = s.primitives[index];
  // The descriptor index names the object's motion handle and the
  // primitive's id, so it must name one of the frame's descriptors.
  if (p.draw_object_index != object_index || p.index_in_object != in_object ||
      p.descriptor_index >= s.header.object_count)
    return OD_WORLD_MODELS_REJECT_PRIMITIVE_INDEX;
  if (const uint32_t n = build_primitive(index)) return OD_WORLD_MODELS_REJECT_PRIMITIVE_BUILD + n;
  WorldModelVertexRecord& r = s.records[index];
  if (!object.interpolated) r.interpolated[0] = r.interpolated[1] = 0;
  if (!object.linked) {
    r.link_count = 0;
    r.linked = 0;
    r.update_mask = 0;
  }
  const WorldModelRepositoryTemplate* t = od_render_world_model_repository_find_template(p.packet);
  if (const uint32_t code = check_template(t, g.ctx, p)) return code;
  if (const uint32_t code = check_record(g, *t, p, r)) return code;
  s.templates[index] = t;
  ++sum.primitives;
  sum.link_count += r.link_count;
  sum.flags |= r.flags;
  if (p.type < 32) sum.type_bits |= 1u << p.type;
  if (r.word_mask) ++sum.masked;
  if (r.interpolated[0]) ++sum.interpolated;
  if (r.linked) return capture_slot(g, s, object.ordering_base, r.ordering_slot);
  return 0;
}

uint32_t prepare_objects(const Guest& g, State& s) {
  uint32_t running = 0;
  // The captured slots, their verification and the table's address in the
  // prediction all index one table.
  const WorldModelDrawObject* first_linked = nullptr;
  for (uint32_t o = 0; o < s.header.draw_object_count; ++o) {
    const WorldModelDrawObject& object = s.draw_objects[o];
    WorldModelObjectSummary& sum = s.summaries[o];
    sum = WorldModelObjectSummary{};
    sum.word = object.ordering_words[0];
    sum.interpolated_flag = object.interpolated;
    sum.linked_flag = object.linked;
    if (!object.interpolated && !object.linked) {
      if (object.primitive_count) return OD_WORLD_MODELS_REJECT_IDLE_OBJECT;
      continue;
    }
    if (object.first_primitive != running || object.primitive_count > s.header.primitive_count - running)
      return OD_WORLD_MODELS_REJECT_OBJECT_ORDER;
    if (object.linked) {
      if (!first_linked) first_linked = &object;
      if (object.ordering_base != first_linked->ordering_base) return OD_WORLD_MODELS_REJECT_ORDERING_SLOT;
    }
    for (uint32_t k = 0; k < object.primitive_count; ++k)
      if (const uint32_t code = prepare_primitive(g, s, object, o, k, running + k, sum)) return code;
    running += object.primitive_count;
  }
  return 0;
}

// Step 5: totals, the objects' sums and the last linked object's words.
uint32_t predict_totals(State& s, const uint32_t counters[2]) {
  WorldModelsPrediction& p = s.prediction;
  uint64_t primitives = 0, interpolated = 0, counts = 0, links = 0;
  const WorldModelDrawObject* last_linked = nullptr;
  const WorldModelObjectSummary* last_summary = nullptr;
  for (uint32_t o = 0; o < s.header.draw_object_count; ++o) {
    const WorldModelObjectSummary& sum = s.summaries[o];
    primitives += sum.primitives;
    interpolated += sum.interpolated;
    links += sum.link_count;
    if (s.draw_objects[o].linked) {
      counts += s.draw_objects[o].count;
      last_linked = &s.draw_objects[o];
      last_summary = &sum;
    }
  }
  uint64_t frame_interpolated = 0;
  for (uint32_t i = 0; i < s.header.primitive_count; ++i) frame_interpolated += s.records[i].interpolated[0] ? 1 : 0;
  uint64_t owned = 0;
  for (uint32_t o = 0; o < s.header.draw_object_count; ++o) owned += s.draw_objects[o].primitive_count;
  if (owned != s.header.primitive_count || counters[0] + counts > UINT32_MAX || counters[1] + links > UINT32_MAX)
    return OD_WORLD_MODELS_REJECT_TOTALS;
  if (primitives > UINT32_MAX || interpolated > UINT32_MAX || links > UINT32_MAX)
    return OD_WORLD_MODELS_REJECT_SUMS_OVERFLOW;
  if (primitives != s.header.primitive_count || interpolated != frame_interpolated) return OD_WORLD_MODELS_REJECT_SUMS;
  p.counter_totals[0] = uint32_t(counters[0] + counts);
  p.counter_totals[1] = uint32_t(counters[1] + links);
  p.link_sums[0] = uint32_t(counts);
  p.link_sums[1] = uint32_t(links);
  p.interpolated_count = uint32_t(interpolated);
  p.has_links = last_linked != nullptr;
  if (last_linked) {
    const uint32_t* w = last_linked->guest_words;
    // A flagged record leaves only the low 24 bits in 0x80059424.
    p.guest_words[0] = last_summary->flags ? w[0] & 0x00FFFFFFu : w[0];
    p.guest_words[1] = w[1];
    p.guest_words[2] = w[2];
    p.guest_words[3] = w[3];
    p.guest_words[4] = last_linked->ordering_base;
    p.ordering_base = last_linked->ordering_base;
    p.guest_words[5] = w[4];
  }
  return 0;
}

// Step 6: the links the game's ordering-table insertion makes, in primitive
// order: each tag takes its slot's address bits, the slot the packet's.
void predict_links(State& s) {
  for (uint32_t i = 0; i < s.header.primitive_count; ++i) {
    WorldModelVertexRecord& r = s.records[i];
    if (!r.linked) continue;
    CapturedSlot& slot = s.ordering_table[r.ordering_slot];
    r.words[0] = (r.words[0] & 0xFF000000u) | (slot.word & 0x00FFFFFFu);
    slot.word = (slot.word & 0xFF000000u) | (r.packet & 0x00FFFFFFu);
  }
}

}  // namespace

uint32_t check_frame(const PsxCpuContext& ctx, const WorldModelsHookServices& services, uint64_t token) {
  State& s = state();
  const Guest g{ctx, services};
  s.prediction = WorldModelsPrediction{};
  uint32_t counters[2] = {};
  uint32_t code = check_output(s, ctx, token);
  if (!code) code = capture_words(g, s.prediction, counters);
  if (!code) code = capture_nodes(g, s);
  if (!code) code = prepare_objects(g, s);
  if (!code) code = predict_totals(s, counters);
  if (code) return code;
  predict_links(s);
  WorldModelsPrediction& p = s.prediction;
  p.ra = ctx.gpr[31];
  p.object_count = s.header.object_count;
  p.draw_object_count = s.header.draw_object_count;
  p.primitive_count = s.header.primitive_count;
  p.node_count = s.header.node_count;
  p.anchor_count = s.header.anchor_count;
  return 0;
}

}  // namespace world_models
