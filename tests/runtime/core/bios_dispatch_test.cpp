// The BIOS dispatcher loop on the translated test ROM: the call vectors run
// in place, every address form of one RAM address reaches one row, kernel
// code runs under its RAM key from its ROM copy too, the shell window goes to
// the fallback chain once the game has started, a call through the loop ends
// only at its own frame, and the registry's lookups.
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/cpu/icache.h"
#include "translated_fixture.h"

namespace {

using Dispatch = fixture::BootedTestRom;

TEST_F(Dispatch, CallVectorStubRunsInPlace) {
  const uint32_t a0_dispatch = rom_symbol("a0_dispatch");
  psx_icache_fetch(&ctx, 0xA0);  // the fetch hits below: only the four ticks count
  const uint64_t before = psx_get_cycle_count();
  EXPECT_EQ(psx_dispatch_vector_stub(&ctx, 0xA0, 0xA0), 1);
  EXPECT_EQ(psx_get_cycle_count() - before, 4u);
  EXPECT_EQ(ctx.pending_pc, a0_dispatch);
  EXPECT_EQ(ctx.gpr[8], a0_dispatch);
  // Through the loop: the stub is no table row, the two kernel functions are.
  const uint64_t hits = g_dispatch_static_hits;
  ctx.gpr[9] = 0x44;  // FlushCache
  ctx.gpr[31] = 0;
  psx_dispatch(&ctx, 0xA0);
  EXPECT_EQ(g_dispatch_static_hits - hits, 2u);
  EXPECT_EQ(g_debug_current_func_addr, rom_symbol("k_flush_cache") & 0x1FFFFFFF);
  // Any other word: the stub is not run here.
  psx_write_word(0xA8, 0);
  EXPECT_EQ(psx_dispatch_vector_stub(&ctx, 0xA0, 0xA0), 0);
}

TEST_F(Dispatch, AddressFormsOfOneRamAddressReachOneRow) {
  const uint32_t ram = rom_symbol("k_flush_cache") & 0x1FFFFFFF;
  const uint32_t rom = 0xBFC00000 + psx_bios_image.kbless_rom_off + (ram - psx_bios_image.kbless_ram_lo);
  const uint32_t forms[] = {0x80000000 | ram, 0xA0000000 | ram, 0x00200000 | ram, 0x80600000 | ram, rom};
  for (uint32_t pc : forms) {
    const uint64_t hits = g_dispatch_static_hits;
    g_debug_current_func_addr = 0;
    ctx.gpr[31] = 0;
    psx_dispatch(&ctx, pc);
    EXPECT_EQ(g_dispatch_static_hits - hits, 1u) << std::hex << pc;
    EXPECT_EQ(g_debug_current_func_addr, ram) << std::hex << pc;
  }
  EXPECT_EQ(doubles::calls().fallbacks, 0);
}

TEST_F(Dispatch, ShellWindowGoesToTheFallbackOnceTheGameStarted) {
  const uint32_t shell = rom_symbol("shell_main");
  ctx.gpr[31] = 0;
  psx_dispatch(&ctx, shell);  // the shell runs from its ROM keys: no fallback
  EXPECT_EQ(doubles::calls().fallbacks, 0);

  uint32_t entry = 0;
  std::string error;
  ASSERT_TRUE(guest::load_exe(EDGE_GAME_IMAGE, entry, error)) << error;
  ctx.gpr[31] = 0;
  psx_dispatch(&ctx, entry);  // the game starts at its entry
  ASSERT_EQ(fntrace_is_game_started(), 1);
  doubles::reset();
  ctx.gpr[31] = 0;
  psx_dispatch(&ctx, shell);
  EXPECT_GE(doubles::calls().fallbacks, 1);
  EXPECT_EQ(doubles::calls().first_fallback_pc, shell);
  // The fallback declined it (no game code there), so the table ran it.
  EXPECT_EQ(guest::console_lines().back(), "shell: no program");
}

TEST_F(Dispatch, CallThroughTheLoopEndsAtItsOwnFrame) {
  uint32_t entry = 0;
  std::string error;
  ASSERT_TRUE(guest::load_exe(EDGE_GAME_IMAGE, entry, error)) << error;
  // game_recurse(3): every level returns to the same address, the call's own
  // return address; only the outermost return, at the entry stack pointer,
  // ends the call. v0 counts the four levels entered.
  constexpr uint32_t kRecurse = 0x80010140, kReturn = 0x80010158, kStack = 0x801FF000;
  ctx.gpr[4] = 3;
  ctx.gpr[2] = 0;
  ctx.gpr[29] = kStack;
  ctx.gpr[31] = kReturn;
  psx_dispatch_call(&ctx, kRecurse, kReturn);
  EXPECT_EQ(ctx.gpr[2], 4u);
  EXPECT_EQ(ctx.gpr[29], kStack);
  EXPECT_EQ(ctx.pending_pc, 0u);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(Dispatch, RegistryFindsByExactNameAndActivationNeedsAnImage) {
  const PsxBiosBackend* rom = psx_bios_find("TESTROM");
  ASSERT_NE(rom, nullptr);
  EXPECT_EQ(psx_bios_find("testrom"), nullptr);
  EXPECT_EQ(psx_bios_find("openbios"), nullptr);
  EXPECT_EQ(psx_bios_find(nullptr), nullptr);
  EXPECT_EQ(psx_bios_bundled().backend, rom);
  EXPECT_EQ(psx_bios_bundled().bundled, 1);
  EXPECT_EQ(psx_bios_has_selectable(), 0);

  const PsxBiosBackend no_image = {};
  EXPECT_EQ(psx_bios_activate(&no_image), 0);
  EXPECT_EQ(psx_bios_activate(nullptr), 0);
  EXPECT_EQ(psx_bios_active, rom);
  EXPECT_STREQ(psx_bios_image.image_id, "TESTROM");
  EXPECT_EQ(psx_bios_activate(&EdgeROM_psx_bios_backend), 1);
  EXPECT_STREQ(psx_bios_image.image_id, "EDGEROM");
}

}  // namespace
