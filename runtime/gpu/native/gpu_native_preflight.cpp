// Preflight reservations: before a DMA burst reaches the native packet
// stream, every drawing packet of it is decoded and reserved against the
// native layer's staged draws, and the reservation is sealed. An item the
// native layer has no entry for may still be bound: to the native-precision
// GTE results its vertex words were stored from, or to the proof that its
// words are unchanged since the DMA was published. Items are consumed in
// order as the packets arrive (gpu_native_stream.cpp).
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "game/native_render/guest_render.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/mod_memory.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/native/gpu_native_stream_state.h"
#include "runtime/gpu/widescreen/ws_aspect.h"

using namespace psx_gpu;

namespace psx_gpu_native {

// Walks a burst's packets in order against a private copy of the drawing environment, so that each
// is decoded under the state its predecessors leave. A reservation goes from idle to open to
// sealed; while it is open, each accepted drawing packet adds one item, and without an open one
// the same entry point only tests whether the packet could be drawn. Each item keeps the evidence
// it was accepted on, and item_still_bound checks that evidence again later. All of it lives in
// the single g_reservation, so one reservation exists at a time, and the publication data must be
// set before the packets that rely on it.
Reservation g_reservation;

// The node is counted in words, so node 0x400 becomes byte address 0x1000. Callers that only need
// a match pass writers as false and skip the writer lookups.
GpuNativePacketIdentity packet_identity(const uint32_t* words, size_t count, const GpuGp0Source* s, bool writers) {
  GpuNativePacketIdentity id{};
  id.address = s ? s->guest_address : kNoAddress;
  id.node_address = s ? s->node * 4 : 0;
  id.kind = s ? s->kind : 0;
  id.command = uint8_t(words[0] >> 24);
  id.word_count = count;
  if (writers) {
    id.writer_known = guest_render_native_stream_source_writer(uint32_t(id.address), &id.writer, 4);
    // Checked before the cast, which would otherwise cut a larger value down to some unrelated
    // address.
    if (id.node_address <= 0xFFFFFFFFu)
      id.node_writer_known = guest_render_native_stream_source_writer(uint32_t(id.node_address), &id.node_writer, 4);
  }
  return id;
}

bool decode_packet(const uint32_t* words, size_t count, const GpuNativeEnvironment& env, GpuSemanticDraw* out) {
  const uint8_t op = uint8_t(words[0] >> 24);
  if (op >= 0x40 && op <= 0x5F) return gpu_native_line_semantic_from_gp0(words, count, &env, out) == 1;
  return gpu_native_semantic_from_gp0(words, int(count), &env, out) == 1;
}

// Keeps the item buffer for the next reservation, and also last_id and the status, so the reason
// for a refusal can still be read afterwards.
void reservation_clear(bool release) {
  Reservation& r = g_reservation;
  if (release && r.id && r.state != GPU_NATIVE_RESERVATION_IDLE)
    guest_render_native_stream_release_reservation(r.id);
  r.state = GPU_NATIVE_RESERVATION_IDLE;
  r.id = 0;
  r.count = r.consumed = 0;
}

namespace {

// The next item's slot, its fields before the draw cleared; null when the
// items cannot grow. It becomes an item only through keep_item.
PreflightItem* next_item() {
  // Growing may move the array, so no item pointer may be held across this call. If realloc fails,
  // the old array and its capacity stay valid. The draw keeps whatever bytes it had, so a path
  // that relies on it must fill it first.
  Reservation& r = g_reservation;
  if (r.count == r.capacity) {
    const size_t grown = r.capacity ? r.capacity * 2 : 64;
    void* p = realloc(r.items, grown * sizeof(PreflightItem));
    if (!p) return nullptr;
    r.items = static_cast<PreflightItem*>(p);
    r.capacity = grown;
  }
  PreflightItem* item = &r.items[r.count];
  memset(static_cast<void*>(item), 0, offsetof(PreflightItem, draw));
  return item;
}

int keep_item() {
  ++g_reservation.count;
  return 1;
}

// The word count a packet must have to be preflighted; 0 for any count.
size_t preflight_count(const uint32_t* w, size_t count) {
  // Polylines have no fixed length and get 0. An upload too short to hold its size word gets 3,
  // which cannot equal its count, so the caller refuses it.
  const uint8_t op = uint8_t(w[0] >> 24);
  if ((op >= 0x48 && op <= 0x4F) || (op >= 0x58 && op <= 0x5F)) return 0;
  if (op >= 0xA0 && op <= 0xBF) return count < 3 ? 3 : size_t(upload_packet_words(w[2]));
  return size_t(gpu_gp0_command_word_count(op));
}

uint32_t word_address(const GpuGp0Source& s, size_t index) { return uint32_t(s.guest_address + 4 * index); }

// The vertex words of a polygon: word 1, then one per vertex stride.
uint8_t vertex_words(uint8_t op, uint8_t* out) {
  // Each vertex takes one word, plus one for a colour when shaded and one for texture coordinates
  // when textured. Command 0x2C has stride 2 and four vertices, giving words 1, 3, 5 and 7; 0x3C
  // has stride 3, giving 1, 4, 7 and 10.
  const uint8_t stride = uint8_t(1 + ((op >> 4) & 1) + ((op >> 2) & 1)), n = (op & 0x08) ? 4 : 3;
  for (uint8_t k = 0; k < n; ++k) out[k] = uint8_t(1 + k * stride);
  return n;
}

// Binds each triangle corner to the GTE projection its vertex word was
// stored from; false unless every vertex word has one.
bool bind_to_gte(const uint32_t* w, size_t count, const GpuGp0Source& s, PreflightItem& item) {
  GteProjectedVertex rec[kMaxVertices];
  const uint8_t op = uint8_t(w[0] >> 24);
  item.vertex_count = vertex_words(op, item.vertex_word);
  for (uint8_t k = 0; k < item.vertex_count; ++k) {
    const uint8_t at = item.vertex_word[k];
    // The lookup takes the stored value as well as the address. The value is kept in the item so
    // that item_still_bound can repeat the same lookup.
    if (at >= count || !gte_native_provenance_load(word_address(s, at), w[at], &rec[k])) return false;
    item.vertex_value[k] = w[at];
  }
  if (!decode_packet(w, count, g_reservation.env, &item.draw)) return false;
  // Precise X moves right by the native view's half extra width; a shift
  // beyond 32 bits keeps the plain X and is not projective.
  const int32_t extra = gpu_ws_native_cull_extra();
  bool precise_vertex[kMaxVertices] = {};
  // Maps triangle corners back to packet vertices. It has to agree with the order in which the
  // decoder splits a quad, or corners would receive another vertex's projection.
  static const uint8_t kCorner[2][3] = {{0, 1, 2}, {2, 1, 3}};
  for (uint8_t t = 0; t < item.draw.triangle_count; ++t)
    for (uint8_t c = 0; c < 3; ++c) {
      const uint8_t k = kCorner[t][c];
      const GteProjectedVertex& g = rec[k];
      GpuSemanticVertex& v = item.draw.triangles[t].v[c];
      v.view_x = g.view_x;
      v.view_y = g.view_y;
      v.view_z = g.view_z;
      v.ofx = g.ofx;
      v.ofy = g.ofy;
      v.h = g.h;
      v.in_range = g.in_range;
      v.sz = g.sz;
      v.sz_nonzero = g.sz != 0;
      if (!g.in_range) continue;
      // The sum is made in 64 bits because it can leave the 16.16 range: X at 32,760 pixels with
      // 53 extra gives 32,813, above the limit of 32,767, so that corner keeps its X and gets no
      // wide shift.
      const int64_t shifted = int64_t(g.precise_x) + (int64_t(extra) << 16);
      const bool fits = shifted >= INT32_MIN && shifted <= INT32_MAX;
      v.projective_payload[0] = fits ? int32_t(shifted) : g.precise_x;
      v.projective_payload[1] = g.precise_y;
      v.wide_shift_x = fits ? int32_t(int64_t(extra) << 16) : 0;
      v.projective = fits ? 1 : 0;
      // Vertices 1 and 2 of a quad belong to both triangles; marking them per vertex counts each
      // once in the binding note.
      precise_vertex[k] = precise_vertex[k] || fits;
    }
  uint32_t precise = 0;
  for (uint8_t k = 0; k < item.vertex_count; ++k) precise += precise_vertex[k];
  guest_render_native_stream_note_gte_binding(op, item.vertex_count, uint8_t(precise), item.vertex_count, false);
  return true;
}

// Proves the packet's words unchanged since the DMA was published: every
// word must read the same now, with a revision before the bound; a list
// packet's publication word must link to its node.
bool prove_in_ram(const uint32_t* w, size_t count, const GpuGp0Source& s, PreflightItem& item) {
  const Reservation& r = g_reservation;
  // A word whose revision is at or above the bound cannot be shown to predate the publication, so
  // it fails the proof.
  const uint64_t bound = r.provenance_bound;
  if (item.linked_list && r.publication_check) {
    const uint32_t value = psx_read_word(r.publication_address);
    uint64_t serial = 0, node_revision = 0;
    // An all-ones link ends a DMA list and so points to no node.
    if ((value & 0xFFFFFF) == 0xFFFFFF) return false;
    if (psx_mod_gpu_dma_resolve_address(value & 0xFFFFFF) != uint32_t(item.identity.node_address)) return false;
    if (!ram_provenance_cpu_word_receipt(r.publication_address, value, &serial) || serial >= bound) return false;
    if (!ram_provenance_word_revision(uint32_t(item.identity.node_address), &node_revision) ||
        node_revision >= bound)
      return false;
    // The values and revisions seen now are what item_still_bound later compares with.
    item.publication_checked = 1;
    item.publication_value = value;
    item.publication_serial = serial;
    item.node_value = psx_read_word(uint32_t(item.identity.node_address));
    item.node_revision = node_revision;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint32_t at = word_address(s, i);
    uint64_t revision = 0;
    if (psx_read_word(at) != w[i] || !ram_provenance_word_revision(at, &revision) || revision >= bound)
      return false;
    // The caller has already checked the count against kMaxProvenWords, which limits what an item
    // can hold.
    item.words[i] = w[i];
    item.word_revision[i] = revision;
  }
  return true;
}

// Scratch for the packet being examined, overwritten by the next one; whatever an item needs from
// it must be copied.
GpuSemanticDraw s_decoded;

// The slot in use was never counted, so the next packet takes it over.
int refuse(uint8_t status) {
  g_reservation.status = status;
  return 0;
}

// The item is made in its slot: the stream answers straight into its draw.
int reserve(const uint32_t* w, size_t count, const GpuGp0Source* s) {
  Reservation& r = g_reservation;
  const uint8_t op = uint8_t(w[0] >> 24);
  PreflightItem* slot = next_item();
  if (!slot) return 0;
  PreflightItem& item = *slot;
  item.identity = packet_identity(w, count, s, true);
  item.digest = gpu_native_packet_digest(w, count);
  if (count <= kMaxProvenWords) memcpy(item.words, w, count * sizeof *w);
  item.publication_address = r.publication_address;
  item.linked_list = s->kind == GPU_GP0_SOURCE_DMA_LIST;
  item.opengl = opengl_active();
  if (!decode_packet(w, count, r.env, &s_decoded)) return refuse(GPU_NATIVE_STATUS_UNDECODED);
  const GuestRenderNativeStreamCommand command = stream_command(item.identity);
  // Answer 0 keeps the item and 6 moves on to the fallbacks below. Any other answer refuses the
  // packet and is added to the status base, so 3 is reported as base + 3.
  const uint32_t answer =
      guest_render_native_stream_reserve_exact(r.id, &command, &s_decoded, &item.visual, &item.draw);
  if (answer == 0) return keep_item();
  if (answer != 6) return refuse(uint8_t(GPU_NATIVE_STATUS_RESERVE_BASE + answer));
  if (guest_render_native_stream_resolve_active_miss(&command, &s_decoded, &item.visual, &item.draw)) {
    item.resolved = 1;
    return keep_item();
  }
  // Only polygons can be bound this way, as vertex_words reads the polygon layout. This comes
  // before the RAM proof because it gives the draw precise positions, where the proof only
  // confirms the plain decoded ones.
  if (op <= 0x3F && s->kind >= GPU_GP0_SOURCE_DMA_BLOCK && bind_to_gte(w, count, *s, item)) {
    item.gte_bound = 1;
    return keep_item();
  }
  // A provenance bound of zero turns this proof off.
  if (count <= kMaxProvenWords && s->kind >= GPU_GP0_SOURCE_DMA_BLOCK && s->kind <= GPU_GP0_SOURCE_DMA_BURST &&
      r.provenance_bound && prove_in_ram(w, count, *s, item)) {
    item.ram_proven = 1;
    item.draw = s_decoded;
    return keep_item();
  }
  // With nothing to bind to, the packet is accepted only under OpenGL, and only if the event note
  // does not refuse it.
  if (!item.opengl) return refuse(GPU_NATIVE_STATUS_RESERVE_BASE + 6);
  if (note_packet_event(16, op, s) != 0) return refuse(GPU_NATIVE_STATUS_EVENT_REFUSED);
  item.unbound = 1;
  // A failed GTE binding may have left a vertex count behind.
  item.vertex_count = 0;
  return keep_item();
}

}  // namespace

// Repeats the check the item was accepted on against the words that arrived. A GTE-bound item
// compares its vertex words only; the other path compares every word.
bool item_still_bound(const PreflightItem& item, const uint32_t* w, size_t count) {
  const uint32_t base = uint32_t(item.identity.address);
  if (item.gte_bound) {
    for (uint8_t k = 0; k < item.vertex_count; ++k) {
      GteProjectedVertex g;
      const uint8_t at = item.vertex_word[k];
      if (at >= count || w[at] != item.vertex_value[k] ||
          !gte_native_provenance_load(base + 4u * at, w[at], &g))
        return false;
    }
    return true;
  }
  if (count > kMaxProvenWords || item.identity.address > 0xFFFFFFFFu) return false;
  if (item.publication_checked) {
    uint64_t serial = 0, revision = 0;
    // The serial must match as well as the value, so the same value under a different receipt is
    // rejected.
    if (psx_read_word(item.publication_address) != item.publication_value ||
        !ram_provenance_cpu_word_receipt(item.publication_address, item.publication_value, &serial) ||
        serial != item.publication_serial ||
        psx_mod_gpu_dma_resolve_address(item.publication_value & 0xFFFFFF) != uint32_t(item.identity.node_address))
      return false;
    const uint32_t node = uint32_t(item.identity.node_address);
    if (psx_read_word(node) != item.node_value || !ram_provenance_word_revision(node, &revision) ||
        revision != item.node_revision)
      return false;
  }
  for (size_t i = 0; i < count; ++i) {
    uint64_t revision = 0;
    // The arriving word is compared with the saved copy, and the revision stands in for reading
    // RAM again.
    if (w[i] != item.words[i] || !ram_provenance_word_revision(base + 4u * uint32_t(i), &revision) ||
        revision != item.word_revision[i])
      return false;
  }
  return true;
}

}  // namespace psx_gpu_native

