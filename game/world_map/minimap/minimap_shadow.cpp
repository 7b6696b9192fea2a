// The minimap's shadow state (see minimap.h).
#include <cstring>

#include "game/producers/capture/guest_capture.h"
#include "game/world_map/minimap/minimap.h"
#include "game/world_map/minimap/minimap_layout.h"
#include "game/world_map/world_producer_common.h"
#include "game/world_map/world_readers.h"

namespace world_minimap {
namespace {

// Drops the top three address bits, so the cached and uncached mirrors of one guest address
// compare equal: 0x80071B84 and 0xA0071B84 both give 0x00071B84.
constexpr uint32_t kLow29 = 0x1FFFFFFFu;

// What begin leaves for finish: the expected model and the guest values from before the routine
// ran. Only the snapshot outlives an active pass; the rest is cleared when the pass ends.
struct Shadow {
  MinimapCapture capture;
  MinimapModel model;
  WorldMinimapSnapshot snapshot;
  uint32_t slots[OD_WORLD_MINIMAP_MARKERS][4];
  uint32_t pad_bc, pad_100;
  uint32_t sp, ra, frame_record, ordering_base, old_entry;
  const PsxCpuContext* ctx;
};
Shadow g_shadow;

bool word_valid(uint32_t a) { return od_render_runtime_word_address_is_valid(a); }

// The room left is found by subtraction, so a large count cannot wrap: at 0x1FFFF0, 16 bytes fit
// in the 2 MB of RAM and 17 do not.
bool in_ram_or_pad(uint32_t a, uint32_t bytes) {
  const uint32_t p = a & kLow29;
  if (p < (2u << 20)) return bytes <= (2u << 20) - p;
  return p >= 0x1F800000u && p < 0x1F800400u && bytes <= 0x1F800400u - p;
}

// Every block keeps the counters; during a pass the rest goes too.
int block(uint32_t reason, int result) {
  Shadow& s = g_shadow;
  WorldMinimapSnapshot& n = s.snapshot;
  // Blocking is sticky: only the first block counts a refusal and sets the reason, later ones
  // change just last_result, and only a reset clears it.
  if (!n.blocked) {
    if (n.refusals != UINT64_MAX) ++n.refusals;
    if (!n.first_reason) n.first_reason = reason;
  }
  n.blocked = 1;
  if (n.active) {
    const WorldMinimapSnapshot kept = n;
    std::memset(&s, 0, sizeof s);
    s.snapshot = kept;
  }
  s.snapshot.active = 0;
  s.snapshot.last_result = uint32_t(result);
  return result;
}

// Tests before adding, so a counter never wraps: on overflow it keeps its value and the saturated
// flag stays set until a reset.
bool step(uint64_t& counter, uint64_t n = 1) {
  if (counter > UINT64_MAX - n) {
    g_shadow.snapshot.saturated = 1;
    return false;
  }
  counter += n;
  return true;
}

bool read(PsxLoadFn load, uint32_t a, uint32_t& out) { return word_valid(a) && od_world_read32_plain(load, a, &out); }

// Refuses a model whose chain finish could not walk. Four cones, the mode packet and the map make
// the 6 besides the markers: 3 markers need 9 entries, 32 need 38.
bool chain_usable(const MinimapModel& m) {
  if (m.chain_count != m.marker_count + 6 || m.chain_count > OD_WORLD_MINIMAP_CHAIN || !m.done) return false;
  if (m.mode_command != kModeCommand || m.mode_packet != kModePacket) return false;
  if (m.pad_address[0] != kPadWords[0] || m.pad_address[2] != kPadWords[2] || m.pad_address[7] != kPadWords[7])
    return false;
  for (uint32_t i = 0; i < m.chain_count; ++i) {
    const MinimapChainEntry& e = m.chain[i];
    // A packet is its tag plus `length` words, so packet + 4 * length is its last word: a cone at
    // 0x8009C664 ends with the word at 0x8009C67C.
    if (!word_valid(e.packet) || !word_valid(e.packet + 4 * e.length) || e.position != i ||
        e.from_end != m.chain_count - 1 - i || e.previous != (i ? i - 1 : 0xFFFFFFFFu))
      return false;
  }
  return true;
}

// The finish's comparisons; false when a counter saturates.
struct Compare {
  Shadow& s;
  PsxLoadFn load;
  bool ok = true;
  bool element_differs = false;
  bool any = false;
  void word(uint32_t kind, uint32_t address, uint32_t index, uint32_t element, uint32_t expected) {
    WorldMinimapSnapshot& n = s.snapshot;
    uint32_t observed = 0;
    od_world_read32_plain(load, address, &observed);
    ok = step(n.words_compared) && ok;
    if (observed == expected) return;
    element_differs = any = true;
    ok = step(n.word_differences) && ok;
    note(kind, address, index, element, expected, observed);
  }
  void note(uint32_t kind, uint32_t address, uint32_t index, uint32_t element, uint32_t expected, uint32_t observed) {
    WorldMinimapSnapshot& n = s.snapshot;
    // Only the first difference since the last reset is described, with kind 0 meaning none yet;
    // later ones just raise their counters.
    if (n.first_kind != 0) return;
    n.first_sequence = n.pass_sequence;
    n.first_kind = kind;
    n.first_address = address;
    n.first_word = index;
    n.first_element = element;
    n.first_expected = expected;
    n.first_observed = observed;
  }
  // Counts an element as matched or differing; true when it differed.
  bool close(uint64_t& matched, uint64_t& differing) {
    // Without this clearing, one differing element would make the following ones count as
    // differing too; `any` keeps the verdict for the whole pass.
    const bool d = element_differs;
    element_differs = false;
    ok = step(d ? differing : matched) && ok;
    if (d) ok = step(s.snapshot.elements_word_differing) && ok;
    return d;
  }
};

uint32_t link_kind(uint32_t kind) {
  switch (kind) {
    case OD_WORLD_MINIMAP_CONE: return OD_WORLD_MINIMAP_DIFF_CONE_LINK;
    case OD_WORLD_MINIMAP_MODE: return OD_WORLD_MINIMAP_DIFF_MODE_LINK;
    case OD_WORLD_MINIMAP_MARKER: return OD_WORLD_MINIMAP_DIFF_MARKER_LINK;
    case OD_WORLD_MINIMAP_MAP: return OD_WORLD_MINIMAP_DIFF_MAP_LINK;
    default: return OD_WORLD_MINIMAP_DIFF_ORDERING;
  }
}

}  // namespace
}  // namespace world_minimap

