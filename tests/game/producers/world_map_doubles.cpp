/*
 * Answers the four builder entry points from one global Frame and tallies the calls in one global
 * Calls. The prepare step indexes the stated primitives by packet address, stamps them with the
 * serials their template reads return and copies the arrays out. The primitive step depends on
 * that index and the anchor step on the drawing state prepare kept, so prepare has to run first.
 * The finalize step works from the arrays it is passed and sends the drawings to the callbacks. An
 * entry point counts its call before it can refuse, and a nonzero code in the frame is returned
 * ahead of other work.
 */
#include "world_map_doubles.h"

#include "game/native_render/geometry/primitive_helpers.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace world_map_doubles {
namespace {

Frame g_frame;
Calls g_calls;
std::unordered_map<uint32_t, int> g_index;  // packet address -> primitive, filled by prepare

// Refuses a vector larger than the capacity, or a null target unless the vector is empty. On
// refusal neither the target nor the count is written.
template <typename T>
bool hand_over(const std::vector<T>& from, T* to, uint32_t capacity, uint32_t* count) {
  if (from.size() > capacity || (!from.empty() && !to)) return false;
  std::copy(from.begin(), from.end(), to);
  *count = uint32_t(from.size());
  return true;
}

// Adds the time from construction to the end of the scope (or to pause) to
// the doubles' own.
struct Timed {
  // A pause must be followed by a resume before the scope ends: the destructor pauses again, and
  // with the old start it would count the same stretch twice.
  uint64_t start = now_nanoseconds();
  void pause() { g_calls.nanoseconds += now_nanoseconds() - start; }
  void resume() { start = now_nanoseconds(); }
  ~Timed() { pause(); }
};

// Looks up by packet address because the caller passes its own copy of the primitive, whose
// pointer says nothing of the position in the frame.
int find(const WorldModelFramePrimitive* p) {
  const auto it = g_index.find(p->packet);
  return it == g_index.end() ? -1 : it->second;
}

}  // namespace

uint64_t now_nanoseconds() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

Frame& frame() { return g_frame; }
Calls& calls() { return g_calls; }
// The packet index is left alone here; prepare clears and refills it.
void reset() {
  g_frame = Frame{};
  g_calls = Calls{};
}

uint32_t colour_of(const WorldModelFramePrimitive& p) {
  // Red repeats every 8 primitives and green every 4 descriptors, and neither overflows its byte.
  // Index 3 under descriptor 2 gives r 0x70, g 0xC0, b 0x60, so the word is 0x60C070.
  const uint32_t r = 0x40 + 0x10 * (p.index_in_object % 8), g = 0x80 + 0x20 * (p.descriptor_index % 4), b = 0x60;
  return b << 16 | g << 8 | r;
}

RenderPrimitive render_primitive(const WorldModelFramePrimitive& p, const GpuDrawState& state) {
  RenderQuad q{};
  const bool quad = (p.type & 8) != 0;
  const uint32_t colour = colour_of(p);
  for (int c = 0; c < 4; ++c) {
    // A triangle repeats vertex 2 as its fourth corner, since the quad structure needs four.
    const int v = quad || c < 3 ? c : 2;
    q.corners[c].x = p.vertices[v][0];
    q.corners[c].y = p.vertices[v][1];
    q.corners[c].r = uint8_t(colour);
    q.corners[c].g = uint8_t(colour >> 8);
    q.corners[c].b = uint8_t(colour >> 16);
  }
  q.material.area_right = 1023;
  q.material.area_bottom = 511;
  // Applied after the area is set, so whatever this call writes to the material stands.
  od_render_material_apply_draw_state(&q.material, &state);
  RenderPrimitive out{};
  od_render_quad_build_primitive(&q, &out);
  // The repeated corner leaves the second triangle without area, so it is dropped. The comma puts
  // both assignments under the condition.
  if (!quad) out.triangle_count = 1, out.triangles[0].count = 1;
  return out;
}

}  // namespace world_map_doubles

using namespace world_map_doubles;

uint32_t od_world_models_frame_prepare(const WorldModelsFrameHeader* in, const WorldModelsReads* reads,
                                        const WorldModelsArrays* a, WorldModelsFrameHeader* out) {
  ++g_calls.prepares;
  Timed timed;
  if (g_frame.prepare_code) return g_frame.prepare_code;
  if (!in || !reads || !a || !out) return 1;
  *out = *in;
  // The anchor step ignores the header it is given and draws with this kept state.
  g_frame.draw_state = in->draw_state;
  // The frame's primitives come from the templates the repository keeps.
  g_index.clear();
  for (WorldModelFramePrimitive& p : g_frame.primitives) {
    // A repeated packet address keeps its first index, because emplace does not overwrite.
    g_index.emplace(p.packet, int(&p - g_frame.primitives.data()));
    uint32_t words[OD_WORLD_MODELS_MAX_WORDS];
    uint64_t serial = 0;
    timed.pause();  // the repository's read is the project's work
    const bool read = reads->read_template(reads->context, p.header, p.area_base, p.packet, p.source, p.type, words,
                                           p.word_count, &serial);
    // Resumed before the failure return, so that the destructor closes a running interval.
    timed.resume();
    if (!read) return 2;
    // Written into the frame itself, so the copy of the primitives handed over below carries the
    // serial.
    p.serial = serial;
  }
  // The chain stops at the first array that does not fit. Those before it are already copied and
  // counted, while the capture is not yet written.
  if (!hand_over(g_frame.objects, a->objects, a->object_capacity, &out->object_count) ||
      !hand_over(g_frame.links, a->links, a->link_capacity, &out->link_count) ||
      !hand_over(g_frame.matrices, a->matrices, a->matrix_capacity, &out->matrix_count) ||
      !hand_over(g_frame.nodes, a->nodes, a->node_capacity, &out->node_count) ||
      !hand_over(g_frame.draw_objects, a->draw_objects, a->draw_object_capacity, &out->draw_object_count) ||
      !hand_over(g_frame.primitives, a->primitives, a->primitive_capacity, &out->primitive_count) ||
      !hand_over(g_frame.anchors, a->anchors, a->anchor_capacity, &out->anchor_count))
    return 3;
  *a->capture = g_frame.capture;
  out->ordering_base = g_frame.ordering_base;
  out->ordering_halfword = g_frame.ordering_halfword;
  out->ordering_slot = g_frame.ordering_slot;
  out->capture_complete = 1;
  // Runs last, when the arrays are already copied, so changes it makes to the guest or to the
  // frame's vectors do not reach them.
  if (g_frame.after_capture) g_frame.after_capture();
  return 0;
}

