// The model repository's sources: stores, lookups, clears, retention,
// invalidation and the two resolvers (see model_repository.h).
#include "game/producers/model/model_repository.h"

#include <algorithm>
#include <cstring>

#include "game/authority/invalidation/mutation_classifier.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/producers/model/model_repository_internal.h"

namespace model_repository {

// Keeps FT4 and FT3 sources in two slot vectors, each beside an index of address lookup, identity
// ranges and page and word marks. A store claims a slot, fills it and enters it in the index; a
// resolver goes from the miss's command address to the slot, checks writer, linkage and proof, and
// translates the primitive into a draw. Guest writes use the marks to reach the sources they
// overlap, while clears and retention rebuild the index because slot numbers change. Everything
// shares this one state object, created on first use and never destroyed, so slots, lookup, free
// start and invalid count must be changed together.
State& state() {
  static State* s = new State();
  return *s;
}

// Takes the top eight bits of a multiplicative hash, which fits the 256 buckets: identity 1 gives
// 0x9E3779B1 >> 24 = 158.
uint32_t identity_bucket(uint32_t v) { return ((v ^ (v >> 16)) * 0x9E3779B1u) >> 24; }

ModelAnchorHead anchor_head(const GpuSemanticDraw& draw) {
  return ModelAnchorHead{draw.texpage, draw.depth, draw.semi_mode, draw.kind};
}

// Compared field by field: the 16-bit texpage is followed by padding, which a byte comparison
// would also read.
bool heads_equal(const ModelAnchorHead& a, const ModelAnchorHead& b) {
  return a.texpage == b.texpage && a.depth == b.depth && a.semi_mode == b.semi_mode && a.kind == b.kind;
}

namespace {

// A bucket is a half-open slot range, empty when begin equals end. Slots 5, 2 and 9 widen it to
// 2..10. It never shrinks before a reset and can span slots of other identities, so a reader has
// to check each slot's identity.
void widen(SourceIndex& index, uint32_t identity, uint32_t slot) {
  BucketRange& b = index.buckets[identity_bucket(identity)];
  if (b.begin == b.end) {
    b = {slot, slot + 1};
  } else {
    b.begin = std::min(b.begin, slot);
    b.end = std::max(b.end, slot + 1);
  }
}

// Flags each 4 KiB page the span touches, but sets the word bit for the start address alone. A
// 36-byte span at 0xFF0 ends at 0x1013 and flags pages 0 and 1. Releasing a source does not undo
// the marks, so a set mark means "perhaps" and a clear one means "no".
void mark(SourceIndex& index, uint32_t address, uint32_t span) {
  if (address >= kRamBytes) return;
  const uint32_t last = std::min(address + span - 1, kRamBytes - 1);
  for (uint32_t page = address >> 12; page <= last >> 12; ++page) index.pages[page] = 1;
  bit_set(index.words, address);
}

// Every stored or retained source has to pass through here: the lookup serves finding, the bucket
// identity walks, and the marks invalidation. A source missing from the marks would survive a
// write over its packet.
void put(SourceIndex& index, uint32_t address, uint32_t slot, uint32_t identity, uint32_t span) {
  od_render_lookup_put(index.lookup, index.generation, address, slot);
  index.stored_since_reset = true;
  widen(index, identity, slot);
  mark(index, address, span);
}

// The page and word marks go with the lookup: left set, they would stop the
// invalidation's "no source here" filter from rejecting anything.
void reset_index(SourceIndex& index) {
  // The large tables are wiped only if something was put since the last reset, which makes
  // repeated clears cheap.
  if (index.stored_since_reset) {
    od_render_lookup_reset(index.lookup, &index.generation);
    std::memset(index.pages, 0, sizeof index.pages);
    std::memset(index.words, 0, sizeof index.words);
  }
  index.stored_since_reset = false;
  std::memset(index.buckets, 0, sizeof index.buckets);
}

// Both ends are inclusive byte addresses. Since a source flags the pages of its whole span, one
// that starts on the page before is still noticed here.
bool any_page(const SourceIndex& index, uint32_t first, uint32_t last) {
  for (uint32_t page = first >> 12; page <= last >> 12; ++page)
    if (index.pages[page]) return true;
  return false;
}

// A store without a span or services is silent. Hint and watch are independent: a span of length
// zero can still send the hint.
void notify_ft4(uint32_t address, const ModelSourceSpan* span, const ModelRepositoryServices* services) {
  if (!span || !services) return;
  if (span->resolver_hint && services->hint_ft4) services->hint_ft4(address);
  if (span->length && services->watch_add) services->watch_add(span->address, span->length);
}

void notify_ft3(uint32_t address, const ModelSourceSpan* span, const ModelRepositoryServices* services) {
  if (!span || !services) return;
  if (span->resolver_hint && services->hint_ft3) services->hint_ft3(address);
  if (span->length && services->watch_add) services->watch_add(span->address, span->length);
  if (span->second_length && services->ft3_descriptor_add)
    services->ft3_descriptor_add(span->second_address, span->second_length);
}

// A free FT4 slot for the address: its own, the first invalid one from the
// search start, or a new one; UINT32_MAX when none can be had.
uint32_t ft4_claim(uint32_t address) {
  State& s = state();
  const uint32_t hit = ft4_find(address);
  if (hit != OD_RENDER_LOOKUP_NONE) return hit;
  // No slot below ft4_free_start is invalid. The start moves past valid slots but stays on the one
  // returned, which the caller is about to take; ft4_release lowers it again.
  for (uint32_t i = s.ft4_free_start; i < s.ft4.size(); ++i) {
    if (!s.ft4[i].valid) return i;
    s.ft4_free_start = i + 1;
  }
  if (!grow_for_one(s.ft4, s.source_limit)) return OD_RENDER_LOOKUP_NONE;
  // Growing can move the elements, so no reference into s.ft4 may be held across a claim. The new
  // slot starts with valid 0, which the batch store relies on.
  s.ft4.emplace_back();
  return uint32_t(s.ft4.size() - 1);
}

// Reserves a slot without its payload. Once it is valid and in the lookup, the next claim of a
// batch cannot hand it out for another address, and a release can find the address to remove.
void ft4_take(uint32_t slot, const ModelFt4Source& source) {
  State& s = state();
  ModelFt4Source& d = s.ft4[slot];
  d.source_address = physical(source.source_address);
  d.valid = 1;
  put(s.ft4_index, d.source_address, slot, source.producer_identity, kFt4Span);
}

// Replaces the whole payload, so the address is reduced to physical again and the cached draw is
// dropped: it was translated from some other primitive or belongs to the caller's copy.
void ft4_fill(uint32_t slot, const ModelFt4Source& source) {
  ModelFt4Source& d = state().ft4[slot];
  d = source;
  d.source_address = physical(source.source_address);
  d.cached_draw_valid = 0;
  d.valid = 1;
}

}  // namespace

// Confirms the lookup's answer against the address in the slot. Validity is not checked, so
// callers that need a live source test it themselves. Guest 0x80012344 and 0xA0012344 name the
// same source.
uint32_t ft4_find(uint32_t source_address) {
  const State& s = state();
  const uint32_t slot = od_render_lookup_find(s.ft4_index.lookup, s.ft4_index.generation, physical(source_address),
                                              uint32_t(s.ft4.size()));
  if (slot == OD_RENDER_LOOKUP_NONE || s.ft4[slot].source_address != physical(source_address))
    return OD_RENDER_LOOKUP_NONE;
  return slot;
}

uint32_t ft3_find(uint32_t source_address) {
  State& s = state();
  const uint32_t a = physical(source_address);
  const uint32_t slot = od_render_lookup_find(s.ft3_index.lookup, s.ft3_index.generation, a, uint32_t(s.ft3.size()));
  if (slot != OD_RENDER_LOOKUP_NONE && s.ft3[slot].valid && s.ft3[slot].source_address == a) return slot;
  // Sources outside RAM may be missing from the lookup, so once one has been stored a miss has to
  // be confirmed by a scan. A hit is offered to the lookup again to shorten the next search.
  if (!s.ft3_out_of_range) return OD_RENDER_LOOKUP_NONE;
  for (uint32_t i = 0; i < s.ft3.size(); ++i) {
    if (s.ft3[i].valid && s.ft3[i].source_address == a) {
      od_render_lookup_put(s.ft3_index.lookup, s.ft3_index.generation, a, i);
      return i;
    }
  }
  return OD_RENDER_LOOKUP_NONE;
}

// The slot stays in the vector for reuse, since erasing it would shift the slot numbers held by
// the index. Lowering the free start keeps the rule that no invalid slot lies below it.
void ft4_release(uint32_t index) {
  State& s = state();
  ModelFt4Source& src = s.ft4[index];
  src.valid = 0;
  s.ft4_free_start = std::min(s.ft4_free_start, index);
  od_render_lookup_remove(s.ft4_index.lookup, s.ft4_index.generation, src.source_address, index);
}

void ft3_invalidate(uint32_t index) {
  State& s = state();
  // Counted only on the change from valid to invalid, so a second call for the same slot does not
  // count it twice.
  if (s.ft3[index].valid) ++s.ft3_invalid;
  s.ft3[index].valid = 0;
  od_render_lookup_remove(s.ft3_index.lookup, s.ft3_index.generation, s.ft3[index].source_address, index);
}

bool store_ft4(const ModelFt4Source& source, const ModelSourceSpan* span, const ModelRepositoryServices* services) {
  // An address the lookup cannot key could never be found again; each store
  // of it would only claim another slot.
  uint32_t key = 0;
  if (!source.valid || !od_render_lookup_key(source.source_address, &key)) return false;
  const uint32_t slot = ft4_claim(physical(source.source_address));
  if (slot == OD_RENDER_LOOKUP_NONE) return false;
  ft4_fill(slot, source);
  ft4_take(slot, source);
  notify_ft4(physical(source.source_address), span, services);
  return true;
}

// Takes the slot that already holds the address, else the first invalid one, else a new one.
// Unlike store_ft4 it accepts addresses outside RAM. The source must not refer to an element of
// s.ft3, because growing can move it before it is copied.
bool store_ft3(const ModelFt3Source& source, const ModelSourceSpan* span, const ModelRepositoryServices* services) {
  if (!source.valid) return false;
  State& s = state();
  const uint32_t a = physical(source.source_address);
  uint32_t slot = ft3_find(a);
  // Without invalid slots, and with every address in the lookup, the scan
  // could only find what the lookup did not.
  if (slot == OD_RENDER_LOOKUP_NONE && (s.ft3_invalid || s.ft3_out_of_range)) {
    for (uint32_t i = 0; i < s.ft3.size(); ++i) {
      if (!s.ft3[i].valid || s.ft3[i].source_address == a) {
        slot = i;
        break;
      }
    }
  }
  if (slot == OD_RENDER_LOOKUP_NONE) {
    if (!grow_for_one(s.ft3, s.source_limit)) return false;
    s.ft3.emplace_back();
    slot = uint32_t(s.ft3.size() - 1);
  }
  // A reused slot leaves the invalid count. A newly appended slot is invalid too but was never
  // counted; it is appended when the count is zero, and the second test keeps the count from
  // wrapping.
  if (!s.ft3[slot].valid && s.ft3_invalid) --s.ft3_invalid;
  s.ft3[slot] = source;
  s.ft3[slot].source_address = a;
  put(s.ft3_index, a, slot, source.producer_identity, kFt3Span);
  // Turns on the scan in ft3_find. It stays on until a clear, or until retention recomputes it
  // from the sources kept.
  if (!word_in_ram(a)) s.ft3_out_of_range = true;
  notify_ft3(a, span, services);
  return true;
}

void clear_anchors() { state().anchors.clear(); }

// Caps growth from now on; sources already stored beyond a lowered limit stay.
void model_repository_set_source_limit(uint32_t limit) {
  state().source_limit = std::min(limit, OD_MODEL_SOURCE_CAPACITY);
}

// Also covers what the source clears leave alone: templates, an armed packet copy and the source
// limit. With no services passed, the descriptor reset callback is not called.
void model_repository_reset_all() {
  State& s = state();
  od_render_model_repository_clear_ft4_sources();
  od_render_model_repository_clear_ft3_sources(nullptr);
  od_render_model_repository_reset_templates();
  s.copy = PacketCopy{};
  s.source_limit = OD_MODEL_SOURCE_CAPACITY;
}

}  // namespace model_repository

