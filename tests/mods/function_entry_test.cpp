// A translated program whose one function is listed for the mods: compiled,
// a plugin at its entry that takes the call replaces the function (its v0 is
// what the program prints) and one that declines lets the body run;
// interpreted, the plugin is asked and the body runs either way, since the
// interpreter leaves its answer unused. The same program carries native
// mods' function and partial hooks, guest calls from a hook and its own
// guest symbol table. Each run boots in a child process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "game/authority/plugins/symbol_identity.h"
#include "guest_harness.h"
#include "mods/packages/mod_files.h"
#include "mods/runtime/native/native_hooks.h"
#include "mods/runtime/native/native_session.h"
#include "mods/runtime/plugins.h"
#include "runtime/core/memory/memory.h"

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

// Native mod modules' hooks on the translated program, with the expected
// bytes taken from the built program.
// - Function hooks on mod_entry_value: native_probe replaces the compiled
//   function (v0 = 0x600D, back to ra); other expected bytes leave the
//   function to run. native_probe_chain calls call_next twice: registered
//   first, it runs first and hands over to native_probe (1, then 0); alone,
//   call_next runs the guest function itself.
// - native_probe_caller's hook calls a guest function with six arguments by
//   its name in the program's own table or its func_ADDR, and then
//   mod_victim, whose code the program changed (-4); calls with a stack
//   pointer outside RAM or too close to its base are refused (0) and write
//   nothing; a function that returns elsewhere gives -1, later calls 0, and
//   the program goes on from where that function left.
// - Partial hooks (native_probe sets v1 = 0xB10C): the program runs
//   interpreted, since compiled text is refused while a partial hook exists;
//   the block that follows an ADDIU in mod_loop runs on each pass, the one in
//   mod_jal's delay slot never.
TEST(ModFunctionEntry, NativeHooksReplaceChainCallAndPatchBlocks) {
  auto read = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  };
  const std::string exe = read(GUEST_EXE);
  ASSERT_GT(exe.size(), 0x800u + 0x604u);
  constexpr uint32_t kLoopBlock = 0x80010548, kJalSlot = 0x800105CC;
  struct Hook {
    uint32_t address;
    bool block;
  };
  const std::vector<Hook> entry = {{MOD_ENTRY, false}};
  const std::vector<Hook> blocks = {{kLoopBlock, true}, {kJalSlot, true}};
  struct Module {
    const char* file;
    const char* tag;
    uint8_t flip;  // xor on the expected bytes' first byte
    std::vector<Hook> hooks;
    std::vector<std::pair<std::string, std::string>> options;
  };
  struct Case {
    const char* name;
    std::vector<Module> modules;
    const char* lines;
    const char* events;
  } cases[] = {
      {"the built program's bytes", {{"native_probe", "A", 0, entry, {}}}, "modentry: value 24589\n", "A function\n"},
      {"other expected bytes skip the hook", {{"native_probe", "A", 1, entry, {}}}, "modentry: value 42\n", ""},
      {"two modules chain in registration order",
       {{"native_probe_chain", "C", 0, entry, {}}, {"native_probe", "A", 0, entry, {}}},
       "modentry: value 24589\n",
       "C function\nA function\nC next 1 0\n"},
      {"call_next at the end of the chain runs the function",
       {{"native_probe_chain", "C", 0, entry, {}}},
       "modentry: value 42\n",
       "C function\nC next 1 0\n"},
      {"a guest call by name with six arguments",
       {{"native_probe_caller", "G", 0, entry, {{"call", "resident/mod_six"}}}},
       "modentry: value 321\nmodentry: six 321\n",
       "G call 1 321 5 same\n"},
      {"a guest call by func_ADDR, then a changed function",
       {{"native_probe_caller", "G", 0, entry, {{"call", "func_80010500"}, {"victim", "resident/mod_victim"}}}},
       "modentry: value 321\n",
       "G call 1 321 5 same\nG victim -4\n"},
      {"a stack pointer outside RAM and scratchpad",
       {{"native_probe_caller", "G", 0, entry, {{"call", "resident/mod_six"}, {"sp", "0x1F000000"}}}},
       "modentry: value 321\nmodentry: six 321\n",
       "G call 1 321 5 same\nG sp 0 same\n"},
      {"a stack pointer too close to the base of RAM",
       {{"native_probe_caller", "G", 0, entry, {{"call", "resident/mod_six"}, {"sp", "0x80010010"}}}},
       "modentry: value 321\nmodentry: six 321\n",
       "G call 1 321 5 same\nG sp 0 same\n"},
      {"a guest function that returns elsewhere",
       {{"native_probe_caller", "G", 0, entry, {{"call", "resident/mod_six"}, {"elsewhere", "resident/mod_elsewhere"}}}},
       "modentry: value 77\nmodentry: six 321\n",
       "G call 1 321 5 same\nG elsewhere -1\nG after 0\n"},
      {"partial hooks after an ADDIU and in a JAL's delay slot",
       {{"native_probe", "B", 0, blocks, {}}},
       "modentry: value 42\nmodentry: six 321\nmodentry: loop 135972\nmodentry: jal 11\n",
       "B block\nB block\nB block\n"},
      {"no partial hook: the same program",
       {},
       "modentry: value 42\nmodentry: six 321\nmodentry: loop 3\nmodentry: jal 11\n",
       ""},
  };
  const TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out{};
    ASSERT_TRUE(guest::run_in_child(&out, sizeof out, [&](void* record) {
      auto& o = *static_cast<Outcome*>(record);
      unsetenv("PSX_FORCE_INTERP");
      const std::string events = (dir / "events").string();
      std::remove(events.c_str());
      setenv("CORVANE_NATIVE_EVENTS", events.c_str(), 1);
      static PsxCpuContext ctx;
      std::string error;
      if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error) || !guest::sideload_exe(GUEST_EXE, error)) _exit(3);
      CorvaneV4::ModResolution plan;
      plan.ok = true;
      for (const Module& mod : c.modules) {
        CorvaneV4::ModResolution::NativeModule m;
        m.package_id = "pkg";
        m.module.feature = std::string("native-") + mod.tag;
        m.module.id = mod.tag;
        m.module.platform = "linux-x86_64";
        m.module.file = std::string(NATIVE_FIXTURE_DIR) + "/" + mod.file + ".so";
        const std::string bytes = read(m.module.file);
        m.module.sha256 =
            CorvaneV4::mod_sha256_hex(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        for (const Hook& h : mod.hooks) {
          const uint8_t* word = reinterpret_cast<const uint8_t*>(exe.data()) + 0x800 + (h.address - 0x80010000);
          CorvaneV4::ModBytes expected(word, word + 4);
          expected[0] ^= mod.flip;
          m.module.hooks.push_back({h.address, expected, h.block ? h.address + 4 : 0});
        }
        m.options = {{"tag", mod.tag}};
        m.options.insert(mod.options.begin(), mod.options.end());
        plan.native_modules.push_back(m);
      }
      if (!CorvaneV4::mod_native_prepare(plan, &error)) _exit(4);
      CorvaneV4::mod_native_activate();
      std::remove(events.c_str());
      guest::run_from_reset(ctx);
      const std::string text = guest::console() + "--\n" + read(events);
      o.console_len = uint32_t(std::min(text.size(), sizeof o.console));
      std::memcpy(o.console, text.data(), o.console_len);
    }));
    const std::string all(out.console, out.console_len);
    const size_t split = all.rfind("--\n");
    ASSERT_NE(split, std::string::npos) << all;
    EXPECT_NE(all.substr(0, split).find(c.lines), std::string::npos) << all;
    EXPECT_NE(all.find("PASS modentry\n"), std::string::npos) << all;
    EXPECT_EQ(all.substr(split + 3), c.events);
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
  const struct {
    const char* name;
    uint32_t address;
  } names[] = {{"mod_entry_value", MOD_ENTRY},          {"func_80010400", MOD_ENTRY},
               {"resident/mod_entry_value", MOD_ENTRY}, {"resident/func_80010400", MOD_ENTRY},
               {"resident/mod_entry_value+4", MOD_ENTRY + 4}, {"resident/mod_six", 0x80010500},
               {"resident/func_800105C0", 0x800105C0}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    const CorvaneV4::NativeSymbolLookup found = CorvaneV4::mod_native_lookup_symbol(n.name);
    EXPECT_EQ(found.status, 1);
    EXPECT_EQ(found.address, n.address);
  }
  EXPECT_EQ(CorvaneV4::mod_native_lookup_symbol("resident/main").status, 1);
  EXPECT_EQ(CorvaneV4::mod_native_lookup_symbol("resident/no_such_function").status, 0);

  const DurOdiNativeSymbol* row = CorvaneV4::mod_native_lookup_symbol("mod_entry_value").row;
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(orvandale_symbol_identity_matches(row->identity), 1);
  psx_write_byte(MOD_ENTRY + 12, uint8_t(~g_psx_ram[(MOD_ENTRY & 0x1FFFFFFF) + 12]));  // as the guest would
  EXPECT_EQ(orvandale_symbol_identity_matches(row->identity), 0);
  EXPECT_EQ(orvandale_symbol_identity_matches(nullptr), 0);
}

}  // namespace
