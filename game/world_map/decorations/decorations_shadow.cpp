// The trees' shadow pass (see decorations_shadow.h).
#include "game/world_map/decorations/decorations_shadow.h"

#include <cstring>

#include "game/world_map/decorations/decorations_internal.h"
#include "game/world_map/decorations/decorations_layout.h"
#include "game/world_map/world_readers.h"

namespace world_decorations {
namespace {

// Predicts the packets and ordering-table links that the guest's group routine should write, then
// compares them with guest memory when the routine ends. A pass runs outer begin, then helper
// begin and helper finish for each group, then outer finish; the snapshot's state tracks this and
// a call out of order fails the pass. A mismatch is counted and the pass goes on, while a failed
// read or broken precondition goes through `fail`, which blocks the state until a reset. The state
// functions work on a caller's state; the functions at the end build requests from the CPU context
// for one module-wide instance.
constexpr int kTaken = 0, kNull = 1, kRefused = 3;

// Accepts main RAM or the 1 KB scratchpad, and leaves alignment to the caller. The end is
// exclusive: 40 bytes from 0x1F8003D8 just fit.
bool in_ram_or_pad(uint32_t a, uint32_t bytes) {
  const uint32_t p = a & kLow29;
  if (p < kRamBytes) return bytes <= kRamBytes - p;
  return p >= 0x1F800000u && p < 0x1F800400u && bytes <= 0x1F800400u - p;
}
// For the packet area and ordering table, which have to be word aligned and in main RAM.
bool in_ram(uint32_t a, uint32_t bytes) {
  const uint32_t p = a & kLow29;
  return a % 4 == 0 && p < kRamBytes && bytes <= kRamBytes - p;
}

// Zeroing the counts is enough to retire the records, slots and entries, so the arrays are not
// cleared. The snapshot's counters survive, and the caller sets the new state itself.
void clear_pass(DecorationShadowState& s) {
  s.ctx = nullptr;
  s.read16 = s.read32 = nullptr;
  s.sequence = 0;
  s.outer_sp = s.group_sp = s.packet_area = s.ordering_base = 0;
  s.predicted = s.predicted_before = s.entries_in_use = 0;
  s.group_clean = s.pass_clean = 0;
  s.snapshot.outer_active = s.snapshot.group_active = 0;
}

int fail(DecorationShadowState& s, uint32_t reason, uint32_t detail) {
  WorldDecorationsSnapshot& n = s.snapshot;
  // The first failure wins: later ones return without changing its reason or detail.
  if (n.blocked) return kRefused;
  n.detail = detail;
  n.reason = reason;
  n.state = OD_WORLD_DECORATIONS_FAILED;
  clear_pass(s);
  n.blocked = 1;
  // Stops at the maximum instead of using add, which would itself call fail on overflow.
  if (n.refusals != UINT64_MAX) ++n.refusals;
  return kRefused;
}

// A counter step; false (and the pass fails) when it would pass all ones.
bool add(DecorationShadowState& s, uint64_t& counter, uint64_t n) {
  if (counter > UINT64_MAX - n) return fail(s, OD_WORLD_DECORATIONS_REASON_OVERFLOW, 0), false;
  counter += n;
  return true;
}

bool read32(const DecorationShadowState& s, uint32_t a, uint32_t& out) {
  return od_world_read32_plain(s.read32, a, &out);
}

// Records one difference: the kind's counter, the first difference, and the
// clean bytes cleared.
bool differ(DecorationShadowState& s, uint64_t* counter, uint32_t kind, uint32_t slot, uint32_t identity,
            uint32_t word, uint32_t code, uint32_t expected, uint32_t observed) {
  WorldDecorationsSnapshot& n = s.snapshot;
  // Any difference marks both the group and the whole pass, which picks the counters raised at
  // their finishes.
  s.group_clean = s.pass_clean = 0;
  if (!n.first_recorded) {
    n.first_recorded = 1;
    // Helper begin counts the group before it compares anything, so group numbers here start at 1.
    n.first_group = n.group_begins;
    n.first_kind = kind;
    n.first_slot = slot;
    n.first_identity = identity;
    n.first_word = word;
    n.first_code = code;
    n.first_expected = expected;
    n.first_observed = observed;
  }
  // False means that the counter overflowed and the pass has failed; a difference alone returns
  // true.
  return !counter || add(s, *counter, 1);
}

// Guards against a hook from another context, reader pair or sequence being matched with this
// pass's predictions.
bool same_pass(const DecorationShadowState& s, const DecorationShadowRequest& r) {
  return r.ctx == s.ctx && r.read16 == s.read16 && r.read32 == s.read32 && r.sequence == s.sequence;
}

// The packet buffer's index and area (outer and group begin).
int read_buffer(DecorationShadowState& s, uint32_t& buffer, uint32_t& area) {
  if (!read32(s, kPacketBuffer, buffer)) return fail(s, OD_WORLD_DECORATIONS_REASON_READ, kPacketBuffer);
  // The index is checked before it is used: 0 and 1 pick the two pointers at 0x8009D7E8 and
  // 0x8009D7EC.
  if (buffer > 1) return fail(s, OD_WORLD_DECORATIONS_REASON_BUFFER, buffer);
  const uint32_t pointer = kPacketAreas + 4 * buffer;
  if (!read32(s, pointer, area)) return fail(s, OD_WORLD_DECORATIONS_REASON_READ, pointer);
  if (!in_ram(area, kPacketAreaBytes)) return fail(s, OD_WORLD_DECORATIONS_REASON_PACKET_AREA, area);
  return kTaken;
}

int group_capture(DecorationShadowState& s, const DecorationShadowRequest& r) {
  WorldDecorationsSnapshot& n = s.snapshot;
  DecorationCaptureRequest q;
  std::memset(&q, 0, sizeof q);
  q.sequence = r.sequence;
  // The call site's address marks a one-group request; the source capture refuses any other
  // routine.
  q.routine = kGroupReturn;
  q.return_address = kOuterReturn;
  q.offset_x = r.offset_x;
  q.offset_y = r.offset_y;
  q.margin = r.margin;
  q.projection_distance = r.projection_distance;
  q.draw_left = r.draw.draw_left;
  q.draw_top = r.draw.draw_top;
  q.draw_right = r.draw.draw_right;
  q.draw_bottom = r.draw.draw_bottom;
  q.offset_draw_x = r.draw.offset_x;
  q.offset_draw_y = r.draw.offset_y;
  q.dither = r.draw.dither != 0;
  q.set_mask = r.draw.set_mask != 0;
  q.check_mask = r.draw.check_mask != 0;
  q.valid = 1;
  // r4 and r5 are the routine's first two arguments: the list's address and its tree count.
  q.list = r.r4;
  q.count = r.r5;
  // Carries both load functions through the reader's single user pointer. It lives on this stack
  // frame, which is enough because the capture finishes before this function returns.
  struct Loads {
    PsxLoadFn read16, read32;
  } loads{r.read16, r.read32};
  const WorldSourceReader reader{
      &loads,
      [](void* u, uint32_t a, uint16_t* out) { return od_world_read16_plain(static_cast<Loads*>(u)->read16, a, out); },
      [](void* u, uint32_t a, uint32_t* out) { return od_world_read32_plain(static_cast<Loads*>(u)->read32, a, out); },
      r.sequence, 1};
  n.capture_result = od_world_decorations_source_capture(&q, &reader, &s.capture);
  if (n.capture_result) {
    if (n.capture_failures != UINT64_MAX) ++n.capture_failures;
    return fail(s, OD_WORLD_DECORATIONS_REASON_CAPTURE, uint32_t(n.capture_result));
  }
  if (!add(s, n.captures, 1) || !add(s, n.reads, s.capture.reads) || !add(s, n.bytes_read, s.capture.bytes_read) ||
      !add(s, n.trees_captured, s.capture.tree_count))
    return kRefused;
  // Starting from the trees already predicted makes the build append, so s.records holds the whole
  // pass and one limit of 512 covers all its groups.
  uint32_t count = s.predicted;
  n.build_result = od_world_decorations_build(&s.capture, s.records, kDrawnTrees, &count);
  if (n.build_result) return fail(s, OD_WORLD_DECORATIONS_REASON_BUILD, uint32_t(n.build_result));
  s.predicted = count;
  return kTaken;
}

// Step 6 of the group begin: each new record's slot, its copied words and
// its ordering-table link.
int link_records(DecorationShadowState& s) {
  // Runs before the guest routine has written anything, so what is read here is the memory as the
  // routine will find it.
  for (uint32_t i = s.predicted_before; i < s.predicted; ++i) {
    const DecorationRecord& rec = s.records[i];
    if (rec.ordering_index >= kOrderingEntries) return fail(s, OD_WORLD_DECORATIONS_REASON_ORDERING, rec.ordering_index);
    const uint32_t slot = s.packet_area + kSlotBytes * rec.slot_index;
    s.slots[i] = slot;
    // Skips the tag at offset 0 and keeps packet words 1 to 9. The finish expects the words the
    // routine does not write to be unchanged from these copies.
    for (uint32_t w = 0; w < 9; ++w)
      if (!read32(s, slot + 4 + 4 * w, s.copies[i][w]))
        return fail(s, OD_WORLD_DECORATIONS_REASON_READ, slot + 4 + 4 * w);
    // Trees of equal depth share one ordering entry, so it is looked up before a new one is added.
    DecorationShadowEntry* entry = nullptr;
    for (uint32_t e = 0; e < s.entries_in_use; ++e)
      if (s.entries[e].ordering_index == rec.ordering_index) entry = &s.entries[e];
    if (!entry) {
      if (s.entries_in_use >= kDrawnTrees) return fail(s, OD_WORLD_DECORATIONS_REASON_ORDERING, rec.ordering_index);
      entry = &s.entries[s.entries_in_use++];
      entry->ordering_index = rec.ordering_index;
      entry->address = s.ordering_base + 4 * rec.ordering_index;
      // Guest memory is read for the first tree at a depth; later ones chain from the working
      // value, since the guest has not linked them yet.
      if (!read32(s, entry->address, entry->working))
        return fail(s, OD_WORLD_DECORATIONS_REASON_READ, entry->address);
    }
    // Each packet points at the entry's previous head and then becomes the head, so the tag has to
    // be taken before the entry changes. With an entry of 0x000F0000 and slots 0x80101000 and
    // 0x80101028, the tags are 0x090F0000 and 0x09101000, and the entry ends as 0x00101028.
    s.tags[i] = entry->working | kTagTop;
    entry->working = slot & 0xFFFFFFu;
  }
  return kTaken;
}

// Step 3 of the group finish: one record's tag and words.
bool compare_record(DecorationShadowState& s, uint32_t i) {
  WorldDecorationsSnapshot& n = s.snapshot;
  const DecorationRecord& rec = s.records[i];
  const uint32_t slot = s.slots[i];
  uint32_t tag = 0;
  if (!read32(s, slot, tag)) return fail(s, OD_WORLD_DECORATIONS_REASON_READ, slot), false;
  bool tag_differs = false, word_differs = false, xy_differs = false;
  if (tag != s.tags[i]) {
    tag_differs = true;
    if (!differ(s, &n.tag_differences, OD_WORLD_DECORATIONS_DIFF_TAG, slot, rec.identity, 0xFFFFFFFFu, slot,
                s.tags[i], tag))
      return false;
  }
  for (uint32_t w = 0; w < 9; ++w) {
    const uint32_t address = slot + 4 + 4 * w;
    uint32_t observed = 0;
    if (!read32(s, address, observed)) return fail(s, OD_WORLD_DECORATIONS_REASON_READ, address), false;
    // In a POLY_FT4 packet these are the four corner positions.
    const bool xy = w == 1 || w == 3 || w == 5 || w == 7;
    // Three sources: positions come from the build, word 2 takes its palette half from the build
    // and its texel half from the copy, and the other words come from the copy. A built 0x7C4F4000
    // over a copied 0x7C0F4000 expects 0x7C4F4000.
    uint32_t expected = s.copies[i][w];
    if (xy) expected = rec.words[w];
    if (w == 2) expected = (rec.words[2] & 0xFFFF0000u) | (s.copies[i][2] & 0xFFFF);
    if (observed == expected) continue;
    word_differs = true;
    xy_differs = xy_differs || xy;
    if (!differ(s, &n.word_differences, xy ? OD_WORLD_DECORATIONS_DIFF_XY : OD_WORLD_DECORATIONS_DIFF_STATIC, slot,
                rec.identity, w, address, expected, observed))
      return false;
  }
  // A match needs the tag and all nine words. A tree with several wrong words raises
  // word_differences for each of them, but trees_differing once.
  if (!tag_differs && !word_differs) return add(s, n.trees_matched, 1);
  return add(s, n.trees_differing, 1) && (!word_differs || add(s, n.trees_word_differing, 1)) &&
         (!xy_differs || add(s, n.trees_xy_differing, 1));
}

}  // namespace
}  // namespace world_decorations

