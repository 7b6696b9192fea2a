// The game's plugins in translated code: the authority fixture's main
// program translated with its VSync and card routines listed for the mods,
// and the game's plugins registered before main. The field image's pacing
// call at 0x800756CC reaches the VSync routine with the argument the field
// pacing plugin leaves; a card menu call from 0x801D9B30 (its caller code
// written into RAM, so it runs interpreted) skips the BU initialisation
// routine's body, and a save loop call from 0x801CC468 reaches the store
// routine with the length the store plugin sets.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "authority_symbols.h"
#include "guest_harness.h"
#include "mods/runtime/guarded_writes.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/memory/memory.h"
#include "runtime/disc/game_identity.h"

// No overlay loader runs here, which a build carrying the game's identity
// treats as a fault at the first call into the overlay area: this one
// carries none, so the callers written there run interpreted.
extern "C" const PsxGameIdentity* __wrap_psx_game_identity_runtime(void) { return nullptr; }

namespace {

constexpr uint32_t kWindow = 0x6F000, kFieldPacing = 0x800756C4, kVblankCounter = 0x80058960;
constexpr uint32_t kStack = 0x801FF000;
constexpr uint32_t kNop = 0, kJrS0 = 0x02000008;
enum : uint32_t { kA0 = 4, kS0 = 16, kS1 = 17, kS2 = 18, kS3 = 19, kSp = 29, kRa = 31 };

uint32_t jal(uint32_t target) { return 0x0C000000u | ((target & 0x0FFFFFFF) >> 2); }

class AuthorityPlugins : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
    uint32_t entry = 0;
    ASSERT_TRUE(guest::load_exe(GUEST_EXE, entry, error)) << error;
  }
  // Writes a caller through the bus, as guest code would: jal target, its
  // delay slot, then a return through s0 (0 ends the run).
  void place_caller(uint32_t at, uint32_t target) {
    const uint32_t words[] = {jal(target), kNop, kJrS0, kNop};
    for (uint32_t i = 0; i < 4; ++i) psx_mod_write_word(at + 4 * i, words[i]);
  }
  void call(uint32_t pc) {
    ctx.gpr[kS0] = 0;
    ctx.gpr[kSp] = kStack;
    ctx.gpr[kRa] = 0;
    psx_dispatch(&ctx, pc);
  }
  PsxCpuContext ctx{};
};

TEST_F(AuthorityPlugins, TheFieldWaitBecomesAQueryWhenTheCounterIsAhead) {
  std::ifstream in(AUTHORITY_FIELD_IMAGE, std::ios::binary);
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(image.size(), 0x45000u);
  std::memcpy(g_psx_ram + kWindow, image.data(), image.size());
  struct Case {
    uint32_t counter, s1, argument;
  } cases[] = {{11, 10, 0xFFFFFFFF}, {10, 10, 0}, {9, 10, 0}};
  for (const Case& c : cases) {
    psx_mod_write_word(kVblankCounter, c.counter);
    psx_mod_write_word(AUTHORITY_VSYNC_ARG, 0x5555);
    ctx.gpr[kA0] = 0;
    ctx.gpr[kS1] = c.s1;
    guest::run_function(ctx, kFieldPacing);
    EXPECT_EQ(psx_mod_read_word(AUTHORITY_VSYNC_ARG), c.argument) << c.counter << " against " << c.s1;
  }
}

TEST_F(AuthorityPlugins, TheCardMenusBuInitCallSkipsTheRoutinesBody) {
  place_caller(0x801D9B30, 0x80040464);
  struct Case {
    uint32_t sp16, sp252, runs;
  } cases[] = {{0x801C95F8, 0x801D9DD4, 0}, {0x801C95F8, 0x801D9DD0, 1}, {0, 0x801D9DD4, 1}};
  for (const Case& c : cases) {
    psx_mod_write_word(AUTHORITY_CARD_BU_INIT_RUNS, 0);
    psx_mod_write_word(kStack + 16, c.sp16);
    psx_mod_write_word(kStack + 252, c.sp252);
    call(0x801D9B30);
    EXPECT_EQ(psx_mod_read_word(AUTHORITY_CARD_BU_INIT_RUNS), c.runs) << std::hex << c.sp16 << " " << c.sp252;
  }
}

TEST_F(AuthorityPlugins, TheSaveLoopsStoreCallGetsTheLargerLength) {
  constexpr uint32_t kState = 0x80120000, kCard = 0x80130000;
  place_caller(0x801CC468, 0x80040554);
  psx_mod_write_word(0x800625A0, kState);
  psx_mod_write_word(kState + 0x32C, kCard);
  psx_mod_write_byte(kCard + 0x4B97, 1);
  ctx.gpr[kS3] = 0x1F80;
  ctx.gpr[kS2] = 0x80140000;
  ctx.gpr[6] = 256;
  call(0x801CC468);
  EXPECT_EQ(psx_mod_read_word(AUTHORITY_CARD_STORE_LENGTH), 128u);
  EXPECT_EQ(ctx.gpr[kS3], 0x1F80u - 128);
  EXPECT_EQ(ctx.gpr[kS2], 0x80140000u - 128);
}

}  // namespace
