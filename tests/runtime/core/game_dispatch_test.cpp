// The compiled main executable's dispatch on the edge game: which addresses
// it runs, in which forms, at resume labels, and not after its code changed
// in RAM.
#include "runtime/core/game_compiled.h"
#include "translated_fixture.h"

namespace {

using GameDispatch = fixture::EdgeMachine;

TEST_F(GameDispatch, RunsTranslatedEntriesInAnySegment) {
  struct Case {
    uint32_t address;
    int handled;
  } cases[] = {
      {0x80010000, 1}, {0x80010004, 0},  // _start, then a word with no row
      {0x80010001, 0},                   // misaligned
      {0xA0010100, 1}, {0x00010100, 1},  // game_store in KSEG1 and KUSEG
      {0x80010400, 0},                   // in the text, past the translated code
  };
  for (const Case& c : cases) {
    ctx.gpr[4] = 0x80001000;
    ctx.gpr[31] = 0x80011110;
    ctx.pending_pc = 0;
    EXPECT_EQ(psx_dispatch_game_compiled(&ctx, c.address), c.handled) << std::hex << c.address;
    if (c.handled) {
      EXPECT_EQ(ctx.pending_pc, 0x80011110u) << std::hex << c.address;
    }
  }
  EXPECT_EQ(psx_game_address_in_text(0x80010400), 1);
  EXPECT_EQ(psx_game_is_function_entry(0x80010400), 0);
  EXPECT_EQ(psx_game_address_in_text(0x80100000), 0);
}

TEST_F(GameDispatch, ResumeLabelRowEntersTheFunctionAtItsBlock) {
  ctx.gpr[2] = 0;
  ctx.gpr[24] = 0x80011110;
  EXPECT_EQ(psx_game_is_function_entry(0x8001020C), 1);
  EXPECT_EQ(psx_dispatch_game_compiled(&ctx, 0x8001020C), 1);
  EXPECT_EQ(ctx.gpr[2], 10u);  // only the code after the call ran
  EXPECT_EQ(ctx.pending_pc, 0x80011110u);
}

TEST_F(GameDispatch, ChangedCodeIsRefusedUntilRestored) {
  const uint32_t original = psx_read_word(0x80010104);
  psx_write_word(0x80010104, 0);  // game_store's jr ra
  EXPECT_EQ(psx_dispatch_game_compiled(&ctx, 0x80010100), 0);
  EXPECT_EQ(psx_game_text_native_ok(0x80010100), 0);
  EXPECT_EQ(psx_dispatch_game_compiled(&ctx, 0x80010000), 1);  // other code still runs
  psx_write_word(0x80010104, original);
  ctx.gpr[4] = 0x80001000;
  EXPECT_EQ(psx_dispatch_game_compiled(&ctx, 0x80010100), 1);
  EXPECT_EQ(psx_game_text_native_ok(0x80010100), 1);
}

}  // namespace
