// Guarded memory writes at the game's entry and after restores, and the
// guest-memory functions, on guest memory set up from the test ROM.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mods/runtime/guarded_writes.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_state.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/memory/memory.h"

namespace {

using namespace CorvaneV4;
using Bytes = std::vector<uint8_t>;

// Leaves fields empty, so the replacement covers the guarded range from its first byte. A sparse
// write is made by passing no replacement and filling fields afterwards.
ModResolution::Write memory_write(uint32_t address, Bytes expected, Bytes replacement) {
  ModResolution::Write w;
  w.target = ModPatchTarget::MainExe;
  w.address = address;
  w.expected = std::move(expected);
  w.replacement = std::move(replacement);
  return w;
}

// Tests name the same bytes in two ways: guest address 0x80020000 in a plan is offset 0x20000 from
// ram_. The mod runtime state is global, so TearDown clears the plan and its flags for whichever
// test runs next.
class GuardedWrites : public testing::Test {
 protected:
  void SetUp() override {
    memory_init(TESTROM_ROM);
    ram_ = memory_get_ram_ptr();
    ASSERT_NE(ram_, nullptr);
    dirty_ram_reset_for_boot();
    // Covers every RAM offset the tests look at, 0x20000 to 0x200FF. 0xEE is the byte most guards
    // expect, and it shows which bytes a write left alone.
    std::memset(ram_ + 0x20000, 0xEE, 0x100);
  }
  void TearDown() override {
    ModRuntimeState& s = mod_runtime_state();
    s.initialized = s.writes_decided = s.writes_applied = false;
    s.active = ModResolution{};
    mod_runtime_arm_entry_writes();
  }
  // A committed plan of these writes, pending, entry 0x80010000 (given in
  // its KSEG1 form, as game.toml may).
  void commit(std::vector<ModResolution::Write> writes) {
    ModRuntimeState& s = mod_runtime_state();
    s.initialized = true;
    // The mask gives 0x00010000, while the tests dispatch 0x80010000, so the entry has to match
    // whatever segment the pc is given in.
    s.entry_address = 0xA0010000 & 0x1FFFFFFF;
    s.active = ModResolution{};
    s.active.ok = true;
    s.active.digest = "plan";
    s.active.writes = std::move(writes);
    // Both flags must be cleared here because the tables commit one plan after another; otherwise
    // a later case would start out already decided. Arming comes last, once the state is complete.
    s.writes_decided = s.writes_applied = false;
    mod_runtime_arm_entry_writes();
  }
  // Dispatches pc; what went to standard output and error.
  std::pair<std::string, std::string> dispatch(uint32_t pc) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Tests the hook mask before calling, so a disarmed hook shows up as two empty strings.
    if (g_mod_dispatch_hooks) mod_runtime_on_dispatch(pc);
    std::string err = testing::internal::GetCapturedStderr();
    return {testing::internal::GetCapturedStdout(), err};
  }
  Bytes ram(uint32_t offset, size_t n) const { return Bytes(ram_ + offset, ram_ + offset + n); }

  uint8_t* ram_ = nullptr;
};

