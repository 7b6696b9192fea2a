// The compiled main executable's dispatch on the edge game: which addresses
// it runs, in which forms, at resume labels, and not after its code changed
// in RAM; the identity and text digest it carries.
#include <cstring>
#include <functional>

#include "runtime/core/cpu/call_memo.h"
#include "runtime/core/util/checksum.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/game_compiled.h"
#include "runtime/core/overlay_static.h"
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

TEST_F(GameDispatch, TheWordAfterAGteCommandStartingABlockIsAWayBackIn) {
  struct Case {
    uint32_t address, a0, v0;  // resumed at address with a0 and v0 = 100
  } cases[] = {
      {0x80010308, 2, 102},  // game_gte_loop, after the nclip at its loop head:
                             // one more pass through the head, then out
      {0x80010344, 0, 105},  // game_gte_first, after the nclip at its entry
  };
  for (const Case& c : cases) {
    ctx.gpr[4] = c.a0;
    ctx.gpr[2] = 100;
    ctx.gpr[31] = 0x80011110;
    ctx.pending_pc = 0;
    EXPECT_EQ(psx_dispatch_game_compiled(&ctx, c.address), 1) << std::hex << c.address;
    EXPECT_EQ(ctx.gpr[2], c.v0) << std::hex << c.address;
    EXPECT_EQ(ctx.pending_pc, 0x80011110u) << std::hex << c.address;
  }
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

// The dispatcher loop remembers a compiled entry once the chain allowed it
// and forgets it when anything its answer rests on changes: the next
// dispatch takes the whole chain again and runs what the chain decides.
TEST_F(GameDispatch, TheCallMemoForgetsWhatItsAnswerRestsOn) {
  constexpr uint32_t kStore = 0x80010100;  // game_store: sw a1, 0(a0); jr ra; nop
  struct Case {
    const char* what;
    std::function<void()> change;
    bool compiled_after;
  } cases[] = {
      // The delay slot's nop becomes another no-op: the same work, new bytes.
      {"its page is written", [] { psx_write_word(kStore + 8, 0x00000025); }, false},
      {"an overlay is replaced", [] { fixture::poke(0x100000, fixture::file_bytes(EDGE_OVL_A_IMAGE)); }, true},
      {"the text guard disarms",
       [] {
         static uint8_t other_text[64];
         dirty_ram_register_text_image(0x10000, other_text, sizeof other_text);
       },
       false},
  };
  constexpr uint32_t kData = 0x80180000;  // plain RAM: storing there changes no code evidence
  auto run_store = [this](uint32_t value) {
    ctx.gpr[4] = kData;
    ctx.gpr[5] = value;
    ctx.gpr[31] = 0;  // the call ends the loop
    const uint64_t interpreted = g_dirty_ram_insns_run;
    psx_dispatch(&ctx, kStore);
    EXPECT_EQ(psx_read_word(kData), value);
    return g_dirty_ram_insns_run == interpreted;
  };
  for (const Case& c : cases) {
    SetUp();
    ASSERT_TRUE(run_store(1)) << c.what;
    ASSERT_NE(psx_call_memo_find(kStore), nullptr) << c.what;
    ASSERT_TRUE(run_store(2)) << c.what;  // from the memo
    c.change();
    EXPECT_EQ(psx_call_memo_find(kStore), nullptr) << c.what;
    EXPECT_EQ(run_store(3), c.compiled_after) << c.what;
    EXPECT_EQ(psx_call_memo_find(kStore) != nullptr, c.compiled_after) << c.what;
  }
}

// While the guard is armed a store into the text image takes the bus's road
// (which compares it with the image); the data beside the image on its last
// page does not, and once the guard disarms nothing does.
TEST_F(GameDispatch, TheTextImageRefusesStoresInPlaceWhileTheGuardIsArmed) {
  const uint32_t hi = g_dirty_ram_image_hi;
  ASSERT_NE(hi, 0u);
  ASSERT_NE(hi & 0xFFF, 0u) << "the image ends inside a page";
  const uint32_t text = 0x80010100, data = 0x80000000 | ((hi + 3) & ~3u);
  psx_write_word(data, 0);  // the first full store settles the store filters
  EXPECT_NE(g_psx_store_refusal[0x10] & PSX_STORE_REFUSE_TEXT, 0u);
  EXPECT_EQ(psx_ram_store_word_if_plain(text, psx_read_word(text)), 0);
  EXPECT_EQ(psx_ram_store_word_if_plain(data, 7), 1);
  static uint8_t other_text[64];
  dirty_ram_register_text_image(0x10000, other_text, sizeof other_text);  // not the compiled text: disarmed
  EXPECT_EQ(g_psx_store_refusal[0x10] & PSX_STORE_REFUSE_TEXT, 0u);
  EXPECT_EQ(psx_ram_store_word_if_plain(text, psx_read_word(text)), 1);
}

// The build texts decode to the records beside both dispatch tables; the
// game digest names the executable file and the text digest its code as
// loaded, so the text guard arms on this game and refuses a changed one.
TEST_F(GameDispatch, CarriesTheIdentityAndTextDigestOfItsGame) {
  const PsxGameIdentity* id = psx_game_identity_runtime();
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(psx_game_identity_equal(id, &psx_game_compiled_identity), 1);
  EXPECT_EQ(psx_game_identity_equal(id, &psx_overlay_static_identity), 1);
  const std::vector<uint8_t> exe = fixture::file_bytes(EDGE_GAME_IMAGE);
  uint8_t digest[32];
  psx_sha256_compute(exe.data(), exe.size(), digest);
  EXPECT_EQ(std::memcmp(digest, id->game_sha256, 32), 0);

  const uint32_t code = psx_game_compiled_text_address & 0x1FFFFFFF;
  EXPECT_EQ(code, 0x10000u);
  EXPECT_GE(psx_game_compiled_text_size, 0x344u);  // through game_gte_first
  psx_sha256_compute(memory_get_ram_ptr() + code, psx_game_compiled_text_size, digest);
  EXPECT_EQ(std::memcmp(digest, psx_game_compiled_text_sha256, 32), 0);
  EXPECT_EQ(dirty_ram_text_image_registered(), 1);  // armed by the harness's load

  std::vector<uint8_t> changed(memory_get_ram_ptr() + code, memory_get_ram_ptr() + code + psx_game_compiled_text_size);
  changed[0x104] ^= 1;
  dirty_ram_register_text_image(code, changed.data(), uint32_t(changed.size()));
  EXPECT_EQ(dirty_ram_text_image_registered(), 0);
}

}  // namespace
