// The native packet stream: GP0 words collected into whole packets, each
// drawing packet tied to the native draw staged for it before it is
// performed. A sealed preflight reservation is consumed item by item, each
// arriving packet checked against the item made for it (identity, digest,
// and for bound items the words' provenance); without a reservation a
// packet is reserved alone or matched directly against the staged entries.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug/debug_server.h"
#include "game/native_render/guest_render.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/native/gpu_native_stream_state.h"

using namespace psx_gpu;
using namespace psx_gpu_native;

namespace {

// The one packet being assembled from the word stream. open_packet starts it, append_word fills
// it, and packet_step hands it to complete_packet once it is whole. close_packet empties it but
// keeps the arrays for the next packet. Outside a packet count is 0, so a first word always lands
// at index 0.
struct Collector {
  bool collecting;
  uint8_t command;
  // Source of the packet's first word, which stands for the whole packet in identity checks and
  // events.
  GpuGp0Source packet_source;
  // The packet's words and each word's source, one count for both; the
  // storage is kept from packet to packet.
  uint32_t* words;
  GpuGp0Source* sources;
  size_t count, capacity;
  uint64_t expected;  // 0 while unknown
};
Collector s_collector;

// Doubles the room, starting at 16 words, since realloc on the null arrays of a fresh collector
// acts as malloc. Each pointer is stored as soon as its realloc succeeds, because the old block is
// then gone. Capacity rises only after both succeed, so a failure on the second array leaves both
// valid for the old capacity.
bool grow_collector() {
  Collector& c = s_collector;
  const size_t grown = c.capacity ? c.capacity * 2 : 16;
  void* w = realloc(c.words, grown * sizeof *c.words);
  if (!w) return false;
  c.words = static_cast<uint32_t*>(w);
  void* s = realloc(c.sources, grown * sizeof *c.sources);
  if (!s) return false;
  c.sources = static_cast<GpuGp0Source*>(s);
  c.capacity = grown;
  return true;
}

// The identities and digests of the last comparison with an item.
struct Comparison {
  GpuNativePacketIdentity reserved, actual;
  uint64_t reserved_digest, actual_digest;
};
// Kept apart from the reservation so that the failure message can still show both sides after the
// items have been cleared.
Comparison s_compared;

void close_packet() {
  s_collector.collecting = false;
  s_collector.count = 0;
  s_collector.expected = 0;
}

int submit(const uint32_t* words, size_t count, const GpuSemanticDraw* staged, const GpuGp0Source* s) {
  return gpu_native_submit_gp0_packet(words, count, staged, s);
}

// The note must cover exactly this one submission: left set, it would credit the draws of later
// packets to this visual.
int submit_noted(const uint32_t* words, size_t count, const GpuSemanticDraw* staged, const GpuGp0Source* s,
                 const GuestRenderNativeStreamVisualId& visual, uint64_t command_id) {
  g_raster_note = RasterNote{true, visual, command_id};
  const int r = submit(words, count, staged, s);
  g_raster_note.set = false;
  return r;
}

GpuSemanticDraw s_decoded;

// Decodes the packet under the current environment and asks the stream for a staged draw equal to
// the result. The match only finds the visual; the consume then takes the entry and writes its
// draw into the submission record, so nothing is submitted unless both succeed.
int direct_match(const uint32_t* words, size_t count, const GpuGp0Source* s) {
  GpuNativeEnvironment env;
  gpu_native_environment_get(&env);
  if (!decode_packet(words, count, env, &s_decoded)) return 0;
  const GuestRenderNativeStreamCommand command = stream_command(packet_identity(words, count, s, false));
  GuestRenderNativeStreamVisualId visual{0, 0};
  if (!guest_render_native_stream_match_exact(&command, &s_decoded, &visual)) return 0;
  GpuSemanticDraw* staged = submission_record();
  if (guest_render_native_stream_consume_exact(&visual, command.command_id, staged) != 0) return 0;
  return submit_noted(words, count, staged, s, visual, command.command_id);
}

// Consuming the last item clears the reservation, so callers must copy what they need from the
// item first.
void consume_item() {
  Reservation& r = g_reservation;
  r.status = GPU_NATIVE_STATUS_CONSUMED;
  if (++r.consumed == r.count) reservation_clear(false);
}

// The digest is a serial chain of byte multiplies; a packet whose words are
// the item's own has the item's digest.
bool same_words(const PreflightItem& item, const uint32_t* words, size_t count) {
  // The count test comes before memcmp because an item holds at most 16 words; a longer packet is
  // always hashed.
  return count == item.identity.word_count && count <= kMaxProvenWords &&
         memcmp(item.words, words, count * sizeof *words) == 0;
}

// Checks the packet against the next item in order. A mismatch returns 0 without advancing and
// without trying a direct match. A matching item then takes one of three roads: unbound items are
// submitted with no staged draw, items held by the stream must be consumed there, and GTE-bound or
// RAM-proven items are checked again against the arriving words.
int match_sealed(const uint32_t* words, size_t count, const GpuGp0Source* s) {
  Reservation& r = g_reservation;
  const uint8_t op = uint8_t(words[0] >> 24);
  s_compared.actual = packet_identity(words, count, s, false);
  // More packets came than items were reserved. Only the actual side of the comparison is updated
  // here; the reserved side still shows the last item compared.
  if (r.consumed >= r.count) {
    s_compared.actual_digest = gpu_native_packet_digest(words, count);
    r.status = GPU_NATIVE_STATUS_NO_ITEM;
    return 0;
  }
  const PreflightItem& item = r.items[r.consumed];
  s_compared.actual_digest = same_words(item, words, count) ? item.digest : gpu_native_packet_digest(words, count);
  s_compared.reserved = item.identity;
  s_compared.reserved_digest = item.digest;
  if (!identities_match(item.identity, s_compared.actual)) {
    r.status = GPU_NATIVE_STATUS_IDENTITY;
    return 0;
  }
  if (item.digest != s_compared.actual_digest) {
    r.status = GPU_NATIVE_STATUS_DIGEST;
    return 0;
  }
  if (item.unbound) {
    consume_item();
    return submit(words, count, nullptr, s);
  }
  const bool opengl = item.opengl;
  // The stream's answer is written straight into the draw submission works on.
  GpuSemanticDraw* staged = submission_record();
  // The stream has the last word on these items. The visual and command id are copied out because
  // both are needed after consume_item, which may clear the items.
  if (!item.gte_bound && !item.ram_proven) {
    const GuestRenderNativeStreamVisualId visual = item.visual;
    const uint64_t command_id = stream_command(item.identity).command_id;
    uint32_t answer;
    // A resolved item brings its own draw and the stream is only told of its use; otherwise the
    // stream hands over the reserved draw under the reservation's id.
    if (item.resolved) {
      answer = guest_render_native_stream_note_resolved_consumed(&visual, command_id, &item.draw);
      *staged = item.draw;
    } else {
      answer = guest_render_native_stream_consume_reserved(r.id, &command_id, &visual, &item.draw, staged);
    }
    if (answer == 0) {
      consume_item();
      return submit_noted(words, count, staged, s, visual, command_id);
    }
    r.status = GPU_NATIVE_STATUS_NOT_CONSUMED;
    // Without OpenGL a refusal by the stream is final. With it, the packet may still be drawn from
    // its own words, provided the stream accepts event 16.
    if (!opengl) return 0;
    if (note_packet_event(16, op, s) != 0) {
      gpu_native_preflight_reservation_abort();
      return 0;
    }
    // This drops the whole reservation, including the items not yet reached, and releases it with
    // the stream.
    reservation_clear(true);
    return submit(words, count, nullptr, s);
  }
  // The stored draw is used only while its binding still holds. The events are reported before
  // anything is consumed, so a refused event leaves the item in place; for a GTE-bound item, event
  // 2 is sent only if event 10 was accepted.
  if (item_still_bound(item, words, count)) {
    const bool refused = item.ram_proven ? note_packet_event(3, op, s) != 0
                                         : (note_packet_event(10, op, s) != 0 || note_packet_event(2, op, s) != 0);
    if (refused) {
      r.status = GPU_NATIVE_STATUS_EVENT_REFUSED;
      return 0;
    }
    *staged = item.draw;
    // The draw has to be copied out before this call, which may clear the items.
    consume_item();
    return submit(words, count, staged, s);
  }
  if (!opengl) {
    r.status = GPU_NATIVE_STATUS_NOT_CONSUMED;
    return 0;
  }
  if (note_packet_event(16, op, s) != 0) {
    r.status = GPU_NATIVE_STATUS_EVENT_REFUSED;
    return 0;
  }
  // Unlike the road above for items held by the stream, only this item is given up, and the rest
  // of the reservation stays in force.
  consume_item();
  return submit(words, count, nullptr, s);
}

// A drawing packet with no reservation: reserved alone when the stream has
// an entry for it, else matched directly.
int reserve_alone(const uint32_t* words, size_t count, const GpuGp0Source* s) {
  gpu_native_preflight_reservation_begin();
  // Preflight can succeed without making an item, and only that or a failure leads on to the
  // direct match. Once an item is sealed, match_sealed's answer is final.
  if (gpu_native_preflight_gp0_packet(words, count, s)) {
    if (g_reservation.count) {
      gpu_native_preflight_reservation_seal();
      return match_sealed(words, count, s);
    }
    reservation_clear(false);
  } else {
    reservation_clear(true);
  }
  return direct_match(words, count, s);
}

// Runs while the collector is still open, so the words and sources stay in place and
// collected_words works throughout the submission.
int complete_packet() {
  Collector& c = s_collector;
  const uint32_t* words = c.words;
  const size_t count = c.count;
  const GpuGp0Source* s = &c.packet_source;
  g_packet_sources = PacketSources{c.sources, c.count};
  int r;
  // Packets that draw nothing, and all packets while native work is active, skip matching and
  // leave any reservation untouched. A reservation that is begun but not yet sealed is not
  // consulted either: its packets go to direct_match.
  if (gpu_native_work_active() || !is_drawing(c.command)) r = submit(words, count, nullptr, s);
  else if (g_reservation.state == GPU_NATIVE_RESERVATION_IDLE) r = reserve_alone(words, count, s);
  else if (g_reservation.state == GPU_NATIVE_RESERVATION_SEALED) r = match_sealed(words, count, s);
  else r = direct_match(words, count, s);
  // The array belongs to the collector and may move when it grows, so the pointer must not outlive
  // the submission.
  g_packet_sources = PacketSources{nullptr, 0};
  return r;
}

}  // namespace

