// The overlay cutover sites and the overlay artifact table (see
// overlay_cutover_sites.h).
#include "game/authority/proofs/overlay_cutover_sites.h"

#include <array>
#include <cstring>

#include "game/authority/authority_build.h"
#include "game/authority/proofs/overlay_cutover_sites_internal.h"
#include "game/authority/proofs/runtime_variant.h"

namespace {

// Answers two questions about guest code: whether a PC, or a PC with its instruction word, is a
// known cutover site, and whether an artifact candidate belongs to a known overlay image and may
// run a given PC. The site list is hashed into a slot table at compile time and is also searched
// directly by PC. Candidates first pass a sanity check, then are compared with image entries that
// join hand-kept PC lists to load addresses, sizes and digests from the build. The tables are
// constant, so queries need no setup call and no particular order; the authoritative variants
// consult the gate switch first.
constexpr uint32_t kPhysical = 0x1FFFFFFFu;
// Marks a free slot. It cannot collide with a stored or queried PC, because those are masked to at
// most 0x1FFFFFFF.
constexpr uint32_t kEmpty = 0xFFFFFFFFu;
constexpr uint32_t kRamSize = 0x200000u;
constexpr uint32_t kMaxProbe = 4;

// The pair is the key. Overlays reuse addresses, so the word tells apart different code loaded at
// the same PC.
struct Site {
  uint32_t pc;  // low 29 bits
  uint32_t word;
};

// Sorted by PC; inserted in this order.
constexpr Site kSites[] = {
    {0x70F4Cu, 0x001398C0u},
    {0x71A58u, 0x3C02800Au},
    {0x72D18u, 0xAFB0FFFCu},
    {0x737ECu, 0x27BDFFB8u},
    {0x73B04u, 0x27BDFFC0u},
    {0x73E0Cu, 0x8FBF003Cu},
    {0x740B8u, 0x27BDFFC8u},
    {0x7412Cu, 0x266400B8u},
    {0x74564u, 0x8FBF0030u},
    {0x747DCu, 0x3C02800Au},
    {0x74C84u, 0x8ECC0000u},
    {0x74E24u, 0x8FBF0064u},
    {0x74F30u, 0x8C42CC9Cu},
    {0x75018u, 0x8FB20020u},
    {0x75108u, 0x8C42CD64u},
    {0x75210u, 0x8FB20020u},
    {0x84410u, 0xAFBF0038u},
    {0x8451Cu, 0x87A50012u},
    {0x848F4u, 0x24020800u},
    {0x84CD0u, 0x8FBF0038u},
    {0x85CDCu, 0x3C02800Au},
    {0x85F38u, 0x8FBF0020u},
    {0x8615Cu, 0x27BDFFD8u},
    {0x863BCu, 0x8FBF0024u},
    {0x86798u, 0x3C02800Au},
    {0x86E3Cu, 0x8E2202D4u},
    {0x876DCu, 0x8FBF004Cu},
    {0x89C78u, 0x27BDFFB0u},
    {0x8A294u, 0x8FBF004Cu},
    {0x979CCu, 0x3C04800Au},
    {0x97ADCu, 0x87A50012u},
    {0x983A0u, 0x27BDFF90u},
    {0x9932Cu, 0x27BDFFC8u},
    {0x996D4u, 0x8FBF0034u},
    {0x99BFCu, 0x27BDFFF8u},
    {0x99E78u, 0x8FB10008u},
    {0xA5600u, 0x00003021u},
    {0xA5694u, 0x28C20005u},
    {0xA6408u, 0x27BDFF78u},
    {0xA6490u, 0xAFA2004Cu},
    {0xA663Cu, 0x27BDFF98u},
    {0xA6884u, 0xAE430004u},
    {0xA68F0u, 0x8FBF0064u},
    {0x1C9984u, 0xA4620008u},
    {0x1C9B80u, 0x02801021u},
    {0x1CDB10u, 0x27BD0058u},
    {0x1CED74u, 0xA05208C4u},
    {0x1CEF58u, 0xA0520006u},
    {0x1CF074u, 0xA05208C4u},
    {0x1CF258u, 0xA0520006u},
    {0x1CFB48u, 0x3C038006u},
    {0x1CFF3Cu, 0x8FBF0040u},
    {0x1D0954u, 0x27BDFFC0u},
    {0x1D09E8u, 0x03E00008u},
    {0x1D09F0u, 0x27BDFFB8u},
    {0x1D0C70u, 0x03E00008u},
    {0x1D3970u, 0x27BD0038u},
    {0x1D3DB0u, 0x27BDFFB8u},
    {0x1D3FF0u, 0x03E00008u},
    {0x1D3FF8u, 0x27BDFFC8u},
    {0x1D41B0u, 0xA044019Du},
    {0x1D4200u, 0xA04401A5u},
    {0x1D4250u, 0xA04801ADu},
    {0x1D42A8u, 0xA04801B5u},
    {0x1D4334u, 0x03E00008u},
    {0x1D433Cu, 0x27BDFFC8u},
    {0x1D44FCu, 0xA044023Du},
    {0x1D454Cu, 0xA0440245u},
    {0x1D45A4u, 0xA048024Du},
    {0x1D45F4u, 0xA0480255u},
    {0x1D4680u, 0x03E00008u},
    {0x1D4688u, 0x27BDFFC8u},
    {0x1D4840u, 0xA04402DDu},
    {0x1D4890u, 0xA04402E5u},
    {0x1D48E0u, 0xA04802EDu},
    {0x1D4930u, 0xA04802F5u},
    {0x1D49C8u, 0x03E00008u},
    {0x1D49D0u, 0x27BDFFC8u},
    {0x1D4D14u, 0x03E00008u},
    {0x1D50E0u, 0x27BD0038u},
    {0x1D6188u, 0x27BD0038u},
    {0x1DC5C0u, 0x27BDFFC8u},
    {0x1DC840u, 0x03E00008u},
    {0x1DC848u, 0x27BDFFC8u},
    {0x1DCC2Cu, 0x03E00008u},
    {0x1DCC3Cu, 0x27BDFFC8u},
    {0x1DCD84u, 0x03E00008u},
    {0x1DCD8Cu, 0x27BDFFD8u},
    {0x1DCEC8u, 0x27BDFF20u},
    {0x1DDBF0u, 0x03E00008u},
    {0x1E53CCu, 0x27BDFFC0u},
    {0x1E56E0u, 0x03E00008u},
    {0x1E5918u, 0x27BD0048u},
    {0x1E5E40u, 0x27BD0030u},
    {0x1E61A4u, 0x27BD0038u},
    {0x1E6444u, 0x27BD0040u},
    {0x1E76E0u, 0x27BD0030u},
    {0x1E7C50u, 0x27BDFFC0u},
    {0x1E7E5Cu, 0x27BD0040u},
    {0x1E91C4u, 0x27BDFFE8u},
    {0x1E91F4u, 0xA2020006u},
    {0x1E9204u, 0x03E00008u},
    {0x1E920Cu, 0x00A01821u},
    {0x1E9274u, 0x03E00008u},
    {0x1E927Cu, 0x27BDFFE8u},
    {0x1E92C4u, 0x03E00008u},
};
// The PC search uses the header's count as its upper bound, so adding or removing a row means
// changing that count too.
static_assert(sizeof kSites / sizeof kSites[0] == OD_RENDER_OVERLAY_CUTOVER_SITES, "overlay cutover sites");

// The mask keeps the low 8 bits, so only bits 2 to 9 of the PC and the low byte of the word affect
// the result. For PC 0x70F4C and word 0x001398C0 the two products end in 0xE3 and 0x40, and their
// XOR gives slot 0xA3. The segment bits are masked off first, so 0x80070F4C lands in the same
// slot.
constexpr uint32_t home_slot(uint32_t pc, uint32_t word) {
  return (((pc & kPhysical) / 4u * 0x9E3779B1u) ^ (word * 0x85EBCA6Bu)) & (OD_RENDER_OVERLAY_CUTOVER_SLOTS - 1);
}

// The table together with the largest distance any site was pushed from its home slot, kept so
// that the limit can be checked at compile time.
struct SlotTable {
  std::array<Site, OD_RENDER_OVERLAY_CUTOVER_SLOTS> slots;
  uint32_t longest_probe;
};

// Inserts by linear probing. Both the hash and the step to the next slot must stay the same as in
// od_render_overlay_cutover_relevant, or lookups would miss sites.
constexpr SlotTable build_slots() {
  SlotTable t{};
  // A zero-initialised slot has PC 0, which would count as occupied. Without this fill the probe
  // loop below would never find a free slot.
  for (Site& s : t.slots) s = {kEmpty, 0};
  for (const Site& site : kSites) {
    uint32_t i = home_slot(site.pc, site.word);
    uint32_t distance = 0;
    // Ends because 106 sites cannot fill 256 slots. The mask wraps the index from 255 to 0.
    while (t.slots[i].pc != kEmpty) {
      i = (i + 1) & (OD_RENDER_OVERLAY_CUTOVER_SLOTS - 1);
      ++distance;
    }
    t.slots[i] = site;
    if (distance > t.longest_probe) t.longest_probe = distance;
  }
  return t;
}

constexpr SlotTable kSlots = build_slots();
// A change to the sites or the hash that makes a cluster too long stops the build. The lookup
// itself does not use this limit; it stops at the first free slot.
static_assert(kSlots.longest_probe <= kMaxProbe, "every overlay cutover site lies within four slots of its home");

// ---- Overlay artifact images ------------------------------------------------

constexpr uint32_t kGearHelperPcs[] = {0x801DC5C0u, 0x801DC840u, 0x801DC848u, 0x801DCC2Cu, 0x801DCC3Cu,
                                       0x801DCD84u, 0x801DCD8Cu, 0x801DCEC8u, 0x801DDBF0u};
// These lists are separate from the site table: 0x80076698, for one, is not among the sites.
constexpr uint32_t kMoviePcs[] = {0x80076698u, 0x80076834u};
constexpr uint32_t kFieldPcs[] = {0x80070F4Cu, 0x80070F80u, 0x80070FA0u, 0x800A72FCu, 0x800A80C4u, 0x800A5600u,
                                  0x800A5694u, 0x800A6408u, 0x800A6490u, 0x800A663Cu, 0x800A6884u, 0x800A68F0u};
constexpr uint32_t kImage801D3000Pcs[] = {0x801D3480u};
constexpr uint32_t kImage801B2000FirstPcs[] = {
    0x801CD984u, 0x801CDB10u, 0x801D3724u, 0x801D3970u, 0x801D4FB4u, 0x801D50E0u, 0x801D5FA8u, 0x801D6188u,
    0x801E574Cu, 0x801E5918u, 0x801E5BE4u, 0x801E5E40u, 0x801E5EB4u, 0x801E61A4u, 0x801E6304u, 0x801E6444u,
    0x801E739Cu, 0x801E76E0u, 0x801E7CB0u, 0x801E7E5Cu, 0x801E927Cu, 0x801E92C4u, 0x801E920Cu, 0x801E9274u,
    0x801E7C50u, 0x801CE23Cu, 0x801CE26Cu, 0x801CED74u, 0x801CEF58u, 0x801CF074u, 0x801CF258u, 0x801CF85Cu};
// The addresses here interleave with those of the list above, so a PC alone does not tell which
// image is loaded. That is why an entry must also agree on load address, size and digest. Order
// within a list does not matter, as the lists are scanned from start to end.
constexpr uint32_t kImage801B2000SecondPcs[] = {
    0x801E53CCu, 0x801E56E0u, 0x801D49D0u, 0x801D4CE0u, 0x801D4D14u, 0x801D4688u, 0x801D4840u, 0x801D4890u,
    0x801D48E0u, 0x801D4930u, 0x801D4994u, 0x801D49C8u, 0x801D433Cu, 0x801D44FCu, 0x801D454Cu, 0x801D45A4u,
    0x801D45F4u, 0x801D4648u, 0x801D4680u, 0x801D3FF8u, 0x801D41B0u, 0x801D4200u, 0x801D4250u, 0x801D42A8u,
    0x801D42FCu, 0x801D4334u, 0x801D3DB0u, 0x801D3E28u, 0x801D3E68u, 0x801D3EA8u, 0x801D3EE8u, 0x801D3FB0u,
    0x801D3FF0u, 0x801E91C4u, 0x801E91F4u, 0x801E9204u, 0x801D0954u, 0x801D09B0u, 0x801D09D0u, 0x801D09E8u,
    0x801D09F0u, 0x801D0B34u, 0x801D0C70u};
constexpr uint32_t kImage80090000Pcs[] = {0x8009932Cu};
constexpr uint32_t kBattlingPcs[] = {0x80072D18u};

// Gives unused entries a readable digest pointer. Their size of 0 already makes entry_matches turn
// them down.
constexpr uint8_t kZeroDigest[32] = {};

// Joins the build's name and digest at one index with a PC list, whose length is deduced from the
// array. The index is the only link between them, so a reordering of the build's image names has
// to be mirrored in kArtifacts. The entry keeps pointers, so the list must have static storage.
template <size_t N>
OverlayArtifactImage image(uint32_t index, const uint32_t (&pcs)[N]) {
  const OdRenderOverlayArtifactImageName& name = od_render_overlay_artifact_image_names[index];
  return {name.load_address, name.size, od_render_overlay_artifact_image_digests[index], pcs, uint32_t(N)};
}

// The entries in use follow the order of the build's image names.
const OverlayArtifactImage kArtifacts[OD_RENDER_OVERLAY_ARTIFACT_ENTRIES] = {
    image(0, kGearHelperPcs),
    image(1, kMoviePcs),
    image(2, kFieldPcs),
    image(3, kImage801D3000Pcs),
    image(4, kImage801B2000FirstPcs),
    image(5, kImage801B2000SecondPcs),
    image(6, kImage80090000Pcs),
    image(7, kBattlingPcs),
    {0, 0, kZeroDigest, nullptr, 0}, {0, 0, kZeroDigest, nullptr, 0}, {0, 0, kZeroDigest, nullptr, 0},
    {0, 0, kZeroDigest, nullptr, 0}, {0, 0, kZeroDigest, nullptr, 0}, {0, 0, kZeroDigest, nullptr, 0},
    {0, 0, kZeroDigest, nullptr, 0}, {0, 0, kZeroDigest, nullptr, 0}, {0, 0, kZeroDigest, nullptr, 0},
    {0, 0, kZeroDigest, nullptr, 0}, {0, 0, kZeroDigest, nullptr, 0}, {0, 0, kZeroDigest, nullptr, 0},
    {0, 0, kZeroDigest, nullptr, 0}, {0, 0, kZeroDigest, nullptr, 0},
};

bool digest_zero(const uint8_t* digest) {
  for (int i = 0; i < 32; ++i)
    if (digest[i]) return false;
  return true;
}

// [pc, pc + 4) lies inside [start, start + length), all on the low 29 bits.
bool word_inside(uint32_t pc, uint32_t start, uint32_t length) {
  // With start 0x1000 and length 0x10, PC 0x100C passes since 0xC <= 0xC, 0x1010 fails, and 0x100E
  // fails on alignment. The tests for p >= s and length >= 4 come first so that neither
  // subtraction can wrap.
  const uint32_t p = pc & kPhysical;
  const uint32_t s = start & kPhysical;
  return p % 4 == 0 && p >= s && length >= 4 && p - s <= length - 4;
}

// Rejects null, so the table tests can dereference the candidate after this returns true. The
// later range checks rely on the earlier ones having passed.
bool candidate_sane(const OdRenderArtifactCandidate* c) {
  if (!c || !c->identity_known || !c->image_known || !c->present) return false;
  if (std::memcmp(c->identity.game_sha256, od_render_game_identity, 32) != 0 ||
      std::memcmp(c->identity.manifest_sha256, od_render_manifest_identity, 32) != 0)
    return false;
  // The size is compared with the room left above the load address, which avoids a sum that could
  // overflow. A load address of 0x1D3000 leaves 0x2D000 bytes.
  const uint32_t load = c->image_load_address & kPhysical;
  if (load >= kRamSize || load % 4 != 0 || c->image_size == 0 || c->image_size > kRamSize - load) return false;
  if (!c->entry_pc || !c->code_length) return false;
  // Both the routine's entry and the PC the candidate was made for must be whole words of its code
  // range.
  if (!word_inside(c->entry_pc, c->code_start, c->code_length) ||
      !word_inside(c->candidate_pc, c->code_start, c->code_length))
    return false;
  const uint32_t start = c->code_start & kPhysical;
  // The offset into the image is checked before it is subtracted from the size. In an image of
  // 0x1000 bytes, code starting 0x800 bytes in may be at most 0x800 long.
  return start >= load && start - load <= c->image_size && c->code_length <= c->image_size - (start - load);
}

// The entry describes the candidate's image and one of its PCs lies in the
// candidate's code. An entry without a digest from the build never matches.
bool entry_matches(const OverlayArtifactImage& e, const OdRenderArtifactCandidate& c) {
  if (!e.size || e.size != c.image_size || (e.load_address & kPhysical) != (c.image_load_address & kPhysical))
    return false;
  if (!e.code_digest || digest_zero(e.code_digest) || std::memcmp(e.code_digest, c.image_code_digest, 32) != 0)
    return false;
  // One listed PC inside the code range is enough for a match. It says nothing yet about the
  // particular PC a caller wants to run.
  for (uint32_t i = 0; i < e.pc_count; ++i)
    if (word_inside(e.pcs[i], c.code_start, c.code_length)) return true;
  return false;
}

// Compares the exact PC, whereas entry_matches accepts any listed PC within the candidate's code.
bool entry_lists(const OverlayArtifactImage& e, uint32_t pc) {
  for (uint32_t i = 0; i < e.pc_count; ++i)
    if ((e.pcs[i] & kPhysical) == (pc & kPhysical)) return true;
  return false;
}

}  // namespace

