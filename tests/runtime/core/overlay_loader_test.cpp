// The overlay loader over a cache of compiled shards laid out as the
// runtime expects: the ABI stamp, lazy loading, validation by the CRC-32 of
// the code in RAM, the libraries it refuses to open, and the interrupt
// gating of native code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "debug_fixture.h"
#include "guest_harness.h"
#include "runtime/core/overlays/autocompile.h"
#include "runtime/core/util/checksum.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_cache.h"
#include "runtime/core/overlays/overlay_loader.h"
#include "runtime/core/overlay_services.h"
#include "runtime/devices/gte/pgxp.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/core/overlays/overlay_shadow.h"
#include "runtime/disc/game_identity.h"
#include "game/authority/proofs/artifact_candidate.h"
#include "support/json_check.h"
#include "support/special_files.h"
#include "support/temp_path.h"

namespace fs = std::filesystem;

namespace {

// What the render authority was told (its entry points wrapped): the
// records of dispatches (a null one as an all-zero record with entry ~0)
// and of captured artifacts, in order.
struct AuthorityNote {
  bool dispatch;
  OverlayCandidateNote note;
};
// These lists live as long as the process, so a test that reads one clears it first.
std::vector<AuthorityNote> g_authority_notes;
std::vector<uint32_t> g_mismatches;  // loader mismatch pcs
std::vector<std::pair<uint32_t, uint32_t>> g_bad_entries;
bool g_bad_entry_answer;

}  // namespace

extern "C" {
void __wrap_psx_od_render_auth_note_candidate_dispatch(const OverlayCandidateNote* note) {
  OverlayCandidateNote n{};
  // A null note is recorded as entry ~0, which no real entry address matches, so the test can tell
  // it from a note filled with zeros.
  if (note) n = *note;
  else n.entry_pc = ~0u;
  g_authority_notes.push_back({true, n});
}
void __wrap_psx_od_render_auth_note_artifact_candidate(const OverlayCandidateNote* note) {
  g_authority_notes.push_back({false, *note});
}
void __wrap_psx_od_render_auth_loader_mismatch(uint32_t pc) { g_mismatches.push_back(pc); }
bool __wrap_psx_od_render_auth_native_bad_entry(uint32_t function, uint32_t pending) {
  g_bad_entries.push_back({function, pending});
  // The answer is chosen by the test beforehand, so both verdicts can be tried with the same
  // arguments.
  return g_bad_entry_answer;
}
}

namespace {

// The hash shows up in the cache folder's name as gc00001234. A shard under another value is not
// read.
constexpr uint32_t kCodegenHash = 0x1234;
// This is a physical offset into RAM; its users add 0x80000000 to form the address the guest code
// sees.
constexpr uint32_t kValues = 0x150000;  // a word array the functions read

std::vector<uint8_t> file_bytes(const std::string& path) {
  // A file that cannot be opened gives an empty vector, not an error, so place() checks for that
  // before it copies.
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string file_text(const std::string& path) {
  const std::vector<uint8_t> b = file_bytes(path);
  return std::string(b.begin(), b.end());
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

uint32_t word_at(const std::vector<uint8_t>& b, size_t off) {
  // Reads a little-endian word: the bytes 10 00 12 80 give 0x80120010. There is no bounds check,
  // so the caller must know that four bytes follow off.
  return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
}

struct Counters {
  uint64_t loads, invalidations, native, fallbacks, revalidations;
};

Counters counters() {
  Counters c;
  // The results are picked by position, with null for those not wanted; adding a parameter to the
  // getter means recounting these.
  overlay_loader_get_counters(&c.loads, &c.invalidations, nullptr, &c.native, &c.fallbacks, nullptr, nullptr, nullptr,
                              nullptr, nullptr, &c.revalidations);
  return c;
}

// The identity line of the emitted manifest: the build's.
std::string identity_line() {
  const std::string m = file_text(OV_C_RANGES);
  const size_t at = m.find("\nI ");
  // The length takes in the line's own newline: with at = 10 and the newline at 50, 40 characters
  // from 11 on reach up to 50. Callers can therefore append further records directly. The search
  // begins with a newline, so the identity must not be the manifest's first line.
  return m.substr(at + 1, m.find('\n', at + 1) - at);
}

class OverlayLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
    // Each test gets a folder under its own name, so shards installed by one are not indexed by
    // another.
    root = fs::path(test_support::temp_path("overlay_loader_cache")) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root);
    fs::create_directories(root);
    char ns[PSX_GAME_IDENTITY_NAMESPACE_BYTES];
    ASSERT_TRUE(psx_game_identity_runtime());
    ASSERT_TRUE(psx_game_identity_cache_namespace(ns, sizeof ns));
    // The layout: root / game / identity namespace / backend / arch / tag.
    dir = root / "Edge_Game" / ns / "gcc" / "linux-x64" / "cg19_acf675c7_gc00001234_f0";
    fs::create_directories(dir);
    // The environment outlives a test. This variable is the sign that the probe library was
    // opened, and the ones below change how the loader starts, so all are cleared before init()
    // can read them.
    unsetenv("CORVANE_PROBE_SHARD_OPENED");
    for (const char* v : {"PSX_OVERLAY_IRQ_RATELIMIT", "PSX_OVERLAY_IRQ_NO_CDROM", "PSX_OVERLAY_DIFF"}) unsetenv(v);
    // Register 29 is the stack pointer by MIPS convention, here placed close below the end of the
    // 2 MB of RAM.
    ctx.gpr[29] = 0x801FFF00;
  }

  // Puts an overlay image into RAM as a DMA transfer would.
  void place(const char* image, uint32_t at) {
    const std::vector<uint8_t> b = file_bytes(image);
    ASSERT_FALSE(b.empty()) << image;
    // The copy goes straight into host memory and not through the guest's write routines, so the
    // range has to be marked as executable by hand afterwards.
    std::memcpy(memory_get_ram_ptr() + at, b.data(), b.size());
    dirty_ram_mark_executable_range(at, uint32_t(b.size()));
  }

  fs::path install(const char* library, const std::string& name, const std::string& manifest) {
    const fs::path so = dir / name;
    fs::copy_file(library, so, fs::copy_options::overwrite_existing);
    // The mode is set outright because the loader judges it: a library that the group or others
    // may write is not opened. Tests of that rule change the mode after this call.
    fs::permissions(so, fs::perms(0755));
    // The manifest stands beside the library under the same stem: 80120000_00000001.so has
    // 80120000_00000001.ranges. An empty text writes no file, which is not the same as writing an
    // empty one.
    if (!manifest.empty()) write_text(fs::path(so).replace_extension(".ranges"), manifest);
    return so;
  }

  void init() { overlay_loader_init(root.c_str(), "Edge Game", kCodegenHash); }

  // Runs sum (the second entry of overlay C's table) over 1, 2, 3, 4.
  int run_sum(uint32_t entry, uint32_t return_address = 0x80011110) {
    // The words 1, 2, 3, 4 give a result of 10. Register 4 takes the array's address, register 5
    // the count, and register 2 is zeroed so that a 10 found there must come from this run.
    for (uint32_t i = 0; i < 4; ++i) psx_write_word(0x80000000u | (kValues + 4 * i), i + 1);
    ctx.gpr[4] = 0x80000000u | kValues;
    ctx.gpr[5] = 4;
    ctx.gpr[2] = 0;
    // A native run that returns leaves this address in pending_pc, which is zeroed below so that
    // the test can see it arrive.
    ctx.gpr[31] = return_address;
    ctx.pending_pc = 0;
    return overlay_loader_dispatch(&ctx, entry);
  }

  PsxCpuContext ctx;
  fs::path root, dir;
};

