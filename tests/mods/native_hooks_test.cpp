// Native mod hooks' services over synthetic guest memory: symbol lookups in
// a table of the test's own, its installation rules, number parsing, and
// guest calls from a hook frame (the stack words, the restored state and
// the refusals that leave memory untouched).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mods/runtime/guarded_writes.h"
#include "mods/runtime/native/native_hooks.h"
#include "mods/runtime/native/native_session.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/memory/memory.h"

namespace {

using namespace CorvaneV4;

// Checks how native hooks resolve symbols, parse numbers and call guest code, with a function of
// the test's own in place of the guest's. The symbol tests install a small sorted table and remove
// it at their end. For calls, the fixture swaps in a BIOS backend, so mod_native_call_address runs
// guest_function over real guest RAM and then has to put the stack and registers back. Plain
// globals steer the validator and that function and record what ran, so a test that changes one
// must restore it or leave that to TearDown.
const uint8_t kDigest[32] = {};
const PsxCodeRange kRange = {0x80012340, 16};
const PsxNativeCodeIdentity kIdentity = {&kRange, 1, kDigest, nullptr};
// The validator's answer for every identity; setting it to 0 makes the table's symbols fail their
// check at call time.
int g_valid = 1;
int validator(const PsxNativeCodeIdentity*) { return g_valid; }

// Sorted by strcmp; the unprefixed name is ambiguous.
const DurOdiNativeSymbol kRows[] = {
    {"field-overlay/func_80070CFC", 0x80070CFC, &kIdentity},
    {"func_80070CFC", 0x80070CFC, &kIdentity},
    {"func_80070CFC", 0x80070CFC, &kIdentity},
    {"resident/AbortCdRead", 0x80012340, &kIdentity},
    {"resident/Sum", 0x80020000, &kIdentity},
};

TEST(NativeSymbols, LookupsInAnInstalledTable) {
  mod_native_register_symbols(kRows, 5, validator);
  // Status 1 is resolved, -1 ambiguous and 0 refused. An offset may be decimal or hex but must
  // keep the address word-aligned: AbortCdRead+0x10 gives 0x80012340 + 16 = 0x80012350, while +2
  // is refused. Plain numbers follow the same alignment rule and must also fall within usable RAM:
  // 65536 passes, 0x1000 is too low, and 0xA0200000 is the first byte past 2 MiB.
  const struct {
    const char* text;
    int status;
    uint32_t address;
  } cases[] = {
      {"func_80070CFC", -1, 0},
      {"field-overlay/func_80070CFC", 1, 0x80070CFC},
      {"resident/AbortCdRead+4", 1, 0x80012344},
      {"resident/AbortCdRead+0x10", 1, 0x80012350},
      {"resident/AbortCdRead+2", 0, 0},
      {"resident/AbortCdRead+", 0, 0},
      {"resident/AbortCdRead+0x", 0, 0},
      {"resident/AbortCdRead+0x200000", 0, 0},  // past 2 MiB
      {"0x80010000", 1, 0x80010000},
      {"65536", 1, 0x10000},
      {"0x1000", 0, 0},
      {"0x80010002", 0, 0},
      {"0xA0200000", 0, 0},
      {"0x100000000", 0, 0},
      {"resident/Missing", 0, 0},
      {"", 0, 0},
  };
  int context = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The sentinel shows that the output is written only when the status is 1.
    uint32_t address = 0xDEADBEEF;
    EXPECT_EQ(mod_native_resolve_symbol(&context, c.text, &address), c.status);
    EXPECT_EQ(address, c.status == 1 ? c.address : 0xDEADBEEF);
  }
  uint32_t address = 0;
  EXPECT_EQ(mod_native_resolve_symbol(nullptr, "resident/Sum", &address), 0);
  EXPECT_EQ(mod_native_resolve_symbol(&context, "resident/Sum", nullptr), 0);
  std::string unterminated(300, 'a');
  EXPECT_EQ(mod_native_lookup_symbol(unterminated.c_str()).status, 0) << "no NUL in the first 256 bytes";

  // Out of order, a malformed row or no validator: nothing is installed.
  const DurOdiNativeSymbol* swapped_rows = nullptr;
  // Both rows are valid by themselves; only their order, "resident/..." before
  // "field-overlay/...", breaks the sorting rule.
  const DurOdiNativeSymbol swapped_arr[] = {kRows[3], kRows[0]};
  swapped_rows = swapped_arr;
  const DurOdiNativeSymbol* swapped = swapped_rows;
  const DurOdiNativeSymbol unaligned_arr[] = {{"a", 0x80010002, &kIdentity}};
  const DurOdiNativeSymbol* unaligned = unaligned_arr;
  // Typed variables give the tuples below one common type, which the braced list in the loop
  // needs; a bare nullptr would deduce another.
  const PsxNativeIdentityValidator none = nullptr, some = validator;
  for (auto [rows, count, check] : {std::tuple{swapped, 2u, some}, std::tuple{unaligned, 1u, some},
                                    std::tuple{static_cast<const DurOdiNativeSymbol*>(kRows), 5u, none}}) {
    // A good table goes in first each time, so the failed lookup afterwards shows that a refused
    // installation also drops the table before it.
    mod_native_register_symbols(kRows, 5, validator);
    mod_native_register_symbols(rows, count, check);
    EXPECT_EQ(mod_native_lookup_symbol("resident/AbortCdRead").status, 0);
  }
  mod_native_register_symbols(nullptr, 0, nullptr);
}