using namespace world_minimap;

// Runs at the routine's entry, before it moves sp or writes its packets: captures its inputs,
// builds the model and saves the old guest values. Returns 0 when a pass is active, 1 for another
// caller, which is counted but does not block, and 4 to 8 when blocked.
int od_world_minimap_shadow_begin(PsxCpuContext* ctx, uint64_t sequence, const GpuDrawState* draw) {
  Shadow& s = g_shadow;
  WorldMinimapSnapshot& n = s.snapshot;
  if (n.blocked) return n.last_result = 4, 4;
  if (!step(n.begins)) return block(OD_WORLD_MINIMAP_REASON_OVERFLOW, 4);
  if (n.active) return block(OD_WORLD_MINIMAP_REASON_ACTIVE, 8);
  if (!ctx || !draw || !ctx->load32 || !ctx->load16) return block(OD_WORLD_MINIMAP_REASON_ARGUMENT, 5);
  if ((ctx->gpr[31] & kLow29) != (kReturn & kLow29)) {
    if (!step(n.begins_other_caller)) return block(OD_WORLD_MINIMAP_REASON_OVERFLOW, 4);
    return n.last_result = 1, 1;
  }
  const uint32_t sp = ctx->gpr[29];
  if (sp < kFrame || !in_ram_or_pad(sp - kFrame, kFrame)) return block(OD_WORLD_MINIMAP_REASON_STACK, 8);
  if (!step(n.begins_accepted)) return block(OD_WORLD_MINIMAP_REASON_OVERFLOW, 4);
  n.pass_sequence = sequence;

  const MinimapCaptureRequest request = od_world_minimap_request(ctx, sequence, draw);
  const WorldSourceReader reader = world_common::context_source_reader(ctx, sequence);
  n.capture_result = od_world_minimap_source_capture(&request, &reader, &s.capture);
  if (n.capture_result) {
    step(n.capture_failures);
    return block(OD_WORLD_MINIMAP_REASON_CAPTURE, 6);
  }
  if (!step(n.captures) || !step(n.reads, s.capture.reads) || !step(n.bytes_read, s.capture.bytes_read))
    return block(OD_WORLD_MINIMAP_REASON_OVERFLOW, 4);
  n.build_result = od_world_minimap_build(&s.capture, &s.model);
  if (n.build_result || !chain_usable(s.model)) return block(OD_WORLD_MINIMAP_REASON_MODEL, 7);

  uint32_t frame = 0, base = 0, entry = 0;
  // Frame records from 0xFFFFFF90 up are refused because adding 112 would wrap past the 32-bit
  // range.
  if (!read(ctx->load32, kFrameRecord, frame) || frame >= 0xFFFFFF90u ||
      !read(ctx->load32, frame + kOrderingBaseOffset, base) || !read(ctx->load32, base, entry))
    return block(OD_WORLD_MINIMAP_REASON_FRAME, 8);
  // All 32 marker slots are saved, drawn or not; finish compares those of absent markers with
  // these words to see that the routine left them alone.
  for (uint32_t i = 0; i < OD_WORLD_MINIMAP_MARKERS; ++i) {
    const uint32_t packet = s.model.markers[i].packet;
    if (!word_valid(packet) || !word_valid(packet + 12)) return block(OD_WORLD_MINIMAP_REASON_FRAME, 8);
    for (uint32_t w = 0; w < 4; ++w) s.slots[i][w] = ctx->load32(packet + 4 * w);
  }
  // These two scratchpad words are saved because finish merges their old bits with the model's
  // under pad_mask; for the other eight it takes the old value as 0.
  s.pad_bc = ctx->load32(kPadWords[1]);
  s.pad_100 = ctx->load32(kPadWords[6]);
  s.ctx = ctx;
  s.sp = sp;
  s.ra = ctx->gpr[31];
  s.frame_record = n.frame_record = frame;
  s.ordering_base = n.ordering_base = base;
  s.old_entry = n.old_entry = entry;
  n.chain_count = s.model.chain_count;
  n.marker_count = s.model.marker_count;
  n.marker_mask = s.capture.marker_mask;
  if (!step(n.markers_present, s.model.marker_count)) return block(OD_WORLD_MINIMAP_REASON_OVERFLOW, 4);
  // Set last, so a begin that fails part way leaves no pass for finish to compare.
  n.active = 1;
  return n.last_result = 0, 0;
}

