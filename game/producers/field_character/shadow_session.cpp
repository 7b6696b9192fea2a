// The field character shadow session (see shadow_session.h). A blocked
// session is final until init: the first block reason is kept and every
// operation but the snapshot answers 3.
#include "game/producers/field_character/shadow_session.h"

#include <cstring>

namespace {

// Moves one caller-owned session through idle, collecting and finalized, with blocked reachable
// from each of them. Begin opens a scope, the observe functions pass through require_open before
// they add to the tables and counters, and end closes the scope so that the next begin or finalize
// is accepted. Failures other than null pointers and plain wrong-state answers go through block,
// whose constant 3 lets callers return its result directly. Finalize reads the packet table and
// coverage bits that the observations left behind, and snapshot copies the outcome without
// changing the session.
constexpr uint64_t kCountMax = ~uint64_t{0};

// Keeps the first reason by returning before any write when the session is already blocked.
// Otherwise it closes the scope and wipes the selection, so a blocked session never shows a
// selected packet. The tables, counts and coverage stay as they were, and a snapshot still shows
// what was collected before the block.
uint32_t block(FieldCharacterShadowSession* s, uint32_t reason) {
  if (s->state == FIELD_CHARACTER_SHADOW_BLOCKED) return 3;
  s->block_reason = reason;
  s->scope_open = 0;
  s->packet_selected = 0;
  s->state = FIELD_CHARACTER_SHADOW_BLOCKED;
  std::memset(&s->selected, 0, sizeof s->selected);
  s->selected_count = 0;
  return 3;
}

// Gate for all observations: 0 lets the caller go on, anything else is the answer to return. An
// idle or finalized session does not just refuse here, it becomes blocked, so an observation made
// after a successful finalize also erases the selection.
uint32_t require_open(FieldCharacterShadowSession* s) {
  if (s->state == FIELD_CHARACTER_SHADOW_BLOCKED) return 3;
  if (s->state == FIELD_CHARACTER_SHADOW_COLLECTING && s->scope_open) return 0;
  return block(s, FIELD_CHARACTER_SHADOW_OUTSIDE_SCOPE);
}

// Adds one to a count; a count already at its maximum blocks.
uint32_t count_one(FieldCharacterShadowSession* s, uint64_t* count) {
  // Tested before the increment because an unsigned count would wrap to 0 and make a very frequent
  // entry look unseen.
  if (*count == kCountMax) return block(s, FIELD_CHARACTER_SHADOW_COUNT_SATURATED);
  ++*count;
  return 0;
}

// Shared body of the two access observers. With value_is_key set, each distinct value gets its own
// entry; without it the value is stored once and later values only raise the count.
uint32_t observe_access(FieldCharacterShadowSession* s, uint32_t address, uint32_t value, uint32_t width,
                        uint32_t store, bool value_is_key) {
  if (!s) return 1;
  if (const uint32_t open = require_open(s)) return open;
  // The address must be a multiple of 4 whatever the width: 0x1002 blocks even with width 2.
  if ((address & 3u) != 0 || (width != 1 && width != 2 && width != 4) || store > 1)
    return block(s, FIELD_CHARACTER_SHADOW_BAD_ACCESS);
  // Both observers search the same table and the first match wins. If address 0x1000 was first
  // stored with value 7 by the keyed observer, a dynamic access of the same width and direction
  // with value 9 raises that entry's count and leaves the 7.
  for (uint64_t i = 0; i < s->accesses_used; ++i) {
    FieldCharacterShadowAccessEntry& e = s->accesses[i];
    if (e.address == address && e.width == width && e.store == store && (!value_is_key || e.value == value))
      return count_one(s, &e.count);
  }
  // Reached only when no entry matched, so a full table still counts known accesses and blocks on
  // the first new one. It also keeps the index below inside the array.
  if (s->accesses_used == OD_FIELD_CHARACTER_SHADOW_ACCESSES)
    return block(s, FIELD_CHARACTER_SHADOW_ACCESSES_FULL);
  FieldCharacterShadowAccessEntry& e = s->accesses[s->accesses_used++];
  e = FieldCharacterShadowAccessEntry{address, value, static_cast<uint8_t>(width), store, 1};
  return 0;
}

// True when a ranks above b among equally counted candidates.
bool ranks_before(const FieldCharacterShadowPacketEntry& a, const FieldCharacterShadowPacketEntry& b) {
  // The higher count wins outright; the other fields only break ties, lower first. With counts
  // 1200 and 1500 the second wins; with 1500 each and tags 2 and 5, tag 2 wins. The tie-breakers
  // are the fields that identify a packet entry, so the choice does not depend on table order.
  if (a.count != b.count) return a.count > b.count;
  if (a.tag != b.tag) return a.tag < b.tag;
  if (a.length != b.length) return a.length < b.length;
  if (a.packet_address != b.packet_address) return a.packet_address < b.packet_address;
  return a.scope_address < b.scope_address;
}

}  // namespace