namespace psx_gpu_native {

// A null source is reported as kind 0 with no address. The program counter, function and return
// address come from the debug state at the time of the call, not from the packet.
int note_packet_event(uint32_t kind, uint8_t command, const GpuGp0Source* s) {
  GuestRenderDiagnosticRecord r{};
  r.code = 0xFC;
  r.source_address = s ? s->guest_address : kNoAddress;
  r.store_pc = g_debug_last_store_pc;
  r.function = g_debug_current_func_addr;
  r.return_address = debug_guest_ra();
  r.source_kind = s ? s->kind : 0;
  r.command = command;
  return guest_render_native_stream_note_diagnostic_event(kind, &r);
}

// Fails without touching out when no packet is open or fewer than n words have arrived.
bool collected_words(uint32_t* out, size_t n) {
  if (!s_collector.collecting || s_collector.count < n) return false;
  memcpy(out, s_collector.words, n * sizeof *out);
  return true;
}

}  // namespace psx_gpu_native

// Hashes each word from its low byte up, whatever the host's byte order: 0x12345678 goes in as 78,
// 56, 34, 12. An empty packet gives the bare seed.
uint64_t gpu_native_packet_digest(const uint32_t* words, size_t count) {
  uint64_t h = kDigestSeed;
  for (size_t i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) h = (h ^ uint8_t(words[i] >> (8 * b))) * kDigestPrime;
  return h;
}