TEST_F(OverlayLoader, ShardLoadsLazilyAndFollowsTheCodeInRam) {
  place(OV_C_BIN, 0x120000);
  // The image begins with a table of entry addresses, one word each; offset 4 is the second.
  const uint32_t sum = word_at(file_bytes(OV_C_BIN), 4);
  install(OV_C_SHARD, "80120000_00000001.so", file_text(OV_C_RANGES));
  init();
  EXPECT_TRUE(fs::exists(dir / ".abi_0000001a.ok"));
  EXPECT_EQ(overlay_loader_cache_entry_count(), 1);
  EXPECT_EQ(counters().loads, 0u) << overlay_loader_last_msg();  // indexed, not loaded
  EXPECT_TRUE(overlay_loader_is_candidate(sum));

  // The first dispatch loads the library, checks the code in RAM and runs it, all in one call.
  // That is why loads goes from 0 to 1 only here.
  ASSERT_EQ(run_sum(sum), 1) << overlay_loader_last_msg();
  EXPECT_EQ(ctx.gpr[2], 10u);
  EXPECT_EQ(ctx.pending_pc, 0x80011110u);
  EXPECT_EQ(counters().loads, 1u);
  EXPECT_EQ(counters().native, 1u);

  // One byte of its code changes: the shard no longer runs.
  const uint32_t byte_at = (sum & 0x1FFFFFFF) + 1;
  const uint8_t old = memory_get_ram_ptr()[byte_at];
  // The write goes through the guest's write routine, so the loader's watch on the code can notice
  // it. The address is stripped to its physical form and lies in the second byte of the entry's
  // first instruction.
  psx_write_byte(byte_at, uint8_t(old ^ 0x40));
  EXPECT_EQ(run_sum(sum), 0);
  EXPECT_EQ(counters().invalidations, 1u);
  EXPECT_EQ(counters().native, 1u);

  // Restored: valid again, and the library is not loaded a second time.
  psx_write_byte(byte_at, old);
  // The same bytes are back, so the check succeeds again. It is counted as a revalidation and not
  // as a load, since the library stayed open.
  ASSERT_EQ(run_sum(sum), 1);
  EXPECT_EQ(ctx.gpr[2], 10u);
  EXPECT_EQ(counters().revalidations, 1u);
  EXPECT_EQ(counters().loads, 1u);
}

// The call road's quick decline, which the interpreter's callee memo asks
// on every remembered call: no decline before set-up where the call would
// halt, none at an entry of an indexed or loaded shard while native
// execution is on, a decline anywhere else.
TEST_F(OverlayLoader, TheQuickDeclineFollowsTheShardsAndTheSwitch) {
  place(OV_C_BIN, 0x120000);
  // 0x80122000 is no entry of the installed shard, though it lies in the same part of RAM.
  const uint32_t sum = word_at(file_bytes(OV_C_BIN), 4), elsewhere = 0x80120000u + 0x2000;
  EXPECT_FALSE(overlay_loader_call_declines_early(sum));  // the overlay region before set-up: a halt
  install(OV_C_SHARD, "80120000_00000001.so", file_text(OV_C_RANGES));
  init();
  EXPECT_FALSE(overlay_loader_call_declines_early(sum));  // indexed
  EXPECT_TRUE(overlay_loader_call_declines_early(elsewhere));
  ASSERT_EQ(run_sum(sum), 1) << overlay_loader_last_msg();
  EXPECT_FALSE(overlay_loader_call_declines_early(sum));  // loaded
  // The switch alone turns the answer: the shard stays loaded, and switching back needs no new
  // set-up.
  overlay_loader_set_native_exec(0);
  EXPECT_TRUE(overlay_loader_call_declines_early(sum));
  overlay_loader_set_native_exec(1);
  EXPECT_FALSE(overlay_loader_call_declines_early(sum));
}

// The debug server's loader status after a shard was loaded and ran
// natively, with a cache folder whose name needs escaping in JSON.
TEST_F(OverlayLoader, DebugStatusReportsTheLoadAndTheNativeDispatch) {
  const fs::path plain = root;
  root = root / "q\"uote\\slash";
  // The path below the root is kept as it was, and only the root's name changes. relative() needs
  // the old root, so that was saved before root was reassigned.
  dir = root / fs::relative(dir, plain);
  fs::create_directories(dir);
  place(OV_C_BIN, 0x120000);
  const uint32_t sum = word_at(file_bytes(OV_C_BIN), 4);
  install(OV_C_SHARD, "80120000_00000001.so", file_text(OV_C_RANGES));
  init();
  ASSERT_EQ(run_sum(sum), 1) << overlay_loader_last_msg();
  ASSERT_GT(debug_fixture::start_server(), 0);
  const std::string r = debug_fixture::serve(R"({"cmd":"overlay_loader_status","id":1})").text;
  EXPECT_TRUE(test_support::valid_json(r)) << r;
  // The quote and the backslash of the folder's name must each come out behind a backslash. The
  // game's name appears as the path component, with its space turned into an underscore.
  EXPECT_NE(r.find("q\\\"uote\\\\slash\",\"game_id\":\"Edge_Game\","), std::string::npos) << r;
  EXPECT_NE(r.find(",\"loads\":1,"), std::string::npos) << r;
  EXPECT_NE(r.find(",\"dispatch_native\":1,\"dispatch_interp_fallback\":0,"), std::string::npos) << r;
  EXPECT_NE(r.find("\"active\":1,"), std::string::npos) << r;
}

// The last-run report's overlay_loader member holds the loader's values:
// after a load and a native dispatch, with loading frozen and thawed.
TEST_F(OverlayLoader, TheLastRunReportCarriesTheLoadersStatus) {
  place(OV_C_BIN, 0x120000);
  install(OV_C_SHARD, "80120000_00000001.so", file_text(OV_C_RANGES));
  init();
  ASSERT_EQ(run_sum(word_at(file_bytes(OV_C_BIN), 4)), 1) << overlay_loader_last_msg();
  const auto member = [] {
    // The buffer is static because a megabyte is much to ask of the stack. The returned string is
    // a copy, so a second call may overwrite it.
    static char text[1 << 20];
    const std::string r(text, psx_crash_trace_format("test", text, sizeof text));
    EXPECT_TRUE(test_support::valid_json(r)) << r;
    const size_t at = r.find("\"overlay_loader\":");
    // The cut ends at the first closing brace, which is right only while this member holds no
    // nested object.
    return at == std::string::npos ? std::string() : r.substr(at, r.find('}', at) + 1 - at);
  };
  // Builds the text from the loader's own getters at the time of the call, so the report is
  // compared with live values. Only the freeze flag comes from the caller. Loading counts as
  // allowed when the loader is initialised and not frozen.
  const auto expected = [](int frozen) {
    int initialised = 0, found = 0;
    int32_t valid = 0, checked = 0;
    uint32_t crc = 0;
    overlay_loader_get_status(&initialised, &valid, &checked, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &crc,
                              &found);
    uint64_t loads, invalidations, native, interp, stale, revalidations;
    overlay_loader_get_counters(&loads, &invalidations, nullptr, &native, &interp, &stale, nullptr, nullptr, nullptr,
                                nullptr, &revalidations);
    char text[512];
    snprintf(text, sizeof text,
             "\"overlay_loader\":{\"inprogress\":%u,\"load_freeze\":%d,\"resimulating\":0,\"loads_allowed\":%d,"
             "\"active\":%d,\"valid_count\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":%u,"
             "\"last_file_found\":%d,\"loads\":%llu,\"invalidations\":%llu,\"revalidations\":%llu,"
             "\"stale_blocked\":%llu,\"disp_native\":%llu,\"disp_interp\":%llu}",
             overlay_loader_get_inprogress(), frozen, initialised && !frozen, initialised, valid,
             overlay_loader_registered_count(), checked, crc, found, (unsigned long long)loads,
             (unsigned long long)invalidations, (unsigned long long)revalidations, (unsigned long long)stale,
             (unsigned long long)native, (unsigned long long)interp);
    return std::string(text);
  };
  overlay_loader_set_load_freeze(1);
  const std::string frozen = member();
  EXPECT_EQ(frozen, expected(1));
  // These fixed values make sure that the report and the getters do not merely agree on zeros.
  EXPECT_NE(frozen.find("\"active\":1,"), std::string::npos) << frozen;
  EXPECT_NE(frozen.find("\"loads\":1,"), std::string::npos) << frozen;
  EXPECT_NE(frozen.find("\"disp_native\":1,"), std::string::npos) << frozen;
  overlay_loader_set_load_freeze(0);
  EXPECT_EQ(member(), expected(0));
}