// Follows the same probe path as the insertion. The word has to agree as well, so a known PC whose
// instruction has changed is not a site.
bool od_render_overlay_cutover_relevant(uint32_t pc, uint32_t word) {
  const uint32_t p = pc & kPhysical;
  uint32_t i = home_slot(p, word);
  for (uint32_t n = 0; n < OD_RENDER_OVERLAY_CUTOVER_SLOTS; ++n) {
    const Site& s = kSlots.slots[i];
    // A free slot proves the pair absent: nothing is ever removed from the table, so an insertion
    // would have used this slot.
    if (s.pc == kEmpty) return false;
    if (s.pc == p && s.word == word) return true;
    i = (i + 1) & (OD_RENDER_OVERLAY_CUTOVER_SLOTS - 1);
  }
  return false;
}

bool od_render_overlay_cutover_pc_relevant(uint32_t pc) {
  // The sites are sorted by PC: a binary search finds any slot's PC.
  const uint32_t p = pc & kPhysical;
  // Finds the first site not below p. 0x71A58 ends at index 1 and matches; 0x71A5C ends at index
  // 2, where 0x72D18 differs; a PC above the last site ends at 106, which the bound check catches
  // before the read.
  size_t lo = 0, hi = OD_RENDER_OVERLAY_CUTOVER_SITES;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (kSites[mid].pc < p)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < OD_RENDER_OVERLAY_CUTOVER_SITES && kSites[lo].pc == p;
}

