// A translated program whose one function is listed for the mods: compiled,
// a plugin at its entry that takes the call replaces the function (its v0 is
// what the program prints) and one that declines lets the body run;
// interpreted, the plugin is asked and the body runs either way, since the
// interpreter leaves its answer unused. Each run boots in a child process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "guest_harness.h"
#include "mods/runtime/plugins.h"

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

}  // namespace
