// The native stream's diagnostics (native_stream_diagnostics.h).
#include "game/native_render/bridge/native_stream_diagnostics.h"

#include <string.h>

#include "game/native_render/bridge/native_stream_internal.h"

using namespace native_stream;

namespace {

// Counts what the native stream's callers report about draws, packets, presents and draw state,
// and hands the totals out through two snapshots. Two stores hold the data: s_diag has per-kind
// event counts with the first payload of each kind, and s_notes has totals, per-opcode histograms
// and first-seen samples. The note functions do nothing while the stream is disabled; otherwise
// they update s_notes and some also raise an event, which ends in count_event. A draw-source note
// without a source leaves an opcode pending, and the next packet note may fill in that event's
// first payload. Counters stop at their maximum and report status 8 instead of wrapping.
constexpr uint32_t kDrawSourceEvent = 4;
// Placeholder code of a first payload that still lacks its packet details. Refining replaces it
// with a NoteFlags combination, which is at most 7, so the two cannot be confused.
constexpr uint64_t kUnrefinedDrawSource = 64;

// State of the event counters. pending_draw_source holds an opcode masked to 0..255, so -1 can
// never match a real one.
struct Diagnostics {
  GuestRenderNativeStreamDiagnostics block;
  bool first_seen[GUEST_RENDER_DIAG_KINDS];
  int32_t pending_draw_source;  // the opcode awaiting attribution, -1 none
};
Diagnostics s_diag = {{}, {}, -1};

// Everything the snapshot reports that the stream itself does not keep.
// The first packet note of a kind (attributed or plain), then the last opcode.
struct NoteRecord {
  // first_opcode and the fields from address to flags belong to the first note and stay fixed;
  // only last_opcode and count follow later notes.
  uint32_t first_opcode, last_opcode;
  uint32_t address, store_address;
  uint32_t caller[2];
  uint32_t flags;
  uint64_t count;
};

// Two-element fmv arrays use index 0 for shared and 1 for independent presents. A page entry is in
// use when its count is non-zero, so zero initialisation leaves the page table empty.
struct Notes {
  uint64_t original_draws;
  uint8_t first_original, last_original;
  uint64_t replay_commands, replay_drawing, line_segments;
  uint64_t fmv_presents[2], fmv_pixels[2];
  uint32_t fmv_width[2], fmv_height[2];
  uint8_t fmv_value[2];
  uint64_t ui_ot, guest_gp0, shared_presents, independent_presents, native_lists;
  uint64_t native_packets, resolved_packets, draw_states, attributed, with_source, without_source, plain;
  NoteRecord attributed_note, plain_note;
  uint64_t histograms[GUEST_RENDER_NATIVE_STREAM_HISTOGRAMS][256];
  uint32_t first_values[GUEST_RENDER_NATIVE_STREAM_FIRST_VALUE_TABLES][256];
  bool first_values_filled;
  GuestRenderNativeHotspot pages[GUEST_RENDER_NATIVE_STREAM_SOURCE_PAGES];
  GuestRenderNativeState state;
  GuestRenderNativeStreamReserveDiagnostic first_reserve, last_reserve;
};
Notes s_notes;

// Row numbers of first_values. The table of destinations in the snapshot function lists its
// targets in this same order.
enum FirstValue { kFirstSource, kFirstStore, kFirstPlainStore, kFirstCaller, kFirstPlainCaller };

// Kinds that guest_render_native_stream_note_diagnostic_event accepts even when the stream is off;
// other valid kinds then get status 1.
bool counts_while_disabled(uint32_t kind) { return kind == 7 || kind == 14 || kind == 15; }

// Marks every slot as unset with all ones, because zero is a possible address. This must run
// before set_first: in a zeroed table no slot equals UINT32_MAX, so nothing would be stored.
void fill_first_values() {
  if (s_notes.first_values_filled) return;
  memset(s_notes.first_values, 0xFF, sizeof s_notes.first_values);
  s_notes.first_values_filled = true;
}

// Keeps the first value per opcode and ignores later ones. For opcode 0x24, storing 0x1000 and
// then 0x2000 leaves 0x1000.
void set_first(FirstValue table, uint32_t opcode, uint32_t value) {
  uint32_t& slot = s_notes.first_values[table][opcode & 0xFF];
  if (slot == UINT32_MAX) slot = value;
}

// Counts each overflow but keeps the kind and payload of only the first. A null payload is stored
// as a zero record.
void record_saturation(uint32_t kind, const GuestRenderDiagnosticRecord* payload) {
  GuestRenderNativeStreamDiagnostics& b = s_diag.block;
  if (b.saturation_count != UINT64_MAX) ++b.saturation_count;
  if (b.saturation_seen) return;
  b.saturation_seen = 1;
  b.first_saturated_kind = kind;
  b.first_saturation = payload ? *payload : GuestRenderDiagnosticRecord{};
}

// Requires kind below GUEST_RENDER_DIAG_KINDS, since it indexes without a check. The first payload
// is kept through its own flag, so a null first payload also claims the slot. A full counter stays
// at UINT64_MAX and the result is 8.
uint32_t count_event(uint32_t kind, const GuestRenderDiagnosticRecord* payload) {
  GuestRenderNativeStreamDiagnostics& b = s_diag.block;
  if (!s_diag.first_seen[kind]) {
    s_diag.first_seen[kind] = true;
    b.first_payload[kind] = payload ? *payload : GuestRenderDiagnosticRecord{};
  }
  if (b.events[kind] == UINT64_MAX) {
    record_saturation(kind, payload);
    return 8;
  }
  ++b.events[kind];
  return 0;
}

// Counts a note counter (a stream counter: saturation is the stream's).
void bump(uint64_t& counter) { count(counter); }

// Notes with opcodes 0x24 and then 0x2C leave first_opcode 0x24 and last_opcode 0x2C, while
// address, store and callers remain those of the 0x24 note.
void remember_note(NoteRecord& n, uint32_t opcode, uint32_t flags, uint32_t address,
                   uint32_t store, uint32_t caller0, uint32_t caller1) {
  if (n.count++ == 0) {
    n.first_opcode = n.last_opcode = opcode;
    n.flags = flags;
    n.address = address;
    n.store_address = store;
    n.caller[0] = caller0;
    n.caller[1] = caller1;
  } else {
    n.last_opcode = opcode;
  }
}

// Frames are presents of either kind counted since the last reset_notes, so notes made before the
// first present carry frame 0.
uint64_t frame_number() { return s_notes.shared_presents + s_notes.independent_presents; }

// The source writer of one word as the report names it.
GuestRenderNativeWriter writer_of(uint32_t address) {
  GuestRenderNativeStreamSourceKey key{};
  if (!guest_render_native_stream_source_writer(address, &key, 4)) return GuestRenderNativeWriter{};
  return GuestRenderNativeWriter{key.writer, key.zero, key.second};
}

// Keeps a table of the busiest pairs of opcode and 4 KiB source page. A known pair only gains a
// count and a new last frame; a new pair takes the first free entry or, in a full table, the one
// with the lowest count.
void attribute_page(uint32_t opcode, uint32_t address, uint32_t store, uint32_t caller0, uint32_t caller1) {
  // Clears the low 12 bits, so 0x80012345 and 0x80012FF0 both fall on page 0x80012000.
  const uint32_t page = address & ~0xFFFu;
  GuestRenderNativeHotspot* free_page = nullptr;
  GuestRenderNativeHotspot* least = nullptr;
  for (GuestRenderNativeHotspot& p : s_notes.pages) {
    if (p.count && p.opcode == opcode && p.source_region_start == page) {
      if (p.count != UINT64_MAX) ++p.count;
      p.last_frame = uint32_t(frame_number());
      return;
    }
    // The scan goes on after finding a free entry, because the matching pair could sit further
    // along.
    if (!p.count && !free_page) free_page = &p;
    if (p.count && (!least || p.count < least->count)) least = &p;
  }
  // Without a free entry all counts are non-zero, so least has been set. Ties go to the earliest
  // entry, and the evicted count is lost: the newcomer starts at 1.
  GuestRenderNativeHotspot& p = free_page ? *free_page : *least;
  p = GuestRenderNativeHotspot{};
  p.count = 1;
  p.opcode = uint8_t(opcode);
  p.source_region_start = page;
  p.representative_source = address;
  p.packet_pc = store;
  p.packet_function = caller0;
  p.packet_return_address = caller1;
  p.first_frame = p.last_frame = uint32_t(frame_number());
  // Writers are looked up only when an entry is created, so they describe the representative
  // source address and not later packets from the same page.
  const GuestRenderNativeWriter first = writer_of(address), next = writer_of(address + 4);
  p.writer_pc = first.pc;
  p.writer_function = first.function;
  p.writer_return_address = first.return_address;
  p.next_word_writer_pc = next.pc;
  p.next_word_writer_function = next.function;
  p.next_word_writer_return_address = next.return_address;
  // Covers the eight words after the first two, at address + 8 to address + 36.
  for (uint32_t i = 0; i < 8; ++i) p.payload_writers[i] = writer_of(address + 8 + 4 * i);
}

// Tells which arguments of packet_note were supplied, so that a zero address can be told from an
// absent one. The same bits become the code of a refined draw-source payload.
enum NoteFlags : uint32_t { kHasAddress = 1, kHasStore = 2, kHasCallers = 4 };

// Common path of the three packet notes. Every packet counts as native; an unresolved one is also
// attributed and raises event 5; one that is not count_only is also plain and raises event 6. The
// last two are independent, so a single unresolved packet can raise both events.
void packet_note(uint32_t opcode, bool resolved, bool count_only, uint32_t flags, uint32_t address, uint32_t store,
                 uint32_t caller0, uint32_t caller1) {
  if (!g_shared.enabled) return;
  opcode &= 0xFF;
  GuestRenderNativeStreamDiagnostics& b = s_diag.block;
  // Completes the first payload of the draw-source event when this packet has the pending opcode.
  // After a sourceless draw 0x24 the payload is {64, 0x24, ...}; a 0x24 packet with all three
  // flags turns it into {7, address, store, caller0, caller1, 0x24, 0}. A payload already refined
  // no longer has code 64 and is left alone.
  if (s_diag.pending_draw_source == int32_t(opcode) && s_diag.first_seen[kDrawSourceEvent] &&
      b.first_payload[kDrawSourceEvent].code == kUnrefinedDrawSource) {
    b.first_payload[kDrawSourceEvent] =
        GuestRenderDiagnosticRecord{flags, address, store, caller0, caller1, opcode, 0};
  }
  // Cleared whether or not the opcode matched, so a pending draw waits for just one packet note.
  s_diag.pending_draw_source = -1;
  fill_first_values();
  bump(s_notes.native_packets);
  bump(s_notes.histograms[GUEST_RENDER_HIST_NATIVE_PACKETS][opcode]);
  if (resolved) {
    bump(s_notes.resolved_packets);
  } else {
    // Copies the reservation diagnostic as it stands now, which ties it to this packet only if the
    // note follows the packet's reservation before another one changes it.
    s_notes.last_reserve = g_shared.reserve;
    // Has to precede the bump of attributed below; after it the count is no longer zero and the
    // first diagnostic would never be kept.
    if (s_notes.attributed == 0) s_notes.first_reserve = g_shared.reserve;
    if (flags & kHasAddress) attribute_page(opcode, address, store, caller0, caller1);
    if (flags & kHasAddress) set_first(kFirstSource, opcode, address);
    if (flags & kHasStore) set_first(kFirstStore, opcode, store);
    if (flags & kHasCallers) set_first(kFirstCaller, opcode, caller1);
    bump(s_notes.attributed);
    bump(s_notes.histograms[GUEST_RENDER_HIST_ATTRIBUTED][opcode]);
    remember_note(s_notes.attributed_note, opcode, flags, address, store, caller0, caller1);
    note_event(5, nullptr);
  }
  if (count_only) return;
  if (flags & kHasStore) set_first(kFirstPlainStore, opcode, store);
  if (flags & kHasCallers) set_first(kFirstPlainCaller, opcode, caller1);
  bump(s_notes.plain);
  remember_note(s_notes.plain_note, opcode, flags, address, store, caller0, caller1);
  bump(s_notes.histograms[GUEST_RENDER_HIST_PLAIN][opcode]);
  note_event(6, nullptr);
}

// Ignores empty frames, so the last width, height and value always come from a present with
// pixels.
void fmv_present(int which, uint32_t width, uint32_t height, uint32_t value) {
  if (!g_shared.enabled || width == 0 || height == 0) return;
  bump(s_notes.fmv_presents[which]);
  // Widened before multiplying, so large sizes cannot wrap in 32 bits; 320 by 240 adds 76800.
  const uint64_t pixels = uint64_t(width) * height;
  uint64_t& total = s_notes.fmv_pixels[which];
  // Compares against the remaining room, because the sum itself could wrap. On overflow the total
  // is pinned at the maximum, and both the diagnostics block and the stream's own flag record it,
  // so both snapshots then return 8.
  if (total > UINT64_MAX - pixels) {
    total = UINT64_MAX;
    note_saturation();
    g_shared.saturated = true;
  } else {
    total += pixels;
  }
  s_notes.fmv_width[which] = width;
  s_notes.fmv_height[which] = height;
  s_notes.fmv_value[which] = uint8_t(value);
}

}  // namespace