using namespace model_repository;

int od_render_model_repository_store_ft4_source(const ModelFt4Source* source, const ModelSourceSpan* span,
                                                const ModelRepositoryServices* services) {
  return source && store_ft4(*source, span, services) ? 1 : 0;
}

int od_render_model_repository_store_ft4_sources(const ModelFt4Source* sources, const ModelSourceSpan* spans,
                                                 uint32_t count, const ModelRepositoryServices* services) {
  if (!sources) return 0;
  uint32_t key = 0;
  // The whole batch is checked before the first claim, so bad input changes nothing. A count of
  // zero passes and returns 1.
  for (uint32_t i = 0; i < count; ++i)
    if (!sources[i].valid || !od_render_lookup_key(sources[i].source_address, &key)) return 0;
  State& s = state();
  std::vector<uint32_t> slots(count);
  std::vector<uint8_t> was_valid(count);
  // First pass: claim and reserve slots without copying payloads, so running out of slots can
  // still be undone.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t slot = ft4_claim(physical(sources[i].source_address));
    if (slot == OD_RENDER_LOOKUP_NONE) {
      // Give back every claim made so far. A slot that already held a source
      // of the same address keeps it: nothing has been copied over it yet.
      for (uint32_t j = i; j-- > 0;)
        if (!was_valid[j]) ft4_release(slots[j]);
      return 0;
    }
    slots[i] = slot;
    // Must be read before ft4_take sets valid. For addresses A, B, A on new slots 3 and 4 the
    // flags are 0, 0, 1, so undoing the batch releases slot 3 once.
    was_valid[i] = s.ft4[slot].valid;
    ft4_take(slot, sources[i]);
  }
  // Second pass: nothing can be refused any more. If an address occurs twice, both entries share a
  // slot and the later payload remains.
  for (uint32_t i = 0; i < count; ++i) {
    ft4_fill(slots[i], sources[i]);
    notify_ft4(physical(sources[i].source_address), spans ? &spans[i] : nullptr, services);
  }
  return 1;
}

