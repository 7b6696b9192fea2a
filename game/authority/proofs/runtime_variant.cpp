// Runtime variant descriptors (see runtime_variant.h). The descriptor table
// is the game's relocated field build: its places come from
// runtime_variant_layout.h and its digests from the build constants. The
// validation memo keeps the last descriptor checked; the watched-page
// bitmap is built once from the valid descriptors.
#include "game/authority/proofs/runtime_variant.h"

#include <cstdlib>
#include <cstring>

#include "game/authority/authority_build.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/proofs/runtime_variant_internal.h"

namespace {

// Segment bits are dropped before any comparison, so 0x80010000, 0xA0010000 and 0x00010000 all
// count as the same place.
constexpr uint32_t kPhys = 0x1FFFFFFFu;
// 512 pages of 4 KiB cover the 2 MiB of main RAM; addresses above that have no entry in the page
// bitmap.
constexpr uint32_t kPageCount = 512;
// Primary opcode of the MIPS jal instruction, found in the top six bits of its word.
constexpr uint32_t kJal = 3;
// Hook kinds of the variant's event stream.
constexpr uint32_t kEntry = 0, kCall = 1, kReturn = 2;

// Assembles the built-in descriptor from the build constants. It checks nothing itself: validate()
// judges the result on first use, just as it does for a table passed to
// od_render_runtime_variant_set_descriptors().
RuntimeVariantDescriptor build_descriptor() {
  RuntimeVariantDescriptor d{};
  const OdRenderVariantBuildDigests& g = od_render_variant_build_digests;
  d.producer_record_id = 3;
  d.call_site_record_id = 4;
  std::memcpy(d.identity.game_sha256, od_render_game_identity, 32);
  std::memcpy(d.identity.manifest_sha256, od_render_manifest_identity, 32);
  std::memcpy(d.artifact_digest, g.artifact, 32);
  std::memcpy(d.image_code_digest, g.image_code, 32);
  d.image_size = OD_RENDER_VARIANT_IMAGE_SIZE;
  d.image_load_address = OD_RENDER_VARIANT_IMAGE_LOAD;
  d.code_start = OD_RENDER_VARIANT_IMAGE_LOAD;
  d.code_length = OD_RENDER_VARIANT_IMAGE_SIZE;
  std::memcpy(d.code_range_digest, g.code_range, 32);
  d.static_producer_entry = OD_RENDER_STATIC_PRODUCER_ENTRY;
  d.static_call_pc = OD_RENDER_STATIC_CALL_PC;
  d.static_callee = OD_RENDER_STATIC_CALLEE;
  d.static_return_pc = OD_RENDER_STATIC_RETURN_PC;
  d.arm_block_start = OD_RENDER_VARIANT_ARM_BLOCK;
  d.arm_block_length = OD_RENDER_VARIANT_BLOCK_LENGTH;
  std::memcpy(d.arm_block_digest, g.arm_block, 32);
  d.arm_call_pc = OD_RENDER_VARIANT_ARM_CALL_PC;
  d.arm_call_opcode = kJal;
  d.arm_call_target = OD_RENDER_VARIANT_PRODUCER_ENTRY;
  d.arm_delay_word = OD_RENDER_VARIANT_ARM_DELAY_WORD;
  d.producer_entry = OD_RENDER_VARIANT_PRODUCER_ENTRY;
  d.vsync_block_start = OD_RENDER_VARIANT_VSYNC_BLOCK;
  d.vsync_block_length = OD_RENDER_VARIANT_BLOCK_LENGTH;
  std::memcpy(d.vsync_block_digest, g.vsync_block, 32);
  d.vsync_call_pc = OD_RENDER_VARIANT_VSYNC_CALL_PC;
  d.vsync_call_opcode = kJal;
  d.vsync_call_target = OD_RENDER_STATIC_CALLEE;
  d.vsync_delay_word = OD_RENDER_VARIANT_VSYNC_DELAY_WORD;
  d.vsync_return_pc = OD_RENDER_VARIANT_VSYNC_RETURN_PC;
  d.model_words_pc = OD_RENDER_VARIANT_MODEL_WORDS_PC;
  d.model_matrix_offset = OD_RENDER_VARIANT_MODEL_MATRIX_OFFSET;
  d.model_word_count = OD_RENDER_VARIANT_MODEL_WORD_COUNT;
  std::memcpy(d.model_words, od_render_variant_model_words, sizeof od_render_variant_model_words);
  d.site_count = OD_RENDER_VARIANT_SITE_COUNT;
  for (uint32_t i = 0; i < d.site_count; ++i) {
    const OdRenderVariantSiteRow& s = od_render_variant_sites[i];
    d.sites[i] = RuntimeVariantSourceSite{s.pc, s.word, s.kind, s.width, s.effect};
  }
  d.contract_count = OD_RENDER_VARIANT_CONTRACT_COUNT;
  // Contract rows and routine digests are parallel arrays: row i takes g.routine[i], so reordering
  // one without the other ties a contract to the wrong routine digest.
  for (uint32_t i = 0; i < d.contract_count; ++i) {
    const OdRenderVariantContractRow& c = od_render_variant_contracts[i];
    RuntimeVariantCutoverContract& out = d.contracts[i];
    out.pc = c.pc;
    out.word = c.word;
    out.auxiliary = c.auxiliary;
    out.routine_start = c.routine_start;
    out.routine_length = c.routine_length;
    std::memcpy(out.routine_sha256, g.routine[i], 32);
    out.contract_class = c.contract_class;
    out.kind = c.kind;
  }
  return d;
}

// State shared by every operation here. active is non-null exactly when state is not 0, because
// arming sets both and reset() clears both; keep the two in step.
struct Variant {
  const RuntimeVariantDescriptor* table;
  uint32_t count;
  const RuntimeVariantDescriptor* active;
  // Token of the event that armed the run. An event with another token breaks the run.
  uint64_t token;
  uint32_t state;  // 0 idle, 1 armed, 2 entered, 3 called
  // Descriptor whose result memo_valid holds. There is one slot, keyed by address only, so a
  // descriptor edited in place keeps its old verdict until the slot is cleared or refilled.
  const RuntimeVariantDescriptor* memo;
  bool memo_valid;
  // One entry per 4 KiB page; bit 0 means that at least one valid descriptor has a range there.
  uint32_t pages[kPageCount];
  bool pages_built;
  int no_gates;  // -1 not yet read
};

Variant s_variant{od_render_runtime_variant_descriptors, 1, nullptr, 0, 0, nullptr, false, {}, false, -1};

uint32_t phys(uint32_t address) { return address & kPhys; }

bool all_zero(const uint8_t* p) {
  for (int i = 0; i < 32; ++i)
    if (p[i]) return false;
  return true;
}

// [address, address + size) inside [start, start + length), on the low 29 bits.
bool inside(uint32_t address, uint64_t size, uint32_t start, uint64_t length) {
  // The operands are widened to 64 bits so that address plus size cannot wrap. A range may end
  // exactly at the limit: 4 bytes at 0x10FFC fit in 0x1000 bytes from 0x10000, while 8 bytes do
  // not.
  const uint64_t a = phys(address), s = phys(start);
  return a >= s && a + size <= s + length;
}

// Half-open ranges: a write that ends where the watched range starts does not overlap it.
bool overlaps(uint32_t address, uint64_t size, uint32_t start, uint64_t length) {
  const uint64_t a = phys(address), s = phys(start);
  return a < s + length && s < a + size;
}

// Despite its name it takes any size, so whole blocks and routines are checked with it as well as
// single words.
bool word_in_code(const RuntimeVariantDescriptor& d, uint32_t address, uint64_t size) {
  return inside(address, size, d.code_start, d.code_length);
}

// Only loads and stores choose their width. The call and the shift carry width 0 and are told
// apart by effects 1 and 2, which the site lookup passes on to its caller.
bool site_combination_valid(uint8_t kind, uint8_t width, uint8_t effect) {
  switch (kind) {
    case OD_RENDER_SITE_LOAD:
    case OD_RENDER_SITE_STORE: return effect == 0 && (width == 1 || width == 2 || width == 4);
    case OD_RENDER_SITE_GTE_STORE: return width == 4 && effect == 0;
    case OD_RENDER_SITE_CALL: return width == 0 && effect == 1;
    case OD_RENDER_SITE_SHIFT: return width == 0 && effect == 2;
    default: return false;
  }
}

// Fixes the contract class each kind may have. Only kinds 20 and 23 have a choice, plain or
// post-dispatch; a kind not listed must be plain.
bool class_matches_kind(uint8_t cls, uint8_t kind) {
  switch (kind) {
    case 0:
    case 6: return cls == 1;
    case 1:
    case 2:
    case 10: return cls == 2;
    case 20:
    case 23: return cls == 0 || cls == 3;
    default: return cls == 0;
  }
}

// The group a kind belongs to (members in order), or null for single kinds.
struct Group {
  uint8_t members[4];
  uint8_t count;
};
constexpr Group kGroups[] = {
    {{7, 14, 8}, 3}, {{11, 12, 13}, 3}, {{15, 16, 17, 18}, 4}, {{19, 20, 21}, 3}, {{22, 23, 24}, 3}};

const Group* group_of(uint8_t kind) {
  for (const Group& g : kGroups)
    for (uint8_t i = 0; i < g.count; ++i)
      if (g.members[i] == kind) return &g;
  return nullptr;
}

// Start addresses are compared in full here, unlike elsewhere: the same routine written once as
// 0x8001xxxx and once as 0xA001xxxx counts as two routines.
bool same_routine(const RuntimeVariantCutoverContract& a, const RuntimeVariantCutoverContract& b) {
  return a.routine_start == b.routine_start && a.routine_length == b.routine_length &&
         std::memcmp(a.routine_sha256, b.routine_sha256, 32) == 0;
}

bool contracts_valid(const RuntimeVariantDescriptor& d) {
  if (d.contract_count < 1 || d.contract_count > OD_RENDER_VARIANT_CONTRACT_SLOTS) return false;
  for (uint32_t i = 0; i < d.contract_count; ++i) {
    const RuntimeVariantCutoverContract& c = d.contracts[i];
    // The range checks keep later code within the known classes and kinds; the third test rejects
    // pairs such as kind 1 with class 0.
    if (c.contract_class > 3 || c.kind > 24 || !class_matches_kind(c.contract_class, c.kind)) return false;
    if (c.pc % 4 || all_zero(c.routine_sha256) || c.routine_length == 0) return false;
    // The routine must lie in the variant's code and the contract's own word inside that routine,
    // so a digest over the routine also covers the word.
    if (!word_in_code(d, c.routine_start, c.routine_length) || !inside(c.pc, 4, c.routine_start, c.routine_length))
      return false;
    // An auxiliary address is present exactly for class 1: a missing one fails just like an
    // unexpected one. The next check also requires it to lie in the code range.
    if ((c.auxiliary != 0) != (c.contract_class == 1)) return false;
    if (c.auxiliary && !word_in_code(d, c.auxiliary, 4)) return false;
  }
  // Every grouped contract's routine holds exactly one of each member.
  for (uint32_t i = 0; i < d.contract_count; ++i) {
    const Group* g = group_of(d.contracts[i].kind);
    if (!g) continue;
    // For a contract of kind 7 this looks for one 7, one 14 and one 8 in the same routine. A
    // missing member gives 0 and a duplicate gives 2, and both reject the descriptor. Another
    // routine may hold a complete group of its own.
    for (uint8_t m = 0; m < g->count; ++m) {
      uint32_t found = 0;
      for (uint32_t j = 0; j < d.contract_count; ++j)
        if (d.contracts[j].kind == g->members[m] && same_routine(d.contracts[i], d.contracts[j])) ++found;
      if (found != 1) return false;
    }
  }
  return true;
}

bool sites_valid(const RuntimeVariantDescriptor& d) {
  uint32_t calls = 0, shifts = 0;
  for (uint32_t i = 0; i < d.site_count; ++i) {
    const RuntimeVariantSourceSite& s = d.sites[i];
    if (!site_combination_valid(s.kind, s.width, s.effect) || s.pc % 4 || !word_in_code(d, s.pc, 4)) return false;
    // Strictly ascending addresses are required, which also rules out duplicates: the site lookup
    // does a binary search and in_sites() reads only the first and last entries.
    if (i && phys(s.pc) <= phys(d.sites[i - 1].pc)) return false;
    calls += s.kind == OD_RENDER_SITE_CALL;
    shifts += s.kind == OD_RENDER_SITE_SHIFT;
  }
  return calls == 1 && shifts == 1;
}

// Checks a descriptor from cheap field comparisons to the loops over its tables. The digests are
// only required to be nonzero; no guest memory is read or hashed here.
bool validate(const RuntimeVariantDescriptor& d) {
  // 1: the records and the build.
  if (d.producer_record_id != 3 || d.call_site_record_id != 4) return false;
  if (std::memcmp(d.identity.game_sha256, od_render_game_identity, 32) != 0 ||
      std::memcmp(d.identity.manifest_sha256, od_render_manifest_identity, 32) != 0)
    return false;
  // 2: the digests.
  if (all_zero(d.artifact_digest) || all_zero(d.image_code_digest) || all_zero(d.code_range_digest) ||
      all_zero(d.arm_block_digest) || all_zero(d.vsync_block_digest))
    return false;
  // 3: the static proof.
  if (d.static_producer_entry != OD_RENDER_STATIC_PRODUCER_ENTRY || d.static_call_pc != OD_RENDER_STATIC_CALL_PC ||
      d.static_callee != OD_RENDER_STATIC_CALLEE || d.static_return_pc != OD_RENDER_STATIC_RETURN_PC)
    return false;
  // 4: the code range.
  if (d.image_size == 0 || d.code_length == 0 ||
      !inside(d.code_start, d.code_length, d.image_load_address, d.image_size))
    return false;
  // 5: the calls, the model words and the site count.
  if (d.arm_block_length < 8 || d.vsync_block_length < 8 || d.arm_call_opcode != kJal ||
      d.vsync_call_opcode != kJal || d.producer_entry != d.arm_call_target ||
      d.vsync_call_target != OD_RENDER_STATIC_CALLEE || d.vsync_return_pc != d.vsync_call_pc + 8)
    return false;
  // The counts must be bounded before the loops in sites_valid() and contracts_valid() index the
  // fixed arrays. contracts_valid() checks its own count.
  if (d.model_word_count < 1 || d.model_word_count > OD_RENDER_VARIANT_MODEL_WORD_SLOTS || d.model_matrix_offset % 4 ||
      d.site_count < 1 || d.site_count > OD_RENDER_VARIANT_SITE_SLOTS)
    return false;
  // 6: everything the proof reads lies in the code range.
  if (!word_in_code(d, d.arm_block_start, d.arm_block_length) || !word_in_code(d, d.producer_entry, 4) ||
      !word_in_code(d, d.vsync_block_start, d.vsync_block_length) || !word_in_code(d, d.vsync_return_pc, 4) ||
      !word_in_code(d, d.model_words_pc, uint64_t(d.model_word_count) * 4))
    return false;
  // Eight bytes cover the jal and its delay slot, so both words that the observer compares belong
  // to the block.
  if (!inside(d.arm_call_pc, 8, d.arm_block_start, d.arm_block_length) ||
      !inside(d.vsync_call_pc, 8, d.vsync_block_start, d.vsync_block_length))
    return false;
  // 7 to 9: the sites and the contracts.
  return sites_valid(d) && contracts_valid(d);
}

// Validation runs only when a different descriptor is asked about. With several descriptors in the
// table the single slot changes hands, which costs time but not correctness.
bool valid(const RuntimeVariantDescriptor& d) {
  Variant& v = s_variant;
  if (v.memo != &d) {
    v.memo = &d;
    v.memo_valid = validate(d);
  }
  return v.memo_valid;
}

// Ends a run from any state. The refresh comes after the fields are cleared, so a query for the
// active variant made from it finds none, and it is skipped when nothing was active.
void reset() {
  const bool was_active = s_variant.active != nullptr;
  s_variant.active = nullptr;
  s_variant.token = 0;
  s_variant.state = 0;
  if (was_active) od_render_auth_cold_quiet_refresh();
}

// Every failed step goes through here, so after BROKEN no variant is active and the next run must
// start at an arming call.
int broken() {
  reset();
  return OD_RENDER_VARIANT_BROKEN;
}

bool in_code(const RuntimeVariantDescriptor& d, uint32_t pc) { return d.code_length && word_in_code(d, pc, 1); }

// A jal keeps the top four address bits of its pc and takes the rest from the word: at 0x80012340
// the word 0x0C004000 gives 0x4000 << 2 = 0x10000, hence 0x80010000.
uint32_t jal_target(uint32_t pc, uint32_t word) { return (pc & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2); }
bool is_jal(uint32_t word) { return word >> 26 == kJal; }
bool same(uint32_t a, uint32_t b) { return phys(a) == phys(b); }

// State 0: only a call event at some valid descriptor's arming pc matters. Here a is the call word
// and b the delay slot word.
int observe_idle(uint32_t kind, uint32_t pc, uint32_t a, uint32_t b, uint64_t token) {
  if (kind != kCall) return OD_RENDER_VARIANT_NOT_RELEVANT;
  const Variant& v = s_variant;
  bool at_arm_call = false;
  for (uint32_t i = 0; i < v.count; ++i) {
    const RuntimeVariantDescriptor& d = v.table[i];
    if (!valid(d) || !same(d.arm_call_pc, pc)) continue;
    at_arm_call = true;
    // The live words must match the descriptor, not just the pc. On a mismatch the loop goes on,
    // since another descriptor may share this pc with different words; BROKEN is returned only
    // when none fits.
    if (is_jal(a) && same(jal_target(pc, a), d.arm_call_target) && b == d.arm_delay_word) {
      s_variant.active = &d;
      s_variant.token = token;
      s_variant.state = 1;
      od_render_auth_cold_quiet_refresh();
      return OD_RENDER_VARIANT_ARMED;
    }
  }
  return at_arm_call ? OD_RENDER_VARIANT_BROKEN : OD_RENDER_VARIANT_NOT_RELEVANT;
}

// State 1: waits for the producer's entry. Other events outside the variant's code are let through
// with the run intact, but any other event inside it ends the run.
int observe_armed(const RuntimeVariantDescriptor& d, uint32_t kind, uint32_t pc, uint32_t r31) {
  if (kind > kReturn) return broken();
  // r31 must hold the arming call's pc plus 8, the address after its delay slot. This shows that
  // the producer was reached by that call and not by another caller.
  if (kind == kEntry && same(pc, d.producer_entry) && same(r31, d.arm_call_pc + 8)) {
    s_variant.state = 2;
    return OD_RENDER_VARIANT_ENTERED;
  }
  return in_code(d, pc) ? broken() : OD_RENDER_VARIANT_OUTSIDE;
}

// State 2: the producer is running, so events inside its code are normal and mostly reported as
// OUTSIDE. That is looser than states 1 and 3, where an unexpected pc in the code breaks the run.
int observe_entered(const RuntimeVariantDescriptor& d, uint32_t kind, uint32_t pc, uint32_t a, uint32_t b,
                    uint32_t r31) {
  if (same(pc, d.vsync_call_pc)) {
    // An entry event at the call's own pc is not yet the call, so the run stays in state 2 and
    // waits for the call event.
    if (kind == kEntry) return OD_RENDER_VARIANT_OUTSIDE;
    // The call word, the delay word and the link register must all agree with the descriptor;
    // anything else at this pc falls through to broken().
    if (kind == kCall && is_jal(a) && same(jal_target(pc, a), d.vsync_call_target) && b == d.vsync_delay_word &&
        same(r31, d.vsync_return_pc)) {
      s_variant.state = 3;
      return OD_RENDER_VARIANT_CALLED;
    }
    return broken();
  }
  switch (kind) {
    // Entering the producer again before its VSync call would start a second run inside the first,
    // so it breaks the sequence.
    case kEntry: return same(pc, d.producer_entry) ? broken() : OD_RENDER_VARIANT_OUTSIDE;
    case kCall: return OD_RENDER_VARIANT_OUTSIDE;
    // Reaching the return address while still in state 2 means the call event was never accepted,
    // so the order is wrong.
    case kReturn: return same(pc, d.vsync_return_pc) ? broken() : OD_RENDER_VARIANT_OUTSIDE;
    default: return broken();
  }
}

int observe_called(const RuntimeVariantDescriptor& d, uint32_t kind, uint32_t pc, uint32_t r31) {
  if (kind > kReturn) return broken();
  // Both entry and return events are accepted at the continuation. The state stays 3 and the
  // variant stays active, so od_render_runtime_variant_event_is_exact() can still check this
  // result; a reset is needed to end the run.
  if (kind != kCall && same(pc, d.vsync_return_pc) && same(r31, d.vsync_return_pc)) return OD_RENDER_VARIANT_RETURNED;
  return in_code(d, pc) ? broken() : OD_RENDER_VARIANT_OUTSIDE;
}

// Calls fn(address, length) for each watched range of a descriptor, in the
// watch order; the producer entry and VSync return words are marked as
// pages and tested for overlap but not watched by themselves.
template <typename Fn>
void for_each_range(const RuntimeVariantDescriptor& d, bool with_words, Fn fn) {
  fn(d.arm_block_start, d.arm_block_length);
  if (with_words) fn(d.producer_entry, 4);
  fn(d.vsync_block_start, d.vsync_block_length);
  if (with_words) fn(d.vsync_return_pc, 4);
  fn(d.model_words_pc, d.model_word_count * 4);
  for (uint32_t i = 0; i < d.site_count; ++i) fn(d.sites[i].pc, 4);
  for (uint32_t i = 0; i < d.contract_count; ++i) fn(d.contracts[i].routine_start, d.contracts[i].routine_length);
}

// Built on first use and kept until od_render_runtime_variant_set_descriptors() replaces the
// table. Both the watch registration and the overlap mask call it first.
void build_pages() {
  Variant& v = s_variant;
  if (v.pages_built) return;
  v.pages_built = true;
  for (uint32_t i = 0; i < v.count; ++i) {
    if (!valid(v.table[i])) continue;
    for_each_range(v.table[i], true, [&](uint32_t address, uint32_t length) {
      if (length == 0) return;
      const uint32_t first = phys(address) >> 12;
      // The last byte decides the last page: 16 bytes at 0x12FF8 end at 0x13007 and mark pages
      // 0x12 and 0x13. If the first page is already beyond the bitmap, the clamped last page lies
      // below it and the loop does not run.
      uint64_t last = (uint64_t(phys(address)) + length - 1) >> 12;
      if (last >= kPageCount) last = kPageCount - 1;
      for (uint64_t p = first; p <= last; ++p) v.pages[p] |= 1;
    });
  }
}

bool descriptor_overlaps(const RuntimeVariantDescriptor& d, uint32_t address, uint32_t length) {
  bool hit = false;
  for_each_range(d, true, [&](uint32_t start, uint32_t size) { hit = hit || overlaps(address, length, start, size); });
  return hit;
}

// Calls fn on the active descriptor, or on every valid one until fn is true.
template <typename Fn>
bool any_descriptor(Fn fn) {
  const Variant& v = s_variant;
  if (v.active) return fn(*v.active);
  for (uint32_t i = 0; i < v.count; ++i)
    if (valid(v.table[i]) && fn(v.table[i])) return true;
  return false;
}

// The checks shared by both artifact gates. Fields not marked as known fail before they are
// compared, then identity, image place and size, and both digests must agree. The candidate's code
// may be a part of the descriptor's range but must not reach outside it.
bool candidate_common(const OdRenderArtifactCandidate& c, const RuntimeVariantDescriptor& d) {
  if (!c.identity_known || !c.image_known || !c.artifact_digest_known || !c.present) return false;
  if (!psx_game_identity_equal(&c.identity, &d.identity)) return false;
  if (!same(c.image_load_address, d.image_load_address) || c.image_size != d.image_size) return false;
  if (std::memcmp(c.image_code_digest, d.image_code_digest, 32) != 0 ||
      std::memcmp(c.artifact_digest, d.artifact_digest, 32) != 0)
    return false;
  return c.code_length && d.code_length && inside(c.code_start, c.code_length, d.code_start, d.code_length);
}

bool candidate_word(const OdRenderArtifactCandidate& c, uint32_t pc) {
  return pc % 4 == 0 && inside(pc, 4, c.code_start, c.code_length);
}

bool artifact_match(const OdRenderArtifactCandidate& c, const RuntimeVariantDescriptor& d) {
  return candidate_common(c, d) && candidate_word(c, c.candidate_pc);
}

bool any_valid_descriptor() {
  for (uint32_t i = 0; i < s_variant.count; ++i)
    if (valid(s_variant.table[i])) return true;
  return false;
}

// Needs both the pc and the expected word, so an instruction that has been changed matches no
// contract. The first match wins.
const RuntimeVariantCutoverContract* find_contract(uint32_t pc, uint32_t word) {
  const RuntimeVariantCutoverContract* found = nullptr;
  any_descriptor([&](const RuntimeVariantDescriptor& d) {
    for (uint32_t i = 0; i < d.contract_count; ++i)
      if (same(d.contracts[i].pc, pc) && d.contracts[i].word == word) {
        found = &d.contracts[i];
        return true;
      }
    return false;
  });
  // A kind 0 contract holds only once the producer has been entered, in states 2 and 3. Before
  // that the lookup fails outright instead of searching for another contract.
  if (found && found->kind == 0 && !(s_variant.active && s_variant.state >= 2)) return nullptr;
  return found;
}

// Valid descriptors only, active or not.
template <typename Fn>
bool any_valid(Fn fn) {
  for (uint32_t i = 0; i < s_variant.count; ++i)
    if (valid(s_variant.table[i]) && fn(s_variant.table[i])) return true;
  return false;
}

// A range test, not a membership test: it is also true for addresses between two sites. It relies
// on the ascending order that sites_valid() enforces.
bool in_sites(const RuntimeVariantDescriptor& d, uint32_t pc) {
  return d.site_count && phys(pc) >= phys(d.sites[0].pc) && phys(pc) <= phys(d.sites[d.site_count - 1].pc);
}

}  // namespace