using namespace world_decorations;

int od_world_decorations_shadow_state_outer_begin(DecorationShadowState* state, const DecorationShadowRequest* r) {
  if (!state) return kNull;
  DecorationShadowState& s = *state;
  WorldDecorationsSnapshot& n = s.snapshot;
  if (!r || r->sequence == 0 || !r->ctx || !r->read16 || !r->read32)
    return fail(s, OD_WORLD_DECORATIONS_REASON_ARGUMENT, 0);
  if (n.blocked) return kRefused;
  // A second outer begin before the first has finished is a failure, not a restart.
  if (n.state != OD_WORLD_DECORATIONS_IDLE) return fail(s, OD_WORLD_DECORATIONS_REASON_OUTER_NOT_IDLE, kOuterEntry);
  // Low 29 bits are compared, so the same routine reached through another address segment still
  // matches.
  if ((r->pc & kLow29) != (kOuterEntry & kLow29)) return fail(s, OD_WORLD_DECORATIONS_REASON_NO_CONTEXT, r->pc);
  if ((r->return_address & kLow29) != (kOuterReturn & kLow29))
    return fail(s, OD_WORLD_DECORATIONS_REASON_OUTER_RETURN, r->return_address);
  // This hook sits on the instruction that lowers sp by 40, so the frame about to be used lies
  // below the current sp. The first test keeps that subtraction from wrapping.
  if (r->sp < kOuterFrame || r->sp % 4 || !in_ram_or_pad(r->sp - kOuterFrame, kOuterFrame))
    return fail(s, OD_WORLD_DECORATIONS_REASON_OUTER_STACK, r->sp);
  // Stored ahead of the other pass data because read_buffer reads through the state; a failure
  // clears them again.
  s.read16 = r->read16;
  s.read32 = r->read32;
  uint32_t buffer = 0, area = 0;
  if (read_buffer(s, buffer, area)) return kRefused;
  if (!add(s, n.outer_begins, 1)) return kRefused;
  n.buffer = buffer;
  n.packet_area = area;
  s.ctx = r->ctx;
  s.sequence = r->sequence;
  s.outer_sp = r->sp;
  s.packet_area = area;
  s.predicted = s.predicted_before = s.entries_in_use = 0;
  // A pass counts as clean until a difference says otherwise.
  s.pass_clean = 1;
  n.state = OD_WORLD_DECORATIONS_PASS;
  n.outer_active = 1;
  return kTaken;
}