// Runs with the routine's frame still up and its packets written, and compares guest memory with
// the model. Returns 0 when all match, 3 when something differs (without blocking), 2 when no pass
// is active, and 4, 5 or 8 when blocked.
int od_world_minimap_shadow_finish(PsxCpuContext* ctx) {
  Shadow& s = g_shadow;
  WorldMinimapSnapshot& n = s.snapshot;
  if (!step(n.finishes)) return block(OD_WORLD_MINIMAP_REASON_OVERFLOW, 4);
  if (!n.active) return n.last_result = n.blocked ? 4 : 2, int(n.last_result);
  if (!ctx || !ctx->load32) return block(OD_WORLD_MINIMAP_REASON_ARGUMENT, 5);
  const uint32_t sp = ctx->gpr[29];
  Compare c{s, ctx->load32};
  // A begin at sp 0x801FFF00 expects 0x801FFEC8 here. With a different stack or saved return
  // address the finish cannot be tied to that begin, so the pass is dropped rather than compared.
  if (sp != s.sp - kFrame) {
    c.note(OD_WORLD_MINIMAP_DIFF_STACK, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, s.sp - kFrame, sp);
    step(n.stack_differences);
    return block(OD_WORLD_MINIMAP_REASON_STACK, 8);
  }
  uint32_t saved = 0;
  if (!read(ctx->load32, sp + kSavedReturn, saved) || (saved & kLow29) != (s.ra & kLow29)) {
    c.note(OD_WORLD_MINIMAP_DIFF_RETURN, sp + kSavedReturn, 0xFFFFFFFFu, 0xFFFFFFFFu, s.ra, saved);
    step(n.return_differences);
    return block(OD_WORLD_MINIMAP_REASON_RETURN, 8);
  }
  const MinimapModel& m = s.model;
  const uint32_t none = 0xFFFFFFFFu;

  // The frame record and the ordering table.
  c.word(OD_WORLD_MINIMAP_DIFF_FRAME_RECORD, kFrameRecord, none, none, s.frame_record);
  if (c.element_differs) c.ok = step(n.frame_record_changes) && c.ok;
  c.element_differs = false;
  c.word(OD_WORLD_MINIMAP_DIFF_ORDERING_BASE, s.frame_record + kOrderingBaseOffset, none, none, s.ordering_base);
  if (c.element_differs) c.ok = step(n.ordering_base_changes) && c.ok;
  c.element_differs = false;

  // The links, in chain order, and entry 0.
  for (uint32_t i = 0; i < m.chain_count; ++i) {
    const MinimapChainEntry& e = m.chain[i];
    // Each packet is prepended, so its tag holds its own length in the top byte and the low 24
    // address bits of the packet before it; the first links to the old entry 0. A cone of length 6
    // that follows the packet at 0x8009C664 expects 0x0609C664.
    const uint32_t before = i ? m.chain[i - 1].packet : s.old_entry;
    c.word(link_kind(e.kind), e.packet, 0, e.element, uint32_t(e.length) << 24 | (before & 0xFFFFFF));
    if (c.element_differs) c.ok = step(n.link_differences) && c.ok;
    c.element_differs = false;
  }
  // The map quad is prepended last, so entry 0 must end up pointing to it; the entry's top byte
  // stays as it was.
  c.word(OD_WORLD_MINIMAP_DIFF_ORDERING, s.ordering_base, none, none,
         (s.old_entry & 0xFF000000u) | (m.map_packet & 0xFFFFFF));
  if (c.element_differs) c.ok = step(n.ordering_differences) && c.ok;
  c.element_differs = false;

  // The elements' words after their tags.
  uint32_t words[9];
  for (uint32_t i = 0; i < m.chain_count; ++i) {
    const MinimapChainEntry& e = m.chain[i];
    const uint32_t count = od_world_minimap_element_words(&m, &e, words);
    const uint32_t kind = e.kind == OD_WORLD_MINIMAP_CONE     ? OD_WORLD_MINIMAP_DIFF_CONE
                          : e.kind == OD_WORLD_MINIMAP_MODE   ? OD_WORLD_MINIMAP_DIFF_MODE
                          : e.kind == OD_WORLD_MINIMAP_MARKER ? OD_WORLD_MINIMAP_DIFF_MARKER
                                                              : OD_WORLD_MINIMAP_DIFF_MAP;
    // Word 0 is the tag, already compared as a link, so the body starts 4 bytes in and is numbered
    // from 1.
    for (uint32_t w = 0; w < count; ++w) c.word(kind, e.packet + 4 + 4 * w, w + 1, e.element, words[w]);
    if (e.kind == OD_WORLD_MINIMAP_CONE) c.close(n.cones_matched, n.cones_differing);
    if (e.kind == OD_WORLD_MINIMAP_MODE) c.close(n.modes_matched, n.modes_differing);
    if (e.kind == OD_WORLD_MINIMAP_MARKER) c.close(n.markers_matched, n.markers_differing);
    if (e.kind == OD_WORLD_MINIMAP_MAP) c.close(n.maps_matched, n.maps_differing);
  }
  for (uint32_t i = 0; i < OD_WORLD_MINIMAP_MARKERS; ++i) {
    if (m.markers[i].present) continue;
    for (uint32_t w = 0; w < 4; ++w) c.word(OD_WORLD_MINIMAP_DIFF_ABSENT, m.markers[i].packet + 4 * w, w, i, s.slots[i][w]);
    c.ok = step(n.absent_compared) && c.ok;
    c.close(n.absent_unchanged, n.absent_changed);
  }
  for (uint32_t i = 0; i < 10; ++i) {
    const uint32_t old = i == 1 ? s.pad_bc : i == 6 ? s.pad_100 : 0;
    // Bits under the mask come from the model, the rest from the old word: old 0x12345678, mask
    // 0xFFFF and value 0xABCD expect 0x1234ABCD.
    c.word(OD_WORLD_MINIMAP_DIFF_PAD, m.pad_address[i], i, none, (old & ~m.pad_mask[i]) | (m.pad_value[i] & m.pad_mask[i]));
    if (c.element_differs) c.ok = step(n.pad_differences) && c.ok;
    c.element_differs = false;
  }
  c.ok = step(n.elements_compared, m.marker_count + 5) && c.ok;
  c.ok = step(n.finishes_compared) && c.ok;
  c.ok = step(c.any ? n.finishes_differing : n.finishes_matched) && c.ok;
  // The snapshot is part of what is cleared next, hence the copy. `m` refers into the same state,
  // so nothing below may use it; the verdict is still in the local `c`.
  const WorldMinimapSnapshot kept = n;
  const uint64_t sequence = n.pass_sequence;
  std::memset(&s, 0, sizeof s);
  s.snapshot = kept;
  s.snapshot.active = 0;
  s.snapshot.pass_sequence = sequence;
  if (!c.ok || s.snapshot.saturated) return block(OD_WORLD_MINIMAP_REASON_OVERFLOW, 4);
  const int result = c.any ? 3 : 0;
  s.snapshot.last_result = uint32_t(result);
  return result;
}

