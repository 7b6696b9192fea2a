// The overlay loader and code-provision commands over loopback: the loader
// started on a cache folder whose name needs escaping, its switches and
// probes, the dump of modified RAM pages to files beneath the debug output
// folder, the autocompile worker with a stand-in command, and the fixed
// answers of the on-screen debug overlay.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "runtime/core/overlays/autocompile.h"
#include "runtime/core/util/checksum.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_cache.h"
#include "runtime/core/overlays/overlay_loader.h"
#include "runtime/core/overlay_services.h"
#include "runtime/core/kernel/vsync_query_hle.h"
#include "support/json_check.h"

namespace fs = std::filesystem;

namespace {

using debug_fixture::serve;

// Drives the overlay loader, overlay dump, vsync query and autocompile commands through the debug
// server and compares the replies with expected JSON, either in part through has() or as whole
// strings. The fixture resets memory, starts the server and makes a scratch folder before each
// test; ask() then sends one request and also requires the reply to be valid JSON, while serve()
// is called directly where the whole reply is compared. The tests work on process-wide state
// (loader switches, RAM marks, vsync switches, the autocompile setup), and TearDown removes only
// the folder. Tests that change such state therefore put it back themselves where it matters.
bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

class DebugOverlays : public ::testing::Test {
 protected:
  // mkdtemp rewrites the X's in place, so the name must be a writable array. The folder is
  // relative to the working directory, and the dump tests rely on this: a request path built from
  // dir is accepted as lying beneath the output folder and names the same file the test then
  // opens. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    char name[] = "debug_overlays_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { fs::remove_all(dir); }
  // The JSON check is an EXPECT, so a malformed reply is reported but still returned, and the
  // caller's own checks run too. The message shows at most 400 characters of the reply.
  std::string ask(const std::string& request) {
    const std::string r = serve(request).text;
    EXPECT_TRUE(test_support::valid_json(r)) << request << "\n" << r.substr(0, 400);
    return r;
  }
  std::string dir;
};

TEST_F(DebugOverlays, LoaderStatusEscapesTheFolderAndGameTexts) {
  // On the platform's file systems a quote and a backslash are ordinary name characters, so this
  // is one folder below dir. Both must be escaped in JSON. The check looks only for the end of the
  // path, so the working directory in front of it does not matter.
  const fs::path cache = fs::absolute(dir) / "ca\"che\\dir";
  fs::create_directories(cache);
  // The space and the two quotes of the game name each become an underscore, which gives
  // Edge__Game_.
  overlay_loader_init(cache.c_str(), "Edge \"Game\"", 0x1234);
  const std::string r = ask(R"({"cmd":"overlay_loader_status","id":1})");
  // The loader keeps the folder as given and the game id made file-safe.
  EXPECT_TRUE(has(r, "ca\\\"che\\\\dir\",\"game_id\":\"Edge__Game_\",\"last_msg\":\"")) << r;
  EXPECT_TRUE(has(r, ",\"regions\":0,\"loads\":0,")) << r;
  EXPECT_TRUE(has(r, ",\"image_warm_loaded\":0,\"image_warm_pending\":0,\"static_checks\":")) << r;
  // The reply ends in its closing brace, its own newline and one more. A client that reads line by
  // line sees an empty line after it.
  EXPECT_EQ(r.substr(r.size() - 3), "}\n\n");
}

TEST_F(DebugOverlays, LoaderSwitchesAndProbes) {
  // With both keys in one request the list is emptied first and the address added afterwards, so
  // the count is 1 whatever was blocked before. The address comes back without its segment bits:
  // 80010000 is listed as 0x00010000.
  EXPECT_TRUE(has(ask(R"({"cmd":"overlay_native_block","id":1,"clear":1,"addr":"80010000"})"),
                  "\"count\":1,\"hits\":0,\"blocked\":[\"0x00010000\"]}"));
  // The same address, now spelled with 0x, is not added a second time: the count stays at 1.
  EXPECT_TRUE(has(ask(R"({"cmd":"overlay_native_block","id":2,"addr":"0x80010000"})"),
                  "\"count\":1,\"hits\":0,\"blocked\":[\"0x00010000\"]}"));
  EXPECT_TRUE(has(ask(R"({"cmd":"overlay_native_block","id":3,"clear":1})"), "\"count\":0,\"hits\":0,\"blocked\":[]}"));

  // The rows run in order on shared switches, so a row may depend on the ones before it. A rate
  // limit below 1 is raised to 1 (0 and -3 both give 1), while 7 is kept. Native execution and
  // suppression are switched off before they are switched on, so both end up on. The request to
  // force capture is answered with force_capture 0 even though it passes on as 1.
  const struct {
    const char* request;
    const char* reply;
  } fixed[] = {
      {R"({"cmd":"overlay_irq_ratelimit","id":4,"n":0})", "{\"id\":4,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":1}"},
      {R"({"cmd":"overlay_irq_ratelimit","id":5,"n":-3})", "{\"id\":5,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":1}"},
      {R"({"cmd":"overlay_irq_ratelimit","id":6,"n":7})", "{\"id\":6,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":7}"},
      {R"({"cmd":"overlay_irq_suppress_off","id":7})",
       "{\"id\":7,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":0}"},
      {R"({"cmd":"overlay_irq_suppress_on","id":8})", "{\"id\":8,\"ok\":true,\"irq_suppress\":1}"},
      {R"({"cmd":"overlay_native_off","id":9})", "{\"id\":9,\"ok\":true,\"native_exec\":0}"},
      {R"({"cmd":"overlay_native_on","id":10})", "{\"id\":10,\"ok\":true,\"native_exec\":1}"},
      {R"({"cmd":"overlay_diff_on","id":11})", "{\"id\":11,\"ok\":true,\"diff_mode\":1}"},
      {R"({"cmd":"overlay_diff_off","id":12})", "{\"id\":12,\"ok\":true,\"diff_mode\":0}"},
      {R"({"cmd":"overlay_rescan","id":13})", "{\"id\":13,\"ok\":true}"},
      {R"({"cmd":"overlay_state","id":14})", "{\"id\":14,\"ok\":true,\"visible\":false}"},
      {R"({"cmd":"overlay_capture_state","id":15})",
       "{\"id\":15,\"ok\":true,\"visible\":false,\"want_capture_keyboard\":false,\"swallow_keyboard\":false}"},
      {R"({"cmd":"overlay_force_capture","id":16,"on":1})", "{\"id\":16,\"ok\":true,\"force_capture\":0}"},
  };
  for (const auto& c : fixed) EXPECT_EQ(serve(c.request).text, std::string(c.reply) + "\n\n") << c.request;
  // Reads the loader's own flag, so the reply to overlay_native_on is shown to describe a real
  // change and not just an echo.
  EXPECT_EQ(overlay_loader_get_native_exec(), 1);
  // The table left interrupt suppression on, and TearDown does not reset it, so it is switched off
  // here.
  overlay_loader_set_irq_suppress(0, 0);

  // Without addr the probe is only read; with addr it is armed afresh.
  const std::string armed = ask(R"({"cmd":"overlay_cps_probe","id":17,"addr":"80012345"})");
  EXPECT_TRUE(has(armed, "{\"id\":17,\"ok\":true,\"probe_pc\":\"0x00012345\",\"count\":0,")) << armed;
  // The id is again 17 so that the two replies can be compared whole: a plain read must change
  // neither the address nor the counts.
  EXPECT_EQ(ask(R"({"cmd":"overlay_cps_probe","id":17})"), armed);
}

TEST_F(DebugOverlays, CandidateAndShadowDumpsEmbedTheLoadersText) {
  overlay_loader_init(fs::absolute(dir).c_str(), "Edge Game", 0x1234);
  const std::string every = ask(R"({"cmd":"overlay_candidates","id":1})");
  EXPECT_TRUE(has(every, "{\"id\":1,\"ok\":true,\"candidates\":")) << every;
  // lazy counts only with pc: without one every candidate is dumped.
  std::string lazy = ask(R"({"cmd":"overlay_candidates","id":1,"lazy":1})");
  // Both requests carry id 1, since the id is part of the reply and a different one would make
  // equal dumps compare unequal.
  EXPECT_EQ(lazy, every);
  // The results of this request and the next three are dropped on purpose: what is tested is
  // ask()'s check that the loader's text, embedded in the reply, still forms valid JSON.
  ask(R"({"cmd":"overlay_candidates","id":2,"pc":"80100000","lazy":1})");
  ask(R"({"cmd":"overlay_candidates","id":3,"pc":"80100000"})");
  ask(R"({"cmd":"overlay_shadow_detail","id":4})");
  ask(R"({"cmd":"overlay_shadow_dump","id":5})");
  EXPECT_TRUE(has(ask(R"({"cmd":"overlay_native_ring","id":6})"), "{\"id\":6,\"ok\":true,\"ring\":"));
  EXPECT_TRUE(has(ask(R"({"cmd":"data_shards","id":7,"enable":2})"), "{\"id\":7,\"ok\":true,\""));
  EXPECT_TRUE(has(ask(R"({"cmd":"overlay_capture_dump","id":8})"), "{\"id\":8,\"ok\":true,\"capture_entries\":"));
}

TEST_F(DebugOverlays, FpDumpWritesBeneathTheOutputFolderWithItsPathEscaped) {
  // The C++ escapes leave \"1\" in the request, which is a JSON escape in turn, so the file on
  // disk is named fp "1".json with plain quotes.
  const std::string r = ask(R"({"cmd":"overlay_fp_dump","id":1,"path":")" + dir + "/fp \\\"1\\\".json\"}");
  // The path is the JSON string's text, its escaped quotes decoded, and the
  // reply echoes it escaped again.
  EXPECT_TRUE(has(r, "{\"id\":1,\"ok\":true,\"file\":\"" + dir + "/fp \\\"1\\\".json\",\"entries\":0}")) << r;
  EXPECT_TRUE(fs::exists(dir + "/fp \"1\".json"));
  const std::string plain = ask(R"({"cmd":"overlay_fp_dump","id":2,"path":")" + dir + "/fp.json\"}");
  EXPECT_TRUE(has(plain, "\"entries\":0}")) << plain;
  std::ifstream f(dir + "/fp.json");
  // Even with no entries the file holds the start of a JSON array, not nothing.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}).substr(0, 1), "[");
  EXPECT_EQ(serve(R"({"cmd":"overlay_fp_dump","id":3,"path":"../fp.json"})").text,
            debug_fixture::error(3, "path outside the debug output folder"));
  // The refusal must come before the file is opened, or an empty file would be left outside the
  // folder.
  EXPECT_FALSE(fs::exists("../fp.json"));
  // This command does not create missing parent folders, unlike overlay_dump, which makes
  // out/nested in the next test.
  EXPECT_EQ(serve(R"({"cmd":"overlay_fp_dump","id":4,"path":")" + dir + "/missing/fp.json\"}").text,
            debug_fixture::error(4, "cannot open file"));
  EXPECT_FALSE(fs::exists(dir + "/missing"));
}