int od_world_decorations_shadow_state_helper_begin(DecorationShadowState* state, const DecorationShadowRequest* r) {
  if (!state) return kNull;
  DecorationShadowState& s = *state;
  WorldDecorationsSnapshot& n = s.snapshot;
  if (n.blocked) return kRefused;
  // Split from the next check so that a group inside a group and a group outside any pass give
  // different reasons.
  if (n.state == OD_WORLD_DECORATIONS_GROUP) return fail(s, OD_WORLD_DECORATIONS_REASON_GROUP_IN_GROUP, kGroupEntry);
  if (n.state != OD_WORLD_DECORATIONS_PASS) return fail(s, OD_WORLD_DECORATIONS_REASON_GROUP_NO_PASS, kGroupEntry);
  if (!r || !r->read16 || !r->read32) return fail(s, OD_WORLD_DECORATIONS_REASON_ARGUMENT, 0);
  if (!same_pass(s, *r)) return fail(s, OD_WORLD_DECORATIONS_REASON_OTHER_PASS, r->pc);
  if ((r->pc & kLow29) != (kGroupEntry & kLow29)) return fail(s, OD_WORLD_DECORATIONS_REASON_GROUP_PC, r->pc);
  if ((r->return_address & kLow29) != (kGroupReturn & kLow29))
    return fail(s, OD_WORLD_DECORATIONS_REASON_GROUP_RETURN, r->return_address);
  // At the group's entry the outer routine has already taken its 40 bytes and the group routine
  // has not yet taken its 8.
  if (r->sp != s.outer_sp - kOuterFrame || !in_ram_or_pad(r->sp, kOuterFrame))
    return fail(s, OD_WORLD_DECORATIONS_REASON_GROUP_STACK, r->sp);

  uint32_t buffer = 0, area = 0, frame = 0, base = 0, count = 0;
  // Read again for each group, to notice a buffer or area that changed since the outer begin.
  if (read_buffer(s, buffer, area)) return kRefused;
  if (!read32(s, kFrameRecord, frame)) return fail(s, OD_WORLD_DECORATIONS_REASON_READ, kFrameRecord);
  if (frame % 4 || !in_ram_or_pad(frame, kFrameRecordBytes))
    return fail(s, OD_WORLD_DECORATIONS_REASON_FRAME_RECORD, frame);
  if (!read32(s, frame + kOrderingBaseOffset, base))
    return fail(s, OD_WORLD_DECORATIONS_REASON_READ, frame + kOrderingBaseOffset);
  if (!in_ram(base, kOrderingBytes)) return fail(s, OD_WORLD_DECORATIONS_REASON_ORDERING, base);
  if (!read32(s, kPacketCount, count)) return fail(s, OD_WORLD_DECORATIONS_REASON_READ, kPacketCount);
  if (count > kDrawnTrees) return fail(s, OD_WORLD_DECORATIONS_REASON_COUNT, count);
  if (r->r5 == 0 || r->r5 > kGroupTrees || r->r4 % 4 || !in_ram_or_pad(r->r4, r->r5 * 8))
    return fail(s, OD_WORLD_DECORATIONS_REASON_ARGUMENT, r->r4);
  // Has to come before the comparisons below, because differ stamps the first difference with this
  // number.
  if (!add(s, n.group_begins, 1)) return kRefused;
  s.group_clean = 1;
  s.ordering_base = base;
  n.ordering_base = base;
  n.list = r->r4;
  n.tree_count = r->r5;
  n.begin_count = count;

  // A changed buffer is recorded as a difference, not a failure; the prediction goes on in the
  // area seen at the outer begin.
  if (buffer != n.buffer || area != s.packet_area) {
    const uint32_t where = buffer != n.buffer ? kPacketBuffer : kPacketAreas + 4 * buffer;
    if (!differ(s, &n.buffer_changes, OD_WORLD_DECORATIONS_DIFF_BUFFER, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, where,
                buffer != n.buffer ? n.buffer : s.packet_area, buffer != n.buffer ? buffer : area))
      return kRefused;
  }
  // The guest's packet count should equal the trees predicted for the earlier groups of this pass.
  if (count != s.predicted &&
      !differ(s, &n.count_differences, OD_WORLD_DECORATIONS_DIFF_COUNT, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, kPacketCount,
              s.predicted, count))
    return kRefused;
  // For register differences the recorded code is a small number in place of an address: 2 for r6,
  // 3 for r7 and 0x10 for r16.
  if (r->r6 != base && !differ(s, &n.ordering_base_differences, OD_WORLD_DECORATIONS_DIFF_ORDERING_BASE, 0,
                               0xFFFFFFFFu, 0xFFFFFFFFu, 2, base, r->r6))
    return kRefused;
  // Where the next free packet should be: after 3 predicted trees, 120 bytes into the area.
  const uint32_t next = s.packet_area + s.predicted * kSlotBytes;
  if (r->r7 != next && !differ(s, &n.next_packet_differences, OD_WORLD_DECORATIONS_DIFF_NEXT_PACKET, 0, 0xFFFFFFFFu,
                               0xFFFFFFFFu, 3, next, r->r7))
    return kRefused;

  // The capture has to come first, as linking walks the records it builds. The state moves to
  // GROUP only after both succeed.
  if (group_capture(s, *r) || link_records(s)) return kRefused;
  s.group_sp = r->sp;
  n.state = OD_WORLD_DECORATIONS_GROUP;
  n.group_active = 1;
  return kTaken;
}