int od_render_model_repository_store_ft3_source(const ModelFt3Source* source, const ModelSourceSpan* span,
                                                const ModelRepositoryServices* services) {
  return source && store_ft3(*source, span, services) ? 1 : 0;
}

// The pointer leads into the slot vector: a later store, clear or retention can move or replace
// what it points at, so it should not be kept across one.
const ModelFt3Source* od_render_model_repository_find_ft3_source(uint32_t source_address) {
  const uint32_t slot = ft3_find(source_address);
  return slot == OD_RENDER_LOOKUP_NONE ? nullptr : &state().ft3[slot];
}

// ft4_find does not look at validity, so it is tested here.
const ModelFt4Source* od_render_model_repository_find_ft4_source(uint32_t source_address) {
  const uint32_t slot = ft4_find(source_address);
  return slot == OD_RENDER_LOOKUP_NONE || !state().ft4[slot].valid ? nullptr : &state().ft4[slot];
}

// Second half of an FT3 link: the source was stored with link_pending set and becomes resolvable
// once the link finishes. A source whose pending flag was cleared meanwhile, for example by a
// write over its packet, is left as it is.
void od_render_model_repository_finish_ft3_link(uint32_t source_address, bool finished, const ModelSourceSpan* span,
                                                const ModelRepositoryServices* services) {
  const uint32_t slot = ft3_find(source_address);
  if (slot == OD_RENDER_LOOKUP_NONE || !state().ft3[slot].link_pending) return;
  ModelFt3Source& src = state().ft3[slot];
  if (!finished) {
    // An abandoned link drops the source, and its slot becomes reusable.
    ft3_invalidate(slot);
    return;
  }
  src.native = 1;
  src.link_pending = 0;
  notify_ft3(src.source_address, span, services);
}