TEST_F(DebugOverlays, OverlayDumpWritesEachModifiedRunNamedByItsCrc) {
  uint8_t* ram = memory_get_ram_ptr();
  // Three pages from 0x2000 lie side by side, so they must come out as one run of 3 × 4,096 =
  // 12,288 bytes and not as three files.
  for (uint32_t i = 0; i < 3 * 4096; ++i) ram[0x2000 + i] = uint8_t(i * 7 + 1);
  for (uint32_t i = 0; i < 4096; ++i) ram[0xA0000 + i] = uint8_t(i ^ 0x5A);
  dirty_ram_mark_executable_range(0x2000, 3 * 4096);  // pages 2-4
  // Only 10 bytes are marked, yet the dump lists 4,096: marks are kept by page, so one touched
  // byte brings in its whole page.
  dirty_ram_mark_executable_range(0xA0000, 10);        // page 160
  // The CRCs are worked out here over the same whole pages the command dumps. They serve both as
  // the expected crc32 fields and as the expected file names.
  const uint32_t crc_low = crc32_compute(ram + 0x2000, 3 * 4096);
  const uint32_t crc_high = crc32_compute(ram + 0xA0000, 4096);
  char expect[256];

  // lo 0 takes the search below the default floor, otherwise the run at 0x2000 would be left out.
  const std::string all = ask(R"({"cmd":"overlay_dump","id":1,"lo":0,"dir":")" + dir + "/out/nested\"}");
  // The low CRC is passed twice, once for the crc32 field and once for the file name. The fragment
  // ends after the second run's size, which is enough to prove order and merging.
  snprintf(expect, sizeof expect,
           "{\"id\":1,\"ok\":true,\"regions\":[{\"addr\":\"0x00002000\",\"size\":12288,\"crc32\":\"0x%08X\","
           "\"file\":\"%08X.bin\"},{\"addr\":\"0x000A0000\",\"size\":4096,",
           crc_low, crc_low);
  EXPECT_TRUE(has(all, expect)) << all;
  snprintf(expect, sizeof expect, "%s/out/nested/%08X.bin", dir.c_str(), crc_low);
  std::ifstream f(expect, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  // The file holds raw RAM bytes from the start of the run, with no header.
  EXPECT_EQ(bytes, std::vector<uint8_t>(ram + 0x2000, ram + 0x2000 + 3 * 4096));

  // From the overlay floor (the default) only the high run is listed.
  const std::string high = ask(R"({"cmd":"overlay_dump","id":2,"dir":")" + dir + "\"}");
  snprintf(expect, sizeof expect, "\"regions\":[{\"addr\":\"0x000A0000\",\"size\":4096,\"crc32\":\"0x%08X\",", crc_high);
  EXPECT_TRUE(has(high, expect)) << high;
  // 0xA1000 is the first address after the high page (0xA0000 + 0x1000), so no run is left and the
  // list is empty, which is still a success.
  EXPECT_TRUE(has(ask(R"({"cmd":"overlay_dump","id":3,"lo":"0xA1000","dir":")" + dir + "\"}"), "\"regions\":[]}"));
  EXPECT_EQ(serve(R"({"cmd":"overlay_dump","id":4,"dir":"../x"})").text,
            debug_fixture::error(4, "path outside the debug output folder"));
  EXPECT_FALSE(fs::exists("../x"));
  // A folder that cannot be made, or a file that cannot be written, is an
  // error rather than a list of regions without their files.
  const std::string too_long(300, 'n');
  // The usual Linux file systems limit one name to 255 bytes, so a folder with a 300-character
  // name cannot be made.
  EXPECT_EQ(serve(R"({"cmd":"overlay_dump","id":5,"lo":0,"dir":")" + dir + "/" + too_long + "\"}").text,
            debug_fixture::error(5, "cannot create folder"));
  snprintf(expect, sizeof expect, "%s/taken/%08X.bin", dir.c_str(), crc_low);
  // Creates a folder at the exact path where the low run's file would go. The output folder then
  // exists, but opening the file for writing fails.
  fs::create_directories(expect);
  EXPECT_EQ(serve(R"({"cmd":"overlay_dump","id":6,"lo":0,"dir":")" + dir + "/taken\"}").text,
            debug_fixture::error(6, "cannot write file"));
}

