// Prepare's checks of the builder's frame and its prediction of what the
// guest's own drawing must leave: the captured guest words, the chain links'
// words, every visible model's primitives against the world model
// repository's templates, the commit records and totals, and the
// ordering-table links the guest will make.
#include "game/producers/world_models/world_models_internal.h"

namespace world_models {
namespace {

// The range check's flag for words the game keeps in the scratchpad: the
// host's check refuses the scratchpad without it.
constexpr uint32_t kScratchpad = 1;

struct Guest {
  const PsxCpuContext& ctx;
  const WorldModelsHookServices& services;
  // flags 1 lets the range check accept the scratchpad.
  bool word(uint32_t address, uint32_t* out, uint32_t flags = 0) const {
    if (!services.readable(address, 4, 4, flags)) return false;
    *out = ctx.load32(address);
    return true;
  }
  bool words(uint32_t address, uint32_t count) const { return services.readable(address, 4 * count, 4, 0); }
};

uint32_t check_output(const State& s, const PsxCpuContext& ctx, uint64_t token) {
  const WorldModelsResult& r = s.frame.result;
  if (!r.valid[0] || !r.valid[1] || r.token != token || physical(r.return_address) != physical(ctx.gpr[31]) ||
      r.template_count > OD_WORLD_MODELS_MAX_OBJECTS || r.sub_transform_count > OD_WORLD_MODELS_MAX_LINKS ||
      r.record_count > OD_WORLD_MODELS_MAX_OBJECTS || r.primitive_count > OD_WORLD_MODELS_MAX_PRIMITIVES ||
      r.anchor_count > OD_WORLD_MODELS_MAX_ANCHORS)
    return OD_WORLD_MODELS_REJECT_OUTPUT;
  // The motion records follow each model's chain, which must fit one.
  for (uint32_t i = 0; i < r.template_count; ++i)
    if (s.frame.entries[i].sub_transform_count >= OD_WORLD_MODELS_MAX_CHAIN) return OD_WORLD_MODELS_REJECT_OUTPUT;
  return 0;
}

// The scratchpad and view words the builder read, and the guest counters
// the drawing adds to.
uint32_t capture_words(const Guest& g, WorldModelsPrediction& p, uint32_t counters[2]) {
  for (uint32_t i = 0; i < 3; ++i)
    if (!g.word(kScratchWords + 4 * i, &p.scratch_words[i], kScratchpad)) return OD_WORLD_MODELS_REJECT_CAPTURED_WORD;
  if (!g.word(kViewWord, &p.view_word)) return OD_WORLD_MODELS_REJECT_CAPTURED_WORD;
  if (!g.services.readable(kScratchHalves, 6, 2, kScratchpad)) return OD_WORLD_MODELS_REJECT_CAPTURED_WORD;
  for (uint32_t i = 0; i < 3; ++i) p.scratch_halves[i] = uint16_t(g.ctx.load16(kScratchHalves + 2 * i));
  for (uint32_t i = 0; i < 2; ++i)
    if (!g.word(kCounters[i], &counters[i])) return OD_WORLD_MODELS_REJECT_CAPTURED_WORD;
  return 0;
}

// The three words of every chain link the routine relies on.
uint32_t capture_nodes(const Guest& g, State& s) {
  for (uint32_t n = 0; n < s.frame.result.sub_transform_count; ++n) {
    const uint32_t link = s.frame.transforms[n].link;
    if (!g.words(link + kNodeWords, 3)) return OD_WORLD_MODELS_REJECT_NODE_WORDS;
    for (uint32_t k = 0; k < 3; ++k) s.node_words[n][k] = g.ctx.load32(link + kNodeWords + 4 * k);
  }
  return 0;
}

uint32_t check_template(const WorldModelRepositoryTemplate* t, const PsxCpuContext& ctx, const WorldModelPrimitive& p) {
  if (!t || !t->valid) return OD_WORLD_MODELS_REJECT_NO_TEMPLATE;
  if (t->state != 1) return OD_WORLD_MODELS_REJECT_TEMPLATE_STALE;
  if (t->context != &ctx) return OD_WORLD_MODELS_REJECT_TEMPLATE_CONTEXT;
  if (t->serial != p.handle) return OD_WORLD_MODELS_REJECT_TEMPLATE_SERIAL;
  if (t->header != (physical(p.group_header) & ~3u)) return OD_WORLD_MODELS_REJECT_TEMPLATE_HEADER;
  if (t->area_base != (physical(p.packet_base) & ~3u)) return OD_WORLD_MODELS_REJECT_TEMPLATE_AREA;
  if (t->primitive_index != p.index_in_model) return OD_WORLD_MODELS_REJECT_TEMPLATE_INDEX;
  if (t->source != (physical(p.source_address) & ~3u)) return OD_WORLD_MODELS_REJECT_TEMPLATE_SOURCE;
  if (t->type != p.type) return OD_WORLD_MODELS_REJECT_TEMPLATE_TYPE;
  if (t->word_count != p.packet_word_count) return OD_WORLD_MODELS_REJECT_TEMPLATE_WORDS;
  return 0;
}

// The guest's packet still holds the template's words when the routine
// starts.
uint32_t check_packet(const Guest& g, const WorldModelRepositoryTemplate& t, const WorldModelPrimitiveOutput& o) {
  if (!g.words(o.packet, o.word_count)) return OD_WORLD_MODELS_REJECT_PACKET_UNREADABLE;
  for (uint32_t w = 0; w < o.word_count; ++w)
    if (g.ctx.load32(o.packet + 4 * w) != t.words[w]) return OD_WORLD_MODELS_REJECT_PACKET_WORD;
  return 0;
}

// The frame's linked models share one ordering table (prepare_models
// proves it).
uint32_t capture_slot(const Guest& g, State& s, uint32_t table, uint32_t slot) {
  if (slot >= OD_WORLD_MODELS_OT_SLOTS) return OD_WORLD_MODELS_REJECT_ORDERING_SLOT;
  CapturedSlot& c = s.ordering_table[slot];
  if (c.captured) return 0;
  if (!g.word(table + 4 * slot, &c.word)) return OD_WORLD_MODELS_REJECT_ORDERING_SLOT;
  c.captured = 1;
  return 0;
}

// Step 4 for one primitive of a model: its build, its template, and what
// its model's commit record counts of it.
uint32_t prepare_primitive(const Guest& g, State& s, const WorldModelRecord& model, uint32_t index,
                           WorldModelCommitRecord& c) {
  Frame& f = s.frame;
  const WorldModelPrimitive& p = f.primitives[index];
  if (const uint32_t n = build_primitive(index)) return OD_WORLD_MODELS_REJECT_PRIMITIVE_BUILD + n;
  const WorldModelPrimitiveOutput& o = f.outputs[index];
  const WorldModelRepositoryTemplate* t = od_render_world_model_repository_find_template(p.packet);
  if (const uint32_t code = check_template(t, g.ctx, p)) return code;
  if (const uint32_t code = check_packet(g, *t, o)) return code;
  s.templates[index] = t;
  s.tags[index] = o.words[0];
  ++c.primitive_count;
  c.passing_culling += o.passes_culling;
  c.depth_evaluated |= o.depth_evaluated;
  c.type_mask |= 1u << p.type;
  if (o.predicted_mask) ++c.predicted;
  if (o.drawn_natively[0]) ++c.drawn_natively;
  if (o.written_by_guest) return capture_slot(g, s, model.ordering_base, o.final_ordering_depth);
  return 0;
}

// Step 4: every visible model's primitives, each model's commit record.
uint32_t prepare_models(const Guest& g, State& s) {
  Frame& f = s.frame;
  const WorldModelRecord* first_linked = nullptr;
  for (uint32_t m = 0; m < f.result.record_count; ++m) {
    const WorldModelRecord& model = f.records[m];
    WorldModelCommitRecord& c = f.commits[m];
    c = WorldModelCommitRecord{};
    c.template_index = model.template_index;
    c.group_stream_end = model.group_stream_end;
    c.visible_with_margin = model.visible_with_margin;
    c.visible_without_margin = model.visible_without_margin;
    if (model.visible_without_margin) {
      if (!first_linked) first_linked = &model;
      if (model.ordering_base != first_linked->ordering_base) return OD_WORLD_MODELS_REJECT_ORDERING_SLOT;
    }
    for (uint32_t k = 0; k < model.primitive_count; ++k) {
      // The templates lie scattered over the repository's table: the look
      // for one a few primitives ahead starts loading now.
      const uint32_t ahead = model.first_primitive + k + kTemplatesAhead;
      if (ahead < f.result.primitive_count) od_render_world_model_repository_prefetch_template(f.primitives[ahead].packet);
      if (const uint32_t code = prepare_primitive(g, s, model, model.first_primitive + k, c)) return code;
    }
    // A depth-evaluated model leaves only the low 24 bits of its packet end.
    c.packet_end = c.depth_evaluated ? model.packet_end & 0xFFFFFFu : model.packet_end;
  }
  return 0;
}

// Step 5: totals, the models' sums and the last linked model's words.
uint32_t predict_totals(State& s, const uint32_t counters[2]) {
  const Frame& f = s.frame;
  WorldModelsPrediction& p = s.prediction;
  uint64_t drawn = 0, counts = 0, links = 0;
  const WorldModelRecord* last_linked = nullptr;
  const WorldModelCommitRecord* last_commit = nullptr;
  for (uint32_t m = 0; m < f.result.record_count; ++m) {
    const WorldModelCommitRecord& c = f.commits[m];
    drawn += c.drawn_natively;
    links += c.passing_culling;
    if (f.records[m].visible_without_margin) {
      counts += f.records[m].header_count4;
      last_linked = &f.records[m];
      last_commit = &c;
    }
  }
  if (counters[0] + counts > UINT32_MAX || counters[1] + links > UINT32_MAX) return OD_WORLD_MODELS_REJECT_TOTALS;
  p.counter_totals[0] = uint32_t(counters[0] + counts);
  p.counter_totals[1] = uint32_t(counters[1] + links);
  p.link_sums[0] = uint32_t(counts);
  p.link_sums[1] = uint32_t(links);
  p.interpolated_count = uint32_t(drawn);
  p.has_links = last_linked != nullptr;
  if (last_linked) {
    p.guest_words[0] = last_commit->packet_end;
    p.guest_words[1] = last_linked->group_stream_end;
    p.guest_words[2] = last_linked->normal_array;
    p.guest_words[3] = last_linked->vertex_array;
    p.guest_words[4] = last_linked->ordering_base;
    p.ordering_base = last_linked->ordering_base;
    p.guest_words[5] = last_linked->header_word24;
  }
  return 0;
}

// Step 6: the links the game's ordering-table insertion makes, in primitive
// order: each tag takes its slot's address bits, the slot the packet's.
void predict_links(State& s) {
  const uint32_t count = s.frame.result.primitive_count;
  for (uint32_t i = 0; i < count; ++i) {
    if (i + kRecordsAhead < count) prefetch_output_words(s.frame.outputs[i + kRecordsAhead]);
    const WorldModelPrimitiveOutput& o = s.frame.outputs[i];
    if (!o.written_by_guest) continue;
    CapturedSlot& slot = s.ordering_table[o.final_ordering_depth];
    s.tags[i] = (s.tags[i] & 0xFF000000u) | (slot.word & 0x00FFFFFFu);
    slot.word = (slot.word & 0xFF000000u) | (o.packet & 0x00FFFFFFu);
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
  if (!code) code = prepare_models(g, s);
  if (!code) code = predict_totals(s, counters);
  if (code) return code;
  predict_links(s);
  WorldModelsPrediction& p = s.prediction;
  const WorldModelsResult& r = s.frame.result;
  p.ra = ctx.gpr[31];
  p.object_count = r.template_count;
  p.draw_object_count = r.record_count;
  p.primitive_count = r.primitive_count;
  p.node_count = r.sub_transform_count;
  p.anchor_count = r.anchor_count;
  return 0;
}

}  // namespace world_models
