// Guarded writes end to end: the modpatch program, translated and booted
// through the test ROM, with a mod plan committed over a package whose
// main_exe patch replaces a constant of answer(). At the first dispatch of
// the entry the guard is checked against the loaded executable and the
// write lands; the marked code runs interpreted and prints the new value.
// A second write whose guard differs at its third byte rejects the plan.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "guest_harness.h"
#include "mods/packages/mod_files.h"
#include "mods/runtime/mod_commit.h"
#include "mods/runtime/mod_state.h"
#include "runtime/core/interpreter.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvaneV4;

uint32_t rd32(const std::string& b, size_t at) {
  return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

std::string hex(const std::string& b, size_t at, size_t n) {
  return mod_hex_bytes(std::span(reinterpret_cast<const uint8_t*>(b.data()) + at, n));
}

TEST(GuestModPatch, TheEntryWritesLandOrTheGuardRejectsThePlan) {
  const std::string exe = read_file(GUEST_EXE);
  ASSERT_GT(exe.size(), 0x800u);
  const uint32_t entry = rd32(exe, 0x10), text = rd32(exe, 0x18);
  size_t at = 0x800;
  while (at + 4 <= exe.size() && rd32(exe, at) != 0x24021234) at += 4;  // li v0, 0x1234
  ASSERT_LT(at + 4, exe.size()) << "answer()'s constant";
  const uint32_t address = text + uint32_t(at - 0x800), next = address + 4;
  std::string wrong = hex(exe, at + 4, 4);
  wrong[4] = wrong[4] == '0' ? '1' : '0';  // the third byte

  const std::string patch = "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = " +
                            std::to_string(address) + "\nexpected = \"" + hex(exe, at, 4) +
                            "\"\nreplace = \"78560224\"\n\n";
  char rejected[160];
  std::snprintf(rejected, sizeof rejected, "rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                next + 2);
  const struct {
    const char* name;
    std::string patches;
    std::string answer, out, err;
  } cases[] = {
      {"the guard holds", patch, "modpatch: answer 5678", "corvane: applied mod plan ", ""},
      {"the second write's third byte differs",
       patch + "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = " + std::to_string(next) +
           "\nexpected = \"" + wrong + "\"\nreplace = \"00000000\"\n",
       "modpatch: answer 1234", "", rejected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("mods/bundled/patcher/1.0.0/manifest.toml",
              "format_version = 9\nid = \"patcher\"\nversion = \"1.0.0\"\nname = \"Patcher\"\n\n[[target]]\n"
              "game_id = \"modpatch\"\nexe_sha256 = \"" +
                  mod_sha256_hex(std::span(reinterpret_cast<const uint8_t*>(exe.data()), exe.size())) +
                  "\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n\n" + c.patches);
    dir.write("mods/state.toml",
              "format_version = 2\n\n[[package]]\nid = \"patcher\"\nversion = \"1.0.0\"\nenabled = true\n");
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(dir / "mods", "modpatch", entry, GUEST_EXE, &error)) << error;
    ASSERT_TRUE(mod_runtime_commit("", &error)) << error;
    ASSERT_TRUE(mod_runtime_state().active.ok);

    PsxCpuContext ctx;
    ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
    ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
    const uint64_t interpreted = g_dirty_ram_insns_run;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    guest::run_from_reset(ctx);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(guest::console().find(c.answer + "\n"), std::string::npos) << guest::console();
    EXPECT_NE(guest::console().find("PASS modpatch"), std::string::npos) << guest::console();
    const std::string fingerprint = mod_runtime_state().active.digest;
    if (c.err.empty()) {
      EXPECT_NE(out.find(c.out + fingerprint + "\n"), std::string::npos) << out;
      EXPECT_EQ(err.find("corvane: mod plan"), std::string::npos) << err;
      EXPECT_GT(g_dirty_ram_insns_run, interpreted) << "the marked code runs interpreted";
    } else {
      EXPECT_NE(err.find("corvane: mod plan " + fingerprint + " " + c.err), std::string::npos) << err;
      EXPECT_EQ(out.find("applied mod plan"), std::string::npos) << out;
    }
    EXPECT_TRUE(mod_runtime_state().writes_decided);
  }
}

}  // namespace