int od_world_decorations_shadow_state_helper_finish(DecorationShadowState* state, const DecorationShadowRequest* r) {
  if (!state) return kNull;
  DecorationShadowState& s = *state;
  WorldDecorationsSnapshot& n = s.snapshot;
  if (n.blocked) return kRefused;
  if (n.state != OD_WORLD_DECORATIONS_GROUP) return fail(s, OD_WORLD_DECORATIONS_REASON_FINISH_NO_GROUP, kGroupExit);
  if (!r || !same_pass(s, *r)) return fail(s, OD_WORLD_DECORATIONS_REASON_OTHER_PASS, r ? r->pc : 0);
  if ((r->pc & kLow29) != (kGroupExit & kLow29)) return fail(s, OD_WORLD_DECORATIONS_REASON_GROUP_PC, r->pc);
  if ((r->return_address & kLow29) != (kGroupReturn & kLow29))
    return fail(s, OD_WORLD_DECORATIONS_REASON_GROUP_RETURN, r->return_address);
  // The exit hook comes before the routine gives back its 8-byte frame.
  if (r->sp != s.group_sp - kGroupFrame) return fail(s, OD_WORLD_DECORATIONS_REASON_GROUP_STACK, r->sp);
  uint32_t count = 0;
  if (!read32(s, kPacketCount, count)) return fail(s, OD_WORLD_DECORATIONS_REASON_READ, kPacketCount);
  // Stored before the comparisons, so the snapshot shows the observed values even if one of them
  // fails the pass.
  n.packet_count = count;
  n.next_packet = r->r7;
  n.loop_register = r->r16;
  // By now s.predicted includes this group's trees, so the count, next packet and loop register
  // are checked against the state after the group.
  const uint32_t next = s.packet_area + s.predicted * kSlotBytes;
  if (count != s.predicted && !differ(s, &n.count_differences, OD_WORLD_DECORATIONS_DIFF_COUNT, 0, 0xFFFFFFFFu,
                                      0xFFFFFFFFu, kPacketCount, s.predicted, count))
    return kRefused;
  if (r->r7 != next && !differ(s, &n.next_packet_differences, OD_WORLD_DECORATIONS_DIFF_NEXT_PACKET, 0, 0xFFFFFFFFu,
                               0xFFFFFFFFu, 3, next, r->r7))
    return kRefused;
  if (r->r16 != s.predicted && !differ(s, &n.loop_differences, OD_WORLD_DECORATIONS_DIFF_LOOP, 0, 0xFFFFFFFFu,
                                       0xFFFFFFFFu, 0x10, s.predicted, r->r16))
    return kRefused;
  // Covers this group's trees alone; earlier ones were compared at their own finish.
  for (uint32_t i = s.predicted_before; i < s.predicted; ++i)
    if (!compare_record(s, i)) return kRefused;
  // An entry should hold the address of the last tree linked to it, so this also catches a chain
  // whose final head was not stored.
  for (uint32_t e = 0; e < s.entries_in_use; ++e) {
    const DecorationShadowEntry& entry = s.entries[e];
    uint32_t observed = 0;
    if (!read32(s, entry.address, observed)) return fail(s, OD_WORLD_DECORATIONS_REASON_READ, entry.address);
    if (observed == entry.working) {
      if (!add(s, n.entries_matched, 1)) return kRefused;
    } else if (!differ(s, &n.entries_differing, OD_WORLD_DECORATIONS_DIFF_ENTRY, 0, 0xFFFFFFFFu, 0xFFFFFFFFu,
                       entry.address, entry.working, observed)) {
      return kRefused;
    }
  }
  if (!add(s, n.trees_compared, s.predicted - s.predicted_before) || !add(s, n.group_finishes, 1) ||
      !add(s, s.group_clean ? n.group_clean : n.group_differing, 1))
    return kRefused;
  // Hands over to the next group: its trees start here, and with no entries in use it reads the
  // ordering table afresh.
  s.predicted_before = s.predicted;
  s.entries_in_use = 0;
  n.state = OD_WORLD_DECORATIONS_PASS;
  n.group_active = 0;
  return kTaken;
}