const uint32_t od_render_runtime_variant_descriptor_count = 1;
const RuntimeVariantDescriptor od_render_runtime_variant_descriptors[1] = {build_descriptor()};

// A null table brings back the built-in one and ignores count. The table is kept by pointer, not
// copied, so it must stay alive and unchanged while in use.
void od_render_runtime_variant_set_descriptors(const RuntimeVariantDescriptor* table, uint32_t count) {
  Variant& v = s_variant;
  v.table = table ? table : od_render_runtime_variant_descriptors;
  v.count = table ? count : od_render_runtime_variant_descriptor_count;
  // The memo is keyed by address and a new table may reuse an old address, so it must be cleared
  // along with the page bitmap. Otherwise stale results would be used for the new descriptors.
  v.memo = nullptr;
  v.pages_built = false;
  std::memset(v.pages, 0, sizeof v.pages);
  reset();
  od_render_auth_cold_quiet_renew();  // the arming calls changed
}

bool od_render_runtime_variant_no_gates_enabled(void) {
  Variant& v = s_variant;
  if (v.no_gates < 0) {
    const char* value = std::getenv("PSX_OVERLAY_NO_GATES");
    // The environment is read once and the answer kept for the rest of the process. Only the first
    // character counts, so both "0" and "01" leave the gates on.
    v.no_gates = value && value[0] != '0';
  }
  return v.no_gates == 1;
}

