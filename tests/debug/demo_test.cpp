// The device commands on the demo: the disc booted by the test ROM through
// the CD-ROM drive with the debug server started, run for a fixed number of
// VBlanks with the scripted pad, then asked over loopback while the test
// thread polls as the emulation thread does. The quad capture is asked
// during the run, around one drawn frame. The run happens once per process;
// the cases ask what it left.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo_pad_script.h"
#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "guest_harness.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/core/time/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "support/json_check.h"

namespace {

using debug_fixture::count_of;
using debug_fixture::seqs_of;
using debug_fixture::serve;

constexpr int kVblanks = 240;
// Must lie at least two VBlanks before kVblanks, or the run stops before get_quads is asked.
constexpr int kCaptureAt = 200;  // capture_quads here, get_quads two VBlanks later

// What the one run leaves for the cases: the replies taken while the guest was running, the memory
// card file as it was on disk, and the reason for a failed run. An empty error means the run
// succeeded.
struct DemoRun {
  int vblanks = 0;
  std::string capture, quads;
  std::vector<uint8_t> card;
  std::string error;
};
// on_vblank reaches the run through this pointer, so it has to be set before run_disc is called.
DemoRun* s_run = nullptr;

// The count is raised first, so the pad script is asked for VBlanks 1, 2, 3 and so on. The two
// requests go through serve, which polls the server from inside this callback until the reply is
// complete, at VBlanks 200 and 202. The stop is requested at 240; a VBlank arriving after that
// would make the final count differ from kVblanks, which the suite's setup reports as an error.
void on_vblank() {
  const int n = ++s_run->vblanks;
  sio_set_pad_state(demo_script::pad_at(n));
  if (n == kCaptureAt) s_run->capture = serve(R"({"cmd":"capture_quads","id":1})").text;
  if (n == kCaptureAt + 2) s_run->quads = serve(R"({"cmd":"get_quads","id":2})").text;
  if (n >= kVblanks) psx_request_stop();
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The unsigned number after "key": in text, or -1.
long long number_after(const std::string& text, const std::string& key, size_t from = 0) {
  // Searching for the key with its quotes and colon keeps "count" from matching inside a longer
  // key. The 3 added to the key's length skips those three characters: for "len" the number starts
  // 6 characters after the match. A quoted value such as "0x52" gives 0, because strtoll stops at
  // the quote.
  const size_t at = text.find("\"" + key + "\":", from);
  return at == std::string::npos ? -1 : strtoll(text.c_str() + at + key.size() + 3, nullptr, 10);
}

// Runs the demo once for the whole suite and lets the cases question the devices afterwards. They
// share that device state, so a case that changes a setting has to put it back.
class DebugDemo : public ::testing::Test {
 protected:
  // An assertion here would not carry its message to each case, so failures are stored in
  // s_run->error and SetUp raises them before every case.
  static void SetUpTestSuite() {
    s_run = new DemoRun;
    // start_server gives 0 when it found no port to listen on. The server is up by the time of the
    // second call, which has to report success as well.
    if (debug_fixture::start_server() <= 0 || debug_server_init(0) != 0) {
      s_run->error = "debug server did not start";
      return;
    }
    PsxCpuContext* ctx = new PsxCpuContext;
    // The process id in the name keeps test programs running side by side in one folder from
    // sharing card files.
    const std::filesystem::path cards =
        std::filesystem::current_path() / ("debug_demo_cards_" + std::to_string(getpid()));
    // Clears what an earlier process with the same id may have left, so that the demo starts
    // without an old card.
    std::filesystem::remove_all(cards);
    std::filesystem::create_directories(cards);
    const bool ran = guest::run_disc(*ctx, TESTROM_ROM, "TESTROM", DEMO_CUE, cards.c_str(), on_vblank, nullptr,
                                     s_run->error);
    // Read before the folder is removed. A missing file leaves the vector empty, which the memory
    // card case catches by its size check.
    std::ifstream f(cards / "card1.mcd", std::ios::binary);
    s_run->card.assign(std::istreambuf_iterator<char>(f), {});
    std::filesystem::remove_all(cards);
    // The CPU record is gone with the run.
    debug_server_set_cpu(nullptr);
    // Looked at only when run_disc succeeded, so that the message it stored for a failure is not
    // overwritten.
    if (ran && s_run->vblanks != kVblanks) s_run->error = "the run ended early";
  }
  void SetUp() override { ASSERT_TRUE(s_run->error.empty()) << s_run->error; }
  // The JSON check does not end the case: the reply is returned even when it is malformed, and the
  // caller's own checks then run on it.
  static std::string ask(const std::string& request) {
    const std::string r = serve(request).text;
    EXPECT_TRUE(test_support::valid_json(r)) << request << "\n" << r.substr(0, 400);
    return r;
  }
};

TEST_F(DebugDemo, CdromHistoriesOfTheBoot) {
  std::vector<CdromCommandEntry> h(CDROM_COMMAND_HISTORY);
  const uint64_t total = cdrom_debug_get_command_history(h.data());
  // Guarantees that the eight newest entries asked for below exist and that total - 8 cannot wrap
  // around.
  ASSERT_GT(total, 15u);
  const std::string commands = ask(R"({"cmd":"cdrom_command_history","id":1,"count":8})");
  std::vector<uint64_t> newest_first;
  // Sequence numbers start at 0, so the newest entry is total - 1. With a total of 20 the expected
  // list is 19 down to 12.
  for (uint64_t seq = total; seq > total - 8; --seq) newest_first.push_back(seq - 1);
  EXPECT_EQ(seqs_of(commands), newest_first) << commands.substr(0, 400);
  char cmd[32];
  // The history is a ring indexed by sequence number modulo its size, so the newest entry sits at
  // (total - 1) % CDROM_COMMAND_HISTORY. The command byte is the upper byte of command_kind:
  // 0x0600 would be printed as 0x06.
  snprintf(cmd, sizeof cmd, "\"cmd\":\"0x%02X\"", unsigned(h[(total - 1) % CDROM_COMMAND_HISTORY].command_kind >> 8));
  // The text before the first "},{" ends with the first entry, which is the newest, so a match in
  // an older entry does not count.
  EXPECT_TRUE(has(commands.substr(0, commands.find("},{")), cmd)) << commands.substr(0, 400);

  // SYSTEM.CNF is the sector whose bytes begin with "BOOT".
  std::vector<CdromSectorEntry> sectors(CDROM_SECTOR_HISTORY);
  const uint64_t sector_total = cdrom_debug_get_sector_history(sectors.data());
  int32_t cnf = -1;
  // Before the ring has wrapped only the first sector_total slots are filled, hence the smaller of
  // the two bounds. At least four copied bytes are needed for the comparison to mean anything.
  for (uint64_t i = 0; i < std::min<uint64_t>(sector_total, CDROM_SECTOR_HISTORY); ++i)
    if (sectors[i].copied >= 4 && memcmp(sectors[i].data, "BOOT", 4) == 0) cnf = sectors[i].lba;
  ASSERT_GE(cnf, 0) << "SYSTEM.CNF is not in the sector history";
  const std::string cnf_history = ask(R"({"cmd":"cdrom_sector_history","id":2,"lba":)" + std::to_string(cnf) + "}");
  EXPECT_TRUE(has(cnf_history, "\"lba\":" + std::to_string(cnf) + ",")) << cnf_history.substr(0, 300);
  EXPECT_TRUE(has(cnf_history, "\"hex\":\"424f4f54")) << cnf_history.substr(0, 600);  // "BOOT"

  const std::string log = ask(R"({"cmd":"cd_read_log","id":3,"tail":-1})");
  const long long log_total = number_after(log, "total");
  EXPECT_GT(log_total, 0);
  // The count is capped at 65536 entries, while the total goes on counting beyond that.
  EXPECT_EQ(number_after(log, "count"), std::min(log_total, 65536ll)) << log.substr(0, 200);
  EXPECT_TRUE(has(ask(R"({"cmd":"cd_read_log","id":4,"tail":-1,"max_entries":0})"), "\"entries\":[]}"));

  // An offset past the end of the sector data gives an empty dump, not an error.
  EXPECT_TRUE(has(ask(R"({"cmd":"cdrom_sector_dump","id":5,"offset":3000})"), "\"offset\":3000,\"len\":0,\"hex\":\"\"}"));
  // The length asked for is cut to the data available, 2340 bytes at most.
  EXPECT_LE(number_after(ask(R"({"cmd":"cdrom_sector_dump","id":6,"len":5000})"), "len"), 2340);

  // Kept so that it can be put back below. The request with n at 0 has to report this same rate,
  // and 9000 has to be cut to 4096.
  const int rate = cdrom_get_instant_rate();
  EXPECT_EQ(ask(R"({"cmd":"cdrom_instant_rate","id":7,"n":0})"),
            "{\"id\":7,\"ok\":true,\"instant_max_per_frame\":" + std::to_string(rate) + "}\n\n");
  EXPECT_TRUE(has(ask(R"({"cmd":"cdrom_instant_rate","id":8,"n":9000})"), "\"instant_max_per_frame\":4096}"));
  cdrom_set_instant_rate(rate);

  // Both requests carry the same id so that the whole replies can be compared: passing n must
  // leave the answer unchanged.
  const std::string before = ask(R"({"cmd":"turbo_loads","id":9})");
  const std::string after = ask(R"({"cmd":"turbo_loads","id":9,"n":2})");
  EXPECT_EQ(after, before);
  // A count of 1000 is more than the command lists; it stops at 512 entries.
  EXPECT_LE(count_of(ask(R"({"cmd":"load_transitions","id":10,"count":1000})"), "{\"seq\":"), 512u);
}

// The snapshot and the replies can be compared exactly because the guest no longer runs, so no
// counter moves between the two readings.
TEST_F(DebugDemo, TimersAndInterruptsAgreeWithTheDevices) {
  uint16_t values[3], targets[3];
  uint32_t modes[3], lines[3], fracs[3];
  timers_get_snapshot(values, modes, targets, lines, fracs);
  const std::string t = ask(R"({"cmd":"timers_state","id":1})");
  for (int ch = 0; ch < 3; ++ch) {
    char expect[128];
    snprintf(expect, sizeof expect, "{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,", ch,
             unsigned(values[ch]), modes[ch], unsigned(targets[ch]));
    EXPECT_TRUE(has(t, expect)) << t;
  }
  char expect[160];
  // The coprocessor fields are expected to be 0 because the suite's setup unregistered the CPU
  // record. The pending value is the status masked by the enabled interrupts.
  snprintf(expect, sizeof expect,
           "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\",\"cop0_sr\":\"0x00000000\",\"IEc\":0,"
           "\"IM2\":0,\"BEV\":0,",
           i_stat, i_mask, i_stat & i_mask);
  EXPECT_TRUE(has(ask(R"({"cmd":"irq_state","id":2})"), expect));
}

TEST_F(DebugDemo, SpuAndMemoryCardOfTheDemo) {
  const std::string voices = ask(R"({"cmd":"spu_voices","id":1})");
  // The tune's two voices, with the pitches their registers hold.
  for (int v = 0; v < 2; ++v) {
    char expect[64];
    // Voice registers lie 16 bytes apart, so voice 0 is read at 0x1F801C04 and voice 1 at
    // 0x1F801C14.
    snprintf(expect, sizeof expect, "\"pitch\":\"0x%04X\"", unsigned(spu_read(0x1F801C04u + 16u * v) & 0xFFFF));
    const size_t at = voices.find("{\"v\":" + std::to_string(v) + ",");
    ASSERT_NE(at, std::string::npos) << voices.substr(0, 400);
    // The search ends at the first closing brace after the voice's start, so another voice's pitch
    // cannot satisfy it.
    EXPECT_TRUE(has(voices.substr(at, voices.find('}', at) - at), expect)) << voices.substr(at, 300);
  }
  ask(R"({"cmd":"spu_status","id":2})");
  // Sound RAM holds 524288 bytes, so only 8 of the 100 asked for remain after address 524280. The
  // next request starts beyond the end and gets none.
  EXPECT_EQ(number_after(ask(R"({"cmd":"spu_ram","id":3,"addr":524280,"len":100})"), "len"), 8);
  EXPECT_EQ(number_after(ask(R"({"cmd":"spu_ram","id":4,"addr":600000})"), "len"), 0);
  EXPECT_TRUE(has(serve(R"({"cmd":"audio_wav","id":5})").text, R"({"id":5,"ok":false,"err":"missing path"})"));

  // A memory card image is 128 KiB. The fatal check also guards the direct indexing of the card
  // below.
  ASSERT_EQ(s_run->card.size(), 131072u);
  // Compares the server's view of the card with the file the run wrote, so the two must agree on
  // the 64 bytes at offset 8192.
  const std::string dump = ask(R"({"cmd":"card_buffer_dump","id":6,"slot":0,"offset":8192,"len":64})");
  std::string hex;
  for (int i = 0; i < 64; ++i) {
    char pair[3];
    snprintf(pair, sizeof pair, "%02x", s_run->card[8192 + i]);
    hex += pair;
  }
  EXPECT_TRUE(has(dump, hex)) << dump.substr(0, 300);
  // The card ends at 131072, which leaves 72 bytes after offset 131000.
  EXPECT_EQ(number_after(ask(R"({"cmd":"card_buffer_dump","id":7,"slot":0,"offset":131000,"len":256})"), "len"), 72);

  const std::string txn = ask(R"({"cmd":"card_txn_dump","id":8})");
  // Accepts the command in either spelling, as 0x52 equals 82.
  EXPECT_TRUE(has(txn, "\"cmd\":\"0x52\"") || has(txn, "\"cmd\":82")) << txn.substr(0, 600);  // the read-back
  const std::string summary = ask(R"({"cmd":"card_read_summary","id":9})");
  EXPECT_GT(number_after(summary, "count"), 0) << summary.substr(0, 300);
  EXPECT_TRUE(has(summary, "\"slot\":0,\"cmd\":\"0x52\",\"sector\":")) << summary.substr(0, 300);
  EXPECT_LE(count_of(ask(R"({"cmd":"card_handoff","id":10,"count":1000})"), "{\"seq\":"), 256u);
}

// The tune mixed as the host's audio pump would ask for it: the mixer's
// output tap holds its newest chunk, which audio_wav writes out.
TEST_F(DebugDemo, AudioWavOfTheMixedTuneAndTheSerialInterrupt) {
  // 735 stereo frames, two samples each, are a sixtieth of a second at 44100 Hz. Rendering them
  // first makes sure that the tap has something to write.
  std::vector<int16_t> mixed(2 * 735);
  spu_render(mixed.data(), 735);
  // mkdtemp replaces the X characters in place, so name has to be a writable array.
  char name[] = "debug_demo_wav_XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string path = std::string(name) + "/tap0.wav";
  const std::string r = ask(R"({"cmd":"audio_wav","id":1,"tap":0,"path":")" + path + "\"}");
  const long long frames = number_after(r, "frames");
  EXPECT_GT(frames, 0) << r;
  EXPECT_TRUE(has(r, ",\"rate\":44100,\"tap_total\":" + std::to_string(audio_trace_tap_total(0)) + "}")) << r;
  std::ifstream wav(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(wav)), {});
  // The bytes are already in memory, so the folder can go before the fatal check below, which
  // could otherwise leave it behind.
  std::filesystem::remove_all(name);
  ASSERT_GE(bytes.size(), 44u);
  // WAV fields are little-endian. The bytes 44 AC 00 00 read as 0xAC44, which is 44100.
  auto u16 = [&](size_t at) { return unsigned(bytes[at] | bytes[at + 1] << 8); };
  auto u32 = [&](size_t at) { return uint32_t(u16(at) | u16(at + 2) << 16); };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u16(20), 1u);  // PCM
  EXPECT_EQ(u16(22), 2u);
  EXPECT_EQ(u32(24), 44100u);
  EXPECT_EQ(u16(34), 16u);
  // A frame is two 16-bit samples, 4 bytes. 735 frames would make 2940 bytes of data and, with the
  // 44-byte header, a file of 2984.
  EXPECT_EQ(u32(40), uint32_t(frames) * 4);
  EXPECT_EQ(bytes.size(), 44u + size_t(frames) * 4);
  EXPECT_TRUE(has(serve(R"({"cmd":"audio_wav","id":2,"tap":5,"path":"tap5.wav"})").text,
                  R"x({"id":2,"ok":false,"err":"dump failed (bad tap/path or empty ring)"})x"));

  // The newest serial interrupt: shown under a filter for the other device,
  // but not emitted.
  const SioIrqRecord* last = nullptr;
  ASSERT_GT(sio_get_irq_ring(&last, nullptr), 0u);
  ASSERT_NE(last, nullptr);
  // Picks a device kind that the newest record does not have, so the filter is sure to drop it.
  const int other = last->device_kind == 1 ? 2 : 1;
  const std::string filtered = ask(R"({"cmd":"sio_irq_dump","id":3,"src":)" + std::to_string(other) + "}");
  EXPECT_TRUE(has(filtered, "\"shown\":1,\"src_filter\":" + std::to_string(other) + ",\"entries\":[")) << filtered;
  EXPECT_EQ(count_of(filtered, "\"seq\":"), 0u) << filtered;
  EXPECT_TRUE(has(filtered, "],\"emitted\":0}")) << filtered;
  EXPECT_TRUE(has(ask(R"({"cmd":"sio_irq_dump","id":4})"), "\"emitted\":1}"));
}