namespace {

// The first word of a packet: 1 when it is taken alone (a list node header,
// the end marker), 0 when refused, -1 when a packet is now being collected.
int open_packet(uint32_t word, const GpuGp0Source* source) {
  Collector& c = s_collector;
  // The hook sees only words that arrive between packets, not the later words of a packet.
  if (source->kind == GPU_GP0_SOURCE_CPU && g_hooks.submission) g_hooks.submission(word, source);
  // node counts words, so node 0x400 has its header at address 0x1000. This test must come before
  // the opcode is read, or the header's top byte would be taken for a command.
  if (source->kind == GPU_GP0_SOURCE_DMA_LIST && source->guest_address == source->node * 4) return 1;
  if (word == 0x00FFFFFFu && source->kind == 0 && source->guest_address == kNoAddress) return 1;
  const uint8_t op = uint8_t(word >> 24);
  const int32_t n = gpu_gp0_command_word_count(op);
  if (n == 0) {
    guest_render_native_stream_note_native_packet_attribution(op, false, true, source->guest_address,
                                                              g_debug_last_store_pc, g_debug_current_func_addr,
                                                              debug_guest_ra());
    return 0;
  }
  c.collecting = true;
  c.command = op;
  c.packet_source = *source;
  // A negative count means the length is not fixed, and the end is then found by the polyline
  // test. Uploads, 0xA0 to 0xBF, also start as unknown because their size comes in the third word.
  c.expected = (n < 0 || (op >= 0xA0 && op <= 0xBF)) ? 0 : uint64_t(n);
  return -1;
}

// The packet's count is now known or it may have ended: 1 while it goes on.
__attribute__((noinline)) int packet_step(uint32_t word) {
  Collector& c = s_collector;
  const uint64_t collected = c.count;
  // For a size word of 0x00100010, 16 by 16 pixels make 256 halfwords, or 128 words, plus 3
  // leading words: 131. A size of zero means 1024 by 512. The result is at least 4, so an upload
  // never completes on its size word.
  if (c.command >= 0xA0 && c.command <= 0xBF && collected == 3) c.expected = upload_packet_words(c.words[2]);
  // The polyline test gets the zero-based index of the word just stored, hence collected - 1.
  const bool complete = c.expected ? collected == c.expected
                                   : gpu_gp0_polyline_terminates(c.command, collected - 1, word) != 0;
  if (!complete) return 1;
  // On failure the packet stays open, so the snapshot and the failure message still show its
  // command and counts.
  if (!complete_packet()) return 0;
  close_packet();
  return 1;
}

// Takes a word into storage with room for it; 1 while the packet goes on. A
// packet short of its known count goes on without further checks (an
// upload's count is known only from its third word on).
inline int append_word(uint32_t word, const GpuGp0Source* source) {
  Collector& c = s_collector;
  c.words[c.count] = word;
  c.sources[c.count] = *source;
  ++c.count;
  // In a four-word packet the first three words return here and the fourth goes on to packet_step.
  // A one-word packet goes there at once.
  if (c.expected && c.count < c.expected) return 1;
  return packet_step(word);
}

// A packet's first word, or a word the storage must grow for.
__attribute__((noinline)) int open_or_grow(uint32_t word, const GpuGp0Source* source) {
  Collector& c = s_collector;
  // A word taken alone or refused returns before any storage is needed; only a word that opens a
  // packet goes on to be stored.
  if (!c.collecting) {
    const int taken = open_packet(word, source);
    if (taken >= 0) return taken;
  }
  // When memory runs out the whole packet is dropped, not just this word, and the next word is
  // read as the start of a new packet.
  if (c.count == c.capacity && !grow_collector()) {
    close_packet();
    return 0;
  }
  return append_word(word, source);
}

}  // namespace