uint32_t od_render_overlay_cutover_site_count() { return OD_RENDER_OVERLAY_CUTOVER_SITES; }

// Slot order is hash order, not the PC order of kSites. Each call rescans from slot 0, and an
// index past the end leaves both outputs untouched.
bool od_render_overlay_cutover_site_at(uint32_t index, uint32_t* out_pc, uint32_t* out_word) {
  if (index >= OD_RENDER_OVERLAY_CUTOVER_SITES) return false;
  uint32_t filled = 0;
  for (const Site& s : kSlots.slots) {
    if (s.pc == kEmpty) continue;
    // The comparison uses the count before this slot, so index 0 selects the first filled slot.
    if (filled++ != index) continue;
    if (out_pc) *out_pc = s.pc;
    if (out_word) *out_word = s.word;
    return out_pc && out_word;
  }
  return false;
}

const OverlayArtifactImage* od_render_overlay_artifact_table() { return kArtifacts; }

// The caller vouches that the table holds at least count entries. A null table or a candidate that
// fails the sanity check gives false.
bool overlay_artifact_matches_in(const OverlayArtifactImage* table, uint32_t count,
                                 const OdRenderArtifactCandidate* candidate) {
  if (!table || !candidate_sane(candidate)) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (entry_matches(table[i], *candidate)) return true;
  return false;
}