namespace native_stream {

// Built from the arrays inside s_diag. Resets assign to s_diag in place, so those arrays keep
// their addresses.
const EventCounts g_events{s_diag.block.events, s_diag.first_seen};

// Drops the status, so an event refused because the stream is off or the kind is out of range
// simply goes uncounted.
void note_event(uint32_t kind, const GuestRenderDiagnosticRecord* payload) {
  guest_render_native_stream_note_diagnostic_event(kind, payload);
}

// For counters that are not events: the record carries a kind outside the event range and no
// payload.
void note_saturation(void) { record_saturation(GUEST_RENDER_DIAG_NOT_AN_EVENT, nullptr); }

// Clears everything, including the diagnostics' reset_count, which
// guest_render_native_stream_diagnostics_reset preserves. The first-value tables go back to
// unfilled and are refilled on the next use.
void reset_notes(void) {
  s_notes = Notes{};
  s_diag = Diagnostics{{}, {}, -1};
}

}  // namespace native_stream

// Returns 2 for an unknown kind, even while disabled, 1 when the stream is off, and 8 when a
// counter was already full.
uint32_t guest_render_native_stream_note_diagnostic_event(uint32_t kind, const GuestRenderDiagnosticRecord* payload) {
  if (kind >= GUEST_RENDER_DIAG_KINDS) return 2;
  if (!g_shared.enabled && !counts_while_disabled(kind)) return 1;
  uint32_t result = count_event(kind, payload);
  // Each event of kind 8 also counts as kind 9 with the same payload. The second count runs even
  // if the first was full, and either one saturating gives 8.
  if (kind == 8 && count_event(9, payload) == 8) result = 8;
  return result;
}