// The debug server's switch-off reports the checks the rate skipped, once.
TEST_F(OverlayLoader, DebugSuppressOffReportsTheSkippedChecksOnce) {
  init();
  ASSERT_GT(debug_fixture::start_server(), 0);
  ctx.cop0[PSX_COP0_SR] = 0;
  // With nothing pending and nothing enabled, the checks that are made have no interrupt to
  // deliver, and the skipped ones are all that is left to count.
  i_stat = i_mask = 0;
  EXPECT_EQ(debug_fixture::serve(R"({"cmd":"overlay_irq_ratelimit","id":1,"n":4})").text,
            "{\"id\":1,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":4}\n\n");
  // At rate 4, eight checks are two rounds of four, with one made and three skipped in each: 6
  // skipped.
  for (int i = 0; i < 8; ++i) overlay_service_irq_check_at(&ctx, 0x80120000);  // three of four skipped
  EXPECT_EQ(debug_fixture::serve(R"({"cmd":"overlay_irq_suppress_off","id":2})").text,
            "{\"id\":2,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":6}\n\n");
  // Reporting the count also takes it back to zero, so a second switch-off has nothing to tell.
  EXPECT_EQ(debug_fixture::serve(R"({"cmd":"overlay_irq_suppress_off","id":3})").text,
            "{\"id\":3,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":0}\n\n");
}

TEST_F(OverlayLoader, TheRenderAuthorityHearsOfEveryCandidateRun) {
  g_mismatches.clear();
  place(OV_C_BIN, 0x120000);
  const uint32_t sum = word_at(file_bytes(OV_C_BIN), 4);
  install(OV_C_SHARD, "80120000_00000001.so", file_text(OV_C_RANGES));
  init();
  auto check = [&](const AuthorityNote& n, bool dispatch) {
    EXPECT_EQ(n.dispatch, dispatch);
    // entry_pc is the physical address, without its segment bits, while candidate_pc keeps the
    // address as it was dispatched. The code range is physical as well, so it is compared with the
    // stripped address.
    EXPECT_EQ(n.note.entry_pc, sum & 0x1FFFFFFFu);
    EXPECT_EQ(n.note.candidate_pc, sum);
    EXPECT_LE(n.note.code_start, sum & 0x1FFFFFFFu);
    EXPECT_GT(n.note.code_start + n.note.code_length, sum & 0x1FFFFFFFu);
    // This shard's manifest names no verified artifact: the note vouches for nothing.
    EXPECT_EQ(n.note.identity_known, 0);
    EXPECT_EQ(n.note.image_known, 0);
    EXPECT_EQ(n.note.image_size, 0u);
  };
  // A run: the captured artifact first, then the dispatch into it.
  g_authority_notes.clear();
  ASSERT_EQ(run_sum(sum), 1) << overlay_loader_last_msg();
  // This ends the test on a wrong count, before the two elements are read.
  ASSERT_EQ(g_authority_notes.size(), 2u);
  check(g_authority_notes[0], false);
  check(g_authority_notes[1], true);
  // Native execution off: the same two notes, and nothing runs.
  g_authority_notes.clear();
  overlay_loader_set_native_exec(0);
  // The dispatch reports that nothing ran, yet the shard was found and checked, and the notes are
  // sent from that stage.
  EXPECT_EQ(run_sum(sum), 0);
  overlay_loader_set_native_exec(1);
  ASSERT_EQ(g_authority_notes.size(), 2u);
  check(g_authority_notes[0], false);
  check(g_authority_notes[1], true);
  EXPECT_TRUE(g_mismatches.empty());
  // Its code changed in RAM: the authority hears of the mismatch at the entry.
  const uint32_t byte_at = (sum & 0x1FFFFFFF) + 1;
  psx_write_byte(byte_at, uint8_t(memory_get_ram_ptr()[byte_at] ^ 0x40));
  EXPECT_EQ(run_sum(sum), 0);
  // The mismatch is reported in the 0x80000000 form whatever segment was dispatched: a physical
  // 0x120010 would be told as 0x80120010. Nothing is noted of it while the code still matches, as
  // checked above.
  EXPECT_EQ(g_mismatches, std::vector<uint32_t>{(sum & 0x1FFFFFFFu) | 0x80000000u});
}

TEST_F(OverlayLoader, ABadEntryIsTheAuthoritysToJudge) {
  init();
  uint64_t before = 0;
  // The count runs on for the whole process, so the test measures its growth.
  overlay_loader_bad_entry_stats(nullptr, nullptr, &before);
  for (const bool answer : {true, false}) {
    g_bad_entries.clear();
    g_bad_entry_answer = answer;
    // The return value is the authority's answer passed on unchanged, and the two addresses reach
    // it in the order they came in.
    EXPECT_EQ(psx_native_bad_entry(&ctx, 0x80075B44u, 0x8006F000u), answer);
    EXPECT_EQ(g_bad_entries, (std::vector<std::pair<uint32_t, uint32_t>>{{0x80075B44u, 0x8006F000u}}));
  }
  uint32_t function = 0, label = 0;
  uint64_t count = 0;
  overlay_loader_bad_entry_stats(&function, &label, &count);
  EXPECT_EQ(function, 0x80075B44u);
  EXPECT_EQ(label, 0x8006F000u);
  // Both calls are counted, whichever way the authority judged them.
  EXPECT_EQ(count, before + 2);
}

