// The ranges the world models remember from the guest range check while
// the builder reads: whatever they answer as readable, the check itself
// accepts.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/producers/world_models/world_models_reads.h"

namespace {

using world_models::AcceptedRanges;

constexpr uint32_t kRam = 0x80000000, kRamEnd = 0x80200000;
// Unreadable bytes inside a checked header, just past a run of vertices
// and past the group records, and between two primitive sources.
constexpr uint32_t kHoles[] = {0x80010040, 0x80010018, 0x80020026, 0x80030080};

// As the host's check answers for the builder: aligned, not empty, inside
// RAM, and clear of the holes.
bool check(uint32_t address, uint32_t length, uint32_t alignment) {
  const uint64_t end = uint64_t{address} + length;
  if (!length || address % alignment != 0 || address < kRam || end > kRamEnd) return false;
  for (const uint32_t hole : kHoles)
    if (hole >= address && hole < end) return false;
  return true;
}

struct Range {
  uint32_t kind, address, length;
};

TEST(WorldModelsAcceptedRanges, AnswerOnlyWhatTheCheckAccepts) {
  // The builder's checks in the order it makes them: runs of touching
  // vertices, overlapping group records, one kind's range replaced by a
  // disjoint one, a range over a hole (refused), the end of RAM.
  const std::vector<Range> checks = {
      {OD_WORLD_MODELS_RANGE_VERTEX, 0x80010000, 8},  {OD_WORLD_MODELS_RANGE_VERTEX, 0x80010008, 8},
      {OD_WORLD_MODELS_RANGE_VERTEX, 0x80010010, 8},  {OD_WORLD_MODELS_RANGE_GROUPS, 0x80020002, 4},
      {OD_WORLD_MODELS_RANGE_GROUPS, 0x80020002, 36}, {OD_WORLD_MODELS_RANGE_PRIMITIVES, 0x80030000, 12},
      {OD_WORLD_MODELS_RANGE_PRIMITIVES, 0x80030100, 8}, {OD_WORLD_MODELS_RANGE_HEADER, 0x80010038, 56},
      {OD_WORLD_MODELS_RANGE_PACKETS, 0x801FFFF0, 16}, {OD_WORLD_MODELS_RANGE_TABLE, 0x801FFFF8, 16},
  };
  AcceptedRanges accepted;
  for (const Range& r : checks)
    if (check(r.address, r.length, r.kind == OD_WORLD_MODELS_RANGE_GROUPS ? 2 : 4)) accepted.accept(r.kind, r.address, r.length);

  // Every read and range near the ones checked: an answer of "readable" is
  // the check's own.
  uint64_t answered = 0;
  for (const uint32_t base : {0x80010000u, 0x80020000u, 0x80030000u, 0x80030100u, 0x801FFFE0u})
    for (uint32_t address = base - 8; address < base + 0x60 && address < kRamEnd; ++address)
      for (const uint32_t length : {0u, 1u, 2u, 4u, 8u, 24u})
        for (const uint32_t alignment : {1u, 2u, 4u})
          if (accepted.covers(address, length, alignment)) {
            ++answered;
            ASSERT_TRUE(check(address, length, alignment))
                << std::hex << address << " length " << std::dec << length << " alignment " << alignment;
          }
  EXPECT_GT(answered, 0u);

  // What the memory answers for the reads the builder makes after its checks.
  const struct {
    const char* what;
    uint32_t address, length, alignment;
    bool known;
  } cases[] = {
      {"a word of the first vertex", 0x80010000, 4, 4, true},
      {"across the touching vertices", 0x80010004, 8, 4, true},
      {"the last word of the run", 0x80010014, 4, 4, true},
      {"a word past the run", 0x80010018, 4, 4, false},
      {"a word straddling the run's end", 0x80010016, 4, 2, false},
      {"a misaligned word inside", 0x80010002, 4, 4, false},
      {"nothing", 0x80010000, 0, 4, false},
      {"an index record inside the groups", 0x80020006, 2, 2, true},
      {"the last halfword of the groups", 0x80020024, 2, 2, true},
      {"a halfword past the groups", 0x80020026, 2, 2, false},
      {"the replaced primitive source", 0x80030000, 4, 4, false},
      {"the primitive source in force", 0x80030104, 4, 4, true},
      {"a word of the refused header", 0x8001003C, 4, 4, false},
      {"the last packet word of RAM", 0x801FFFFC, 4, 4, true},
      {"past the end of RAM", 0x80200000, 4, 4, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(accepted.covers(c.address, c.length, c.alignment), c.known) << c.what;
}

}  // namespace