using namespace psx_gpu_native;

// Neither beginning nor clearing a reservation resets these values, so they hold until the next
// call.
void gpu_native_preflight_set_dma_publication(uint32_t publication_address, uint32_t check,
                                              uint64_t provenance_bound) {
  g_reservation.publication_address = publication_address;
  g_reservation.publication_check = check ? 1 : 0;
  g_reservation.provenance_bound = provenance_bound;
}

int gpu_native_preflight_reservation_begin(void) {
  Reservation& r = g_reservation;
  if (r.state != GPU_NATIVE_RESERVATION_IDLE) return 0;
  // Zero means no reservation, so the counter wraps from its maximum to 1.
  r.last_id = r.last_id == UINT64_MAX ? 1 : r.last_id + 1;
  r.id = r.last_id;
  r.state = GPU_NATIVE_RESERVATION_OPEN;
  gpu_native_environment_get(&r.env);
  r.count = r.consumed = 0;
  r.status = GPU_NATIVE_STATUS_NONE;
  return 1;
}

int gpu_native_preflight_gp0_packet(const uint32_t* words, size_t count, const GpuGp0Source* source) {
  if (!words || !count || !source) return 0;
  const size_t need = preflight_count(words, count);
  // A need of 0 lets any count through.
  if (need && need != count) return 0;
  Reservation& r = g_reservation;
  const bool open = r.state == GPU_NATIVE_RESERVATION_OPEN;
  if (is_drawing(uint8_t(words[0] >> 24))) {
    if (open) {
      // A refusal leaves the reservation open with its earlier items; ending it is up to the
      // caller.
      if (!reserve(words, count, source)) return 0;
    } else {
      // With no reservation open, the packet is decoded under the live environment and nothing is
      // stored.
      GpuNativeEnvironment env;
      gpu_native_environment_get(&env);
      if (!decode_packet(words, count, env, &s_decoded)) return 0;
      const GuestRenderNativeStreamCommand command = stream_command(packet_identity(words, count, source, false));
      GuestRenderNativeStreamVisualId visual;
      if (!guest_render_native_stream_match_exact(&command, &s_decoded, &visual) && !opengl_active()) return 0;
    }
  }
  // Applied after the decode, because a packet's own state change concerns the packets behind it:
  // an E5 moves the offset for the next polygon, not for itself.
  if (open) gpu_native_environment_apply(words, int(count), &r.env);
  return 1;
}