TEST_F(OverlayLoader, TheStaticDispatchNotesTheImageItEnters) {
  const uint32_t load = 0x8006F000u, size = 0x100u;
  // The mask leaves the offset in 2 MB of RAM: 0x8006F000 becomes 0x6F000.
  uint8_t* at = memory_get_ram_ptr() + (load & 0x1FFFFFu);
  for (uint32_t i = 0; i < size; ++i) at[i] = uint8_t(i * 7);
  // The image is 0x100 bytes long but only 0x40 to 0x5F is declared as code, so the digest below
  // must cover just these 32 bytes to match.
  const PsxCodeRange ranges[1] = {{load + 0x40u, 0x20u}};
  uint8_t digest[32];
  PsxSha256Context sha;
  psx_sha256_init(&sha);
  psx_sha256_update(&sha, at + 0x40, 0x20);
  psx_sha256_final(&sha, digest);
  const uint64_t image_digest[4] = {0x1111, 0x2222, 0x3333, 0x4444};
  const PsxGameIdentity* identity = psx_game_identity_runtime();
  ASSERT_TRUE(identity);
  ASSERT_TRUE(psx_game_identity_bind_static(identity));
  g_authority_notes.clear();
  // The entry is load + 0x40 and the address actually entered is load + 0x48. They differ so that
  // a swap of the two would show in the note.
  ASSERT_EQ(psx_overlay_static_note_candidate_dispatch(ranges, 1, digest, load, size, 1, image_digest, identity, 0x77,
                                                       load + 0x40u, load + 0x48u),
            1);
  ASSERT_EQ(g_authority_notes.size(), 1u);
  const OverlayCandidateNote& n = g_authority_notes[0].note;
  EXPECT_TRUE(g_authority_notes[0].dispatch);
  EXPECT_EQ(n.entry_pc, load + 0x40u);
  // The code range told to the authority is the whole image, not just the declared code range.
  EXPECT_EQ(n.code_start, load);
  EXPECT_EQ(n.code_length, size);
  EXPECT_EQ(n.candidate_pc, load + 0x48u);
  EXPECT_TRUE(psx_game_identity_equal(&n.identity, identity));
  EXPECT_EQ(n.present, 0x77u);
  EXPECT_EQ(n.image_load_address, load);
  EXPECT_EQ(n.image_size, size);
  EXPECT_EQ(0, std::memcmp(n.image_code_digest, image_digest, 32));
  const uint8_t zeros[32] = {};
  // A static image has no captured artifact behind it, so that digest stays zero and its known
  // flag below stays 0, while identity and image are vouched for.
  EXPECT_EQ(0, std::memcmp(n.artifact_digest, zeros, 32));
  EXPECT_EQ(n.identity_known, 1);
  EXPECT_EQ(n.image_known, 1);
  EXPECT_EQ(n.artifact_digest_known, 0);
  // Code that does not match is neither run nor noted.
  psx_write_byte(load + 0x41u, uint8_t(at[0x41] ^ 1));
  g_authority_notes.clear();
  EXPECT_EQ(psx_overlay_static_note_candidate_dispatch(ranges, 1, digest, load, size, 1, image_digest, identity, 0x77,
                                                       load + 0x40u, load + 0x48u),
            0);
  EXPECT_TRUE(g_authority_notes.empty());
}

TEST_F(OverlayLoader, MemorySetUpAfterTheLoaderKeepsItsCodeWatched) {
  place(OV_C_BIN, 0x120000);
  const uint32_t sum = word_at(file_bytes(OV_C_BIN), 4);
  install(OV_C_SHARD, "80120000_00000001.so", file_text(OV_C_RANGES));
  init();
  ASSERT_EQ(run_sum(sum), 1);
  dirty_ram_reset_for_boot();  // what memory set-up does, here after the loader started
  // This run brings the watch back after the reset. If it did not, the write below would go
  // unnoticed and the old translation would run over changed code.
  ASSERT_EQ(run_sum(sum), 1);
  const uint32_t byte_at = (sum & 0x1FFFFFFF) + 1;
  psx_write_byte(byte_at, uint8_t(memory_get_ram_ptr()[byte_at] ^ 0x40));
  EXPECT_EQ(run_sum(sum), 0);
  EXPECT_EQ(counters().invalidations, 1u);
}

TEST_F(OverlayLoader, ARestoredRamIsCheckedAgainOnce) {
  place(OV_C_BIN, 0x120000);
  const uint32_t sum = word_at(file_bytes(OV_C_BIN), 4);
  install(OV_C_SHARD, "80120000_00000001.so", file_text(OV_C_RANGES));
  init();
  auto attempts = [] {
    uint64_t n = 0;
    // The sixth result counts the attempts at checking the code in RAM, which is how a run that
    // trusts its earlier check can be told from one that computes the CRC again.
    overlay_loader_get_reload_debug(nullptr, nullptr, nullptr, nullptr, nullptr, &n, nullptr, nullptr);
    return n;
  };
  ASSERT_EQ(run_sum(sum), 1);
  const uint64_t before = attempts();
  ASSERT_EQ(run_sum(sum), 1);
  EXPECT_EQ(attempts(), before);  // nothing moved: no CRC
  // A restored RAM can change without a single guest write, so the earlier check no longer proves
  // anything. The next dispatch checks once, and the one after it relies on that result again.
  overlay_loader_resync_validation_after_restore();
  ASSERT_EQ(run_sum(sum), 1);
  EXPECT_EQ(attempts(), before + 1);
  ASSERT_EQ(run_sum(sum), 1);
  EXPECT_EQ(attempts(), before + 1);
}

TEST_F(OverlayLoader, CoveringDispatchResumesInsideAFunction) {
  place(OV_C_BIN, 0x120000);
  const uint32_t sum = word_at(file_bytes(OV_C_BIN), 4);
  const std::string manifest = file_text(OV_C_RANGES);
  // Finds the function record of sum first and then the next range record after it, since a
  // manifest lists several functions and each one's ranges follow it.
  const size_t at = manifest.find("\nR ", manifest.find(std::string("F ") + [&] {
                                    char h[9];
                                    snprintf(h, sizeof h, "%08X", sum);
                                    return std::string(h);
                                  }()));
  // at is the newline before "R ". Eight address digits follow at offset 3 and a space at 11, so
  // the length's eight digits begin at offset 12.
  const uint32_t len = uint32_t(std::stoul(manifest.substr(at + 12, 8), nullptr, 16));
  const uint32_t loop = sum + 8;  // the loop's first instruction, a resume label
  const fs::path so = install(OV_C_SHARD, "80120000_00000001.so", manifest);
  auto run_from_loop = [&] {
    // The same start as run_sum, but entered at the loop. The instructions before it are skipped,
    // so the total in register 2 must be zeroed here.
    for (uint32_t i = 0; i < 4; ++i) psx_write_word(0x80000000u | (kValues + 4 * i), i + 1);
    ctx.gpr[4] = 0x80000000u | kValues;
    ctx.gpr[5] = 4;
    ctx.gpr[2] = 0;
    ctx.gpr[31] = 0x80011110;
    ctx.pending_pc = 0;
    return overlay_loader_dispatch(&ctx, loop);
  };
  init();
  EXPECT_EQ(run_from_loop(), 0);  // no covering lookup in this build's mode
  // The mode is followed by a new init() so that the shards are indexed under it. It is global, so
  // it is put back to 0 at the end for the tests that follow.
  g_psx_cps_mode = 1;
  init();
  overlay_loader_cps_probe_set(loop);
  EXPECT_EQ(run_from_loop(), 1);
  EXPECT_EQ(ctx.gpr[2], 10u);
  uint64_t hits = 0;
  uint32_t entry = 0, covering_count = 0;
  // The index starts at -2 so that a value of 0 or more can only come from the probe.
  int32_t covering = -2, ranges = 0, validation = 0, outcome = 0;
  overlay_loader_cps_probe_get(nullptr, &hits, &entry, &covering, &ranges, &validation, &outcome, &covering_count);
  EXPECT_EQ(hits, 1u);
  EXPECT_EQ(entry, sum & 0x1FFFFFFF);
  EXPECT_GE(covering, 0);
  EXPECT_EQ(ranges, 1);
  EXPECT_EQ(validation, 1);
  EXPECT_EQ(outcome, 2);  // ran natively
  EXPECT_EQ(covering_count, 1u);

  // A function whose lowest range starts before its entry is not entered
  // in its middle, though it still runs from its entry.
  std::vector<uint8_t> code(0x10 + len);
  std::memcpy(code.data(), memory_get_ram_ptr() + 0x120000, 0x10);
  std::memcpy(code.data() + 0x10, memory_get_ram_ptr() + (sum & 0x1FFFFFFF), len);
  char records[96];
  snprintf(records, sizeof records, "F %08X %08X\nR 80120000 00000010\nR %08X %08X\n", sum,
           crc32_compute(code.data(), code.size()), sum, len);
  // Only the manifest is replaced. The library beside it stays, and init() reads the folder anew.
  write_text(fs::path(so).replace_extension(".ranges"), identity_line() + records);
  init();
  EXPECT_EQ(run_from_loop(), 0);
  EXPECT_EQ(run_sum(sum), 1);
  EXPECT_EQ(ctx.gpr[2], 10u);
  g_psx_cps_mode = 0;
}