// Feeds one hook event to the state machine: 0 idle, 1 armed, 2 entered, 3 called. A clean run
// yields ARMED, ENTERED, CALLED and RETURNED, with any number of OUTSIDE results in between.
int od_render_runtime_variant_observe(uint32_t hook_kind, uint32_t pc, uint32_t word_a, uint32_t word_b, uint32_t r31,
                                      uint64_t token) {
  const Variant& v = s_variant;
  if (!v.active) return observe_idle(hook_kind, pc, word_a, word_b, token);
  if (v.token != token) return broken();
  switch (v.state) {
    case 1: return observe_armed(*v.active, hook_kind, pc, r31);
    case 2: return observe_entered(*v.active, hook_kind, pc, word_a, word_b, r31);
    case 3: return observe_called(*v.active, hook_kind, pc, r31);
    default: return broken();
  }
}

// Compares all 32 bits, where the observer ignores the segment bits, so an event seen through
// another segment can advance the run and still not be exact. Ask before resetting, since the
// answer needs the active descriptor.
bool od_render_runtime_variant_event_is_exact(int result, uint32_t pc) {
  const RuntimeVariantDescriptor* d = s_variant.active;
  if (!d) return false;
  switch (result) {
    case OD_RENDER_VARIANT_ARMED: return pc == d->arm_call_pc;
    case OD_RENDER_VARIANT_ENTERED: return pc == d->producer_entry;
    case OD_RENDER_VARIANT_CALLED: return pc == d->vsync_call_pc;
    case OD_RENDER_VARIANT_RETURNED: return pc == d->vsync_return_pc;
    default: return false;
  }
}

