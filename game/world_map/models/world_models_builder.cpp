// The world models hook's frame steps over the native world models builder:
// prepare runs od_world_models_native_prepare on the hook's reads and turns
// its entries, sub-transforms, templates, transforms, model records,
// primitives and anchor vertices into the hook's frame records; a primitive
// or anchor build runs the native build of the same index; the finalize
// hands the hook's summaries to the native finalize as commit records and
// the primitive outputs to the hook's emission.
//
// The native arrays live here, in static storage at the frame's capacities,
// from one prepare to its finalize.
#include "game/world_map/models/world_models_builder.h"

#include <cstring>

#include "game/world_map/models/world_model_primitives.h"
#include "game/world_map/models/world_models_prepare.h"

namespace {

// Connects the hook's frame calls to the native world models builder through one shared set of
// arrays. Prepare fills those arrays, copies them into the hook's records and remembers the
// frame's token and the hook's array addresses. A build call turns the record pointer it gets back
// into a native index by its position in the remembered array, and keeps a primitive's output here
// for the finalize. Calls must therefore come as prepare, builds, finalize; builds and the
// finalize are refused without a prepared frame or with another token. A successful finalize ends
// the frame. The state has no locking, so all calls belong on one thread.
struct Native {
  WorldModelsResult result{};
  WorldModelEntry entries[OD_WORLD_MODELS_MAX_OBJECTS];
  WorldModelSubTransform subs[OD_WORLD_MODELS_MAX_LINKS];
  WorldModelsBuildInput input{};
  // Filled by the native prepare and handed to the hook as the capture's object_array.
  uint32_t table = 0;
  WorldModelTemplate templates[OD_WORLD_MODELS_MAX_OBJECTS];
  WorldModelTransform transforms[OD_WORLD_MODELS_MAX_NODES];
  WorldModelRecord records[OD_WORLD_MODELS_MAX_OBJECTS];
  WorldModelPrimitive primitives[OD_WORLD_MODELS_MAX_PRIMITIVES];
  WorldModelAnchorVertex anchors[OD_WORLD_MODELS_MAX_ANCHORS];
  // Filled one element at a time by the primitive builds, then read together by the finalize.
  WorldModelPrimitiveOutput outputs[OD_WORLD_MODELS_MAX_PRIMITIVES];
  WorldModelCommitRecord commits[OD_WORLD_MODELS_MAX_OBJECTS];
  // The hook's arrays of the prepared frame, so that a record it passes
  // back names its native index.
  const WorldModelFramePrimitive* frame_primitives = nullptr;
  const WorldModelFrameAnchor* frame_anchors = nullptr;
  uint64_t token = 0;
  // True from the end of a successful prepare until a finalize succeeds.
  bool prepared = false;
};

// One instance serves the whole process and is created on the first call. Its arrays keep the
// contents of earlier frames, so readers must stay within the counts held in result.
Native& native() {
  static Native n;
  return n;
}

const WorldModelsReads& reads_of(void* user) { return *static_cast<const WorldModelsReads*>(user); }

bool read8(void* u, uint32_t a, uint8_t* o) { return reads_of(u).load8(reads_of(u).context, a, o); }
bool read16(void* u, uint32_t a, uint16_t* o) { return reads_of(u).load16(reads_of(u).context, a, o); }
bool read32(void* u, uint32_t a, uint32_t* o) { return reads_of(u).load32(reads_of(u).context, a, o); }
// The native reader passes the kind before the address, the hook's callback takes it last; the
// arguments are reordered here.
bool range(void* u, uint32_t kind, uint32_t a, uint32_t size) {
  return reads_of(u).range(reads_of(u).context, a, size, kind);
}
// The repository answers the template's state (non-zero) for words read,
// or 0 with its failure code set.
bool read_template(void* u, uint32_t header, uint32_t base, uint32_t packet, uint32_t source, uint8_t type,
                   uint32_t* words, uint32_t count, uint64_t* handle) {
  return reads_of(u).read_template(reads_of(u).context, header, base, packet, source, type, words, count, handle) !=
         0;
}

WorldModelsSource source_of(const WorldModelsFrameHeader& h) {
  WorldModelsSource s{};
  s.token = h.token;
  s.routine = OD_WORLD_MODELS_ROUTINE;
  s.return_address = h.ra;
  s.widened_right_clip = h.xclip_bound;
  s.gte.screen_offset_x = h.screen_offset_x;
  s.gte.screen_offset_y = h.screen_offset_y;
  s.gte.projection_distance = h.projection_distance;
  s.gte.depth_cue_slope = h.depth_cue_slope;
  s.gte.depth_cue_base = h.depth_cue_base;
  // The casts give the signed 16-bit form the GTE block holds, so a bit pattern of 0xFFFF reads as
  // -1. The header's field without a digit is the ZSF4 factor.
  s.gte.zsf3 = int16_t(h.average_z_scale3);
  s.gte.zsf4 = int16_t(h.average_z_scale);
  for (int i = 0; i < 3; ++i) s.gte.far_colour[i] = h.far_colour[i];
  const GpuDrawState& d = h.draw_state;
  s.area_left = d.draw_left, s.area_top = d.draw_top, s.area_right = d.draw_right, s.area_bottom = d.draw_bottom;
  s.offset_x = d.offset_x, s.offset_y = d.offset_y;
  s.window_mask_x = d.window_mask_x, s.window_mask_y = d.window_mask_y;
  s.window_offset_x = d.window_offset_x, s.window_offset_y = d.window_offset_y;
  s.dither = d.dither, s.set_mask = d.set_mask, s.check_mask = d.check_mask;
  s.valid[0] = s.valid[1] = 1;
  return s;
}

// The nine values are laid out row by row: row 1, column 2 lands in out[5].
void copy_rotation(const Host3dMatrix& m, int16_t out[9]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[3 * r + c] = m.rotation[r][c];
}

// Compares the counts of a finished prepare with the hook's own capacities, which may be smaller
// than the native ones. It has to pass before fill_frame, which checks no bounds. The
// sub-transform count is tested twice because each sub-transform fills both a link and a node.
bool fits(const Native& n, const WorldModelsArrays& a) {
  const WorldModelsResult& r = n.result;
  return r.summary.entry_count <= a.object_capacity && r.sub_transform_count <= a.link_capacity &&
         r.template_count <= a.matrix_capacity && r.sub_transform_count <= a.node_capacity &&
         r.record_count <= a.draw_object_capacity && r.primitive_count <= a.primitive_capacity &&
         r.anchor_count <= a.anchor_capacity;
}

// The hook's records of the prepared frame.
void fill_frame(const Native& n, const WorldModelsArrays& a) {
  const WorldModelsResult& r = n.result;
  for (uint32_t i = 0; i < r.summary.entry_count; ++i) {
    const WorldModelEntry& e = n.entries[i];
    WorldModelObjectDescriptor& o = a.objects[i];
    o = WorldModelObjectDescriptor{};
    // The sense is that of the entry's inactive field: 1 marks a skipped entry, 0 an active one.
    o.kind = e.inactive ? 1 : 0;
    copy_rotation(e.matrix, o.rotation);
    for (int k = 0; k < 3; ++k) o.translation[k] = e.position[k];
    o.header = e.group_header;
    o.packet_areas[0] = e.packet_buffers[0];
    o.packet_areas[1] = e.packet_buffers[1];
    // The hook refers to chain links by number, so the pointer becomes an offset into subs. An
    // entry whose chain starts at subs[5] and has three links gets 5, 6 and 7. A null pointer
    // gives 0, which goes unread when the chain is empty.
    const uint32_t first = e.first_sub_transform ? uint32_t(e.first_sub_transform - n.subs) : 0;
    // A chain longer than the maximum names only its first links in the descriptor; the loop over
    // all sub-transforms below is not cut by this limit.
    o.chain_length = uint8_t(e.sub_transform_count < OD_WORLD_MODELS_MAX_CHAIN ? e.sub_transform_count
                                                                                : OD_WORLD_MODELS_MAX_CHAIN);
    for (uint32_t k = 0; k < o.chain_length; ++k) o.links[k] = uint16_t(first + k);
  }
  for (uint32_t k = 0; k < r.sub_transform_count; ++k) {
    const WorldModelSubTransform& s = n.subs[k];
    a.links[k] = WorldModelChainLink{};
    a.links[k].node = s.link;
    for (int c = 0; c < 3; ++c) a.links[k].translation[c] = s.translation[c];
    copy_rotation(s.matrix, a.links[k].rotation);
    // The node address comes from the transforms, which record the links the build applied, while
    // the link record above comes from the sub-transforms as read.
    a.nodes[k] = n.transforms[k].link;
  }
  for (uint32_t t = 0; t < r.template_count; ++t) a.matrices[t] = n.templates[t].matrix;
  WorldModelsFrameCapture& c = *a.capture;
  c = WorldModelsFrameCapture{};
  c.world_view = n.input.camera;
  c.wrap[0] = n.input.camera_x, c.wrap[1] = n.input.camera_z;
  c.wrap[2] = n.input.world_width_x, c.wrap[3] = n.input.world_width_z;
  c.screen_offset_x = r.gte.screen_offset_x;
  c.screen_offset_y = r.gte.screen_offset_y;
  c.projection_distance = r.gte.projection_distance;
  c.object_array = n.table;
  // Draw objects: with the native margin the model is interpolated, without
  // it the guest links it.
  for (uint32_t m = 0; m < r.record_count; ++m) {
    const WorldModelRecord& rec = n.records[m];
    WorldModelDrawObject& d = a.draw_objects[m];
    d = WorldModelDrawObject{};
    d.interpolated = rec.visible_with_margin;
    d.linked = rec.visible_without_margin;
    d.first_primitive = rec.first_primitive;
    d.primitive_count = rec.primitive_count;
    d.count = rec.header_count4;
    d.ordering_base = rec.ordering_base;
    d.ordering_words[0] = rec.template_index;
    // These words have fixed positions, so whoever reads the draw object depends on this order.
    d.guest_words[0] = rec.packet_end;
    d.guest_words[1] = rec.group_stream_end;
    d.guest_words[2] = rec.normal_array;
    d.guest_words[3] = rec.vertex_array;
    d.guest_words[4] = rec.header_word24;
  }
  for (uint32_t i = 0; i < r.primitive_count; ++i) {
    const WorldModelPrimitive& p = n.primitives[i];
    WorldModelFramePrimitive& f = a.primitives[i];
    f = WorldModelFramePrimitive{};
    f.serial = p.handle;
    f.header = p.group_header;
    f.area_base = p.packet_base;
    f.packet = p.packet;
    f.source = p.source_address;
    // Two numberings meet here: the first index selects a template, the second a draw object, and
    // they can differ for the same model. Keep them apart when looking up either array.
    f.descriptor_index = p.template_index;
    f.draw_object_index = p.record_index;
    f.index_in_object = p.index_in_model;
    f.type = p.type;
    f.mode = p.depth_mode;
    f.word_count = p.packet_word_count;
    // Four corners are copied for each primitive, whatever its type.
    for (uint32_t v = 0; v < 4; ++v) {
      f.vertices[v][0] = int16_t(p.vertices[v].x);
      f.vertices[v][1] = int16_t(p.vertices[v].y);
      f.vertices[v][2] = int16_t(p.vertices[v].z);
      f.vertex_numbers[v] = p.vertex_indices[v];
    }
  }
  for (uint32_t k = 0; k < r.anchor_count; ++k) {
    const WorldModelAnchorVertex& v = n.anchors[k];
    a.anchors[k] = WorldModelFrameAnchor{};
    // This is the vertex's identity index: template 2 and vertex 7 give 0x00020007. The vertex
    // number must stay below 65536 or it would run into the template's bits.
    a.anchors[k].object_word = v.template_index << 16 | v.vertex_index;
    a.anchors[k].packet = v.group_header;
    a.anchors[k].corner = 0;
  }
}

// A primitive is recognised by its address alone, so the hook must pass a pointer into the array
// it gave to prepare, not a copy of the record. The fourth element gives 3. A null pointer, one
// below the array or one at or past the primitive count gives UINT32_MAX, which the caller
// refuses.
uint32_t primitive_index(const Native& n, const WorldModelFramePrimitive* p) {
  if (!n.frame_primitives || p < n.frame_primitives) return UINT32_MAX;
  const uint64_t i = uint64_t(p - n.frame_primitives);
  return i < n.result.primitive_count ? uint32_t(i) : UINT32_MAX;
}

// The guest draws only the models visible without the margin, and the
// native side only those visible with it: a primitive's own culling and
// screen test cannot draw it for a side that skips its whole model. The
// hook's records are gated the same way, so the finalize compares like with
// like.
void gate_by_model(const WorldModelRecord& model, WorldModelPrimitiveOutput& o) {
  // For a model the guest skips, no word is left that the observation must match, since the guest
  // writes none of its primitives.
  if (!model.visible_without_margin) o.passes_culling = 0, o.written_by_guest = 0, o.must_match_mask = 0;
  if (!model.visible_with_margin) o.drawn_natively[0] = o.drawn_natively[1] = 0;
  // Word 0 is the packet's tag. When neither side draws the primitive, its prediction is dropped,
  // so a mask of 0x1FF becomes 0x1FE. The test must come after the two lines above, because they
  // may have just cleared the flags it reads.
  if (!o.drawn_natively[0] && !o.written_by_guest) o.predicted_mask &= ~1u;
}

// Carries the hook's callbacks and state through the single user pointer of the native finalize.
// It lives on the stack of the frame finalize, so it is valid only during that call.
struct Emit {
  void* state;
  WorldModelsForward forward;
  WorldModelsEmission emit;
  const WorldModelsFrameHeader* pending;
};

// The anchors go out through the hook's forwarding callback, with the
// pending frame they belong to.
bool emit_anchors(void* user) {
  const Emit& e = *static_cast<const Emit*>(user);
  // This step always reports success, so only the emission of a primitive can make the finalize
  // stop with a refusal.
  e.forward(e.state, e.pending);
  return true;
}
bool emit_primitive(void* user, const WorldModelPrimitiveOutput* output, uint32_t packet, uint32_t index) {
  const Emit& e = *static_cast<const Emit*>(user);
  // A zero from the hook becomes false, which the native finalize reports as
  // OD_WORLD_MODEL_EMIT_REFUSED.
  return e.emit(e.state, &output->primitive, packet, index) != 0;
}

}  // namespace