TEST_F(OverlayLoader, NativeCodeWritingItsOwnCodeIsBlacklisted) {
  const uint32_t words[4] = {0, 0, 0x03E00008, 0};  // nop, nop, jr ra, nop
  uint8_t* at = memory_get_ram_ptr() + 0x130000;
  std::memcpy(at, words, sizeof words);
  dirty_ram_mark_executable_range(0x130000, sizeof words);
  char records[64];
  // The record has to carry the CRC of the 16 bytes just placed, or the shard would be turned down
  // before it ran and the write could not happen.
  snprintf(records, sizeof records, "F 80130000 %08X\nR 80130000 00000010\n", crc32_compute(at, 16));
  install(PROBE_SHARD, "80130000_00000005.so", identity_line() + records);
  init();
  ctx.gpr[31] = 0x80011110;
  ASSERT_EQ(overlay_loader_dispatch(&ctx, 0x80130000), 1) << overlay_loader_last_msg();
  // The write to 0x130004 falls inside the function's own range of 0x130000 to 0x13000F. The
  // dispatch above still counts as run; the entry is struck off as a result of it.
  EXPECT_STREQ(overlay_loader_last_msg(), "blacklist self-mod entry 0x00130000 (write 0x00130004)");
  // Even with its code put back it never runs again.
  std::memcpy(at, words, sizeof words);
  dirty_ram_mark_executable_range(0x130000, sizeof words);
  EXPECT_EQ(overlay_loader_dispatch(&ctx, 0x80130000), 0);
  // The struck entry is gone from the register too, so this is more than a failed check of the
  // code.
  EXPECT_EQ(overlay_loader_registered_count(), 0);
}

// A shard's nested guest call through service slot 0 reaches the
// boundary-crossing probe before and after the call.
TEST_F(OverlayLoader, NestedGuestCallsFromAShardAreSeenByTheProbe) {
  const uint32_t words[8] = {0, 0, 0x03E00008, 0, 0, 0, 0x03E00008, 0};  // two routines: nop, nop, jr ra, nop
  uint8_t* at = memory_get_ram_ptr() + 0x130020;
  std::memcpy(at, words, sizeof words);
  dirty_ram_mark_executable_range(0x130020, sizeof words);
  char records[128];
  // The routines lie 16 bytes apart and have a record each, so each can be entered and checked by
  // itself. The first calls the second.
  snprintf(records, sizeof records, "F 80130020 %08X\nR 80130020 00000010\nF 80130030 %08X\nR 80130030 00000010\n",
           crc32_compute(at, 16), crc32_compute(at + 16, 16));
  install(PROBE_SHARD, "80130000_00000008.so", identity_line() + records);
  init();
  // The probe watches the address that is called, not the one the call comes from. The watch is
  // taken off at the end, since it would last into later tests.
  dirty_ram_xprobe_watch_set("0x80130030");
  dirty_ram_xprobe_arm(0, 0, 0);
  ctx.gpr[31] = 0x80011110;
  ctx.gpr[4] = 0x1234;
  ASSERT_EQ(overlay_loader_dispatch(&ctx, 0x80130020), 1) << overlay_loader_last_msg();
  EXPECT_EQ(ctx.gpr[2], 0x77u);
  EXPECT_EQ(ctx.pending_pc, 0x80011110u);
  std::vector<char> json(1 << 16);
  ASSERT_GT(dirty_ram_xprobe_json(json.data(), json.size()), 0);
  const std::string j = json.data();
  // The record made before the call shows 0x1234, the value the test put into register 4; the one
  // made after it shows 0x77, the value register 2 ends with. The source and target are the same
  // in both.
  EXPECT_NE(j.find("\"site\":20,\"src\":\"0x80130028\",\"tgt\":\"0x80130030\",\"ds\":\"0x00001234\""), std::string::npos)
      << j;
  EXPECT_NE(j.find("\"site\":21,\"src\":\"0x80130028\",\"tgt\":\"0x80130030\",\"ds\":\"0x00000077\""), std::string::npos)
      << j;
  dirty_ram_xprobe_watch_set(nullptr);
}

TEST_F(OverlayLoader, PairIdsTieLibrariesToTheirManifests) {
  const uint32_t words[4] = {0, 0, 0x03E00008, 0};
  uint8_t* at = memory_get_ram_ptr() + 0x130000;
  std::memcpy(at, words, sizeof words);
  dirty_ram_mark_executable_range(0x130000, sizeof words);
  char records[64];
  snprintf(records, sizeof records, "F 80130000 %08X\nR 80130000 00000010\n", crc32_compute(at, 16));
  const std::string paired =
      "# corvane overlay provenance hosted-v1\n" + identity_line() + "P 1122334455667788\n" + records;

  // A library naming a pair beside a manifest that names none: refused.
  install(PROBE_SHARD_PAIR, "80130000_00000006.so", identity_line() + records);
  init();
  EXPECT_EQ(overlay_loader_dispatch(&ctx, 0x80130000), 0);
  // rfind with position 0 looks at the very start only, so this asks whether the message begins
  // with the text; the path that follows is left open.
  EXPECT_EQ(std::string(overlay_loader_last_msg()).rfind("DLL/manifest pair mismatch in ", 0), 0u)
      << overlay_loader_last_msg();

  // Two libraries of one pair: the second is a duplicate.
  fs::remove_all(dir);
  fs::create_directories(dir);
  install(PROBE_SHARD_PAIR, "80130000_00000006.so", paired);
  init();
  ctx.gpr[31] = 0x80011110;
  ASSERT_EQ(overlay_loader_dispatch(&ctx, 0x80130000), 1) << overlay_loader_last_msg();
  // Installed after init(), so the loader can learn of it only through the two publishing calls.
  const fs::path second = install(PROBE_SHARD_PAIR, "80130000_00000007.so", paired);
  // Zero means that nothing new was registered. It is no failure: the pair is counted as an alias
  // instead.
  EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(second.c_str())), 0u);
  EXPECT_EQ(overlay_loader_pair_aliases(), 1u);
  EXPECT_EQ(std::string(overlay_loader_last_msg()).rfind("validated duplicate overlay pair in ", 0), 0u);
}

TEST_F(OverlayLoader, TheGccShardIsPreferredAndOtherTagsAreNamed) {
  place(OV_C_BIN, 0x120000);
  const uint32_t sum = word_at(file_bytes(OV_C_BIN), 4);
  // The same shard under the gcc and the tcc backends; the tcc one is the
  // newer file with the greater path, so only its kind puts it second.
  const fs::path gcc = dir;
  install(OV_C_SHARD, "80120000_00000002.so", file_text(OV_C_RANGES));
  // Three steps up from the tag folder lead past the architecture and the backend to the identity
  // namespace, where the other backend's tree begins.
  dir = gcc.parent_path().parent_path().parent_path() / "tcc" / "linux-x64" / gcc.filename();
  fs::create_directories(dir);
  install(OV_C_SHARD, "80120000_00000001.so", file_text(OV_C_RANGES));
  dir = gcc;
  init();
  ASSERT_EQ(run_sum(sum), 1);
  const std::string loaded = "loaded " + (gcc / "80120000_00000002.so").string() + " -> 3 manifest candidates";
  // The message buffer cuts long texts, and the path depends on the temporary folder, so the
  // expected text is cut to the same 255 characters.
  EXPECT_EQ(std::string(overlay_loader_last_msg()), loaded.substr(0, 255));

  // Shards only under another code-generation tag: the message names both.
  fs::remove_all(gcc.parent_path().parent_path().parent_path());
  const fs::path other = gcc.parent_path() / "cg19_acf675c7_gc99999999_f0";
  fs::create_directories(other);
  dir = other;
  install(OV_C_SHARD, "80120000_00000001.so", file_text(OV_C_RANGES));
  init();
  const std::string mismatch =
      "*** OVERLAY CACHE HASH MISMATCH: this build reads gcc/cg19_acf675c7_gc00001234_f0_p2d88a681 but shards exist "
      "under gcc/cg19_acf675c7_gc99999999_f0.";
  // Only the start is compared, as the message goes on after the two tags.
  EXPECT_EQ(std::string(overlay_loader_last_msg()).substr(0, mismatch.size()), mismatch);
}