bool od_render_runtime_variant_active(void) { return s_variant.active != nullptr; }

// Skips validation, so it can be true at a pc where the observer reports NOT_RELEVANT.
bool od_render_runtime_variant_arms_at(uint32_t pc) {
  for (uint32_t i = 0; i < s_variant.count; ++i)
    if (same(s_variant.table[i].arm_call_pc, pc)) return true;
  return false;
}

// A filter for callers that want to skip the observer. It follows the state: every event while
// armed, three addresses once entered, and the whole code range while waiting for the return.
bool od_render_runtime_variant_hook_relevant(uint32_t hook_kind, uint32_t pc) {
  const Variant& v = s_variant;
  if (v.active) {
    const RuntimeVariantDescriptor& d = *v.active;
    switch (v.state) {
      case 1: return true;
      case 2: return same(pc, d.vsync_call_pc) || same(pc, d.producer_entry) || same(pc, d.vsync_return_pc);
      case 3: return in_code(d, pc);
      default: return false;
    }
  }
  if (hook_kind != kCall) return false;
  return any_valid([&](const RuntimeVariantDescriptor& d) { return same(d.arm_call_pc, pc); });
}

void od_render_runtime_variant_reset(void) { reset(); }

void od_render_runtime_variant_handle_invalidation(const od_render_invalidation_event* event,
                                                   const od_render_invalidation_fanout*) {
  if (!event) return;
  // Kind 2 ends the run only when its flag 11 is set; the kinds that are not listed, 4 among them,
  // leave it running.
  switch (event->kind) {
    case 0:
    case 1:
    case 3:
    case 5:
    case 6: reset(); break;
    case 2:
      if (event->flags[11]) reset();
      break;
    default: break;
  }
}