void od_world_minimap_shadow_invalidate(void) {
  WorldMinimapSnapshot& n = g_shadow.snapshot;
  if (n.blocked) return;
  if (!step(n.invalidations)) {
    block(OD_WORLD_MINIMAP_REASON_OVERFLOW, 4);
    return;
  }
  // Between passes only the sequence is forgotten; during one the pass is lost, and later begins
  // are refused until a reset.
  if (n.active)
    block(OD_WORLD_MINIMAP_REASON_INVALIDATED, 8);
  else
    n.pass_sequence = 0;
}

// Reason 0 is replaced because block takes a zero first_reason to mean that none is recorded yet.
void od_world_minimap_shadow_block(uint32_t reason) { block(reason ? reason : OD_WORLD_MINIMAP_REASON_REQUEST, 4); }

void od_world_minimap_shadow_reset(void) {
  std::memset(&g_shadow, 0, sizeof g_shadow);
  g_shadow.snapshot.first_element = 0xFFFFFFFFu;
}

bool od_world_minimap_shadow_record_native_cutover(uint32_t primitives) {
  WorldMinimapSnapshot& n = g_shadow.snapshot;
  // Both totals are tested before either changes, so a false return leaves them as they were and,
  // unlike step, does not mark the snapshot saturated.
  if (n.native_cutovers == UINT64_MAX || n.native_primitives > UINT64_MAX - primitives) return false;
  ++n.native_cutovers;
  n.native_primitives += primitives;
  return true;
}

void od_world_minimap_shadow_snapshot(WorldMinimapSnapshot* out) {
  if (out) *out = g_shadow.snapshot;
}