// Size is checked before version, so a short buffer gives 2 whatever the version, and a wrong
// version gives 7; neither case writes to out. Status 8 still delivers a full copy.
uint32_t guest_render_native_stream_diagnostics_snapshot(uint32_t version, GuestRenderNativeStreamDiagnostics* out,
                                                         uint64_t size) {
  if (!out || size < sizeof *out) return 2;
  if (version != GUEST_RENDER_NATIVE_STREAM_DIAGNOSTICS_VERSION) return 7;
  *out = s_diag.block;
  // Written into the caller's copy only; the live block is not changed.
  out->version = GUEST_RENDER_NATIVE_STREAM_DIAGNOSTICS_VERSION;
  out->size = sizeof *out;
  return out->saturation_seen ? 8 : 0;
}

// Clears event counts, first payloads and the pending opcode, but leaves s_notes alone. The reset
// count is read beforehand because the assignment wipes it.
uint32_t guest_render_native_stream_diagnostics_reset(void) {
  const uint64_t resets = s_diag.block.reset_count;
  s_diag = Diagnostics{{}, {}, -1};
  // A full reset count stays full, and the cleared block starts out marked as saturated, so each
  // further reset returns 8 again.
  if (resets == UINT64_MAX) {
    s_diag.block.reset_count = UINT64_MAX;
    s_diag.block.saturation_seen = 1;
    s_diag.block.first_saturated_kind = GUEST_RENDER_DIAG_NOT_AN_EVENT;
    s_diag.block.saturation_count = 1;
    return 8;
  }
  s_diag.block.reset_count = resets + 1;
  return 0;
}