// Works only during a run, and leaves out untouched when it returns false.
bool od_render_runtime_variant_source_site_lookup(uint32_t pc, uint32_t word, RuntimeVariantSiteMatch* out) {
  const RuntimeVariantDescriptor* d = s_variant.active;
  if (!d || !out) return false;
  uint32_t lo = 0, hi = d->site_count;
  // Finds the first site not below pc. With sites at 0x100, 0x108 and 0x110 and pc 0x108, the
  // bounds go from 0..3 to 0..1 to 1..1, and index 1 is then checked for equality.
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (phys(d->sites[mid].pc) < phys(pc))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == d->site_count || !same(d->sites[lo].pc, pc)) return false;
  const RuntimeVariantSourceSite& s = d->sites[lo];
  // The word read by the caller must equal the recorded one, so a known pc with a changed
  // instruction is not taken for a source site.
  if (s.word != word || !site_combination_valid(s.kind, s.width, s.effect)) return false;
  *out = RuntimeVariantSiteMatch{s.kind, s.effect, s.width};
  return true;
}

bool od_render_runtime_variant_source_pc_relevant(uint32_t pc) {
  return s_variant.active && in_sites(*s_variant.active, pc);
}

bool od_render_runtime_variant_native_cutover_contract_lookup(uint32_t pc, uint32_t word,
                                                              RuntimeVariantCutoverContract* out) {
  if (!out) return false;
  const RuntimeVariantCutoverContract* c = find_contract(pc, word);
  if (!c) return false;
  *out = *c;
  return true;
}