int od_world_decorations_shadow_state_outer_finish(DecorationShadowState* state, const DecorationShadowRequest* r) {
  if (!state) return kNull;
  DecorationShadowState& s = *state;
  WorldDecorationsSnapshot& n = s.snapshot;
  if (n.blocked) return kRefused;
  if (n.state == OD_WORLD_DECORATIONS_GROUP) return fail(s, OD_WORLD_DECORATIONS_REASON_OUTER_IN_GROUP, kOuterExit);
  if (n.state != OD_WORLD_DECORATIONS_PASS) return fail(s, OD_WORLD_DECORATIONS_REASON_OUTER_NO_PASS, kOuterExit);
  if (!r || !r->read16 || !r->read32) return fail(s, OD_WORLD_DECORATIONS_REASON_ARGUMENT, 0);
  // Spelt out instead of calling same_pass: the context and readers have to match, while the
  // sequence is not compared here.
  if (r->ctx != s.ctx || r->read16 != s.read16 || r->read32 != s.read32)
    return fail(s, OD_WORLD_DECORATIONS_REASON_OTHER_PASS, r->pc);
  if (!r->ctx || (r->pc & kLow29) != (kOuterExit & kLow29))
    return fail(s, OD_WORLD_DECORATIONS_REASON_NO_CONTEXT, r->pc);
  if (r->sp != s.outer_sp - kOuterFrame) return fail(s, OD_WORLD_DECORATIONS_REASON_OUTER_STACK, r->sp);
  uint32_t saved = 0;
  // The return address is taken from the guest's stack because the hook sits on the instruction
  // that loads it, and the group calls have overwritten the register since entry.
  if (!read32(s, r->sp + kOuterSavedReturn, saved))
    return fail(s, OD_WORLD_DECORATIONS_REASON_READ, r->sp + kOuterSavedReturn);
  if ((saved & kLow29) != (kOuterReturn & kLow29)) return fail(s, OD_WORLD_DECORATIONS_REASON_OUTER_RETURN, saved);
  uint32_t count = 0;
  if (!read32(s, kPacketCount, count)) return fail(s, OD_WORLD_DECORATIONS_REASON_READ, kPacketCount);
  n.packet_count = count;
  n.loop_register = r->r16;
  if (count != s.predicted && !differ(s, &n.count_differences, OD_WORLD_DECORATIONS_DIFF_OUTER_COUNT, 0,
                                      0xFFFFFFFFu, 0xFFFFFFFFu, kPacketCount, s.predicted, count))
    return kRefused;
  // The routine's row counter has walked all five window rows by its exit.
  if (r->r16 != kOuterR16AtExit && !differ(s, &n.loop_differences, OD_WORLD_DECORATIONS_DIFF_OUTER_LOOP, 0,
                                           0xFFFFFFFFu, 0xFFFFFFFFu, 0x10, kOuterR16AtExit, r->r16))
    return kRefused;
  // The pass's verdict has to be counted before clear_pass, which zeroes pass_clean.
  if (!add(s, n.outer_finishes, 1) || !add(s, s.pass_clean ? n.outer_clean : n.outer_differing, 1)) return kRefused;
  clear_pass(s);
  n.state = OD_WORLD_DECORATIONS_IDLE;
  return kTaken;
}