// Reads the frame through the hook's callbacks into the native arrays, copies the result into the
// hook's arrays and returns the header with the new counts. The header is written only on success.
// The hook's arrays must stay at the same addresses until the finalize, because later calls
// identify records by them.
uint32_t od_world_models_frame_prepare(const WorldModelsFrameHeader* in, const WorldModelsReads* reads,
                                        const WorldModelsArrays* arrays, WorldModelsFrameHeader* out) {
  if (!in || !reads || !arrays || !out || !reads->load8 || !reads->load16 || !reads->load32 || !reads->range ||
      !reads->read_template || !arrays->objects || !arrays->links || !arrays->capture || !arrays->matrices ||
      !arrays->nodes || !arrays->draw_objects || !arrays->primitives || !arrays->vertex_records || !arrays->anchors)
    return OD_WORLD_MODELS_PREPARE_INVALID;
  Native& n = native();
  // Cleared before the native arrays are overwritten, so a prepare that fails from here on leaves
  // no half-filled frame that a build or finalize would accept. A call refused by the argument
  // check above does not reach this and leaves the earlier frame prepared.
  n.prepared = false;
  const WorldModelsSource source = source_of(*in);
  WorldModelsReader reader{};
  // The reader's user pointer is not const, so the qualifier is cast away here; reads_of restores
  // it, and nothing writes through the pointer.
  reader.user = const_cast<WorldModelsReads*>(reads);
  reader.read8 = read8;
  reader.read16 = read16;
  reader.read32 = read32;
  reader.read_packet_template = read_template;
  reader.range = range;
  reader.token = in->token;
  reader.valid = 1;
  const WorldModelEntryArrays entries{n.entries, OD_WORLD_MODELS_MAX_OBJECTS, n.subs, OD_WORLD_MODELS_MAX_LINKS,
                                      &n.input, &n.table};
  if (const uint32_t code = od_world_models_native_prepare(
          &source, &reader, &entries, n.templates, OD_WORLD_MODELS_MAX_OBJECTS, n.transforms,
          OD_WORLD_MODELS_MAX_NODES, n.records, OD_WORLD_MODELS_MAX_OBJECTS, n.primitives,
          OD_WORLD_MODELS_MAX_PRIMITIVES, n.anchors, OD_WORLD_MODELS_MAX_ANCHORS, &n.result))
    return code;
  // Checked before the first write to the hook's arrays, so on this code they are unchanged.
  if (!fits(n, *arrays)) return OD_WORLD_MODELS_PREPARE_CAPACITY;
  fill_frame(n, *arrays);
  const WorldModelsResult& r = n.result;
  *out = *in;
  out->object_count = r.summary.entry_count;
  out->link_count = r.sub_transform_count;
  out->matrix_count = r.template_count;
  out->node_count = r.sub_transform_count;
  out->draw_object_count = r.record_count;
  out->primitive_count = r.primitive_count;
  out->anchor_count = r.anchor_count;
  // The ordering base comes from the input the prepare gathered and replaces whatever the incoming
  // header held.
  out->ordering_base = n.input.ordering_base;
  out->ordering_halfword = 0;
  out->ordering_slot = 0;
  out->capture_complete = 1;
  // Stays 0 until the finalize of this frame sets it.
  out->build_complete = 0;
  n.frame_primitives = arrays->primitives;
  n.frame_anchors = arrays->anchors;
  n.token = in->token;
  n.prepared = true;
  return 0;
}

