// Guarded writes end to end: the modpatch program, translated and booted
// through the test ROM, with a mod plan committed over a package whose
// main_exe patch replaces a constant of answer(). At the first dispatch of
// the entry the guard is checked against the loaded executable and the
// write lands; the marked code runs interpreted and prints the new value.
// A second write whose guard differs at its third byte rejects the plan.
// Restores through the savestate image apply, reapply or keep rejecting the
// plan as the restored memory and the plan's state say.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "guest_harness.h"
#include "mods/packages/mod_files.h"
#include "mods/runtime/mod_commit.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_state.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/core/time/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "state/savestate/boot_state.h"

// The host's load callback, as the program's front end makes it.
extern "C" void psx_frontend_on_savestate_loaded(void) { mod_runtime_on_savestate_loaded(); }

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

// Restores through the savestate image: the machine saved before or after
// the entry's writes, memory changed, the image loaded and the host's
// load callback run; answer() then runs on the restored memory.
class GuestModRestore : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = read_file(GUEST_EXE);
    ASSERT_GT(exe_.size(), 0x800u);
    const uint32_t text = rd32(exe_, 0x18);
    at_ = 0x800;
    while (at_ + 4 <= exe_.size() && rd32(exe_, at_) != 0x24021234) at_ += 4;  // li v0, 0x1234
    ASSERT_LT(at_ + 4, exe_.size());
    address_ = text + uint32_t(at_ - 0x800);
    // answer() is the load and a jr ra, in either order (the load in its delay slot).
    answer_ = rd32(exe_, at_ - 4) == 0x03E00008 ? address_ - 4 : address_;
  }
  // Commits a plan of the patch (and the extra patches) and loads the EXE.
  void start(const std::string& extra = "") {
    const std::string patch = "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = " +
                              std::to_string(address_) + "\nexpected = \"" + hex(exe_, at_, 4) +
                              "\"\nreplace = \"78560224\"\n\n" + extra;
    dir_.write("mods/bundled/patcher/1.0.0/manifest.toml",
               "format_version = 9\nid = \"patcher\"\nversion = \"1.0.0\"\nname = \"Patcher\"\n\n[[target]]\n"
               "game_id = \"modpatch\"\nexe_sha256 = \"" +
                   mod_sha256_hex(std::span(reinterpret_cast<const uint8_t*>(exe_.data()), exe_.size())) +
                   "\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n\n" + patch);
    dir_.write("mods/state.toml",
               "format_version = 2\n\n[[package]]\nid = \"patcher\"\nversion = \"1.0.0\"\nenabled = true\n");
    std::string error;
    ASSERT_TRUE(guest::machine_init(ctx_, TESTROM_ROM, "TESTROM", error)) << error;
    ASSERT_TRUE(guest::load_exe(GUEST_EXE, entry_, error)) << error;
    // What a savestate holds beyond the harness's machine: the devices, RAM
    // provenance, and no native renderer's checkpoint.
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    dma_init();
    mdec_init();
    timers_init();
    sio_init();
    spu_init();
    cdrom_init(nullptr);
    ram_provenance_init(memory_get_ram_size());
    ram_provenance_reset();
    BootStateNativeCheckpointHooks no_native{};
    no_native.disabled = 1;
    boot_state_set_native_checkpoint_hooks(&no_native);
    ASSERT_TRUE(mod_runtime_initialize(dir_ / "mods", "modpatch", entry_, GUEST_EXE, &error)) << error;
    ASSERT_TRUE(mod_runtime_commit("", &error)) << error;
    ASSERT_TRUE(mod_runtime_state().active.ok);
  }
  std::vector<uint8_t> save() {
    uint8_t* buffer = nullptr;
    size_t length = 0;
    PsxCpuContext at = ctx_;  // a state resumes at code: the program's entry
    at.pending_pc = entry_;
    EXPECT_EQ(boot_state_save_buffer(&at, 0, entry_, &buffer, &length), 1);
    std::vector<uint8_t> image(buffer, buffer + length);
    free(buffer);
    return image;
  }
  // Loads the image and runs the host's callback; what it printed (out, err).
  std::pair<std::string, std::string> load(const std::vector<uint8_t>& image) {
    EXPECT_EQ(boot_state_load_buffer(image.data(), image.size(), 0, entry_, &ctx_), 1) << boot_state_last_load_error();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    psx_frontend_on_savestate_loaded();
    std::string err = testing::internal::GetCapturedStderr();
    return {testing::internal::GetCapturedStdout(), err};
  }
  // The entry's first dispatch, as the function trace makes it.
  void dispatch_entry() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    if (g_mod_dispatch_hooks) mod_runtime_on_dispatch(entry_);
    entry_err_ = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
  }
  uint32_t answer() {
    guest::run_function(ctx_, answer_);
    return ctx_.gpr[2];
  }
  std::string fingerprint() const { return mod_runtime_state().active.digest; }

  TempDir dir_;
  std::string exe_, entry_err_;
  size_t at_ = 0;
  uint32_t address_ = 0, answer_ = 0, entry_ = 0;
  PsxCpuContext ctx_{};
};

TEST_F(GuestModRestore, SavedBeforeTheEntryTheLoadAppliesThePlan) {
  start();
  const std::vector<uint8_t> before = save();
  psx_write_word(address_, 0);  // changed after the save
  const auto [out, err] = load(before);
  EXPECT_EQ(out, "corvane: reapplied mod plan " + fingerprint() + " after savestate restore\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(psx_read_word(address_), 0x24025678u);
  EXPECT_TRUE(mod_runtime_state().writes_decided) << "the entry is not tried again";
  EXPECT_EQ(answer(), 0x5678u);
}

TEST_F(GuestModRestore, SavedAfterTheEntryTheLoadReappliesThePlan) {
  start();
  dispatch_entry();
  ASSERT_EQ(psx_read_word(address_), 0x24025678u);
  const std::vector<uint8_t> after = save();
  psx_write_word(address_, 0x24021234);
  const auto [out, err] = load(after);
  EXPECT_EQ(out, "corvane: reapplied mod plan " + fingerprint() + " after savestate restore\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(answer(), 0x5678u);
}

TEST_F(GuestModRestore, ARejectedPlanStaysRejectedWhileItsBytesDiffer) {
  std::string wrong = hex(exe_, at_ + 4, 4);
  wrong[4] = wrong[4] == '0' ? '1' : '0';  // the third byte
  // Replacement bytes unlike the stock ones, which the restore guard would take for the plan's own.
  start("[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = " + std::to_string(address_ + 4) +
        "\nexpected = \"" + wrong + "\"\nreplace = \"ffffffff\"\n");
  const std::vector<uint8_t> before = save();
  dispatch_entry();
  ASSERT_NE(entry_err_.find("rejected at"), std::string::npos) << entry_err_;
  const auto [out, err] = load(before);
  char line[200];
  std::snprintf(line, sizeof line,
                "corvane: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                fingerprint().c_str(), address_ + 4 + 2);
  EXPECT_EQ(err, line);
  EXPECT_EQ(out, "");
  EXPECT_EQ(psx_read_word(address_), 0x24021234u) << "nothing written";
  EXPECT_EQ(answer(), 0x1234u);
}

}  // namespace
