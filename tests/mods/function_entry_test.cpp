// A translated program whose one function is listed for the mods: compiled,
// a plugin at its entry that takes the call replaces the function (its v0 is
// what the program prints) and one that declines lets the body run;
// interpreted, the plugin is asked and the body runs either way, since the
// interpreter leaves its answer unused. Each run boots in a child process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "game/authority/symbol_identity.h"
#include "guest_harness.h"
#include "mods/runtime/native/native_hooks.h"
#include "mods/runtime/plugins.h"
#include "runtime/core/memory.h"

namespace {

bool g_take = false;
int g_calls = 0;

int entry_plugin(PsxCpuContext* ctx, uint32_t address) {
  if (address != MOD_ENTRY) return 0;
  ++g_calls;
  if (!g_take) return 0;
  ctx->gpr[2] = 1234;
  return 1;
}

struct Outcome {
  int calls;
  uint32_t console_len;
  char console[2048];
};

TEST(ModFunctionEntry, APluginAtTheEntryTakesTheCompiledCall) {
  ASSERT_EQ(psx_mod_register_function_entry_plugin("test.entry", MOD_ENTRY, entry_plugin), 1);
  struct Case {
    const char* name;
    bool interpreted, take;
    const char* line;
  } cases[] = {
      {"compiled, taken", false, true, "modentry: value 1234\n"},
      {"compiled, declined", false, false, "modentry: value 42\n"},
      {"interpreted, taken", true, true, "modentry: value 42\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out{};
    ASSERT_TRUE(guest::run_in_child(&out, sizeof out, [&](void* record) {
      auto& o = *static_cast<Outcome*>(record);
      if (c.interpreted) setenv("PSX_FORCE_INTERP", "1", 1);
      else unsetenv("PSX_FORCE_INTERP");
      g_take = c.take;
      static PsxCpuContext ctx;
      std::string error;
      if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error) || !guest::sideload_exe(GUEST_EXE, error)) _exit(3);
      guest::run_from_reset(ctx);
      o.calls = g_calls;
      const std::string text = guest::console();
      o.console_len = uint32_t(std::min(text.size(), sizeof o.console));
      std::memcpy(o.console, text.data(), o.console_len);
    }));
    const std::string console(out.console, out.console_len);
    EXPECT_NE(console.find(c.line), std::string::npos) << console;
    EXPECT_NE(console.find("PASS modentry\n"), std::string::npos) << console;
    EXPECT_EQ(out.calls, 1);
  }
}

// The translated program's own symbol table: a function's name, its
// func_ADDR and both under resident/ give the ELF's address, and the row's
// identity holds while the function's code is in memory, not once it changed.
TEST(ModFunctionEntry, TheProgramsSymbolTableNamesItsFunctions) {
  static PsxCpuContext ctx;
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  uint32_t entry = 0;
  ASSERT_TRUE(guest::load_exe(GUEST_EXE, entry, error)) << error;
  for (const char* name : {"mod_entry_value", "func_80010400", "resident/mod_entry_value", "resident/func_80010400",
                           "resident/mod_entry_value+4"}) {
    SCOPED_TRACE(name);
    const CorvaneV4::NativeSymbolLookup found = CorvaneV4::mod_native_lookup_symbol(name);
    EXPECT_EQ(found.status, 1);
    EXPECT_EQ(found.address, std::strchr(name, '+') ? MOD_ENTRY + 4 : MOD_ENTRY);
  }
  EXPECT_EQ(CorvaneV4::mod_native_lookup_symbol("resident/main").status, 1);
  EXPECT_EQ(CorvaneV4::mod_native_lookup_symbol("resident/no_such_function").status, 0);

  const DurOdiNativeSymbol* row = CorvaneV4::mod_native_lookup_symbol("mod_entry_value").row;
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(psx_native_symbol_identity_matches(row->identity), 1);
  psx_write_byte(MOD_ENTRY + 12, uint8_t(~g_psx_ram[(MOD_ENTRY & 0x1FFFFFFF) + 12]));  // as the guest would
  EXPECT_EQ(psx_native_symbol_identity_matches(row->identity), 0);
  EXPECT_EQ(psx_native_symbol_identity_matches(nullptr), 0);
}

}  // namespace