bool od_render_runtime_variant_native_cutover_lookup(uint32_t pc, uint32_t word, uint32_t* kind,
                                                     uint32_t* auxiliary) {
  if (!kind || !auxiliary) return false;
  const RuntimeVariantCutoverContract* c = find_contract(pc, word);
  if (!c) return false;
  *kind = c->kind;
  *auxiliary = c->auxiliary;
  return true;
}

// Asks every valid descriptor, even during a run, and ignores words and state. A true answer
// therefore only means that a lookup is worth making, and the lookup may still fail. Class 3
// contracts are left to the post-dispatch query below.
bool od_render_runtime_variant_native_dispatch_pc_relevant(uint32_t pc) {
  return any_valid([&](const RuntimeVariantDescriptor& d) {
    for (uint32_t i = 0; i < d.contract_count; ++i)
      if (d.contracts[i].contract_class != 3 && same(d.contracts[i].pc, pc)) return true;
    return in_sites(d, pc);
  });
}

bool od_render_runtime_variant_native_dispatch_post_pc_relevant(uint32_t pc) {
  return any_valid([&](const RuntimeVariantDescriptor& d) {
    for (uint32_t i = 0; i < d.contract_count; ++i)
      if (d.contracts[i].contract_class == 3 && same(d.contracts[i].pc, pc)) return true;
    return false;
  });
}