// Zeroing is the whole setup, since idle is state 0 and the tables are empty when their used
// counts are 0. It must run before any other call, and it is the way out of blocked and finalized.
uint32_t field_character_shadow_init(FieldCharacterShadowSession* session) {
  if (!session) return 1;
  std::memset(session, 0, sizeof *session);
  return 0;
}

uint32_t field_character_shadow_begin(FieldCharacterShadowSession* s, uint64_t start_count, uint64_t,
                                      const FieldCharacterShadowScope* scope) {
  if (!s || !scope) return 1;
  if (s->state == FIELD_CHARACTER_SHADOW_BLOCKED) return 3;
  // A finalized session answers 2 and keeps its selection; this begin does not block it.
  if (s->state == FIELD_CHARACTER_SHADOW_FINALIZED) return 2;
  if (scope->valid != 1 || scope->address == 0 || scope->sequence == 0)
    return block(s, FIELD_CHARACTER_SHADOW_BAD_SCOPE);
  if (s->scope_open) return block(s, FIELD_CHARACTER_SHADOW_NESTED_BEGIN);
  // Only the first begin sets the start of the window; the start_count of later begins is ignored.
  if (s->state == FIELD_CHARACTER_SHADOW_IDLE) {
    s->state = FIELD_CHARACTER_SHADOW_COLLECTING;
    s->start_count = start_count;
  }
  const uint32_t address = static_cast<uint32_t>(scope->address);
  FieldCharacterShadowScopeEntry* entry = nullptr;
  for (uint64_t i = 0; i < s->scopes_used && !entry; ++i)
    if (s->scopes[i].scope_address == address) entry = &s->scopes[i];
  if (!entry) {
    if (s->scopes_used == OD_FIELD_CHARACTER_SHADOW_SCOPES) return block(s, FIELD_CHARACTER_SHADOW_SCOPES_FULL);
    entry = &s->scopes[s->scopes_used++];
    *entry = FieldCharacterShadowScopeEntry{address, 0};
  }
  // Sequences must rise strictly for each scope address, though gaps are fine: 5 then 9 passes, a
  // second 9 blocks. A new entry starts at 0, which is why sequence 0 is refused above. Different
  // addresses do not affect each other.
  if (entry->last_sequence >= scope->sequence) return block(s, FIELD_CHARACTER_SHADOW_SEQUENCE);
  entry->last_sequence = scope->sequence;
  s->current = FieldCharacterShadowCurrentScope{scope->address, scope->sequence, scope->valid};
  s->scope_open = 1;
  return 0;
}

// Closes the scope only if the caller presents the one that begin recorded, compared by the low 32
// address bits and the sequence. The scope table keeps the last sequence, so a closed scope cannot
// be reopened with the same number.
uint32_t field_character_shadow_end(FieldCharacterShadowSession* s, const FieldCharacterShadowScope* scope) {
  if (!s || !scope) return 1;
  if (s->state == FIELD_CHARACTER_SHADOW_BLOCKED) return 3;
  if (s->state != FIELD_CHARACTER_SHADOW_COLLECTING || !s->scope_open)
    return block(s, FIELD_CHARACTER_SHADOW_NOT_OPEN);
  if (scope->valid != 1) return block(s, FIELD_CHARACTER_SHADOW_AUTH_LOST);
  if (static_cast<uint32_t>(scope->address) != static_cast<uint32_t>(s->current.address) ||
      scope->sequence != s->current.sequence || s->current.valid != 1)
    return block(s, FIELD_CHARACTER_SHADOW_SEQUENCE);
  s->current = FieldCharacterShadowCurrentScope{};
  s->scope_open = 0;
  return 0;
}

uint32_t field_character_shadow_auth_lost(FieldCharacterShadowSession* s) {
  if (!s) return 1;
  if (s->state == FIELD_CHARACTER_SHADOW_BLOCKED) return 3;
  if (s->state != FIELD_CHARACTER_SHADOW_COLLECTING) return 2;
  return block(s, FIELD_CHARACTER_SHADOW_AUTH_LOST);
}

uint32_t field_character_shadow_finalize(FieldCharacterShadowSession* s, uint64_t count) {
  if (!s) return 1;
  if (s->state == FIELD_CHARACTER_SHADOW_BLOCKED) return 3;
  if (s->state != FIELD_CHARACTER_SHADOW_COLLECTING) return 2;
  if (s->scope_open) return block(s, FIELD_CHARACTER_SHADOW_NOT_OPEN);
  // The first comparison guards the subtraction, which would wrap for a count below the start.
  // With a start of 100 only 3700 passes: 3699 blocks as early and 3701 as late, so a mistimed
  // call cannot be retried.
  if (count < s->start_count || count - s->start_count < OD_FIELD_CHARACTER_SHADOW_WINDOW)
    return block(s, FIELD_CHARACTER_SHADOW_FINALIZE_EARLY);
  if (count - s->start_count > OD_FIELD_CHARACTER_SHADOW_WINDOW)
    return block(s, FIELD_CHARACTER_SHADOW_FINALIZE_LATE);
  const FieldCharacterShadowPacketEntry* best = nullptr;
  for (uint64_t i = 0; i < s->packets_used; ++i) {
    const FieldCharacterShadowPacketEntry& e = s->packets[i];
    // The threshold comes before the ranking; 999 sightings never qualify, even when no other
    // packet was seen.
    if (e.count >= OD_FIELD_CHARACTER_SHADOW_DOMINANT && (!best || ranks_before(e, *best))) best = &e;
  }
  if (!best) return block(s, FIELD_CHARACTER_SHADOW_NO_DOMINANT);
  // 0x0F means that bits 0 to 3 were all observed. The selection is written only after this last
  // check.
  if (s->coverage != 0x0F) return block(s, FIELD_CHARACTER_SHADOW_COVERAGE_INCOMPLETE);
  s->selected = FieldCharacterShadowSelected{best->scope_address, best->packet_address, best->length, best->tag};
  s->selected_count = best->count;
  s->packet_selected = 1;
  s->finalize_count = count;
  s->state = FIELD_CHARACTER_SHADOW_FINALIZED;
  return 0;
}