uint32_t od_world_models_frame_build_primitive(const WorldModelsFrameHeader*, uint64_t,
                                                const WorldModelFramePrimitive* primitive,
                                                WorldModelVertexRecord* record) {
  ++g_calls.primitives;
  Timed timed;
  if (g_frame.primitive_code) return g_frame.primitive_code;
  const int i = find(primitive);
  // Records run parallel to the primitives. A packet prepare did not index, or one with no record
  // stated at its index, is refused.
  if (i < 0 || size_t(i) >= g_frame.records.size()) return 1;
  *record = g_frame.records[i];
  return 0;
}

uint32_t od_world_models_frame_build_anchor_vertex(const WorldModelsFrameHeader*, uint64_t,
                                                    const WorldModelFrameAnchor* anchor, WorldModelFrameAnchorVertex* out) {
  ++g_calls.anchors;
  Timed timed;
  if (g_frame.anchor_code) return g_frame.anchor_code;
  if (anchor->primitive >= g_frame.primitives.size()) return 1;
  const WorldModelFramePrimitive& p = g_frame.primitives[anchor->primitive];
  *out = WorldModelFrameAnchorVertex{};
  out->primitive = render_primitive(p, g_frame.draw_state);
  const uint8_t corner = anchor->corner & 3;
  // Corners 0 to 2 are the first triangle's vertices; corner 3 is the last vertex of the second.
  out->vertex = out->primitive.triangles[corner == 3 ? 1 : 0].vertices[corner == 3 ? 2 : corner];
  // The header fills the low half and the corner's number within the object the high half: index
  // 2, corner 3 gives 4 * 2 + 3 = 11 there.
  out->vertex.corner_identity = p.header | (uint64_t{4u * p.index_in_object + corner} << 32);
  out->vertex.corner_identity_valid = 1;
  out->anchor_id = (uint64_t{p.header} << 32) | (anchor->primitive * 4u + corner + 1);
  // Numbered over the whole frame, unlike the identity above, and from 1: primitive 0, corner 0 is
  // slot 1, and primitive 2, corner 3 is slot 12.
  out->slot = anchor->primitive * 4u + corner + 1;
  return 0;
}

uint32_t od_world_models_frame_finalize(const WorldModelsFrameHeader* pending, uint64_t token,
                                         const WorldModelDrawObject* draw_objects, const WorldModelObjectSummary*,
                                         uint32_t object_count, const WorldModelFramePrimitive* primitives,
                                         const WorldModelVertexRecord* records, uint32_t primitive_count,
                                         void* state, WorldModelsForward forward, WorldModelsEmission emit,
                                         WorldModelsFrameHeader* out) {
  ++g_calls.finalizes;
  Timed timed;
  if (g_frame.finalize_code) return g_frame.finalize_code;
  *out = *pending;
  out->token = token;
  timed.pause();
  // Comes before the first emission, and hands the doubles' counts to the callback.
  forward(state, &g_calls);
  timed.resume();
  for (uint32_t i = 0; i < primitive_count; ++i) {
    const RenderPrimitive draw = render_primitive(primitives[i], pending->draw_state);
    timed.pause();
    const uint8_t emitted = emit(state, &draw, primitives[i].packet, i);
    timed.resume();
    if (emitted)
      ++g_calls.emitted;
    else
      ++g_calls.emissions_refused;
    // Adds to the count copied from the pending header; only the record's first flag is looked at.
    if (records[i].interpolated[0]) ++out->interpolated_count;
  }
  // Two separate sums: the primitive counts of the linked draw objects, and the link counts of the
  // records. Objects of 3 linked and 2 unlinked primitives give 3 in the first word.
  out->link_words[0] = out->link_words[1] = 0;
  for (uint32_t o = 0; o < object_count; ++o)
    if (draw_objects[o].linked) out->link_words[0] += draw_objects[o].count;
  for (uint32_t i = 0; i < primitive_count; ++i) out->link_words[1] += records[i].link_count;
  out->build_complete = 1;
  return 0;
}