// Both counts are slot counts and include invalid slots waiting for reuse.
uint32_t od_render_model_repository_ft3_source_count(void) { return uint32_t(state().ft3.size()); }
uint32_t od_render_model_repository_ft4_source_count(void) { return uint32_t(state().ft4.size()); }

void od_render_model_repository_clear_ft3_sources(const ModelRepositoryServices* services) {
  State& s = state();
  s.ft3.clear();
  reset_index(s.ft3_index);
  s.ft3_out_of_range = false;
  s.ft3_invalid = 0;
  if (services && services->ft3_descriptor_reset) services->ft3_descriptor_reset();
}

// The producer anchors are dropped together with the FT4 sources, whoever asks for the clear.
void od_render_model_repository_clear_ft4_sources(void) {
  State& s = state();
  s.ft4.clear();
  reset_index(s.ft4_index);
  s.ft4_free_start = 0;
  clear_anchors();
}

void od_render_model_repository_retain_resident_sources(const ModelRepositoryServices* services) {
  State& s = state();
  uint32_t kept = 0;
  // Compacts in place: kept never passes i, so no unread slot is overwritten. With proof kinds 0,
  // 1, 0 in three valid slots, slots 0 and 2 become 0 and 1.
  for (uint32_t i = 0; i < s.ft4.size(); ++i)
    if (s.ft4[i].valid && s.ft4[i].proof.kind == 0) s.ft4[kept++] = s.ft4[i];
  s.ft4.resize(kept);
  // Compaction renumbers the slots, so the old lookup, ranges and marks no longer fit and are
  // built anew.
  reset_index(s.ft4_index);
  for (uint32_t i = 0; i < kept; ++i) {
    put(s.ft4_index, s.ft4[i].source_address, i, s.ft4[i].producer_identity, kFt4Span);
    if (services && services->hint_ft4) services->hint_ft4(s.ft4[i].source_address);
  }
  // Every slot left is valid, so the next claim has nothing to search and goes straight to
  // growing.
  s.ft4_free_start = kept;

  kept = 0;
  for (uint32_t i = 0; i < s.ft3.size(); ++i)
    if (s.ft3[i].valid && s.ft3[i].proof.kind == 0) s.ft3[kept++] = s.ft3[i];
  s.ft3.resize(kept);
  reset_index(s.ft3_index);
  s.ft3_out_of_range = false;
  s.ft3_invalid = 0;
  for (uint32_t i = 0; i < kept; ++i) {
    put(s.ft3_index, s.ft3[i].source_address, i, s.ft3[i].producer_identity, kFt3Span);
    if (!word_in_ram(s.ft3[i].source_address)) s.ft3_out_of_range = true;
    if (services && services->hint_ft3) services->hint_ft3(s.ft3[i].source_address);
  }
}

