// The overlay cutover site table and the overlay artifact tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "game/authority/authority_build.h"
#include "game/authority/proofs/overlay_cutover_sites.h"
#include "game/authority/proofs/overlay_cutover_sites_internal.h"

namespace {

// Gives a pair's first slot in a table of 256. The segment bits are dropped and the PC becomes a
// word index, so both RAM mirrors share a slot. As only the low eight bits are kept, PC bits 2 to
// 9 and the low byte of the word decide it. For PC 0x80097ADC and word 0x87A50012 the products end
// in 0x87 and 0x86, and their XOR gives slot 1.
uint32_t home(uint32_t pc, uint32_t word) {
  return (((pc & 0x1FFFFFFFu) / 4u * 0x9E3779B1u) ^ (word * 0x85EBCA6Bu)) & 0xFFu;
}

TEST(OverlayCutoverSites, EveryPairIsFoundNearItsHomeSlot) {
  ASSERT_EQ(od_render_overlay_cutover_site_count(), 106u);
  std::set<uint64_t> seen;
  for (uint32_t i = 0; i < 106; ++i) {
    uint32_t pc = 0, word = 0;
    ASSERT_TRUE(od_render_overlay_cutover_site_at(i, &pc, &word)) << i;
    // PC and word are packed into one 64-bit key, PC in the high half; insert reports false when
    // the same pair came up before.
    EXPECT_TRUE(seen.insert(uint64_t(pc) << 32 | word).second) << std::hex << pc;
    // The table holds addresses without segment bits, so the two lookups below add 0x80000000 and
    // 0xA0000000 themselves and must find the same pair.
    EXPECT_EQ(pc & 0xE0000000u, 0u);
    EXPECT_TRUE(od_render_overlay_cutover_relevant(pc | 0x80000000u, word)) << std::hex << pc;
    EXPECT_TRUE(od_render_overlay_cutover_relevant(pc | 0xA0000000u, word)) << std::hex << pc;
    EXPECT_TRUE(od_render_overlay_cutover_pc_relevant(pc)) << std::hex << pc;
    // One changed bit in the word is enough to refuse. This also means that no two entries may
    // share a PC and differ in bit 0 of the word alone.
    EXPECT_FALSE(od_render_overlay_cutover_relevant(pc, word ^ 1u)) << std::hex << pc;
  }
  uint32_t pc = 0, word = 0;
  // The last index is 105, so 106 is the first one refused. Leaving out either output pointer
  // fails the call even for a valid index.
  EXPECT_FALSE(od_render_overlay_cutover_site_at(106, &pc, &word));
  EXPECT_FALSE(od_render_overlay_cutover_site_at(0, &pc, nullptr));
  EXPECT_FALSE(od_render_overlay_cutover_site_at(0, nullptr, &word));
}

// The pairs come out in slot order: placing them from their home slots
// (first free slot at or after home, in PC order) must give the same order
// with no pair more than four slots from home.
TEST(OverlayCutoverSites, PairsSitWithinFourSlotsOfHome) {
  std::vector<std::pair<uint32_t, uint32_t>> by_slot;
  for (uint32_t i = 0; i < 106; ++i) {
    uint32_t pc, word;
    od_render_overlay_cutover_site_at(i, &pc, &word);
    by_slot.emplace_back(pc, word);
  }
  std::vector<std::pair<uint32_t, uint32_t>> by_pc = by_slot;
  // Pairs compare by PC first and by word on a tie. The order matters, because with linear probing
  // the pair placed first takes the contested slot.
  std::sort(by_pc.begin(), by_pc.end());
  int slots[256];
  // -1 marks a free slot; otherwise the slot holds an index into by_pc.
  std::fill(std::begin(slots), std::end(slots), -1);
  int longest = 0;
  for (size_t k = 0; k < by_pc.size(); ++k) {
    uint32_t i = home(by_pc[k].first, by_pc[k].second);
    int distance = 0;
    // Steps on to the next slot and wraps from 255 to 0. The search ends because 106 pairs cannot
    // fill 256 slots.
    while (slots[i] >= 0) {
      i = (i + 1) & 0xFF;
      ++distance;
    }
    slots[i] = int(k);
    longest = std::max(longest, distance);
  }
  EXPECT_LE(longest, 4);
  std::vector<std::pair<uint32_t, uint32_t>> rebuilt;
  // Reading slots 0 to 255 and skipping the free ones gives the slot order that the table's own
  // enumeration has to match.
  for (int s : slots)
    if (s >= 0) rebuilt.push_back(by_pc[size_t(s)]);
  EXPECT_EQ(rebuilt, by_slot);
}

TEST(OverlayCutoverSites, PcRelevanceIgnoresTheWord) {
  EXPECT_TRUE(od_render_overlay_cutover_pc_relevant(0x80097ADC));
  EXPECT_TRUE(od_render_overlay_cutover_pc_relevant(0xA0097ADC));
  // The PC alone is relevant with either word, but the pair is accepted only with the word the
  // table lists. The check on 0x80097AD8 shows that the instruction just before a listed one does
  // not count.
  EXPECT_TRUE(od_render_overlay_cutover_relevant(0x80097ADC, 0x87A50012));
  EXPECT_FALSE(od_render_overlay_cutover_relevant(0x80097ADC, 0x27BDFFC8));
  EXPECT_FALSE(od_render_overlay_cutover_pc_relevant(0x80097AD8));
  EXPECT_FALSE(od_render_overlay_cutover_pc_relevant(0));
  EXPECT_FALSE(od_render_overlay_cutover_relevant(0xFFFFFFFF, 0));
}

// A candidate the build's identity names, for the image at load/size, with
// its code range at [start, start + length).
OdRenderArtifactCandidate candidate(uint32_t load, uint32_t size, uint32_t start, uint32_t length, uint8_t digest) {
  // Fields not set below stay zero.
  OdRenderArtifactCandidate c{};
  // Both hashes come from the build, so the candidate passes the identity comparison unless a test
  // spoils it.
  std::memcpy(c.identity.game_sha256, od_render_game_identity, 32);
  std::memcpy(c.identity.manifest_sha256, od_render_manifest_identity, 32);
  c.identity_known = c.image_known = 1;
  c.present = 1;
  c.image_load_address = load;
  c.image_size = size;
  c.code_start = start;
  c.code_length = length;
  // Both PCs sit on the first code word, which keeps them aligned and inside the code range for
  // the start addresses used here.
  c.entry_pc = c.candidate_pc = start;
  std::memset(c.image_code_digest, digest, 32);
  return c;
}

// The real table with digests of the test's own: entry i carries digest
// byte i + 1 (the build has none for these images).
struct Table {
  // Copies the table's addresses, sizes and PC lists and replaces the digests alone, so the
  // matching functions run on real layouts. The code_digest pointers lead into this object's own
  // array: a copied Table would still point at the one it was copied from, so build it where it is
  // used.
  std::vector<OverlayArtifactImage> entries;
  uint8_t digests[OD_RENDER_OVERLAY_ARTIFACT_ENTRIES][32];
  Table() {
    const OverlayArtifactImage* real = od_render_overlay_artifact_table();
    entries.assign(real, real + OD_RENDER_OVERLAY_ARTIFACT_ENTRIES);
    for (uint32_t i = 0; i < OD_RENDER_OVERLAY_ARTIFACT_ENTRIES; ++i) {
      // Starting at 1 keeps an all-zero digest out of the table. Digest byte 5 therefore selects
      // entry 4, and 6 selects entry 5.
      std::memset(digests[i], int(i + 1), 32);
      entries[i].code_digest = digests[i];
    }
  }
  bool matches(const OdRenderArtifactCandidate& c) const {
    return overlay_artifact_matches_in(entries.data(), uint32_t(entries.size()), &c);
  }
  bool authorizes(const OdRenderArtifactCandidate& c, uint32_t pc) const {
    return overlay_artifact_authorizes_pc_in(entries.data(), uint32_t(entries.size()), &c, pc);
  }
};

TEST(OverlayArtifacts, TheTwoBuildsAtOneAddressDifferOnlyInTheirDigests) {
  const Table t;
  // The rest of the test depends on this: with equal address and size, the digest is all that can
  // tell the two entries apart.
  ASSERT_EQ(t.entries[4].load_address, t.entries[5].load_address);
  ASSERT_EQ(t.entries[4].size, t.entries[5].size);
  // Code covering both builds' PC lists.
  const OdRenderArtifactCandidate first = candidate(0x801B2000, 0x42004, 0x801C0000, 0x30000, 5);
  const OdRenderArtifactCandidate second = candidate(0x801B2000, 0x42004, 0x801C0000, 0x30000, 6);
  // Digest byte 9 belongs to neither of the two entries at this address.
  const OdRenderArtifactCandidate neither = candidate(0x801B2000, 0x42004, 0x801C0000, 0x30000, 9);
  EXPECT_TRUE(t.matches(first));
  EXPECT_TRUE(t.matches(second));
  EXPECT_FALSE(t.matches(neither));
  // 0x801E927C is the first build's, 0x801E53CC the second's.
  EXPECT_TRUE(t.authorizes(first, 0x801E927C));
  // Both PCs lie inside the code range 0x801C0000 to 0x801F0000, so this refusal comes from the
  // list of the matched build and not from the range.
  EXPECT_FALSE(t.authorizes(first, 0x801E53CC));
  EXPECT_TRUE(t.authorizes(second, 0x801E53CC));
  EXPECT_FALSE(t.authorizes(second, 0x801E927C));
  EXPECT_FALSE(t.authorizes(neither, 0x801E927C));
}

TEST(OverlayArtifacts, APcListOutsideTheCodeRangeDoesNotMatch) {
  const Table t;
  // The gear helper's PCs lie from 0x801DC5C0 to 0x801DDBF0.
  const OdRenderArtifactCandidate outside = candidate(0x801DC000, 0xC800, 0x801DE000, 0x1000, 1);
  // The code covers 0x801DC5C0 up to 0x801DD5C0, which takes in only part of the PC list. The
  // candidate still matches, so one listed PC inside the range is enough, but the ones beyond it
  // are not authorized.
  const OdRenderArtifactCandidate inside = candidate(0x801DC000, 0xC800, 0x801DC5C0, 0x1000, 1);
  EXPECT_FALSE(t.matches(outside));
  // The PC is the first word of the candidate's own code; it is refused because the candidate as a
  // whole does not match.
  EXPECT_FALSE(t.authorizes(outside, 0x801DE000));
  EXPECT_TRUE(t.matches(inside));
  EXPECT_TRUE(t.authorizes(inside, 0x801DC848));
  EXPECT_TRUE(t.authorizes(inside, 0xA01DC848));  // compared on the low 29 bits
  EXPECT_FALSE(t.authorizes(inside, 0x801DC84C));  // in range, not listed
  EXPECT_FALSE(t.authorizes(inside, 0x801DDBF0));  // listed, outside this code range
}

TEST(OverlayArtifacts, CandidateSanityRefusals) {
  const Table t;
  const OdRenderArtifactCandidate good = candidate(0x801DC000, 0xC800, 0x801DC5C0, 0x1000, 1);
  // The unspoiled candidate must match, or the refusals below would prove nothing.
  ASSERT_TRUE(t.matches(good));
  // Each row changes one field of a matching candidate. A size of 0x30000 would end the image at
  // 0x8020C000, past the 2 MB of RAM. The entry at code_start + code_length shows that the end is
  // exclusive. A code length of 0xC800 ends at 0x801E8DC0, beyond the image's end at 0x801E8800.
  struct Case {
    const char* name;
    void (*spoil)(OdRenderArtifactCandidate&);
  } cases[] = {
      {"identity unknown", [](OdRenderArtifactCandidate& c) { c.identity_known = 0; }},
      {"image unknown", [](OdRenderArtifactCandidate& c) { c.image_known = 0; }},
      {"not present", [](OdRenderArtifactCandidate& c) { c.present = 0; }},
      {"other game", [](OdRenderArtifactCandidate& c) { c.identity.game_sha256[0] ^= 1; }},
      {"other manifest", [](OdRenderArtifactCandidate& c) { c.identity.manifest_sha256[31] ^= 1; }},
      {"image past RAM", [](OdRenderArtifactCandidate& c) { c.image_size = 0x30000; }},
      {"unaligned load", [](OdRenderArtifactCandidate& c) { c.image_load_address += 2; }},
      {"no entry", [](OdRenderArtifactCandidate& c) { c.entry_pc = 0; }},
      {"no code", [](OdRenderArtifactCandidate& c) { c.code_length = 0; }},
      {"entry outside code", [](OdRenderArtifactCandidate& c) { c.entry_pc = c.code_start + c.code_length; }},
      {"candidate pc unaligned", [](OdRenderArtifactCandidate& c) { c.candidate_pc += 1; }},
      {"code outside image", [](OdRenderArtifactCandidate& c) { c.code_length = 0xC800; }},
  };
  for (const Case& k : cases) {
    OdRenderArtifactCandidate c = good;
    k.spoil(c);
    EXPECT_FALSE(t.matches(c)) << k.name;
    // The PC is one the good candidate is authorized for, so authorization has to repeat the
    // candidate checks and not just look up the list.
    EXPECT_FALSE(t.authorizes(c, 0x801DC848)) << k.name;
  }
  EXPECT_FALSE(overlay_artifact_matches_in(t.entries.data(), uint32_t(t.entries.size()), nullptr));
}

TEST(OverlayArtifacts, AnImageWithoutABuildDigestNeverMatches) {
  // This build carries none of the table's images: the real table is shut,
  // even for a candidate whose digest is zero like the table's.
  const OdRenderArtifactCandidate zero = candidate(0x801DC000, 0xC800, 0x801DC5C0, 0x1000, 0);
  // Both pairs of entry points are asked, the plain ones and the authoritative ones, as each has
  // its own path to the table.
  EXPECT_FALSE(od_render_overlay_artifact_candidate_matches(&zero));
  EXPECT_FALSE(od_render_overlay_artifact_candidate_authorizes_pc(&zero, 0x801DC848));
  EXPECT_FALSE(od_render_authoritative_overlay_artifact_candidate_matches(&zero));
  EXPECT_FALSE(od_render_authoritative_overlay_artifact_candidate_authorizes_pc(&zero, 0x801DC848));
}

TEST(OverlayArtifactsDeathTest, WithTheGatesOffAnyCandidateWordIsAuthorized) {
  // This style starts the test binary afresh for the child, so nothing that earlier tests left in
  // memory, such as a remembered environment setting, carries over. The variable set in the child
  // does not reach the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 only if every check holds. The code runs from 0x80100000 to 0x80100100,
  // so 0x801000FC is the last word authorized, the end address is refused, and so is the unaligned
  // 0x80100002. Null is still refused, and the plain matcher still refuses this candidate, so the
  // setting affects the authoritative functions alone.
  EXPECT_EXIT(
      {
        setenv("PSX_OVERLAY_NO_GATES", "", 1);  // an empty value counts as on
        OdRenderArtifactCandidate c{};
        c.code_start = 0x80100000;
        c.code_length = 0x100;
        const bool ok = od_render_authoritative_overlay_artifact_candidate_matches(&c) &&
                        !od_render_authoritative_overlay_artifact_candidate_matches(nullptr) &&
                        od_render_authoritative_overlay_artifact_candidate_authorizes_pc(&c, 0x801000FC) &&
                        !od_render_authoritative_overlay_artifact_candidate_authorizes_pc(&c, 0x80100100) &&
                        !od_render_authoritative_overlay_artifact_candidate_authorizes_pc(&c, 0x80100002) &&
                        !od_render_overlay_artifact_candidate_matches(&c);
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