uint32_t field_character_shadow_observe_packet(FieldCharacterShadowSession* s,
                                               const FieldCharacterPacketObservation* observation,
                                               uint32_t packet_address) {
  if (!s || !observation) return 1;
  if (const uint32_t open = require_open(s)) return open;
  // Class 4 blocks even when presence is 0, so this test has to stay ahead of the one that ignores
  // absent packets.
  if (observation->packet_class == 4) return block(s, FIELD_CHARACTER_SHADOW_BAD_PACKET);
  if (observation->presence == 0) return 0;
  if (observation->presence != 1 || observation->packet_class != 2 || observation->length == 0 ||
      (packet_address & 3u) != 0)
    return block(s, FIELD_CHARACTER_SHADOW_BAD_PACKET);
  const uint32_t scope = static_cast<uint32_t>(s->current.address);
  const uint16_t length = static_cast<uint16_t>(observation->length);
  // The open scope is part of the key: the same packet seen under two scope addresses fills two
  // entries, and their counts are not added together for the dominance test.
  for (uint64_t i = 0; i < s->packets_used; ++i) {
    FieldCharacterShadowPacketEntry& e = s->packets[i];
    if (e.scope_address == scope && e.tag == observation->tag && e.length == length &&
        e.packet_address == packet_address)
      return count_one(s, &e.count);
  }
  if (s->packets_used == OD_FIELD_CHARACTER_SHADOW_PACKETS) return block(s, FIELD_CHARACTER_SHADOW_PACKETS_FULL);
  s->packets[s->packets_used++] = FieldCharacterShadowPacketEntry{scope, packet_address, length, observation->tag, 1, 1};
  return 0;
}

uint32_t field_character_shadow_observe_access(FieldCharacterShadowSession* s, uint32_t address, uint32_t value,
                                               uint32_t width, uint32_t store) {
  return observe_access(s, address, value, width, store, true);
}

uint32_t field_character_shadow_observe_dynamic_access(FieldCharacterShadowSession* s, uint32_t address,
                                                       uint32_t value, uint32_t width, uint32_t store) {
  return observe_access(s, address, value, width, store, false);
}

uint32_t field_character_shadow_observe_effect(FieldCharacterShadowSession* s, uint32_t kind) {
  if (!s) return 1;
  if (const uint32_t open = require_open(s)) return open;
  // Bounds the index into the three effect counters.
  if (kind > 2) return block(s, FIELD_CHARACTER_SHADOW_BAD_EFFECT);
  return count_one(s, &s->effect_counts[kind]);
}

uint32_t field_character_shadow_observe_coverage(FieldCharacterShadowSession* s, uint32_t bit) {
  if (!s) return 1;
  if (const uint32_t open = require_open(s)) return open;
  if (bit > 3) return block(s, FIELD_CHARACTER_SHADOW_BAD_COVERAGE);
  // Setting a bit again changes nothing. Bits 0, 1 and 3 give 0x0B, which finalize still refuses.
  s->coverage = static_cast<uint8_t>(s->coverage | (1u << bit));
  return 0;
}

// Works in every state, blocked included, and is the means to read the block reason.
uint32_t field_character_shadow_snapshot(const FieldCharacterShadowSession* s, FieldCharacterShadowSnapshot* out) {
  if (!s || !out) return 1;
  std::memset(out, 0, sizeof *out);
  out->state = s->state;
  out->reason = s->block_reason;
  out->start_count = s->start_count;
  out->finalize_count = s->finalize_count;
  std::memcpy(out->effect_counts, s->effect_counts, sizeof out->effect_counts);
  out->packets_used = s->packets_used;
  out->accesses_used = s->accesses_used;
  out->scopes_used = s->scopes_used;
  out->coverage = s->coverage;
  out->packet_selected = s->packet_selected;
  out->selected = s->selected;
  out->selected_count = s->selected_count;
  // Copies the whole access table; only the first accesses_used entries carry data. For packets
  // and scopes just the used counts are handed out.
  std::memcpy(out->accesses, s->accesses, sizeof out->accesses);
  return 0;
}