TEST_F(OverlayLoader, AShardPublishedDuringTheRunIsLoaded) {
  place(OV_C_BIN, 0x120000);
  const uint32_t sum = word_at(file_bytes(OV_C_BIN), 4);
  init();
  // The code is in RAM but no shard exists yet, so the same dispatch that succeeds later is
  // declined here.
  ASSERT_EQ(run_sum(sum), 0);
  // Outside the cache root, or not named as a shard: refused.
  const fs::path outside = root.parent_path() / "80120000_00000001.so";
  fs::copy_file(OV_C_SHARD, outside, fs::copy_options::overwrite_existing);
  EXPECT_EQ(overlay_loader_prepare_published(outside.c_str()), nullptr);
  const fs::path misnamed = install(OV_C_SHARD, "shard.so", file_text(OV_C_RANGES));
  EXPECT_EQ(overlay_loader_prepare_published(misnamed.c_str()), nullptr);
  // The error value differs from 0, which stands for a valid library that adds nothing. A failed
  // preparation returns null, so its result can be passed on without a test.
  EXPECT_EQ(overlay_loader_commit_published(nullptr), 0xFFFFFFFFu);

  const fs::path so = install(OV_C_SHARD, "80120000_00000001.so", file_text(OV_C_RANGES));
  void* prepared = overlay_loader_prepare_published(so.c_str());
  ASSERT_NE(prepared, nullptr) << overlay_loader_last_msg();
  // The 3 is the number of manifest candidates registered. Preparation alone makes nothing
  // available; the entry can be dispatched after this commit.
  EXPECT_EQ(overlay_loader_commit_published(prepared), 3u);
  EXPECT_EQ(run_sum(sum), 1);
  EXPECT_EQ(ctx.gpr[2], 10u);
  // Published again: already loaded.
  EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(so.c_str())), 0u);
}

TEST_F(OverlayLoader, AStaleAbiIsRefusedAndNoStampWritten) {
  place(OV_C_BIN, 0x120000);
  install(PROBE_SHARD_ABI25, "80120000_00000002.so", file_text(OV_C_RANGES));
  init();
  const std::string expected = "abi preflight: rejected 1 stale DLL(s), kept 0 in " + dir.string();
  EXPECT_EQ(std::string(overlay_loader_last_msg()), expected.substr(0, 255));  // the message buffer holds 256 bytes
  // The library is dropped while the folder is being examined, so it is not even indexed. The
  // dispatch below therefore finds no candidate, although the code in RAM and the manifest match.
  EXPECT_EQ(overlay_loader_cache_entry_count(), 0);
  EXPECT_FALSE(fs::exists(dir / ".abi_0000001a.ok"));
  EXPECT_EQ(run_sum(word_at(file_bytes(OV_C_BIN), 4)), 0);
}

TEST_F(OverlayLoader, UntrustedOrUnvouchedLibrariesAreNeverOpened) {
  place(OV_C_BIN, 0x120000);
  const uint32_t sum = word_at(file_bytes(OV_C_BIN), 4);
  const std::string manifest = file_text(OV_C_RANGES);
  struct Case {
    const char* name;
    std::string manifest;
    fs::perms file, folder;
  } cases[] = {
      {"written by the group", manifest, fs::perms(0775), fs::perms(0755)},
      {"written by anyone", manifest, fs::perms(0757), fs::perms(0755)},
      {"in a folder others write", manifest, fs::perms(0755), fs::perms(0777)},
      {"without a manifest", "", fs::perms(0755), fs::perms(0755)},
      {"with an invalid manifest", manifest + "I " + std::string(64, 'A') + " " + std::string(64, 'A') + "\n",
       fs::perms(0755), fs::perms(0755)},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty folder, so a library or manifest of the case before cannot
    // decide its outcome.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path so = install(PROBE_SHARD, "80120000_00000003.so", c.manifest);
    // The modes come last: install() sets 0755 itself and would undo them, and the folder's mode
    // is changed only once its files are in place.
    fs::permissions(so, c.file);
    fs::permissions(dir, c.folder);
    init();
    EXPECT_EQ(run_sum(sum), 0) << c.name;
    // This is the check that counts. The dispatch returns 0 even for a library that was opened and
    // then refused, so only the variable tells whether its code was ever loaded.
    EXPECT_EQ(std::getenv("CORVANE_PROBE_SHARD_OPENED"), nullptr) << c.name;
    fs::permissions(dir, fs::perms(0755));
  }
  // The same library, trusted and vouched for, is opened (and refused, for
  // it exports nothing of the manifest): in a folder of ours, and in a
  // sticky folder others may write, where they cannot replace it.
  for (fs::perms folder : {fs::perms(0755), fs::perms(01777)}) {
    // Here the library is opened in both rounds, so the sign of the first has to be removed before
    // the second.
    unsetenv("CORVANE_PROBE_SHARD_OPENED");
    fs::remove_all(dir);
    fs::create_directories(dir);
    install(PROBE_SHARD, "80120000_00000003.so", manifest);
    fs::permissions(dir, folder);
    init();
    EXPECT_EQ(run_sum(sum), 0);
    // The folder's mode is printed in octal, so a failure shows 755 or 1777 as it is written
    // above.
    EXPECT_STREQ(std::getenv("CORVANE_PROBE_SHARD_OPENED"), "1") << std::oct << unsigned(folder);
    fs::permissions(dir, fs::perms(0755));
  }
  // Something other than a file as the manifest or the resident marker (a
  // FIFO nobody writes to, a folder, a link to /dev/zero): no manifest, the
  // library never opened; no marker, the shard still indexed. A read that
  // waited on the FIFO would hang the test, so an alarm ends it instead.
  alarm(60);
  for (const char* beside : {".ranges", ".resident"}) {
    for (const test_support::SpecialFile& k : test_support::kSpecialFiles) {
      SCOPED_TRACE(std::string(k.what) + " as the " + beside);
      unsetenv("CORVANE_PROBE_SHARD_OPENED");
      fs::remove_all(dir);
      fs::create_directories(dir);
      // When the special object is to stand in the manifest's place, install() gets an empty text
      // and leaves that name free. For the marker, a real manifest is written as well.
      const bool manifest_too = std::string(beside) != ".ranges";
      const fs::path so = install(PROBE_SHARD, "80120000_00000003.so", manifest_too ? manifest : "");
      ASSERT_TRUE(k.make(fs::path(so).replace_extension(beside)));
      init();
      // The entry is indexed in both cases, since the index does not depend on either file being
      // readable.
      EXPECT_EQ(overlay_loader_cache_entry_count(), 1);
      EXPECT_EQ(run_sum(sum), 0);
      // A bad marker does not stop the library from being opened, while a bad manifest does.
      EXPECT_EQ(std::getenv("CORVANE_PROBE_SHARD_OPENED") != nullptr, manifest_too);
    }
  }
  // Cancels the alarm, which would otherwise end the process during a later test.
  alarm(0);
}