uint32_t od_render_runtime_variant_model_dispatch_contract_count(void) { return 1; }

// The words pointer in the result refers to the descriptor itself, so it is good only as long as
// the current table lives.
bool od_render_runtime_variant_model_dispatch_contract_at(uint32_t index, RuntimeVariantModelDispatchContract* out) {
  if (!out || index >= s_variant.count || !valid(s_variant.table[index])) return false;
  const RuntimeVariantDescriptor& d = s_variant.table[index];
  *out = RuntimeVariantModelDispatchContract{d.model_words, d.model_word_count, d.model_matrix_offset};
  return true;
}

// The strict gate: both the entry pc and the candidate pc must be the producer entry. With the
// gates off, a non-null candidate passes as soon as one valid descriptor exists.
bool od_render_runtime_variant_candidate_matches(const OdRenderArtifactCandidate* c) {
  if (od_render_runtime_variant_no_gates_enabled()) return c && (s_variant.active || any_valid_descriptor());
  return any_descriptor([&](const RuntimeVariantDescriptor& d) {
    return c && candidate_common(*c, d) && same(c->entry_pc, d.producer_entry) &&
           same(c->candidate_pc, d.producer_entry) && candidate_word(*c, d.producer_entry);
  });
}

// The wider gate: the candidate pc may be any aligned word inside the candidate's own code.
bool od_render_runtime_variant_artifact_candidate_matches(const OdRenderArtifactCandidate* c) {
  if (od_render_runtime_variant_no_gates_enabled()) return c && (s_variant.active || any_valid_descriptor());
  return any_descriptor([&](const RuntimeVariantDescriptor& d) { return c && artifact_match(*c, d); });
}