void od_render_model_repository_invalidate_overlapping(uint32_t address, uint32_t length,
                                                       const ModelRepositoryServices* services) {
  State& s = state();
  const uint32_t c = physical(address);
  if (length == 0 || c >= kRamBytes) return;
  // Kept in 64 bits so that a long write near the top of the address range cannot wrap to a small
  // end.
  const uint64_t e = uint64_t{c} + length;
  const uint32_t last = uint32_t(std::min<uint64_t>(e - 1, kRamBytes - 1)) & ~3u;
  const auto overlaps = [&](uint32_t w, uint32_t span) { return uint64_t{w} + span > c && w < e; };

  if (any_page(s.ft4_index, c, last)) {
    // Starts at the first word whose packet could reach the write. For c = 0x1000 that is 4096 -
    // 36 = 4060; for c = 10 the maximum gives 39 - 36 = 3, rounded down to 0, so the subtraction
    // cannot go below zero.
    for (uint32_t w = (std::max(c, 39u) - 36) & ~3u; w <= last; w += 4) {
      if (!bit_test(s.ft4_index.words, w) || !overlaps(w, kFt4Span)) continue;
      // The word bit may be left over from a released source, so the lookup decides whether one is
      // still there.
      const uint32_t slot = ft4_find(w);
      if (slot != OD_RENDER_LOOKUP_NONE && s.ft4[slot].valid) ft4_release(slot);
    }
  }
  if (any_page(s.ft3_index, c, last)) {
    for (uint32_t w = (std::max(c, 31u) - 28) & ~3u; w <= last; w += 4) {
      if (!bit_test(s.ft3_index.words, w) || !overlaps(w, kFt3Span)) continue;
      const uint32_t slot = ft3_find(w);
      if (slot == OD_RENDER_LOOKUP_NONE) continue;
      // The source stays: a later link or template can rebuild it.
      s.ft3[slot].native = 0;
      s.ft3[slot].link_pending = 0;
    }
  }
  // The service is asked first because descriptors have no marks here and finding their users
  // takes a walk over all FT3 slots. Unlike a write over the packet, a write over the descriptor
  // drops the source itself.
  if (services && services->descriptor_overlaps && services->descriptor_overlaps(address, length)) {
    for (uint32_t i = 0; i < s.ft3.size(); ++i) {
      const uint32_t d = s.ft3[i].descriptor_address;
      if (s.ft3[i].valid && d && overlaps(physical(d), 10)) ft3_invalidate(i);
    }
  }
  // Templates are handled here as well, so this function does more than its source passes suggest.
  if (s.packets.count || s.descriptors.count) invalidate_templates(c, last);
}