// Works while the stream is disabled. An unknown kind gives 0, the same as a kind that was never
// counted.
uint64_t guest_render_native_stream_diagnostic_count(uint32_t kind) {
  return kind < GUEST_RENDER_DIAG_KINDS ? s_diag.block.events[kind] : 0;
}

void guest_render_native_stream_note_original_draw(uint32_t opcode) {
  if (!g_shared.enabled) return;
  // The zero count identifies the first draw, so this test has to come before the bump.
  if (s_notes.original_draws == 0) s_notes.first_original = uint8_t(opcode);
  s_notes.last_original = uint8_t(opcode);
  bump(s_notes.original_draws);
  // Raises kind 9 as well, through the pairing in
  // guest_render_native_stream_note_diagnostic_event.
  note_event(8, nullptr);
}

void guest_render_native_stream_note_parser_replay_command(uint32_t opcode) {
  if (!g_shared.enabled) return;
  bump(s_notes.replay_commands);
  // GP0 opcodes 0x20 to 0x7F are the polygons, lines and rectangles; a VRAM copy such as 0x80
  // counts as a replayed command but not as a draw.
  if (opcode >= 0x20 && opcode <= 0x7F) bump(s_notes.replay_drawing);
}

// Defines a note that only adds one to the named Notes counter while the stream is enabled; it
// raises no event.
#define NATIVE_STREAM_COUNTING_NOTE(name, counter) \
  void name(void) {                                \
    if (g_shared.enabled) bump(s_notes.counter);   \
  }
