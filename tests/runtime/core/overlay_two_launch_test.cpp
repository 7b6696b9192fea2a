// Two launches of the edge game with test overlay C, which no compiled
// code covers. Launch 1 runs its sum on the interpreter, writes the capture
// store, and the autocompile worker runs shard_builder on it. Launch 2, a
// fresh process, finds the shard in the cache and runs sum natively.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "guest_harness.h"
#include "runtime/core/overlays/autocompile.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_cache.h"
#include "runtime/core/overlays/overlay_capture.h"
#include "runtime/core/overlays/overlay_loader.h"
#include "support/temp_path.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kCodegenHash = 0x1234, kLoad = 0x120000, kValues = 0x150000;

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class TwoLaunches : public ::testing::Test {
 protected:
  // One launch's machine: the ROM, overlay C placed as a DMA transfer
  // leaves it, the loader over the cache.
  bool boot(std::string& error) {
    if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) return false;
    const std::vector<uint8_t> image = file_bytes(OV_C_BIN);
    if (image.size() < 8) {
      error = "no overlay image";
      return false;
    }
    std::memcpy(memory_get_ram_ptr() + kLoad, image.data(), image.size());
    dirty_ram_mark_executable_range(kLoad, uint32_t(image.size()));
    sum = uint32_t(image[4]) | uint32_t(image[5]) << 8 | uint32_t(image[6]) << 16 | uint32_t(image[7]) << 24;
    overlay_loader_init(root.c_str(), "Edge Game", kCodegenHash);
    ctx.gpr[29] = 0x801FFF00;
    return true;
  }

  // sum over 1..4 through the dispatch chain; 10 when it ran.
  uint32_t run_sum() {
    for (uint32_t i = 0; i < 4; ++i) psx_write_word(0x80000000u | (kValues + 4 * i), i + 1);
    ctx.gpr[4] = 0x80000000u | kValues;
    ctx.gpr[5] = 4;
    ctx.gpr[2] = 0;
    ctx.gpr[31] = 0;
    ctx.pending_pc = 0;
    return dirty_ram_dispatch(&ctx, sum, 0) == 1 ? ctx.gpr[2] : 0xFFFFFFFFu;
  }

  uint64_t native_dispatches() {
    uint64_t native = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &native, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    return native;
  }

  PsxCpuContext ctx;
  fs::path root = test_support::temp_path("overlay_two_launch");
  uint32_t sum = 0;
};

TEST_F(TwoLaunches, CapturedOverlayRunsNativelyOnTheNextLaunch) {
  fs::remove_all(root);
  fs::create_directories(root / "store");
  const fs::path store = root / "store" / "overlay_captures.json";

  // Launch 1: the interpreter runs the overlay; its code is captured.
  std::string error;
  ASSERT_TRUE(boot(error)) << error;
  EXPECT_EQ(run_sum(), 10u);
  EXPECT_EQ(native_dispatches(), 0u) << "no compiled code covers the overlay yet";
  ASSERT_EQ(overlay_capture_set_path(store.c_str()), 1);
  overlay_capture_set_enabled(1);
  ASSERT_NE(overlay_capture_write_json(), 0u);
  char dir[1024];
  ASSERT_TRUE(overlay_cache_shard_dir("gcc", 0, dir, sizeof dir));

  const std::string command = quoted(SHARD_BUILDER) + " --out-dir " + quoted(dir) + " --translator " +
                              quoted(PSX_TRANSLATE) + " --game-manifest " + quoted(EDGE_MANIFEST) + " --include " +
                              quoted(CORVANE_SOURCE_DIR);
  autocompile_set_cache_paths(root.c_str(), store.c_str());
  autocompile_configure(command.c_str(), root.c_str());
  ASSERT_EQ(autocompile_request(), 1);
  static char status[16384];
  for (int i = 0; i < 12000; ++i) {
    autocompile_status_json(status, sizeof status);
    if (strstr(status, "\"state\":\"done\"")) break;
    usleep(10000);
  }
  autocompile_poll_main();
  autocompile_status_json(status, sizeof status);
  EXPECT_NE(strstr(status, "\"last_exit\":0,\"consecutive_fails\":0"), nullptr) << status;
  EXPECT_NE(strstr(status, "\"shard_ok\":1,\"shard_fail\":0"), nullptr) << status;
  overlay_capture_wait_pending();
  autocompile_shutdown();
  autocompile_configure(nullptr, nullptr);

  // Launch 2, in a process of its own.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string e;
    if (!boot(e)) {
      fprintf(stderr, "launch 2: %s\n", e.c_str());
      _exit(2);
    }
    const uint32_t result = run_sum();
    const uint64_t native = native_dispatches();
    fprintf(stderr, "launch 2: sum %u, dispatch_native %llu, loader: %s\n", result, (unsigned long long)native,
            overlay_loader_last_msg());
    _exit(result == 10 && native > 0 ? 0 : 1);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "launch 2 did not run the overlay natively";
}

}  // namespace