TEST_F(DebugDemo, DmaAndGpuOfTheDemo) {
  const std::string dma = ask(R"({"cmd":"dma_state","id":1})");
  // The search starts at the "gpu_ot" channel, so the starts of an earlier channel are not taken.
  // If the channel is absent, the result is -1 and the check fails.
  EXPECT_GT(number_after(dma, "starts", dma.find("\"gpu_ot\"")), 0) << dma;
  // A count of 0 is raised to 1.
  EXPECT_EQ(seqs_of(ask(R"({"cmd":"dma_trace_dump","id":2,"count":0})")).size(), 1u);
  const std::string cd = ask(R"({"cmd":"dma_cdrom_history","id":3,"newest":1,"count":10})");
  const long long cd_total = number_after(cd, "total");
  const std::vector<uint64_t> cd_seqs = seqs_of(cd);
  // The demo's stream reads: ten records before the total, and without
  // newest from the oldest retained one.
  ASSERT_GE(cd_total, 10);
  ASSERT_EQ(cd_seqs.size(), 10u) << cd.substr(0, 300);
  // With a total of 50, the ten newest records begin at sequence number 40.
  EXPECT_EQ(cd_seqs.front(), uint64_t(cd_total - 10));
  const std::string oldest = ask(R"({"cmd":"dma_cdrom_history","id":4,"count":10})");
  ASSERT_FALSE(seqs_of(oldest).empty());
  EXPECT_EQ(seqs_of(oldest).front(), uint64_t(number_after(oldest, "oldest")));

  EXPECT_GT(number_after(ask(R"({"cmd":"a0_history","id":5})"), "count"), 0);
  const std::string ops = ask(R"({"cmd":"gpu_opcodes","id":6})");
  for (uint32_t op : {0x20u, 0x30u, 0x2Cu, 0x38u}) {
    const uint32_t n = gpu_get_opcode_count(op);
    // An opcode the demo never drew need not be listed, so only those with a count are compared.
    if (!n) continue;
    char member[32];
    snprintf(member, sizeof member, "\"0x%02X\":%u", op, n);
    EXPECT_TRUE(has(ops, member)) << ops;
  }

  // Taken during the run and checked here, because a failed expectation is easier to place in a
  // case than in the VBlank callback.
  EXPECT_EQ(s_run->capture, "{\"id\":1,\"ok\":true}\n");
  const long long quads = number_after(s_run->quads, "count");
  EXPECT_GT(quads, 0) << s_run->quads;
  EXPECT_LE(quads, 32);
  // The captured quads stay until the next capture, so asking again with the same id must give the
  // same text as during the run.
  EXPECT_EQ(serve(R"({"cmd":"get_quads","id":2})").text, s_run->quads);

  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  char expect[128];
  snprintf(expect, sizeof expect, "\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,", d.vram_x, d.vram_y,
           d.width, d.height);
  EXPECT_TRUE(has(ask(R"({"cmd":"gpu_state","id":7})"), expect));

  const uint64_t lists = dma_debug_get_ot_list_total();
  ASSERT_GT(lists, 0u);
  DmaOtListRecord list{};
  // Sequence numbers start at 0, so lists - 1 is the newest list. Taking the frame number from it
  // makes sure that the walk asked for below is still retained.
  ASSERT_TRUE(dma_debug_get_ot_list(lists - 1, &list));
  const std::string frame = std::to_string(list.frame);
  const std::string walk = ask(R"({"cmd":"ot_frame_dump","id":8,"frame":)" + frame + "}");
  EXPECT_GE(number_after(walk, "emitted_lists"), 1) << walk.substr(0, 300);
  EXPECT_TRUE(has(ask(R"({"cmd":"ot_frame_dump","id":9,"list_count":1,"frame":)" + frame + "}"),
                  "\"emitted_lists\":1,"));
  EXPECT_TRUE(has(ask(R"({"cmd":"ot_frame_dump","id":9,"list_count":1,"frame":)" + frame + "}"),
                  "\"truncated\":true}"));
  EXPECT_EQ(serve(R"({"cmd":"ot_frame_dump","id":10})").text, debug_fixture::error(10, "missing frame"));
  // A frame with nothing recorded is answered with a count of 0, not with an error.
  EXPECT_TRUE(has(ask(R"({"cmd":"gpu_frame_dump","id":11,"frame":5})"), "\"count\":0,"));

  EXPECT_TRUE(has(ask(R"({"cmd":"hd_textures","id":12,"enable":0})"),
                  "\"enabled\":0,\"pack_images\":0,\"tracked_uploads\":0,"));
  EXPECT_TRUE(has(ask(R"({"cmd":"hd_textures","id":13,"enable":2})"),
                  "\"native_resident\":0,\"native_bytes\":0,\"native_failed\":0,\"legacy_resident\":0,"));
}

}  // namespace