int od_world_decorations_shadow_state_invalidate(DecorationShadowState* state) {
  if (!state) return kNull;
  DecorationShadowState& s = *state;
  WorldDecorationsSnapshot& n = s.snapshot;
  if (n.blocked) return kRefused;
  // Counted even when idle. During a pass or an open group the call then fails the pass, since its
  // predictions can no longer be finished.
  if (!add(s, n.invalidations, 1)) return kRefused;
  if (n.state != OD_WORLD_DECORATIONS_IDLE) return fail(s, OD_WORLD_DECORATIONS_REASON_INVALIDATED, 0);
  return kTaken;
}

int od_world_decorations_shadow_state_block(DecorationShadowState* state, uint32_t reason, uint32_t detail) {
  if (!state) return kNull;
  // A reason of 0 is replaced by the general blocked reason.
  return fail(*state, reason ? reason : OD_WORLD_DECORATIONS_REASON_BLOCKED, detail);
}

int od_world_decorations_shadow_state_reset(DecorationShadowState* state) {
  if (!state) return kNull;
  // The way out of a blocked state; it also drops all counters and the recorded first difference.
  std::memset(state, 0, sizeof *state);
  // All ones means no tree, as in the differences that concern a whole group; 0 would be a real
  // identity, tree 0 of grid cell 0.
  state->snapshot.first_identity = 0xFFFFFFFFu;
  return kTaken;
}