// Builds one primitive into its slot of the native outputs and copies the parts the hook needs
// into its record. The slot is kept because the finalize reads it again. On a failure code the
// hook's record is left untouched.
uint32_t od_world_models_frame_build_primitive(const WorldModelsFrameHeader* header, uint64_t token,
                                                const WorldModelFramePrimitive* primitive,
                                                WorldModelVertexRecord* record) {
  Native& n = native();
  const uint32_t i = primitive_index(n, primitive);
  if (!header || !record || !n.prepared || token != n.token || i == UINT32_MAX) return OD_WORLD_MODEL_NOT_OURS;
  WorldModelPrimitiveOutput& o = n.outputs[i];
  if (const uint32_t code = od_world_models_native_build_primitive(&n.result, token, &n.primitives[i], &o))
    return code;
  // Applied to the stored output itself, before the copy, so that the hook's record and the later
  // finalize see the same gated values.
  gate_by_model(n.records[n.primitives[i].record_index], o);
  *record = WorldModelVertexRecord{};
  record->packet = o.packet;
  record->word_count = o.word_count;
  // The second bound keeps the copy within the hook's word limit even if the packet has more
  // words.
  for (uint32_t w = 0; w < o.word_count && w < OD_WORLD_MODELS_MAX_WORDS; ++w) record->words[w] = o.words[w];
  record->word_mask = o.predicted_mask;
  record->update_mask = o.must_match_mask;
  // The record takes the final depth, not the unshifted or intermediate one that the output also
  // holds.
  record->ordering_slot = o.final_ordering_depth;
  record->native_emission = o.natively_visible;
  record->interpolated[0] = o.drawn_natively[0];
  record->interpolated[1] = o.drawn_natively[1];
  // The culling result travels under the hook's name link_count; the finalize takes the model's
  // total back from the summary field of that name.
  record->link_count = o.passes_culling;
  record->linked = o.written_by_guest;
  record->flags = o.depth_evaluated;
  return 0;
}