// Of these counters, shared_presents and independent_presents also drive frame_number, and through
// it the first and last frames of the page entries.
NATIVE_STREAM_COUNTING_NOTE(guest_render_native_stream_note_native_line_segment, line_segments)
NATIVE_STREAM_COUNTING_NOTE(guest_render_native_stream_note_ui_ot_adapter, ui_ot)
NATIVE_STREAM_COUNTING_NOTE(guest_render_native_stream_note_guest_gp0_command, guest_gp0)
NATIVE_STREAM_COUNTING_NOTE(guest_render_native_stream_note_shared_vram_present, shared_presents)
NATIVE_STREAM_COUNTING_NOTE(guest_render_native_stream_note_independent_vram_present, independent_presents)
NATIVE_STREAM_COUNTING_NOTE(guest_render_native_stream_note_native_list, native_lists)
#undef NATIVE_STREAM_COUNTING_NOTE

void guest_render_native_stream_note_shared_fmv_present(uint32_t width, uint32_t height, uint32_t value) {
  // Index 0 feeds the snapshot's shared FMV fields, and index 1 in the next function feeds the
  // independent ones.
  fmv_present(0, width, height, value);
}

void guest_render_native_stream_note_independent_fmv_present(uint32_t width, uint32_t height, uint32_t value) {
  fmv_present(1, width, height, value);
}

// A draw without a source must be noted before its packet note, since that note completes the
// payload prepared here. A draw with a source leaves an earlier pending opcode untouched.
void guest_render_native_stream_note_native_draw_source(uint32_t opcode, bool has_source) {
  if (!g_shared.enabled) return;
  opcode &= 0xFF;
  if (has_source) {
    bump(s_notes.with_source);
    bump(s_notes.histograms[GUEST_RENDER_HIST_WITH_SOURCE][opcode]);
    return;
  }
  bump(s_notes.without_source);
  bump(s_notes.histograms[GUEST_RENDER_HIST_WITHOUT_SOURCE][opcode]);
  const GuestRenderDiagnosticRecord preset{kUnrefinedDrawSource, opcode, 0, 0, 0, 0, 0};
  note_event(kDrawSourceEvent, &preset);
  s_diag.pending_draw_source = int32_t(opcode);
}