// Returns 1 when the word is taken and 0 when it is refused or its completed packet fails. A
// refused word still counts in gp0_words, but a call without a source does not.
int gpu_native_submit_gp0_word(uint32_t word, const GpuGp0Source* source) {
  if (!source) return 0;
  ++g_gpu.gp0_words;
  const Collector& c = s_collector;
  if (!c.collecting || c.count == c.capacity) return open_or_grow(word, source);
  return append_word(word, source);
}

// Releases the reservation and frees the word storage. Capacity must go back to 0 with the
// pointers, so that the next word is sent through grow_collector instead of being written through
// null.
void gpu_native_packet_stream_reset(void) {
  reservation_clear(true);
  g_reservation.status = GPU_NATIVE_STATUS_NONE;
  close_packet();
  free(s_collector.words);
  free(s_collector.sources);
  s_collector.words = nullptr;
  s_collector.sources = nullptr;
  s_collector.capacity = 0;
  s_compared = Comparison{};
}

// Packet source and command are blanked when nothing is being collected. The reserved and actual
// fields come from the last comparison, which may belong to an earlier packet than the pending
// one.
int gpu_native_packet_stream_snapshot(GpuNativePacketStreamSnapshot* out) {
  if (!out) return 0;
  const Collector& c = s_collector;
  const Reservation& r = g_reservation;
  GpuNativePacketStreamSnapshot s{};
  s.packet_source = c.collecting ? c.packet_source : GpuGp0Source{0, kNoAddress, 0, 0};
  s.collected = c.count;
  s.expected = c.expected;
  s.command = c.collecting ? c.command : 0;
  s.collecting = c.collecting;
  s.reservation_state = r.state;
  s.last_status = r.status;
  s.item_count = r.count;
  s.items_consumed = r.consumed;
  s.reserved_address = s_compared.reserved.address;
  s.actual_address = s_compared.actual.address;
  s.reserved_node = s_compared.reserved.node_address;
  s.actual_node = s_compared.actual.node_address;
  s.reserved_words = s_compared.reserved.word_count;
  s.actual_words = s_compared.actual.word_count;
  s.reserved_digest = s_compared.reserved_digest;
  s.actual_digest = s_compared.actual_digest;
  s.reserved_kind = uint8_t(s_compared.reserved.kind);
  s.actual_kind = uint8_t(s_compared.actual.kind);
  s.reserved_command = s_compared.reserved.command;
  s.actual_command = s_compared.actual.command;
  GuestRenderNativeStreamReserveDiagnostic d{};
  guest_render_native_stream_reserve_diagnostic(&d);
  s.attempt_identity_matches = d.candidates;
  s.attempt_staged_entries = d.active_candidates;
  s.attempt_draw_matches = d.matching_candidates;
  s.attempt_visual = d.last_visual;
  *out = s;
  return 1;
}