uint32_t od_world_models_frame_build_anchor_vertex(const WorldModelsFrameHeader* pending, uint64_t token,
                                                    const WorldModelFrameAnchor* anchor,
                                                    WorldModelFrameAnchorVertex* out) {
  Native& n = native();
  // The anchor is recognised by its address, as primitives are: it must point into the array given
  // to prepare, below the anchor count.
  if (!pending || !out || !n.prepared || token != n.token || !n.frame_anchors || anchor < n.frame_anchors ||
      uint64_t(anchor - n.frame_anchors) >= n.result.anchor_count)
    return OD_WORLD_MODEL_NOT_OURS;
  const uint32_t k = uint32_t(anchor - n.frame_anchors);
  // Built into a local first, so a failure leaves the caller's record as it was.
  WorldModelAnchor a{};
  if (const uint32_t code = od_world_models_native_build_anchor_vertex(&n.result, token, &n.anchors[k], &a))
    return code;
  *out = WorldModelFrameAnchorVertex{};
  RenderVertex& v = out->vertex;
  v.x = a.sx, v.y = a.sy;
  v.native_x = a.native_x, v.native_y = a.native_y, v.native_valid = a.native_valid;
  v.native_depth_q12 = a.native_depth_q12;
  v.view_x = a.view_x, v.view_y = a.view_y, v.view_z = a.view_z;
  v.screen_offset_x = a.screen_offset_x, v.screen_offset_y = a.screen_offset_y;
  v.projection_distance = a.projection_distance;
  v.projection_valid = a.projection_valid;
  // The index fills the high half and the key the low half: index 0x00020007 with key 0x64012345
  // gives 0x0002000764012345. The cast must come before the shift, or the index would be lost in
  // 32 bits.
  v.corner_identity = uint64_t(a.index) << 32 | a.key;
  v.corner_identity_valid = 1;
  out->anchor_id = v.corner_identity;
  out->slot = k + 1;  // slots count from 1
  return 0;
}