// The entry that matches the image must itself list the PC; a PC listed only under another image
// does not count. The scan goes on past a matching entry that lacks it.
bool overlay_artifact_authorizes_pc_in(const OverlayArtifactImage* table, uint32_t count,
                                       const OdRenderArtifactCandidate* candidate, uint32_t pc) {
  if (!table || !candidate_sane(candidate)) return false;
  if (!word_inside(pc, candidate->code_start, candidate->code_length)) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (entry_matches(table[i], *candidate) && entry_lists(table[i], pc)) return true;
  return false;
}

bool od_render_overlay_artifact_candidate_matches(const OdRenderArtifactCandidate* candidate) {
  return overlay_artifact_matches_in(kArtifacts, OD_RENDER_OVERLAY_ARTIFACT_ENTRIES, candidate);
}

bool od_render_overlay_artifact_candidate_authorizes_pc(const OdRenderArtifactCandidate* candidate, uint32_t pc) {
  return overlay_artifact_authorizes_pc_in(kArtifacts, OD_RENDER_OVERLAY_ARTIFACT_ENTRIES, candidate, pc);
}

bool od_render_authoritative_overlay_artifact_candidate_matches(const OdRenderArtifactCandidate* candidate) {
  // With the gates off only null is refused; the sanity check, identities and digests are not
  // consulted.
  if (od_render_runtime_variant_no_gates_enabled()) return candidate != nullptr;
  return od_render_overlay_artifact_candidate_matches(candidate);
}

bool od_render_authoritative_overlay_artifact_candidate_authorizes_pc(const OdRenderArtifactCandidate* candidate,
                                                                      uint32_t pc) {
  // Even with the gates off the PC must be an aligned word of the candidate's code range, but it
  // need not be in any image's list.
  if (od_render_runtime_variant_no_gates_enabled())
    return candidate && candidate->code_length && word_inside(pc, candidate->code_start, candidate->code_length);
  return od_render_overlay_artifact_candidate_authorizes_pc(candidate, pc);
}