namespace {
// The classification byte a code write overlapping a model source sets.
constexpr int kOverlapFlag = 0;
}  // namespace

void od_render_model_repository_handle_invalidation(const od_render_invalidation_event* event,
                                                    const od_render_invalidation_fanout* fanout) {
  if (!event) return;
  const auto* services = fanout ? static_cast<const ModelRepositoryServices*>(fanout->model_services) : nullptr;
  switch (event->kind) {
    case OD_INVALIDATION_GUEST_WRITE:
      if (!event->flags[kOverlapFlag]) return;
      // Runs even when a full clear follows: the two clears below do not touch templates, while
      // this call does.
      od_render_model_repository_invalidate_overlapping(event->address, event->length, services);
      if (!(event->classification & OD_RENDER_MUTATION_MASK_MODEL_CODE)) return;  // model code: everything goes
      [[fallthrough]];
    case OD_INVALIDATION_COLD_RESET:
    case OD_INVALIDATION_SCENE_BOUNDARY:
      od_render_model_repository_clear_ft4_sources();
      od_render_model_repository_clear_ft3_sources(services);
      return;
    // Sources of resident routines survive these two events; those with another proof kind go.
    case OD_INVALIDATION_LOADER_MISMATCH:
    case OD_INVALIDATION_CANDIDATE_CHANGE: od_render_model_repository_retain_resident_sources(services); return;
    default: return;
  }
}

// ---- Resolution -------------------------------------------------------------