// Turns the hook's summaries into commit records, lets the native finalize check them and emit,
// and closes the frame. It works from the outputs stored by the primitive builds, so changes the
// hook makes to its own vertex records have no effect here. On a failure code the frame stays
// prepared and out is not written.
uint32_t od_world_models_frame_finalize(const WorldModelsFrameHeader* pending, uint64_t token,
                                         const WorldModelDrawObject* draw_objects,
                                         const WorldModelObjectSummary* summaries, uint32_t object_count,
                                         const WorldModelFramePrimitive* primitives, const WorldModelVertexRecord*,
                                         uint32_t primitive_count, void* state, WorldModelsForward forward,
                                         WorldModelsEmission emit, WorldModelsFrameHeader* out) {
  Native& n = native();
  if (!pending || !out || !forward || !emit || !draw_objects || !summaries || !n.prepared || token != n.token ||
      primitives != n.frame_primitives || object_count != n.result.record_count ||
      primitive_count != n.result.primitive_count)
    return OD_WORLD_MODEL_NOT_OURS;
  // The hook's per-object summaries as the finalize's commit records.
  for (uint32_t m = 0; m < object_count; ++m) {
    const WorldModelRecord& rec = n.records[m];
    const WorldModelObjectSummary& s = summaries[m];
    WorldModelCommitRecord& c = n.commits[m];
    // Clearing the record also sets the two counters that the native finalize expects to start at
    // 0.
    c = WorldModelCommitRecord{};
    // The template index and both end addresses come from the prepared record; the counts, type
    // bits and visibility come from the hook's summary.
    c.template_index = rec.template_index;
    c.primitive_count = s.primitives;
    c.drawn_natively = s.interpolated;
    c.predicted = s.masked;
    c.passing_culling = s.link_count;
    c.type_mask = s.type_bits;
    // The same value selects the form of the packet end below: when it is set, 0x80123456 becomes
    // 0x00123456.
    c.depth_evaluated = s.flags;
    // A depth-evaluated model leaves only the low 24 bits of its packet end.
    c.packet_end = s.flags ? rec.packet_end & 0xFFFFFFu : rec.packet_end;
    c.group_stream_end = rec.group_stream_end;
    c.visible_with_margin = s.interpolated_flag;
    c.visible_without_margin = s.linked_flag;
  }
  Emit e{state, forward, emit, pending};
  WorldModelsFinalizeSummary summary{};
  if (const uint32_t code = od_world_models_native_finalize(&n.result, token, n.records, n.commits, object_count,
                                                            n.primitives, n.outputs, primitive_count, &e,
                                                            emit_anchors, emit_primitive, &summary))
    return code;
  // From here on builds and a second finalize are refused until the next prepare.
  n.prepared = false;
  *out = *pending;
  out->build_complete = 1;
  // The totals come from the native summary rather than from adding up the hook's own per-object
  // numbers.
  out->interpolated_count = summary.drawn_natively;
  out->link_words[0] = summary.count4_sum;
  out->link_words[1] = summary.passing_culling;
  return 0;
}