TEST(NativeSymbols, NumbersParseWhole) {
  // The whole text has to be a number that fits 32 bits: 4294967295 is the largest accepted, one
  // more is refused, and so is the trailing letter in "12a".
  const struct {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {{"0", true, 0},          {"4294967295", true, 0xFFFFFFFF}, {"4294967296", false, 0},
               {"0xfFfF", true, 0xFFFF}, {"0X10", true, 16},               {"0x", false, 0},
               {"12a", false, 0},       {"", false, 0},                   {"0xFFFFFFFF0", false, 0}};
  for (const auto& c : cases) {
    uint32_t v = 7;
    EXPECT_EQ(mod_parse_u32(c.text, v), c.ok) << c.text;
    // The output is compared only on success; its value after a failure is left open.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// The guest function every call runs, in place of the dispatcher: v0 =
// a0 + a3, v1 = the fifth argument (sp+16); it clobbers t0 and its stack
// words. With g_return_elsewhere it comes back with another stack pointer.
bool g_return_elsewhere = false;
// Holds the address of the last guest call. The refusal test clears it and expects it still to be
// 0 at the end.
uint32_t g_called = 0;
void guest_function(PsxCpuContext* ctx, uint32_t pc, uint32_t ra) {
  g_called = pc;
  ctx->gpr[2] = ctx->gpr[4] + ctx->gpr[7];
  // The MIPS convention reserves the 16 bytes at sp for a0 to a3, so the fifth argument is the
  // word at sp+16.
  ctx->gpr[3] = psx_mod_read_word(ctx->gpr[29] + 16);
  ctx->gpr[8] = 0xBAD;
  // Spoils the first reserved word, so a caller that did not restore its stack bytes would be
  // caught.
  psx_mod_write_word(ctx->gpr[29], 0xDEADBEEF);
  // Only the stack pointer goes wrong here; the return address below is still the right one, so
  // the caller has to compare sp to notice.
  if (g_return_elsewhere) ctx->gpr[29] += 8;
  ctx->pending_pc = ra;
}
const PsxBiosImage kImage{};
const PsxBiosBackend kBackend{&kImage, nullptr, guest_function, nullptr, 0, nullptr, 0};

// A hook frame over guest RAM, with its stack at 0x80100000.
class GuestCall : public testing::Test {
 protected:
  void SetUp() override {
    memory_init(TESTROM_ROM);
    fntrace_set_game_range(0x80010000, 0);
    fntrace_mark_game_started(&ctx_);
    // The active backend has to be saved before it is replaced, because TearDown puts it back for
    // later tests.
    previous_ = psx_bios_active;
    psx_bios_active = &kBackend;
    // The bytes run from 0xA0 to 0xDF with no repeats, so a shifted restore shows as clearly as a
    // missing one.
    for (uint32_t i = 0; i < 64; ++i) psx_mod_write_byte(0x80100000 - 64 + i, 0xA0 + i);
    // Each register gets its own value, so a swapped pair would be seen. r0 is then zeroed, as the
    // CPU fixes it, and r29 becomes the stack pointer.
    for (uint32_t i = 0; i < 32; ++i) regs_.r[i] = 0x1000 + i;
    regs_.r[0] = 0;
    regs_.r[29] = 0x80100000;
    regs_.hi = 0x11;
    regs_.lo = 0x22;
    regs_.pc = 0x80030000;
  }
  // Runs even when an ASSERT ends a test early, so the backend and the bail flags don't leak into
  // the next one.
  void TearDown() override {
    psx_bios_active = previous_;
    g_return_elsewhere = false;
    g_psx_call_bail = 0;
    fntrace_set_game_range(0, 0);
  }
  // Reads the fixed window below 0x80100000 and not below the current r29, so the results stay
  // comparable when a test moves sp.
  std::vector<uint8_t> stack() const {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < 64; ++i) bytes.push_back(uint8_t(psx_mod_read_byte(0x80100000 - 64 + i)));
    return bytes;
  }
  PsxCpuContext ctx_{};
  PsxNativeRegs regs_{};
  // The frame points at the context and record declared above it; calls must pass that same
  // record.
  NativeHookFrame frame_{&ctx_, &regs_, nullptr, 0x80030000, false};
  const PsxBiosBackend* previous_ = nullptr;
};

TEST_F(GuestCall, SixArgumentsComeBackWithEverythingRestored) {
  const std::vector<uint8_t> before = stack();
  const PsxNativeRegs saved = regs_;
  const uint32_t args[6] = {5, 6, 7, 8, 0x99, 0x77};
  // The first member is the structure's size in bytes: three 32-bit words make 12.
  PsxNativeCallResult result{12, 0, 0};
  ASSERT_EQ(mod_native_call_address(&frame_, &regs_, 0x80020000, args, 6, &result), 1);
  // a0 + a3 = 5 + 8.
  EXPECT_EQ(result.v0, 13u);
  EXPECT_EQ(result.v1, 0x99u) << "the fifth word at the 8-aligned sp+16";
  EXPECT_EQ(stack(), before);
  EXPECT_EQ(std::memcmp(&regs_, &saved, sizeof saved), 0);
  EXPECT_EQ(ctx_.gpr[29], saved.r[29]);
  // The guest's v0 reaches the hook only through the result; the context gets the saved register
  // back.
  EXPECT_EQ(ctx_.gpr[2], saved.r[2]);
  EXPECT_EQ(ctx_.gpr[8], saved.r[8]);
}

TEST_F(GuestCall, AFunctionThatReturnsElsewhereBailsTheFrame) {
  g_return_elsewhere = true;
  const uint32_t args[4] = {1, 2, 3, 4};
  PsxNativeCallResult result{12, 0, 0};
  EXPECT_EQ(mod_native_call_address(&frame_, &regs_, 0x80020000, args, 4, &result), -1);
  EXPECT_TRUE(frame_.bailed);
  EXPECT_EQ(g_psx_call_bail, 1);
  EXPECT_EQ(regs_.r[8], 0xBADu) << "the record holds the guest's state";
  // With the global flag and the function's misbehaviour both cleared, only the frame's own bailed
  // mark is left to refuse the next call.
  g_psx_call_bail = 0;
  g_return_elsewhere = false;
  EXPECT_EQ(mod_native_call_address(&frame_, &regs_, 0x80020000, args, 4, &result), 0) << "the frame stays bailed";
}

TEST_F(GuestCall, RefusalsTouchNothing) {
  const std::vector<uint8_t> before = stack();
  const uint32_t args[4] = {1, 2, 3, 4};
  PsxNativeCallResult result{12, 0, 0};
  // Each row breaks one rule and keeps the other values usable. 0x80010008 is aligned and above
  // the base, but has only 8 bytes beneath it for the argument area.
  const struct {
    const char* name;
    uint32_t sp;
    uint32_t target;
    uint32_t count;
  } cases[] = {
      {"sp in the BIOS", 0xBFC00100, 0x80020000, 4},
      {"sp below RAM's base", 0x80000100, 0x80020000, 4},
      {"sp too close to the base", 0x80010008, 0x80020000, 4},
      {"sp unaligned", 0x80100002, 0x80020000, 4},
      {"a target outside RAM", 0x80100000, 0xBFC00000, 4},
      {"an unaligned target", 0x80100000, 0x80020002, 4},
  };
  g_called = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    regs_.r[29] = c.sp;
    EXPECT_EQ(mod_native_call_address(&frame_, &regs_, c.target, args, c.count, &result), 0);
    EXPECT_EQ(stack(), before);
  }
  // A huge count must fail the room test rather than wrap it.
  regs_.r[29] = 0x80100000;
  // In 32 bits, 0x40000001 * 4 wraps to 4, which would seem to fit. The count must be refused
  // before args, which has four entries, is read.
  EXPECT_EQ(mod_native_call_address(&frame_, &regs_, 0x80020000, args, 0x40000001, &result), 0);
  EXPECT_EQ(stack(), before);
  // An equal copy is refused too, so the record is matched by address and not by content.
  PsxNativeRegs other = regs_;
  EXPECT_EQ(mod_native_call_address(&frame_, &other, 0x80020000, args, 4, &result), 0) << "not the frame's record";
  result.size = 8;
  EXPECT_EQ(mod_native_call_address(&frame_, &regs_, 0x80020000, args, 4, &result), 0) << "result too small";
  EXPECT_EQ(g_called, 0u) << "no guest code ran";
}

TEST_F(GuestCall, CallsBySymbol) {
  mod_native_register_symbols(kRows, 5, validator);
  const uint32_t args[4] = {1, 2, 3, 4};
  PsxNativeCallResult result{12, 0, 0};
  EXPECT_EQ(mod_native_call_symbol(&frame_, &regs_, "resident/Sum", args, 4, &result), 1);
  EXPECT_EQ(result.v0, 5u);
  // The same form resolves in a lookup, but a call by name accepts no offset.
  EXPECT_EQ(mod_native_call_symbol(&frame_, &regs_, "resident/Sum+4", args, 4, &result), 0);
  EXPECT_EQ(mod_native_call_symbol(&frame_, &regs_, "func_80070CFC", args, 4, &result), -3);
  EXPECT_EQ(mod_native_call_symbol(&frame_, &regs_, "resident/None", args, 4, &result), -2);
  EXPECT_EQ(mod_native_call_symbol(&frame_, &regs_, "0x80020000", args, 4, &result), 1) << "a plain address";
  // The table was installed while the validator still agreed, so -4 shows that the identity is
  // checked again for the call.
  g_valid = 0;
  EXPECT_EQ(mod_native_call_symbol(&frame_, &regs_, "resident/Sum", args, 4, &result), -4);
  g_valid = 1;
  mod_native_register_symbols(nullptr, 0, nullptr);
}

}  // namespace