namespace {

// One permitted origin of a packet: the command with the store instruction, second word and
// function that must all match the request's source key.
struct WriterTriple {
  uint8_t command;
  uint32_t store_pc, second_word, writing_function;
};

// The guest routines allowed to write the packets of the gated commands.
constexpr WriterTriple kWriters[] = {
    {0x25, 0x8002D9F8, 0, 0x8002D998},
    {0x2E, 0x80043C20, 0, 0x800A6828}, {0x2E, 0x801CEF58, 0, 0x801CEE8C}, {0x2E, 0x801E91F4, 0, 0x801E91E8},
    {0x2E, 0x8007AB2C, 0, 0x8007AAE0}, {0x2E, 0x80043C20, 0, 0x8007AAE0}, {0x2E, 0x800A5690, 0, 0x8007919C},
    {0x2E, 0x801CEDDC, 0, 0x801CED10}, {0x2E, 0x800A6884, 0, 0x800A6864}, {0x2E, 0x80043C20, 0, 0x8007A728},
    {0x2E, 0x8007A774, 0, 0x8007A74C}, {0x2E, 0x80043C20, 0, 0x800A6170},
    {0x2C, 0x801E92B4, 0, 0x801E92A8}, {0x2C, 0x8007A8E4, 0, 0x8007A830}, {0x2C, 0x8007A9F4, 0, 0x8007A9D4},
};

bool gated(uint8_t command) { return command == 0x25 || command == 0x2C || command == 0x2E; }

// The request's source key holds the triple as (writer = store PC, zero =
// the second word, second = the writing function).
bool writer_authorized(const GuestRenderNativeStreamMissRequest& r) {
  const uint8_t command = uint8_t(r.opcode);
  // Commands outside the gated three pass without a source key; a gated one without a key is
  // refused.
  if (!gated(command)) return true;
  if (!r.source_key_present) return false;
  // The full triple must match within one row. Store 0x80043C20 appears in four 0x2E rows with
  // different functions, so the store address alone would not tell them apart.
  for (const WriterTriple& t : kWriters)
    if (t.command == command && t.store_pc == r.source_key.writer && t.second_word == r.source_key.zero &&
        t.writing_function == r.source_key.second)
      return true;
  return false;
}

// Narrows the command id to 32 bits; the resolvers have already refused ids with higher bits set.
od_render_packet_binding binding_of(const GuestRenderNativeStreamMissRequest& r) {
  return od_render_packet_binding{r.gp0_source_kind, uint32_t(r.command_id), uint32_t(r.source_base)};
}

// Ops 3 and 2 of the authority: the miss's GP0 source linkage, then the
// source's ticket against it.
uint32_t check_authority(const GuestRenderNativeStreamMissRequest& r, const od_render_producer_proof& proof,
                         const ModelRepositoryServices* services) {
  const od_render_producer_proof_services* p = services ? services->proof : nullptr;
  const od_render_packet_binding binding = binding_of(r);
  // A missing service counts as a refusal, not as a pass. Linkage is asked first, so it is the
  // code reported when both checks would fail.
  if (!p || !p->packet_binding_check || !p->packet_binding_check(&binding)) return OD_MODEL_RESOLVE_LINKAGE;
  if (!p->validate_binding || !p->validate_binding(&proof, &binding)) return OD_MODEL_RESOLVE_PROOF;
  // Zero means accepted here, although it is also the value of OD_MODEL_RESOLVE_NOT_MINE; the
  // callers test for nonzero.
  return 0;
}

void stamp(GpuSemanticDraw* out, bool has_identity, uint32_t identity, uint32_t index,
           const ModelRepositoryServices* services) {
  if (!has_identity) return;
  // The scene is asked for on each resolve and written to the outgoing draw. Without the query it
  // is 0, and a source without identity leaves the draw unstamped.
  const uint64_t scene = services && services->boundary_generation ? services->boundary_generation() : 0;
  od_render_semantic_set_interpolation_identity(out, scene, identity, index);
}

}  // namespace