TEST_F(GuardedWrites, AtTheEntry) {
  // Parentheses matter: this is four bytes of 0xEE, while braces would give the two bytes 4 and
  // 0xEE.
  const Bytes ee(4, 0xEE);
  // The guard expects 0x55 where RAM holds 0xEE. Were this checked as a memory write the plan
  // would be rejected, so the case passes only if disc writes are left out at the entry.
  ModResolution::Write on_disc = memory_write(0x80020000, {0x55}, {0x66});
  on_disc.target = ModPatchTarget::DiscUser;
  struct Case {
    const char* name;
    std::vector<ModResolution::Write> writes;
    Bytes after;  // RAM at 0x20000..0x20008
    // The expected writes_applied flag, which is true even for a plan that changes no RAM.
    bool applied;
    std::string out, err;
  } cases[] = {
      {"both guards hold",
       {memory_write(0x80020000, ee, {1, 2, 3, 4}), memory_write(0x80020004, ee, {5, 6, 7, 8})},
       {1, 2, 3, 4, 5, 6, 7, 8}, true, "corvane: applied mod plan plan\n", ""},
      {"the second differs at its third byte",
       {memory_write(0x80020000, ee, {1, 2, 3, 4}), memory_write(0x80020004, {0xEE, 0xEE, 0x00, 0xEE}, {5, 6, 7, 8})},
       Bytes(8, 0xEE), false, "",
       "corvane: mod plan plan rejected at 0x80020006 (expected-byte guard failed; booting unmodified)\n"},
      {"disc writes only", {on_disc}, Bytes(8, 0xEE), true, "corvane: applied mod plan plan\n", ""},
      {"no writes", {}, Bytes(8, 0xEE), true, "", ""},
  };
  // In the second case the first guard holds and the second fails at 0x80020004 + 2 = 0x80020006.
  // RAM must still be all 0xEE, so no write may land before every guard has passed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves 1 to 8 here, which would fail the guards of the next one.
    std::memset(ram_ + 0x20000, 0xEE, 8);
    commit(c.writes);
    EXPECT_EQ(dispatch(0x80010004), (std::pair<std::string, std::string>{"", ""})) << "not the entry";
    EXPECT_FALSE(mod_runtime_state().writes_decided);
    EXPECT_EQ(dispatch(0x80010000), (std::pair<std::string, std::string>{c.out, c.err}));
    EXPECT_EQ(ram(0x20000, 8), c.after);
    EXPECT_TRUE(mod_runtime_state().writes_decided);
    EXPECT_EQ(mod_runtime_state().writes_applied, c.applied);
    // Looks at the writes bit alone, since the mask can carry other hooks.
    EXPECT_EQ(g_mod_dispatch_hooks & MOD_DISPATCH_HOOK_WRITES, 0) << "decided: the hook is disarmed";
    // Never tried again, even with the expected bytes back.
    std::memset(ram_ + 0x20000, 0xEE, 8);
    mod_runtime_state().writes_decided = true;
    // Called directly, past the mask test in dispatch(), so it is the decided flag and not the
    // disarmed hook that has to keep the writes out.
    mod_runtime_on_dispatch(0x80010000);
    EXPECT_EQ(ram(0x20000, 8), Bytes(8, 0xEE));
  }
}

// The restore check of a plan not yet applied accepts, per guarded byte, the
// expected byte or the one the plan leaves there.
TEST_F(GuardedWrites, RestoreChecksOfSparseAndRepeatedWrites) {
  // Guards eight bytes but replaces three: offset 0 becomes 1, offsets 4 and 5 become 2 and 3. The
  // plan leaves 01 EE EE EE 02 03 EE EE, so a restored 0x00 at offset 2 matches neither accepted
  // value and is reported at 0x80020002.
  ModResolution::Write sparse = memory_write(0x80020000, Bytes(8, 0xEE), {});
  sparse.fields = {{0, {1}}, {4, {2, 3}}};
  const auto first = memory_write(0x80020010, {0xEE}, {0x11});
  // Expects 0xEE, not the 0x11 of the write before it, as both guards describe memory before the
  // plan. The plan ends with 0x22 there, so a restored 0x22 passes and 0x11 does not.
  const auto later = memory_write(0x80020010, {0xEE}, {0x22});
  struct Case {
    const char* name;
    std::vector<ModResolution::Write> writes;
    // When false, the restore arrives while the plan is still pending, with no dispatch of the
    // entry before it.
    bool rejected_at_entry;
    Bytes restored;  // at 0x20000, or 0x20010 for the repeated writes
    uint32_t at;
    Bytes after;
    std::string err;
  } cases[] = {
      {"sparse: saved with the plan applied", {sparse}, false, {1, 0xEE, 0xEE, 0xEE, 2, 3, 0xEE, 0xEE}, 0x20000,
       {1, 0xEE, 0xEE, 0xEE, 2, 3, 0xEE, 0xEE}, ""},
      {"sparse: a byte between the fields changed", {sparse}, false, {1, 0xEE, 0x00, 0xEE, 2, 3, 0xEE, 0xEE},
       0x20000, {1, 0xEE, 0x00, 0xEE, 2, 3, 0xEE, 0xEE},
       "corvane: mod plan plan rejected after savestate restore at 0x80020002 (expected-byte guard failed)\n"},
      {"one address twice: the later byte", {first, later}, false, {0x22}, 0x20010, {0x22}, ""},
      {"one address twice: not the earlier byte", {first, later}, false, {0x11}, 0x20010, {0x11},
       "corvane: mod plan plan rejected after savestate restore at 0x80020010 (expected-byte guard failed)\n"},
      {"rejected at the entry, still unexpected", {first}, true, {0x33}, 0x20010, {0x33},
       "corvane: mod plan plan rejected after savestate restore at 0x80020010 (expected-byte guard failed)\n"},
      {"rejected at the entry, now expected", {first}, true, {0xEE}, 0x20010, {0x11}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commit(c.writes);
    if (c.rejected_at_entry) {
      // 0x44 is neither the expected 0xEE nor the planned 0x11, so the entry rejects the plan.
      ram_[0x20010] = 0x44;
      dispatch(0x80010000);
      ASSERT_TRUE(mod_runtime_state().writes_decided && !mod_runtime_state().writes_applied);
    }
    // Stands in for the savestate load. Each case supplies all the bytes its plan guards, so
    // nothing left by the case before can affect the check.
    std::memcpy(ram_ + c.at, c.restored.data(), c.restored.size());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.err.empty() ? "corvane: reapplied mod plan plan after savestate restore\n" : "");
    EXPECT_EQ(ram(c.at, c.after.size()), c.after);
    // A rejection at the entry is not final: in the last case the restore brings 0xEE back and the
    // plan is applied after all.
    EXPECT_EQ(mod_runtime_state().writes_applied, c.err.empty());
  }
}