bool od_world_decorations_shadow_state_record_native_cutover(DecorationShadowState* state, uint32_t trees) {
  if (!state) return false;
  WorldDecorationsSnapshot& n = state->snapshot;
  // Both counters are checked before either changes, so they move together. A refusal returns
  // false without blocking the state.
  if (n.blocked || n.outer_active || n.group_active || n.state != OD_WORLD_DECORATIONS_IDLE ||
      n.native_cutovers == UINT64_MAX || n.native_trees > UINT64_MAX - trees)
    return false;
  ++n.native_cutovers;
  n.native_trees += trees;
  return true;
}

int od_world_decorations_shadow_state_snapshot(const DecorationShadowState* state, WorldDecorationsSnapshot* out) {
  if (!state || !out) return kNull;
  *out = state->snapshot;
  return kTaken;
}

// The module's instance and the outer data its last outer begin kept.
namespace {

DecorationShadowState& module() {
  // Reset once on first use, so the instance starts with the same values as after an explicit
  // reset.
  static DecorationShadowState* s = [] {
    static DecorationShadowState state;
    od_world_decorations_shadow_state_reset(&state);
    return &state;
  }();
  return *s;
}

// The sequence, drawing state and margin are passed to the outer begin alone; the later hooks
// receive just the CPU context and get these from here.
struct OuterData {
  uint64_t sequence;
  GpuDrawState draw;
  int32_t margin;
};
OuterData g_outer{};

// Without a context the request keeps null readers, which the state functions refuse, so the hooks
// need no check of their own.
DecorationShadowRequest request_at(const PsxCpuContext* ctx, uint32_t pc) {
  DecorationShadowRequest r;
  std::memset(&r, 0, sizeof r);
  r.pc = pc;
  r.sequence = g_outer.sequence;
  r.margin = g_outer.margin;
  r.draw = g_outer.draw;
  if (!ctx) return r;
  r.ctx = ctx;
  r.read16 = ctx->load16;
  r.read32 = ctx->load32;
  // MIPS register numbers: 31 is the return address, 29 the stack pointer and 4 to 7 the first
  // four arguments.
  r.return_address = ctx->gpr[31];
  r.sp = ctx->gpr[29];
  r.r4 = ctx->gpr[4];
  r.r5 = ctx->gpr[5];
  r.r6 = ctx->gpr[6];
  r.r7 = ctx->gpr[7];
  r.r16 = ctx->gpr[16];
  // GTE control registers 24, 25 and 26 hold the screen offsets OFX and OFY and the projection
  // distance H.
  r.offset_x = int32_t(ctx->gte_ctrl[24]);
  r.offset_y = int32_t(ctx->gte_ctrl[25]);
  r.projection_distance = uint16_t(ctx->gte_ctrl[26]);
  return r;
}

}  // namespace