// Files a draw under the first shortfall that applies. With four vertices, counts 0 and 4 give
// FIRST_ZERO, 2 and 4 give FIRST_SHORT, and 4 and 3 give SECOND_SHORT; 4 and 4 count nowhere
// unless forced is set.
void guest_render_native_stream_note_gte_binding(uint32_t opcode, uint8_t first_count, uint8_t second_count,
                                                 uint8_t vertex_count, bool forced) {
  if (!g_shared.enabled || vertex_count == 0) return;
  int row = -1;
  if (forced) row = GUEST_RENDER_HIST_GTE_FORCED;
  else if (first_count == 0) row = GUEST_RENDER_HIST_GTE_FIRST_ZERO;
  else if (first_count < vertex_count) row = GUEST_RENDER_HIST_GTE_FIRST_SHORT;
  else if (second_count < vertex_count) row = GUEST_RENDER_HIST_GTE_SECOND_SHORT;
  if (row >= 0) bump(s_notes.histograms[row][opcode & 0xFF]);
}

// Records GP0 draw-environment commands, opcodes 0xE1 to 0xE6, and ignores others. They count as
// native packets too, so that total covers both state commands and the packets seen by
// packet_note.
void guest_render_native_stream_note_native_state(const GuestRenderNativeDrawState* state) {
  if (!g_shared.enabled || !state) return;
  const uint32_t opcode = state->command >> 24;
  if (opcode < 0xE1 || opcode > 0xE6) return;
  bump(s_notes.native_packets);
  bump(s_notes.histograms[GUEST_RENDER_HIST_NATIVE_PACKETS][opcode]);
  bump(s_notes.draw_states);
  bump(s_notes.histograms[GUEST_RENDER_HIST_DRAW_STATES][opcode]);
  GuestRenderNativeState& n = s_notes.state;
  const uint32_t window = state->texture_window;
  // Taken after the bump, so the first recorded state has sequence 1.
  n.sequence = s_notes.draw_states;
  n.command_word = state->command;
  // A negative source address means there is none and is reported as all ones.
  n.source_word_address = state->source_address < 0 ? UINT32_MAX : uint32_t(state->source_address);
  n.draw_mode = uint16_t(state->texpage);
  n.draw_area_left = uint16_t(state->draw_left);
  n.draw_area_top = uint16_t(state->draw_top);
  n.draw_area_right = uint16_t(state->draw_right);
  n.draw_area_bottom = uint16_t(state->draw_bottom);
  n.draw_offset_x = int16_t(state->offset_x);
  n.draw_offset_y = int16_t(state->offset_y);
  // Splits the window word into four 5-bit fields. For example, 0x20823 gives mask x 3, mask y 1,
  // offset x 2 and offset y 4.
  n.texture_window_mask_x = uint8_t(window & 0x1F);
  n.texture_window_mask_y = uint8_t((window >> 5) & 0x1F);
  n.texture_window_offset_x = uint8_t((window >> 10) & 0x1F);
  n.texture_window_offset_y = uint8_t((window >> 15) & 0x1F);
  n.dither = uint8_t(state->dither);
  n.draw_to_display = uint8_t(state->draw_to_display);
  n.texture_disable = uint8_t(state->texture_disable);
  n.mask_set = uint8_t(state->set_mask);
  n.mask_check = uint8_t(state->check_mask);
}

// Sets all three flags, so zero values passed here count as supplied and can claim the first-value
// slots.
void guest_render_native_stream_note_native_packet_attribution(uint32_t opcode, bool resolved, bool count_only,
                                                               uint32_t address, uint32_t store_address,
                                                               uint32_t caller0, uint32_t caller1) {
  packet_note(opcode, resolved, count_only, kHasAddress | kHasStore | kHasCallers, address, store_address, caller0,
              caller1);
}