int gpu_native_preflight_pending_gp0_words(const uint32_t* words, size_t count) {
  GpuNativePacketStreamSnapshot s;
  gpu_native_packet_stream_snapshot(&s);
  if (!s.collecting || !s.expected || !words || !count) return 0;
  // With 9 words expected and 5 collected, 3 more are accepted undecoded, 4 complete the packet
  // and get it preflighted, and 5 are refused.
  if (s.collected + count > s.expected) return 0;
  if (s.collected + count < s.expected || !is_drawing(s.command)) return 1;
  // Twelve words hold the longest polygon, the shaded textured quad.
  if (s.expected > 12) return 0;
  uint32_t packet[12];
  if (!collected_words(packet, size_t(s.collected))) return 0;
  memcpy(packet + s.collected, words, count * sizeof *words);
  return gpu_native_preflight_gp0_packet(packet, size_t(s.expected), &s.packet_source);
}

int gpu_native_preflight_reservation_seal(void) {
  Reservation& r = g_reservation;
  if (r.state != GPU_NATIVE_RESERVATION_OPEN) return 0;
  // An empty reservation has nothing to consume, so it goes straight back to idle, and sealing
  // still succeeds.
  if (r.count) r.state = GPU_NATIVE_RESERVATION_SEALED;
  else reservation_clear(false);
  return 1;
}

void gpu_native_preflight_reservation_abort(void) { reservation_clear(true); }

// Reads 0 while no reservation exists.
uint64_t gpu_native_preflight_reservation_id(void) { return g_reservation.id; }