TEST_F(OverlayLoader, DiffModeCatchesAWrongShardAndThenInterpretsIt) {
  // Overlay B's compute (5x + 2) vouched for as overlay A's (3x + 1).
  place(OV_A_BIN, 0x100000);
  const std::vector<uint8_t> a = file_bytes(OV_A_BIN);
  const uint32_t compute = word_at(a, 0), next = word_at(a, 4);
  // Both images must keep compute at one address, or the other image's library could not stand in
  // for it.
  ASSERT_EQ(word_at(file_bytes(OV_B_BIN), 0), compute);
  // The function is taken to reach up to the next entry in the table, which gives the length for
  // its CRC and range.
  const uint32_t len = next - compute;
  char records[64];
  // The CRC is that of image A's code in RAM, so the check passes and the wrong library is
  // accepted. Only running both and comparing can expose it.
  snprintf(records, sizeof records, "F %08X %08X\nR %08X %08X\n", compute,
           crc32_compute(memory_get_ram_ptr() + (compute & 0x1FFFFFFF), len), compute, len);
  install(OV_B_SHARD, "80100000_00000004.so", identity_line() + records);
  // init() reads the variable, so it can be removed again right after, and later tests start
  // without the mode.
  setenv("PSX_OVERLAY_DIFF", "1", 1);
  init();
  unsetenv("PSX_OVERLAY_DIFF");
  auto run = [&](auto dispatch) {
    // With x = 7 the interpreter gives 3 * 7 + 1 = 22 and the wrong library 5 * 7 + 2 = 37, so the
    // two results cannot be mistaken for each other.
    ctx.gpr[4] = 7;
    ctx.gpr[31] = 0;
    ctx.pending_pc = 0;
    return dispatch();
  };
  // The call is reported as done, for the guest did get a result, though not the library's.
  EXPECT_EQ(run([&] { return overlay_loader_dispatch(&ctx, compute); }), 1);
  EXPECT_EQ(ctx.gpr[2], 22u);  // the guest keeps the interpreter's result
  uint64_t calls = 0, divergences = 0;
  uint32_t captured = 0;
  overlay_loader_get_shadow_summary(&calls, &divergences, &captured);
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(divergences, 1u);
  EXPECT_EQ(captured, compute & 0x1FFFFFFF);
  int32_t kind = 0, index = 0;
  uint32_t native = 0, interp = 0;
  ASSERT_TRUE(overlay_loader_shadow_last_record(compute, &kind, &index, &native, &interp));
  EXPECT_EQ(kind, OVERLAY_DIFF_GPR);
  // The index is the register's number: register 2, which holds the function's result.
  EXPECT_EQ(index, 2);
  EXPECT_EQ(native, 37u);
  EXPECT_EQ(interp, 22u);

  // From now on the loader declines it and the interpreter runs it.
  EXPECT_EQ(run([&] { return overlay_loader_dispatch(&ctx, compute); }), 0);
  EXPECT_EQ(run([&] { return dirty_ram_dispatch(&ctx, compute, 0); }), 1);
  EXPECT_EQ(ctx.gpr[2], 22u);
  // Runs made for comparison are not counted as native dispatches.
  EXPECT_EQ(counters().native, 0u);
}

TEST_F(OverlayLoader, DiffModePassesAFaithfulShard) {
  place(OV_C_BIN, 0x120000);
  const uint32_t sum = word_at(file_bytes(OV_C_BIN), 4);
  install(OV_C_SHARD, "80120000_00000001.so", file_text(OV_C_RANGES));
  setenv("PSX_OVERLAY_DIFF", "1", 1);
  init();
  unsetenv("PSX_OVERLAY_DIFF");
  ctx.gpr[31] = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(run_sum(sum, 0), 1);
    EXPECT_EQ(ctx.gpr[2], 10u);
  }
  uint64_t calls = 0, divergences = 0;
  overlay_loader_get_shadow_summary(&calls, &divergences, nullptr);
  EXPECT_EQ(calls, 3u);
  // gtest evaluates what is streamed into an EXPECT only when it fails, so the dump is made only
  // when there is a divergence to show.
  EXPECT_EQ(divergences, 0u) << [] {
    char buf[4096];
    overlay_loader_dump_shadow(buf, sizeof buf);
    return std::string(buf);
  }();
  EXPECT_EQ(counters().native, 0u);  // compared, not run natively
}

TEST_F(OverlayLoader, CodeTheTranslatorCannotHoldNeverValidates) {
  place(OV_C_BIN, 0x120000);
  const uint32_t sum = word_at(file_bytes(OV_C_BIN), 4);
  // Installed without a manifest; every case writes its own beside the same library.
  const fs::path so = install(OV_C_SHARD, "80120000_00000001.so", "");
  const uint32_t nop = 0, jr_ra = 0x03E00008, beq = 0x10000002;
  const struct {
    const char* name;
    uint32_t words[4];
    int runs;
  } cases[] = {
      {"plain code", {nop, nop, jr_ra, nop}, 1},
      {"a branch-likely", {0x50000002, nop, jr_ra, nop}, 0},
      {"BC0F", {0x41000002, nop, jr_ra, nop}, 0},
      {"REGIMM with rt 2", {0x04020002, nop, jr_ra, nop}, 0},
      {"a branch in a delay slot", {beq, beq, jr_ra, nop}, 0},
      {"a delay slot past the range", {nop, nop, nop, jr_ra}, 0},
  };
  for (const auto& c : cases) {
    uint8_t* at = memory_get_ram_ptr() + (sum & 0x1FFFFFFF);
    std::memcpy(at, c.words, sizeof c.words);
    dirty_ram_mark_executable_range(sum & 0x1FFFFFFF, sizeof c.words);
    char records[64];
    // The CRC is computed from the case's own words, so it always matches. A refusal can only come
    // from the look at the instructions themselves.
    snprintf(records, sizeof records, "F %08X %08X\nR %08X 00000010\n", sum, crc32_compute(at, 16), sum);
    write_text(fs::path(so).replace_extension(".ranges"), identity_line() + records);
    init();
    // In the plain case the library's code runs, not the four words in RAM. The last case puts jr
    // ra in the fourth word, so its delay slot lies past the 16 bytes of the range.
    EXPECT_EQ(run_sum(sum), c.runs) << c.name;
  }
}