// With only the address flag set, the packet joins the page table and the source table when
// unresolved, but never the store or caller tables.
void guest_render_native_stream_note_native_packet_source(uint32_t opcode, bool resolved, bool count_only,
                                                          uint32_t address) {
  packet_note(opcode, resolved, count_only, kHasAddress, address, 0, 0, 0);
}

// Without flags the packet still reaches totals, histograms and events, but no page entry or
// first-value slot.
void guest_render_native_stream_note_native_packet(uint32_t opcode, bool resolved, bool count_only) {
  packet_note(opcode, resolved, count_only, 0, 0, 0, 0, 0);
}

// Copies notes, stream counters and the last statuses into out, which is overwritten completely.
// It also works while the stream is disabled, and status 8 still comes with a complete snapshot.
uint32_t guest_render_native_stream_snapshot(GuestRenderNativeStreamSnapshot* out) {
  if (!out) return 2;
  // Lets an enabled stream without packets report its first-value tables as all ones, meaning
  // unset. If they were never filled, a disabled stream reports zeros.
  if (g_shared.enabled) fill_first_values();
  const Counters& c = g_shared.counters;
  const Notes& n = s_notes;
  GuestRenderNativeStreamSnapshot& s = *out;
  memset(&s, 0, sizeof s);
  s.enabled = g_shared.enabled ? 1 : 0;
  s.staged_count = staged_entries();
  s.total_staged = c.staged;
  s.total_consumed = c.consumed;
  s.total_not_found = c.consume_misses;
  s.total_original_draws = n.original_draws;
  s.first_original_draw_opcode = n.first_original;
  s.last_original_draw_opcode = n.last_original;
  s.total_parser_replay_commands = n.replay_commands;
  s.total_parser_replay_draws = n.replay_drawing;
  s.total_native_line_segments = n.line_segments;
  s.total_shared_fmv_frames = n.fmv_presents[0];
  s.total_shared_fmv_pixels = n.fmv_pixels[0];
  s.last_shared_fmv_width = n.fmv_width[0];
  s.last_shared_fmv_height = n.fmv_height[0];
  s.last_shared_fmv_depth24 = n.fmv_value[0];
  s.total_independent_fmv_frames = n.fmv_presents[1];
  s.total_independent_fmv_pixels = n.fmv_pixels[1];
  s.last_independent_fmv_width = n.fmv_width[1];
  s.last_independent_fmv_height = n.fmv_height[1];
  s.last_independent_fmv_depth24 = n.fmv_value[1];
  s.total_ui_ot_adapter_calls = n.ui_ot;
  s.total_guest_gp0_commands = n.guest_gp0;
  s.total_shared_vram_presents = n.shared_presents;
  s.total_native_lists = n.native_lists;
  s.total_native_packets = n.native_packets;
  s.total_native_bound_packets = n.resolved_packets;
  s.total_native_state_packets = n.draw_states;
  // The snapshot's unbound fields come from the attributed notes and its unsupported fields from
  // the plain notes.
  s.total_native_unbound_packets = n.attributed;
  s.total_native_producer_bound_draws = n.with_source;
  s.total_native_packet_derived_draws = n.without_source;
  s.total_native_unsupported_packets = n.plain;
  const NoteRecord &bound = n.attributed_note, &plain = n.plain_note;
  s.first_native_unsupported_opcode = uint8_t(plain.first_opcode);
  s.last_native_unsupported_opcode = uint8_t(plain.last_opcode);
  s.first_native_unbound_opcode = uint8_t(bound.first_opcode);
  s.last_native_unbound_opcode = uint8_t(bound.last_opcode);
  s.first_native_unbound_source = bound.address;
  s.first_native_unsupported_source = plain.address;
  s.first_native_unbound_pc = bound.store_address;
  s.first_native_unbound_function = bound.caller[0];
  s.first_native_unsupported_pc = plain.store_address;
  s.first_native_unsupported_function = plain.caller[0];
  s.first_native_unbound_return_address = bound.caller[1];
  s.first_native_unsupported_return_address = plain.caller[1];
  s.total_independent_vram_presents = n.independent_presents;
  // Each position must equal the GUEST_RENDER_HIST_ row it receives, because rows are copied by
  // index; adding a row means extending both in step.
  uint64_t* const histograms[GUEST_RENDER_NATIVE_STREAM_HISTOGRAMS] = {
      s.native_opcode_counts,           s.native_state_opcode_counts,         s.native_unbound_opcode_counts,
      s.native_producer_bound_opcode_counts, s.native_packet_derived_opcode_counts, s.native_gte_bound_opcode_counts,
      s.native_gte_zero_opcode_counts,  s.native_gte_partial_opcode_counts,   s.native_gte_nonprojective_opcode_counts,
      s.native_unsupported_opcode_counts};
  for (int i = 0; i < GUEST_RENDER_NATIVE_STREAM_HISTOGRAMS; ++i)
    memcpy(histograms[i], n.histograms[i], sizeof n.histograms[i]);
  if (n.first_values_filled) {
    // Follows the order of FirstValue; changing one without the other would put values under the
    // wrong names.
    uint32_t* const firsts[GUEST_RENDER_NATIVE_STREAM_FIRST_VALUE_TABLES] = {
        s.native_unbound_source_by_opcode, s.native_unbound_pc_by_opcode, s.native_unsupported_pc_by_opcode,
        s.native_unbound_return_address_by_opcode, s.native_unsupported_return_address_by_opcode};
    for (int i = 0; i < GUEST_RENDER_NATIVE_STREAM_FIRST_VALUE_TABLES; ++i)
      memcpy(firsts[i], n.first_values[i], sizeof n.first_values[i]);
  }
  s.last_native_state = n.state;
  // The size comes from the destination, so s.hotspots and the page table must hold the same
  // number of entries.
  memcpy(s.hotspots, n.pages, sizeof s.hotspots);
  s.total_visual_states = c.visual_switches;
  s.total_superseded = c.dropped;
  s.stage_failure_count = c.staging_failures;
  s.first_stage_failure_command_id = g_shared.first_failure.command_id;
  s.first_stage_failure_visual_id = {g_shared.first_failure.visual.scene_id, g_shared.first_failure.visual.state_id};
  s.first_stage_failure_status = g_shared.first_failure.status;
  s.last_command_id = g_shared.last_command;
  // Reservation diagnostics saved by packet_note for the latest and the first unresolved packet,
  // not the stream's current one.
  const GuestRenderNativeStreamReserveDiagnostic &last = n.last_reserve, &first = n.first_reserve;
  s.last_unbound_reserve_command_id = last.command_id;
  s.last_unbound_reserve_candidate_count = last.candidates;
  s.last_unbound_reserve_active_count = last.active_candidates;
  s.last_unbound_reserve_available_count = last.matching_candidates;
  // The narrowing loses nothing for the declared miss and mismatch flags, whose highest bit is
  // 8192.
  s.last_unbound_reserve_miss_failure_mask = uint32_t(last.miss_flags);
  s.first_unbound_reserve_command_id = first.command_id;
  s.first_unbound_reserve_candidate_count = first.candidates;
  s.first_unbound_reserve_active_count = first.active_candidates;
  s.first_unbound_reserve_available_count = first.matching_candidates;
  s.first_unbound_reserve_miss_failure_mask = uint32_t(first.miss_flags);
  s.last_status = g_shared.last_status;
  s.last_stage_status = g_shared.last_staging_status;
  s.last_consume_status = g_shared.last_operation_status;
  s.last_staged_visual_id = {g_shared.last_staged_visual.scene_id, g_shared.last_staged_visual.state_id};
  s.command_visual_map_entries = command_map_entries();
  s.total_consumed_flagged = c.consumed_flagged;
  s.total_consumed_unflagged = c.consumed_unflagged;
  s.total_rasterized_flagged = c.rasterized_flagged;
  s.total_rasterized_unflagged = c.rasterized_unflagged;
  // Reports the stream's own saturation flag, which is separate from the saturation_seen flag
  // behind the diagnostics snapshot's status.
  return g_shared.saturated ? 8 : 0;
}