int od_render_model_repository_ft4_writer_is_authorized(const GuestRenderNativeStreamMissRequest* request) {
  return request && writer_authorized(*request) ? 1 : 0;
}

int od_render_model_repository_ft3_writer_is_authorized(const GuestRenderNativeStreamMissRequest* request) {
  return request && writer_authorized(*request) ? 1 : 0;
}

uint32_t od_render_model_repository_resolve_ft4(const GuestRenderNativeStreamMissRequest* request, uint32_t mode,
                                                GpuSemanticDraw* out, const ModelRepositoryServices* services) {
  if (!request || !out || (request->command_id >> 32) || mode != 2) return OD_MODEL_RESOLVE_NOT_MINE;
  const uint8_t command = uint8_t(request->opcode);
  // A textured quad has one command word and four pairs of vertex and UV words: 1 + 4 * 2 = 9.
  if (command < 0x2C || command > 0x2F || request->word_count != 9) return OD_MODEL_RESOLVE_NOT_MINE;
  if (!writer_authorized(*request)) return OD_MODEL_RESOLVE_NOT_MINE;
  const uint32_t address = physical(uint32_t(request->command_id));
  const uint32_t slot = ft4_find(address);
  if (slot == OD_RENDER_LOOKUP_NONE) return OD_MODEL_RESOLVE_NO_SOURCE;
  ModelFt4Source& src = state().ft4[slot];
  // The stored command must equal the one in the miss: a source recorded for 0x2C does not answer
  // for 0x2E at the same address.
  if (!src.valid || src.command != command) return OD_MODEL_RESOLVE_STALE;
  if (const uint32_t refused = check_authority(*request, src.proof, services)) return refused;
  // The first resolve fills the source's cached draw and later ones reuse it, which is why src is
  // not const here.
  if (!od_render_primitive_translate_cached(&src.primitive, &src.cached_draw, &src.cached_draw_valid, out))
    return OD_MODEL_RESOLVE_TRANSLATION;
  stamp(out, src.has_identity, src.producer_identity, src.identity_index, services);
  return OD_MODEL_RESOLVE_RESOLVED;
}

uint32_t od_render_model_repository_resolve_ft3(const GuestRenderNativeStreamMissRequest* request, uint32_t mode,
                                                GpuSemanticDraw* out, const ModelRepositoryServices* services) {
  if (!request || !out || (request->command_id >> 32) || mode != 2) return OD_MODEL_RESOLVE_NOT_MINE;
  const uint8_t command = uint8_t(request->opcode);
  // A textured triangle has 1 + 3 * 2 = 7 words.
  if (command < 0x24 || command > 0x27 || request->word_count != 7) return OD_MODEL_RESOLVE_NOT_MINE;
  if (!writer_authorized(*request)) return OD_MODEL_RESOLVE_NOT_MINE;
  const uint32_t slot = ft3_find(uint32_t(request->command_id));
  if (slot == OD_RENDER_LOOKUP_NONE) return OD_MODEL_RESOLVE_NO_SOURCE;
  const ModelFt3Source& src = state().ft3[slot];
  // Native is 0 while a link is pending and after a write over the packet, though the source
  // itself is still stored.
  if (!src.valid || !src.native) return OD_MODEL_RESOLVE_STALE;
  if (const uint32_t refused = check_authority(*request, src.proof, services)) return refused;
  if (od_render_backend_translate_primitive(&src.primitive, out) != OD_RENDER_TRANSLATE_OK)
    return OD_MODEL_RESOLVE_TRANSLATION;
  stamp(out, src.has_identity, src.producer_identity, src.identity_index, services);
  // FT3 has no check of the stored command, so both flags follow the miss's own command: 0x26
  // gives semi-transparent 1 and raw texture 0.
  out->semi_transparent = (command >> 1) & 1;
  out->raw_texture = command & 1;
  return OD_MODEL_RESOLVE_RESOLVED;
}