int od_world_decorations_shadow_outer_begin(PsxCpuContext* ctx, uint64_t sequence, const GpuDrawState* draw,
                                            int32_t margin) {
  DecorationShadowState& s = module();
  if (!ctx || !draw || sequence == 0 || !ctx->load16 || !ctx->load32)
    return fail(s, OD_WORLD_DECORATIONS_REASON_ARGUMENT, 0);
  // Has to be stored before request_at, which copies the sequence, margin and drawing state from
  // it.
  g_outer = {sequence, *draw, margin};
  const DecorationShadowRequest r = request_at(ctx, kOuterEntry);
  return od_world_decorations_shadow_state_outer_begin(&s, &r);
}

int od_world_decorations_shadow_helper_begin(PsxCpuContext* ctx) {
  const DecorationShadowRequest r = request_at(ctx, kGroupEntry);
  return od_world_decorations_shadow_state_helper_begin(&module(), &r);
}

int od_world_decorations_shadow_helper_finish(PsxCpuContext* ctx) {
  const DecorationShadowRequest r = request_at(ctx, kGroupExit);
  return od_world_decorations_shadow_state_helper_finish(&module(), &r);
}

int od_world_decorations_shadow_outer_finish(PsxCpuContext* ctx) {
  const DecorationShadowRequest r = request_at(ctx, kOuterExit);
  return od_world_decorations_shadow_state_outer_finish(&module(), &r);
}

void od_world_decorations_shadow_lifecycle_invalidate(void) {
  DecorationShadowState& s = module();
  // Taken before the call, because invalidating a running pass blocks the state itself. In that
  // case the outer data is kept.
  const bool was_blocked = s.snapshot.blocked != 0;
  od_world_decorations_shadow_state_invalidate(&s);
  // An idle producer, or a blocked one without a pass, forgets the outer data.
  if (s.snapshot.state == OD_WORLD_DECORATIONS_IDLE || (was_blocked && !s.snapshot.outer_active)) g_outer = {};
}

// Stops the shadow pass until a reset, whatever it was doing; an earlier failure keeps its own
// reason.
void od_world_decorations_shadow_lifecycle_block(void) { od_world_decorations_shadow_state_block(&module(), 0, 0); }

void od_world_decorations_shadow_reset(void) {
  od_world_decorations_shadow_state_reset(&module());
  // Cleared with the state, so no request can carry a sequence from before the reset.
  g_outer = {};
}

bool od_world_decorations_shadow_record_native_cutover(uint32_t trees) {
  return od_world_decorations_shadow_state_record_native_cutover(&module(), trees);
}

int od_world_decorations_shadow_snapshot(WorldDecorationsSnapshot* out) {
  return od_world_decorations_shadow_state_snapshot(&module(), out);
}