TEST_F(OverlayLoader, FingerprintLogKeepsTheLastCalls) {
  setenv("PSX_OVERLAY_FP_LOG", "1", 1);  // read once, at the first native call of the interpreter's road
  place(OV_C_BIN, 0x120000);
  const uint32_t sum = word_at(file_bytes(OV_C_BIN), 4);
  install(OV_C_SHARD, "80120000_00000001.so", file_text(OV_C_RANGES));
  init();
  // More calls than the log holds: the oldest 4464 of the 70000 are overwritten, and the numbering
  // goes on without wrapping.
  for (int i = 0; i < 70000; ++i) {
    // The registers are set anew each time, since a call changes them and would leave the next one
    // with a spent count and a filled pending_pc.
    ctx.gpr[4] = 0x80000000u | kValues;
    ctx.gpr[5] = 1;
    ctx.gpr[31] = 0x80011110;
    ctx.pending_pc = 0;
    ASSERT_EQ(overlay_loader_call_native(&ctx, sum), 1);
  }
  const fs::path log = root / "fp.json";
  EXPECT_EQ(overlay_loader_write_fp_file(log.c_str()), 65536u);
  const std::string text = file_text(log.string());
  EXPECT_EQ(text.rfind("[{\"seq\":4465,", 0), 0u) << text.substr(0, 40);  // 70000 - 65536 + 1
  EXPECT_NE(text.find("{\"seq\":70000,"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "]\n");
  // The folder does not exist, so the file cannot be created. The error value cannot be taken for
  // a count of entries.
  EXPECT_EQ(overlay_loader_write_fp_file((root / "missing" / "fp.json").c_str()), 0xFFFFFFFFu);
  unsetenv("PSX_OVERLAY_FP_LOG");
}

TEST_F(OverlayLoader, GameNameIsOneSafePathComponent) {
  const struct {
    const char* name;
    const char* component;
  } cases[] = {{"Edge Game", "Edge_Game"}, {"../../etc", "______etc"}, {"a/b\\c", "a_b_c"}, {"..", "__"},
               {"", "UNKNOWN"}, {nullptr, "UNKNOWN"}};
  // Each dot, slash, backslash and space becomes one underscore, so "../../etc" gives six of them
  // and then "etc". No name can climb out of the cache root, and an empty or null one still gives
  // a folder.
  for (const auto& c : cases) {
    char out[64];
    overlay_cache_game_component(c.name, out, sizeof out);
    // Streaming a null char pointer is undefined, hence the substitute text.
    EXPECT_STREQ(out, c.component) << (c.name ? c.name : "(null)");
  }
  char out[64];
  overlay_cache_game_component(std::string(100, 'x').c_str(), out, sizeof out);
  // A long name is cut to the buffer: 63 characters and the ending null.
  EXPECT_EQ(std::strlen(out), 63u);
}

TEST_F(OverlayLoader, InterruptChecksFromNativeCode) {
  ctx.cop0[PSX_COP0_SR] = 0;  // masked: a check that is made stops there
  struct Outcomes {
    uint64_t in_unit, suppressed, no_pending, masked;
  };
  auto outcomes = [] {
    Outcomes o;
    overlay_loader_get_ci_skip_diag(&o.in_unit, &o.suppressed, &o.no_pending, &o.masked, nullptr, nullptr);
    return o;
  };
  // Rate 4: three checks of four are skipped.
  setenv("PSX_OVERLAY_IRQ_RATELIMIT", "4", 1);
  init();
  i_stat = i_mask = 0;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(overlay_service_irq_check_at(&ctx, 0x80120000), 0);
  // Of eight checks, 6 are skipped by the rate. The 2 that are made find nothing pending, so each
  // check ends up in exactly one count.
  EXPECT_EQ(outcomes().suppressed, 6u);
  EXPECT_EQ(outcomes().no_pending, 2u);
  // Rate 0 becomes 1: nothing is skipped by the rate.
  setenv("PSX_OVERLAY_IRQ_RATELIMIT", "0", 1);
  init();
  for (int i = 0; i < 3; ++i) overlay_service_irq_check_at(&ctx, 0x80120000);
  // init() starts the counts again, so the 6 from before are gone. A rate of 0 taken literally
  // would have to divide by zero or skip everything.
  EXPECT_EQ(outcomes().suppressed, 0u);
  unsetenv("PSX_OVERLAY_IRQ_RATELIMIT");

  // Only the CD-ROM's interrupt pending: skipped; with VBlank too: made.
  setenv("PSX_OVERLAY_IRQ_NO_CDROM", "1", 1);
  init();
  // Bit 2 is the CD-ROM's interrupt and bit 0 VBlank's, so 4 is the CD-ROM alone and 5 is both.
  i_stat = i_mask = 4;
  overlay_service_irq_check_at(&ctx, 0x80120000);
  EXPECT_EQ(outcomes().suppressed, 1u);
  i_stat = i_mask = 5;
  overlay_service_irq_check_at(&ctx, 0x80120000);
  EXPECT_EQ(outcomes().suppressed, 1u);
  // The check is made this time and ends at the status register, which the test set to 0. No
  // handler is entered, so the state of ctx stays simple.
  EXPECT_EQ(outcomes().masked, 1u);
  unsetenv("PSX_OVERLAY_IRQ_NO_CDROM");

  // Inside a call unit no check is made.
  g_call_unit_depth = 1;
  overlay_service_irq_check(&ctx);
  EXPECT_EQ(overlay_service_irq_check_at(&ctx, 0x80120000), 0);
  g_call_unit_depth = 0;
  // Both forms of the check count here, the one with an address and the one without.
  EXPECT_EQ(outcomes().in_unit, 2u);
  // The pending and enabled bits are globals, so they are cleared for whatever runs next.
  i_stat = i_mask = 0;
}

TEST_F(OverlayLoader, ServiceTableSlots) {
  init();
  const OverlayServiceTable* t = overlay_service_table();
  // Compiled shards reach the runtime by slot number, so a function moved to another slot would be
  // called with the wrong meaning. Comparing addresses pins each slot to its function.
  EXPECT_EQ(t->slot[OVERLAY_SVC_CALL_GUEST], reinterpret_cast<void*>(overlay_service_call_guest));
  EXPECT_EQ(t->slot[OVERLAY_SVC_IRQ_CHECK_AT], reinterpret_cast<void*>(overlay_service_irq_check_at));
  EXPECT_EQ(t->slot[OVERLAY_SVC_BAD_ENTRY], reinterpret_cast<void*>(psx_native_bad_entry));
  const struct {
    int slot;
    void* entry;
  } widescreen[] = {
      {OVERLAY_SVC_WS_BACKDROP_X, reinterpret_cast<void*>(psx_ws_backdrop_x)},
      {OVERLAY_SVC_WS_X_MARGIN, reinterpret_cast<void*>(psx_ws_x_margin)},
      {OVERLAY_SVC_WS_SPRITE_TAG, reinterpret_cast<void*>(psx_ws_sprite_tag)},
      {OVERLAY_SVC_WS_BACKDROP_VALUE, reinterpret_cast<void*>(psx_ws_backdrop_value)},
      {OVERLAY_SVC_WS_PLAYER_X_BOUND, reinterpret_cast<void*>(psx_ws_player_x_bound)},
      {OVERLAY_SVC_WS_DEPTH_BOUND, reinterpret_cast<void*>(psx_ws_depth_bound)},
      {OVERLAY_SVC_WS_PLANE_NX, reinterpret_cast<void*>(psx_ws_plane_nx)},
      {OVERLAY_SVC_WS_XCLIP_BOUND, reinterpret_cast<void*>(psx_ws_xclip_bound)},
      {OVERLAY_SVC_WS_CULL_KEEP_RESULT, reinterpret_cast<void*>(psx_ws_cull_keep_result)},
      {OVERLAY_SVC_WS_ASPECT_CONE_RESULT, reinterpret_cast<void*>(psx_ws_aspect_cone_result)},
      {OVERLAY_SVC_WS_ANGLE_WIDEN, reinterpret_cast<void*>(psx_ws_angle_widen)},
      {OVERLAY_SVC_WS_SCREEN_X_BOUND, reinterpret_cast<void*>(psx_ws_screen_x_bound)},
  };
  for (const auto& w : widescreen) EXPECT_EQ(t->slot[w.slot], w.entry) << "slot " << w.slot;
  // Slot 45: the PGXP taps in their order, then a null entry.
  void* const* pgxp = static_cast<void* const*>(t->slot[OVERLAY_SVC_PGXP_ROUTINES]);
  // Stops here on a null pointer, since the loop below reads through it.
  ASSERT_NE(pgxp, nullptr);
  const void* taps[] = {reinterpret_cast<void*>(psx_pgxp_load), reinterpret_cast<void*>(psx_pgxp_store),
                        reinterpret_cast<void*>(psx_pgxp_alu), reinterpret_cast<void*>(psx_pgxp_muldiv),
                        reinterpret_cast<void*>(psx_pgxp_cop2), nullptr};
  // Six entries are read for five routines; the last comparison is the null that ends the list.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pgxp[i], taps[i]) << "PGXP routine " << i;
}

}  // namespace