// More runs than the reply's block can list (every other page of the 8 MiB
// developer RAM): all of them are written, the list holds a prefix of them.
TEST_F(DebugOverlays, OverlayDumpWritesEveryRunWhenTheListIsFull) {
  ASSERT_EQ(memory_enable_developer_ram(), 1);
  uint8_t* ram = memory_get_ram_ptr();
  // 8 MiB holds 2,048 pages, half of which are marked: 1,024 runs. The size is read after the
  // switch to developer RAM so that it covers the larger memory.
  const uint32_t runs = memory_get_ram_size() / 4096 / 2;
  for (uint32_t r = 0; r < runs; ++r) {
    std::memcpy(ram + r * 8192, &r, sizeof r);  // a CRC, so a file name, of its own
    // The step of 8,192 leaves an unmarked page after each marked one. Without that gap neighbours
    // would merge into a single run.
    dirty_ram_mark_executable_range(r * 8192, 4);
  }
  const std::string reply = ask(R"({"cmd":"overlay_dump","id":1,"lo":0,"dir":")" + dir + "/all\"}");
  size_t listed = 0;
  // Each listed run has one "file" key, so counting the keys counts the entries.
  for (size_t at = reply.find("\"file\":"); at != std::string::npos; at = reply.find("\"file\":", at + 1)) ++listed;
  EXPECT_GT(listed, 0u);
  EXPECT_LT(listed, runs) << "the block holds them all: the test shows nothing";
  // Steps back over the trailing newlines to the last three characters. They close an entry, the
  // list and the reply, so the list was cut between entries and never inside one.
  EXPECT_EQ(reply.substr(reply.find_last_not_of('\n') - 2, 3), "}]}") << reply.substr(reply.size() - 200);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir + "/all")) files += entry.path().extension() == ".bin";
  // Equal names would overwrite each other and lower this count, so it also depends on each page
  // having its own CRC.
  EXPECT_EQ(files, runs);
  debug_fixture::reset_memory();
}