bool od_render_runtime_variant_artifact_candidate_authorizes_pc(const OdRenderArtifactCandidate* c, uint32_t pc) {
  if (!c) return false;
  // Turning the gates off drops the descriptor match but not this check: pc must still be an
  // aligned word of the candidate's code.
  if (od_render_runtime_variant_no_gates_enabled()) return candidate_word(*c, pc);
  return any_descriptor([&](const RuntimeVariantDescriptor& d) { return artifact_match(*c, d); }) &&
         candidate_word(*c, pc);
}

void od_render_runtime_variant_register_descriptor_code_watches(MutationWatchCallback callback) {
  if (!callback) return;
  build_pages();
  // The inner function returns false so that the walk goes on to every valid descriptor. Ranges
  // are passed on as they come, so contracts that share a routine report it once each.
  any_valid([&](const RuntimeVariantDescriptor& d) {
    for_each_range(d, false, [&](uint32_t address, uint32_t length) { callback(phys(address), length); });
    return false;
  });
}

// Returns 1 or 0. The page bitmap filters out most writes cheaply, and only a write to a marked
// page is compared with the exact ranges.
uint32_t od_render_runtime_variant_descriptor_code_write_overlap_mask(uint32_t address, uint32_t length) {
  if (length == 0) return 0;
  const uint32_t first = phys(address) >> 12;
  // Addresses past main RAM are never watched: 0x80200000 gives page 512, the first one outside
  // the bitmap.
  if (first >= kPageCount) return 0;
  build_pages();
  uint64_t last = (uint64_t(phys(address)) + length - 1) >> 12;
  if (last >= kPageCount) last = kPageCount - 1;
  uint32_t bits = 0;
  for (uint64_t p = first; p <= last; ++p) bits |= s_variant.pages[p];
  if (!(bits & 1)) return 0;
  return any_descriptor([&](const RuntimeVariantDescriptor& d) { return descriptor_overlaps(d, address, length); })
             ? 1
             : 0;
}

// Clears out even when nothing is hit, so callers never see old flags. A null out is allowed and
// gives just the yes or no answer.
bool od_render_runtime_variant_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out) {
  if (out) std::memset(out, 0, sizeof *out);
  const bool hit = od_render_runtime_variant_descriptor_code_write_overlap_mask(address, length) != 0;
  if (hit && out) {
    // Indices missing from this list, such as 3, 5 and 6, stay zero from the memset above.
    static const int kBytes[] = {0, 1, 2, 4, 7, 8, 9, 10, 11};
    for (int b : kBytes) out->flags[b] = 1;
    out->mask = OD_RENDER_MUTATION_MASK_RUNTIME_VARIANT;
  }
  return hit;
}