TEST_F(GuardedWrites, GuestMemoryFunctions) {
  // Stored little-endian as 44 33 22 11, which is why the half at offset 2 reads 0x1122 and the
  // byte at offset 1 reads 0x33.
  psx_mod_write_word(0x80020040, 0x11223344);
  EXPECT_EQ(psx_mod_read_word(0xA0020040), 0x11223344u) << "mirrors";
  EXPECT_EQ(psx_mod_read_half(0x00020042), 0x1122u);
  EXPECT_EQ(psx_mod_read_byte(0x80020041), 0x33u);
  psx_mod_write_half(0x80020044, 0xABCDEF);
  psx_mod_write_byte(0x80020046, 0x1FF);
  // 0xABCDEF is cut to 0xCDEF and 0x1FF to 0xFF. The last byte is still the fill from SetUp, so
  // the byte write did not spill over.
  EXPECT_EQ(ram(0x20044, 4), (Bytes{0xEF, 0xCD, 0xFF, 0xEE})) << "the low bits only";
  EXPECT_FALSE(dirty_ram_is_dirty(0x20040)) << "plain writes mark no code";
  psx_mod_write_code_word(0x80020080, 0x0BADF00D);
  EXPECT_EQ(psx_mod_read_word(0x80020080), 0x0BADF00Du);
  EXPECT_TRUE(dirty_ram_is_dirty(0x20080)) << "the physical range is marked";

  // Alignment 0 is accepted, 3 is refused as no power of two, 8192 is refused where 4096 passes,
  // and size 0 is refused.
  const struct {
    uint32_t size, alignment;
    bool ok;
  } allocs[] = {{16, 0, true}, {16, 4096, true}, {16, 3, false}, {16, 8192, false}, {0, 4, false}};
  for (const auto& a : allocs) {
    const uint32_t guest = psx_mod_alloc_guest_memory(a.size, a.alignment);
    const uint32_t dma = psx_mod_alloc_gpu_dma_memory(a.size, a.alignment);
    EXPECT_EQ(guest != 0, a.ok) << a.size << "/" << a.alignment;
    EXPECT_EQ(dma != 0, a.ok) << a.size << "/" << a.alignment;
    // The alignment 0 row succeeds too, and a remainder by zero would be undefined.
    if (a.ok && a.alignment) {
      EXPECT_EQ(guest % a.alignment, 0u);
    }
    // The masks keep the window's base: guest blocks lie in the 1 MiB from 0x9F000000, DMA blocks
    // in the 8 MiB from 0x80800000. A refused request returns 0, which stays 0 under either mask.
    EXPECT_EQ(guest & 0xFFF00000u, a.ok ? 0x9F000000u : 0u);
    EXPECT_EQ(dma & 0xFF800000u, a.ok ? 0x80800000u : 0u);
  }
}

}  // namespace