TEST_F(DebugOverlays, VsyncQueryHleSwitchesOnlyZeroAndOne) {
  // Starts from enabled 1 and horizon 0, so that a kept value and a switched one can be told
  // apart: enable 2 must leave the 1 alone, and the second request must flip both.
  psx_vsync_query_hle_set_enabled(1);
  psx_vsync_query_hle_set_horizon_enabled(0);
  const std::string kept = ask(R"({"cmd":"vsync_query_hle","id":1,"enable":2})");
  EXPECT_TRUE(has(kept, "{\"id\":1,\"ok\":true,\"enabled\":1,\"horizon_enabled\":0,")) << kept;
  const std::string both = ask(R"({"cmd":"vsync_query_hle","id":2,"enable":0,"horizon":1})");
  EXPECT_TRUE(has(both, "{\"id\":2,\"ok\":true,\"enabled\":0,\"horizon_enabled\":1,")) << both;
  psx_vsync_query_hle_set_horizon_enabled(0);
}

TEST_F(DebugOverlays, AutocompileRunsTheConfiguredCommand) {
  // The path is absolute, so the marker lands in the test's folder whatever directory the command
  // runs in.
  const std::string marker = fs::absolute(dir).string() + "/ran";
  const std::string command = "touch '" + marker + "'; echo PSX_SHARD_RESULT ok=0 failed=0 skipped=0";
  autocompile_configure(command.c_str(), fs::absolute(dir).c_str());
  // The provider is set up after the command has been configured. Its name is also needed below,
  // since autocompile_run reports it as the backend.
  const PsxCodeProvider* provider = code_provider_init("gcc", 1);
  ASSERT_NE(provider, nullptr);
  const std::string status = ask(R"({"cmd":"autocompile_status","id":1})");
  EXPECT_TRUE(has(status, "\"autocapture\":{\"wedged\":0,\"gate\":\"")) << status;
  EXPECT_TRUE(has(status, "\"compile\":{\"degraded\":0,\"degraded_reason\":\"\",\"configured\":1,")) << status;
  const std::string run = ask(R"({"cmd":"autocompile_run","id":2})");
  EXPECT_EQ(run, "{\"id\":2,\"ok\":true,\"started\":1,\"backend\":\"" + std::string(provider->name) + "\"}\n\n");
  // The run goes on in the background after the reply. Each turn calls autocompile_poll_main
  // before it asks whether the worker is busy, so a finished run is picked up on this thread.
  debug_fixture::poll_until([&] {
    autocompile_poll_main();
    return !autocompile_busy();
  });
  EXPECT_TRUE(fs::exists(marker));
  // The worker is shut down before its command and folder are taken away, and the null
  // configuration keeps later tests from running this command.
  autocompile_shutdown();
  autocompile_configure(nullptr, nullptr);
}

}  // namespace