// The pending group is command, collected and expected: a failed five-word packet with opcode 0x28
// reads 0x28/5/5. packet_source is where the first word came from and tail_source the last. The
// return value is snprintf's, so a result of size or more means the text was cut.
int gpu_native_stream_format_failure(char* out, size_t size, const char* operation, uint64_t command, int status) {
  GpuNativePacketStreamSnapshot s;
  gpu_native_packet_stream_snapshot(&s);
  const Collector& c = s_collector;
  const uint32_t tail = c.count ? c.sources[c.count - 1].guest_address : kNoAddress;
  typedef unsigned long long ull;
  return snprintf(out, size,
                  "Native stream %s failed for GP0 command 0x%08llX (status %d, pending=0x%02X/%zu/%zu "
                  "packet_source=0x%08X tail_source=0x%08X reservation=%u/%u/%zu/%zu stream=%zu/%zu/%zu "
                  "visual=%llu/%llu reserved=0x%08llX/0x%08llX/%u/0x%02X/%zu/0x%016llX "
                  "actual=0x%08llX/0x%08llX/%u/0x%02X/%zu/0x%016llX)",
                  operation ? operation : "", ull(command), status, unsigned(s.command), size_t(s.collected),
                  size_t(s.expected), s.packet_source.guest_address, tail, unsigned(s.reservation_state),
                  unsigned(s.last_status), size_t(s.item_count), size_t(s.items_consumed),
                  size_t(s.attempt_identity_matches), size_t(s.attempt_staged_entries),
                  size_t(s.attempt_draw_matches), ull(s.attempt_visual.scene_id), ull(s.attempt_visual.state_id),
                  ull(s.reserved_address), ull(s.reserved_node), unsigned(s.reserved_kind),
                  unsigned(s.reserved_command), size_t(s.reserved_words), ull(s.reserved_digest),
                  ull(s.actual_address), ull(s.actual_node), unsigned(s.actual_kind), unsigned(s.actual_command),
                  size_t(s.actual_words), ull(s.actual_digest));
}

void gpu_native_stream_fail(const char* operation, uint64_t command, int status) {
  char message[512];
  gpu_native_stream_format_failure(message, sizeof message, operation, command, status);
  psx_fatal_halt(message);
}
