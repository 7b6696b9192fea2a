// Savestate slots and requests on the test machine: slot and thumbnail
// names, the one-time migration of older slot files, compatibility
// reasons, thumbnails, special files in place of either, atomic slot
// writes, the save request's safe point, retry and time-out on a test
// clock, refusals. The loads that resume the guest are the demo's
// (savestate_demo_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "game/authority/free_camera/free_camera.h"
#include "game/authority/free_camera/free_camera_internal.h"
#include "guest_harness.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/gpu.h"
#include "state/savestate/boot_state.h"
#include "state/replay/input_replay.h"
#include "state/savestate/savestate.h"
#include "state_fixture.h"
#include "support/special_files.h"

using namespace state_test;
namespace fs = std::filesystem;

namespace {

// One call of the frontend's save and load hook, kept as it came. The save tests below see op 0,
// the slot counted from 0, and ok 1 or 0.
struct Notice {
  int op, slot, ok;
};
// Filled by the hook defined below and emptied in SetUp, so a test that expects one notice counts
// only its own.
std::vector<Notice> s_notices;
// The millisecond clock that tests move by hand: a two-second time-out passes without sleeping,
// and the exact millisecond it falls on can be checked.
uint64_t s_now;
uint64_t test_clock() { return s_now; }

// Gives an empty string when the module refuses the path, so callers can compare or append the
// result without checking a status.
std::string slot_path(int slot) {
  char path[1024];
  return savestate_slot_path(slot, path, sizeof path) ? path : "";
}

// Only the header, with magic, version and BIOS id in its first three words and zeros after them.
// That is enough for the migration to sort a file by its BIOS, but there is no machine image
// behind it.
std::vector<uint8_t> header_with_bios(uint32_t bios) {
  std::vector<uint8_t> h(BOOT_STATE_HEADER_BYTES, 0);
  put32(h, 0, BOOT_STATE_MAGIC);
  put32(h, 4, BOOT_STATE_VERSION);
  put32(h, 8, bios);
  return h;
}

// Creates the parent folders first, so a test can lay files down before savestate_configure has
// run. The stream is a temporary that closes at the end of the statement, so the bytes are in the
// file before the next call looks at it.
void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" void psx_frontend_on_savestate_notify(int op, int slot, int ok) { s_notices.push_back({op, slot, ok}); }
std::vector<std::string> s_osd;
extern "C" void host_osd_push(const char* text, int32_t) { s_osd.emplace_back(text); }

class Savestate : public ::testing::Test {
 protected:
  // The slot configuration and any pending request live in the module, not in the fixture, so they
  // are reset before each test as well as after it. The clock goes in last and starts at 1000.
  void SetUp() override {
    machine_init(ctx);
    savestate_reset();
    s_notices.clear();
    s_now = 1000;
    savestate_set_clock(test_clock);
  }
  // Takes the test clock away again, so nothing later in the process is timed by a counter that no
  // longer moves.
  void TearDown() override {
    savestate_set_clock(nullptr);
    savestate_reset();
  }
  // The token names the folder under root that holds the slot files. The final 0 stands where the
  // migration test passes the BIOS id it sorts older files by.
  void configure(const fs::path& root, const char* token = "openbios") {
    savestate_configure(root.c_str(), bios_id(), kEntry, token, 0);
  }
  // A safe point: the context resumes at a RAM address the loader accepts.
  void at_safe_point() { ctx.pending_pc = 0x80010000; }

  TempDir dir;
  PsxCpuContext ctx;
};

TEST_F(Savestate, SlotAndThumbnailNames) {
  struct Case {
    const char* root;
    int disc, slot;
    const char* pst;
  };
  const std::string root = (dir / "saves").string();
  // A root with or without a trailing slash gives the same single separator. Disc 0 adds nothing
  // to the name while disc 2 adds "disc2_", and an empty root leaves the bare file name, without
  // the token folder.
  const Case cases[] = {
      {"saves", 0, 3, "saves/openbios/state_80010000_slot03.pst"},
      {"saves/", 0, 11, "saves/openbios/state_80010000_slot11.pst"},
      {"saves", 2, 3, "saves/openbios/state_80010000_disc2_slot03.pst"},
      {"", 0, 0, "state_80010000_slot00.pst"},
  };
  // The roots in the table are relative, so the whole process moves into the temporary folder for
  // the loop and goes back afterwards; otherwise the folders would be created wherever the tests
  // were started.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  for (const Case& c : cases) {
    // Each case starts unconfigured, and the disc is set before the configuration, so no path of
    // the case before can answer for this one.
    savestate_reset();
    savestate_set_disc_scope(c.disc);
    savestate_configure(c.root, bios_id(), kEntry, "openbios", 0);
    EXPECT_EQ(slot_path(c.slot), c.pst) << c.root;
    char thumb[1024];
    ASSERT_EQ(savestate_thumb_path(c.slot, thumb, sizeof thumb), 1);
    // The thumbnail shares the slot file's stem: the last three characters, "pst", become "thumb",
    // so state_80010000_slot03.pst pairs with state_80010000_slot03.thumb.
    EXPECT_EQ(std::string(thumb), std::string(c.pst).replace(std::string(c.pst).size() - 3, 3, "thumb"));
    // Configuring creates the token folder; with an empty root there is none to look for.
    if (c.root[0]) {
      EXPECT_TRUE(fs::is_directory("saves/openbios"));
    }
  }
  fs::current_path(cwd);
}

TEST_F(Savestate, MigrationMovesOlderSlotFilesOnceByTheirBios) {
  // Passed as the last argument of savestate_configure. A file whose header holds this id goes to
  // the openbios folder, and one with another id, or with no readable header, goes to scph1001.
  constexpr uint32_t kOpenbios = 0x12345678;
  const fs::path root = dir / "saves";
  write_file(root / "state_80010000_slot01.pst", header_with_bios(kOpenbios));
  write_file(root / "state_80010000_slot02.pst", header_with_bios(0xCAFEF00D));
  write_file(root / "state_80010000_slot03.pst", {1, 2, 3});  // unreadable header
  write_file(root / "state_80010000_disc1_slot01.pst", header_with_bios(kOpenbios));
  savestate_configure(root.c_str(), bios_id(), kEntry, "openbios", kOpenbios);
  EXPECT_TRUE(fs::exists(root / "openbios/state_80010000_slot01.pst"));
  EXPECT_TRUE(fs::exists(root / "scph1001/state_80010000_slot02.pst"));
  EXPECT_TRUE(fs::exists(root / "scph1001/state_80010000_slot03.pst"));
  // A name that carries a disc number is left in place even though its BIOS id matches.
  EXPECT_TRUE(fs::exists(root / "state_80010000_disc1_slot01.pst"));
  std::ifstream marker(root / ".pst_bios_isolated");
  const std::string text((std::istreambuf_iterator<char>(marker)), std::istreambuf_iterator<char>());
  // The three moves are slots 1, 2 and 3. The disc1 file is counted neither as moved nor as
  // skipped.
  EXPECT_EQ(text, "corvane-pst-bios-isolated-v1\nmoved=3\nskipped=0\n");

  // The marker stands: a file added later stays where it is.
  write_file(root / "state_80010000_slot04.pst", header_with_bios(kOpenbios));
  // The arguments are those of the first call and the new file has a matching header, so the
  // marker is all that keeps it from moving.
  savestate_configure(root.c_str(), bios_id(), kEntry, "openbios", kOpenbios);
  EXPECT_TRUE(fs::exists(root / "state_80010000_slot04.pst"));
}

TEST_F(Savestate, CompatibilityReasons) {
  configure(dir / "saves");
  char reason[256];
  EXPECT_EQ(savestate_slot_compatible(0, reason, sizeof reason), 0);
  EXPECT_STREQ(reason, "missing");
  // The file exists but its 100 zero bytes are no state, which gives a different reason from no
  // file at all.
  write_file(slot_path(0), std::vector<uint8_t>(100, 0));
  EXPECT_EQ(savestate_slot_compatible(0, reason, sizeof reason), 0);
  EXPECT_STREQ(reason, "missing_or_truncated");
  ASSERT_EQ(boot_state_save(&ctx, bios_id(), kEntry, slot_path(1).c_str()), 1);
  EXPECT_EQ(savestate_slot_compatible(1, reason, sizeof reason), 1) << reason;
  // The token is unchanged, so slot 1 still resolves to the file just saved, and only the BIOS id
  // differs from the one stored in it.
  savestate_configure((dir / "saves").c_str(), bios_id() + 1, kEntry, "openbios", 0);
  EXPECT_EQ(savestate_slot_compatible(1, reason, sizeof reason), 0);
  EXPECT_NE(std::string(reason).find("bios="), std::string::npos) << reason;
  // The file is still on disk, but without a configuration there is no path to look under, so that
  // reason is given instead.
  savestate_reset();
  EXPECT_EQ(savestate_slot_compatible(1, reason, sizeof reason), 0);
  EXPECT_STREQ(reason, "not_configured");
}

TEST_F(Savestate, SlotsOutsideZeroToElevenAreRefusedEverywhere) {
  configure(dir / "saves");
  const uint8_t byte = 1;
  uint32_t pixels[SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
  // The valid slots are 0 to 11: -1 and 12 are the nearest values outside, and -5 lies further
  // below.
  for (int slot : {-1, -5, 12}) {
    char path[1024];
    uint8_t* data = nullptr;
    size_t size = 0;
    // Starts at 7 so that the zero checked below shows that a refused call clears the output
    // rather than leaving it alone.
    time_t t = 7;
    EXPECT_EQ(savestate_slot_path(slot, path, sizeof path), 0) << slot;
    EXPECT_EQ(savestate_slot_exists(slot), 0);
    EXPECT_EQ(savestate_slot_mtime(slot, &t), 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(savestate_slot_compatible(slot, path, sizeof path), 0);
    // A slot out of range shares its reason with a missing configuration, though this test has
    // configured the module. The path buffer serves here as the reason buffer.
    EXPECT_STREQ(path, "not_configured");
    EXPECT_EQ(savestate_read_slot(slot, &data, &size), 0);
    EXPECT_EQ(savestate_write_slot(slot, &byte, 1), 0);
    EXPECT_EQ(savestate_capture_thumb(slot), 0);
    EXPECT_EQ(savestate_read_thumb(slot, pixels, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H), 0);
    EXPECT_EQ(savestate_request_save(slot), 0);
    EXPECT_EQ(savestate_request_load(slot), 0);
    EXPECT_EQ(savestate_request_save_protocol(slot), 0);
    EXPECT_EQ(savestate_request_load_protocol(slot), 0);
    EXPECT_EQ(savestate_pending(), 0);
  }
  // An empty folder shows that the refused write and the refused thumbnail capture left no file
  // behind, not even a temporary.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "saves/openbios"), fs::directory_iterator{}), 0);
}

TEST_F(Savestate, ThumbnailOfADisabledDisplayIsOpaqueBlackAndReadsBackOnlyAt128By96) {
  configure(dir / "saves");
  // The state comes first because a thumbnail reads back only beside the state it was taken with.
  ASSERT_EQ(boot_state_save(&ctx, bios_id(), kEntry, slot_path(2).c_str()), 1);
  gpu_write_gp1(0x03000001);  // display off
  ASSERT_EQ(savestate_capture_thumb(2), 1);
  char thumb[1024];
  savestate_thumb_path(2, thumb, sizeof thumb);
  EXPECT_EQ(fs::file_size(thumb), size_t(SAVESTATE_THUMB_PAIRED_BYTES));
  // Filled with a value that is not black, so a pixel the read failed to write would show up in
  // the loop below.
  std::vector<uint32_t> pixels(SAVESTATE_THUMB_W * SAVESTATE_THUMB_H, 0x12345678);
  ASSERT_EQ(savestate_read_thumb(2, pixels.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H), 1);
  for (uint32_t p : pixels) ASSERT_EQ(p, 0xFF000000u);

  // Only the one size is read, whatever the file holds.
  EXPECT_EQ(savestate_read_thumb(2, pixels.data(), 160, SAVESTATE_THUMB_H), 0);
  EXPECT_EQ(savestate_read_thumb(2, pixels.data(), SAVESTATE_THUMB_W, 120), 0);
  EXPECT_EQ(savestate_read_thumb(2, nullptr, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H), 0);
}

// Something other than a file in place of a slot file or its thumbnail: a
// FIFO nobody writes to, a folder, a link to /dev/zero. The menu's look at
// the slot, the compatibility check, the slot read and the thumbnail read
// all answer at once that there is nothing there; an open that waited on
// the FIFO would hang the test, so an alarm ends it instead.
TEST_F(Savestate, SpecialFilesInPlaceOfASlotOrAThumbnailReadAsMissingAtOnce) {
  alarm(60);
  configure(dir / "saves");
  char thumb[1024];
  ASSERT_EQ(savestate_thumb_path(0, thumb, sizeof thumb), 1);
  std::vector<uint32_t> pixels(SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
  for (const test_support::SpecialFile& k : test_support::kSpecialFiles) {
    for (const bool in_place_of_slot : {true, false}) {
      SCOPED_TRACE(std::string(k.what) + (in_place_of_slot ? " as the slot" : " as the thumbnail"));
      const fs::path special = in_place_of_slot ? fs::path(slot_path(0)) : fs::path(thumb);
      // Both real files are made afresh each round, so the only thing wrong is the one that is
      // replaced next.
      ASSERT_EQ(boot_state_save(&ctx, bios_id(), kEntry, slot_path(0).c_str()), 1);
      ASSERT_EQ(savestate_capture_thumb(0), 1);
      // The name has to be free before the special file can be made there. remove_all also takes a
      // folder, and it removes a link itself rather than what it points to.
      fs::remove_all(special);
      ASSERT_TRUE(k.make(special));
      // Fails in both rounds: either the thumbnail itself is no regular file, or the state it must
      // be paired with is not.
      EXPECT_EQ(savestate_read_thumb(0, pixels.data(), SAVESTATE_THUMB_W, SAVESTATE_THUMB_H), 0);
      if (in_place_of_slot) {
        EXPECT_EQ(savestate_slot_exists(0), 0);
        char reason[256];
        EXPECT_EQ(savestate_slot_compatible(0, reason, sizeof reason), 0);
        EXPECT_STREQ(reason, "missing");
        uint8_t* data = nullptr;
        size_t size = 0;
        EXPECT_EQ(savestate_read_slot(0, &data, &size), 0);
        // Loads by path, past the slot functions, so the loader's own opening of the file is
        // tested too.
        EXPECT_EQ(boot_state_load(slot_path(0).c_str(), bios_id(), kEntry, &ctx), 0);
        EXPECT_NE(std::string(boot_state_last_load_error()).find("State file is missing or unreadable"),
                  std::string::npos)
            << boot_state_last_load_error();
      }
      fs::remove_all(special);
    }
  }
}

TEST_F(Savestate, SaveAtTheContextPcWhenTheHintIsZero) {
  configure(dir / "saves");
  at_safe_point();
  ASSERT_EQ(savestate_request_save(4), 1);
  EXPECT_EQ(savestate_pending(), 1);
  testing::internal::CaptureStderr();
  // The hint is 0, so the poll falls back to the context's pending_pc, set to 0x80010000 by
  // at_safe_point.
  savestate_poll(&ctx, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  // The lines on stderr count slots from 1, so slot 4 appears as slot 5. The notice and the status
  // text further down keep the number 4.
  EXPECT_NE(err.find("savestate: slot 5 resume_pc was 0 \u2014 using fallback pc=0x80010000\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("savestate: SAVED slot 5 @ pc=0x80010000 -> " + slot_path(4) + "\n"), std::string::npos) << err;
  EXPECT_EQ(savestate_pending(), 0);
  EXPECT_EQ(savestate_last_save_pc(), 0x80010000u);
  EXPECT_EQ(savestate_slot_exists(4), 1);
  char thumb[1024];
  savestate_thumb_path(4, thumb, sizeof thumb);
  EXPECT_TRUE(fs::exists(thumb));
  ASSERT_EQ(s_notices.size(), 1u);
  EXPECT_EQ(s_notices[0].op, 0);
  EXPECT_EQ(s_notices[0].slot, 4);
  EXPECT_EQ(s_notices[0].ok, 1);
  char json[256];
  savestate_status_json(json, sizeof json);
  // The status is a run of members without the enclosing braces, so a caller has to put it inside
  // an object of its own.
  EXPECT_STREQ(json, "\"generation\":1,\"pending\":0,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":4");
}

// The poll gives the game its camera back before it captures the machine, so
// a save made while flying holds the game's own control words.
TEST_F(Savestate, SaveWhileTheFreeCameraFliesHoldsTheGamesControlWords) {
  namespace fc = free_camera;
  fc::HostSeam seam;
  seam.ticks = [] { return uint64_t(1000); };
  seam.has_focus = [](SDL_Window*) { return false; };
  seam.netplay_active = [] { return 0; };
  seam.bindings_available = [] { return 1; };
  fc::set_host_seam(seam);
  // The pointer is only a value that is not null, with no window behind it. Nothing may
  // dereference it, and the seam's has_focus ignores its argument.
  psx_free_camera_init(reinterpret_cast<SDL_Window*>(0x1000));
  psx_free_camera_settings c{};
  psx_free_camera_get_settings(&c);
  c.enabled = 1;
  psx_free_camera_set_settings(&c);
  fc::write32(0x8006FAF0, 4);
  // The game's own value is 7 and the camera writes 1 while it flies, so reading this word tells
  // which of the two holds it.
  fc::write32(0x800AF934, 7);
  psx_free_camera_update(nullptr, false);
  ASSERT_EQ(fc::read32(0x800AF934), 1u) << "flying";

  configure(dir / "saves");
  at_safe_point();
  ASSERT_EQ(savestate_request_save(4), 1);
  testing::internal::CaptureStderr();
  savestate_poll(&ctx, 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(savestate_slot_exists(4), 1);
  // RAM holds 7 again and nothing is frozen, though the test never disabled the camera: the poll
  // did the thaw.
  EXPECT_EQ(fc::read32(0x800AF934), 7u);
  EXPECT_EQ(fc::state().frozen, -1);

  // The camera and its seam belong to the process, not to the fixture, so they are switched off,
  // shut down and given back the default seam before the next test.
  c.enabled = 0;
  psx_free_camera_set_settings(&c);
  psx_free_camera_shutdown();
  fc::set_host_seam({});
}

TEST_F(Savestate, SaveWaitsForARendererThatIsNotReadyEveryTenMillisecondsForTwoSeconds) {
  // Static because the hook below is a lambda without captures, which cannot reach an ordinary
  // local. It is set to 0 by hand since a static keeps its count if the test runs again.
  static int s_asked;
  s_asked = 0;
  BootStateNativeCheckpointHooks hooks{};
  // Counts the question and then answers 0, not ready.
  hooks.ready = [] { return ++s_asked, 0; };
  boot_state_set_native_checkpoint_hooks(&hooks);
  configure(dir / "saves");
  at_safe_point();
  ASSERT_EQ(savestate_request_save(0), 1);
  testing::internal::CaptureStderr();
  const uint64_t start = s_now;
  // Polls once every millisecond, 2000 times in all, yet the renderer is asked only at every
  // tenth, which makes 200. The last poll here is at 1999 ms, so the request is still pending; the
  // one after the loop falls on 2000 ms and gives up.
  for (; s_now < start + 2000; ++s_now) savestate_poll(&ctx, 0x80010000);
  EXPECT_EQ(s_asked, 200);  // at 0, 10, ..., 1990 ms
  EXPECT_EQ(savestate_pending(), 1);
  savestate_poll(&ctx, 0x80010000);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(savestate_pending(), 0);
  EXPECT_EQ(savestate_save_failed(), 1);
  EXPECT_STREQ(savestate_last_error(), "Renderer resources are not ready. Try again after loading finishes");
  EXPECT_NE(err.find("savestate: deferring slot 1 \u2014 machine not ready (hint=0x80010000"), std::string::npos);
  EXPECT_NE(err.find("savestate: SAVE FAILED slot 1 \u2014 machine not ready ("), std::string::npos) << err;
  EXPECT_NE(err.find("renderer=0)"), std::string::npos);
  EXPECT_EQ(savestate_slot_exists(0), 0);
  ASSERT_EQ(s_notices.size(), 1u);
  EXPECT_EQ(s_notices[0].ok, 0);
  // Taking the failure returns it and clears it, while savestate_save_failed only looks: it
  // answered 1 above and the flag was still there to take.
  EXPECT_EQ(savestate_take_save_failed(), 1);
  EXPECT_EQ(savestate_save_failed(), 0);
}

TEST_F(Savestate, SaveWithoutASafePointGivesUpAfterTwoSeconds) {
  configure(dir / "saves");
  // With pending_pc, register 31 and the hint all 0, the poll has no address from which the saved
  // machine could resume.
  ctx.pending_pc = 0;
  ctx.gpr[31] = 0;
  ASSERT_EQ(savestate_request_save(1), 1);
  testing::internal::CaptureStderr();
  savestate_poll(&ctx, 0);
  // The clock stood still between the request and the first poll, so this poll comes at 1999 ms
  // and still waits; one millisecond more reaches the limit.
  s_now += 1999;
  savestate_poll(&ctx, 0);
  EXPECT_EQ(savestate_pending(), 1);
  s_now += 1;
  savestate_poll(&ctx, 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(savestate_pending(), 0);
  EXPECT_STREQ(savestate_last_error(), "No safe execution point to save. Try again");
}

TEST_F(Savestate, WriteSlotReplacesTheFileWhole) {
  configure(dir / "saves");
  // The second content is shorter than the first: writing over the old file in place would leave
  // 4990 bytes of 0xAA after the ten new ones. Neither is a real state, so the slot write and read
  // pass bytes through without judging them.
  const std::vector<uint8_t> a(5000, 0xAA), b(10, 0xBB);
  ASSERT_EQ(savestate_write_slot(7, a.data(), a.size()), 1);
  ASSERT_EQ(savestate_write_slot(7, b.data(), b.size()), 1);
  uint8_t* data = nullptr;
  size_t size = 0;
  ASSERT_EQ(savestate_read_slot(7, &data, &size), 1);
  EXPECT_EQ(std::vector<uint8_t>(data, data + size), b);
  // The buffer that savestate_read_slot hands out belongs to the caller and is released with free.
  free(data);
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(slot_path(7)).parent_path()), fs::directory_iterator{}), 1)
      << "no temporary stays";
  time_t t = 0;
  EXPECT_EQ(savestate_slot_mtime(7, &t), 1);
  EXPECT_GT(t, 0);
}

// A load in an input record would publish a recording that replays another
// session: every kind of load request is refused while one runs, with a
// line and the on-screen message; saving goes on.
TEST_F(Savestate, LoadsAreRefusedWhileAnInputRecordRuns) {
  configure(dir / "saves");
  // A real state is in slot 0, so the refusals below cannot come from an empty slot.
  ASSERT_EQ(boot_state_save(&ctx, bios_id(), kEntry, slot_path(0).c_str()), 1);
  std::string error;
  ASSERT_TRUE(input_replay::record_begin_until_close((dir / "play.rec").c_str(), 100, &error)) << error;
  s_osd.clear();
  const uint8_t image[4] = {};
  testing::internal::CaptureStderr();
  EXPECT_EQ(savestate_request_load(0), 0);
  EXPECT_EQ(savestate_request_load_protocol(0), 0);
  EXPECT_EQ(savestate_request_load_blob_protocol(image, sizeof image), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(savestate_pending(), 0);
  std::string three;
  for (int i = 0; i < 3; ++i) three += "savestate: load refused \u2014 an input record is running\n";
  EXPECT_EQ(err, three);
  EXPECT_EQ(s_osd, std::vector<std::string>(3, SAVESTATE_LOAD_WHILE_RECORDING));
  EXPECT_STREQ(SAVESTATE_LOAD_WHILE_RECORDING, "Loading a state is off while input is recorded");
  // The save is only queued, as no poll runs in this test. Once the record is aborted, the load
  // request that was refused above is accepted.
  EXPECT_EQ(savestate_request_save(1), 1);
  input_replay::record_abort();
  EXPECT_EQ(savestate_request_load(0), 1);
}

TEST_F(Savestate, RequestsRefusedWithoutConfiguration) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(savestate_request_save(0), 0);
  EXPECT_EQ(savestate_request_load(0), 0);
  const uint8_t image[4] = {};
  EXPECT_EQ(savestate_request_load_blob_protocol(image, sizeof image), 0);
  // Each refused request writes one line, and the blob request has its own wording.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "savestate: not configured\nsavestate: not configured\nsavestate: load_blob \u2014 not configured\n");
  EXPECT_EQ(savestate_pending(), 0);
}

// A load needs the HLE scheduler, read once per process: in a child.
TEST_F(Savestate, LoadWithoutTheHleSchedulerIsRefused) {
  struct Out {
    int queued, pending, blob;
  } out{};
  // Results come back through the record, because what the child writes to its own variables, or a
  // check that fails there, would not reach this process.
  ASSERT_TRUE(guest::run_in_child(&out, sizeof out, [&](void* record) {
    setenv("PSX_HLE_SCHEDULER", "0", 1);
    // Configured first, so the refusals cannot be the ones for a missing configuration.
    configure(dir / "saves");
    const uint8_t image[4] = {};
    auto* o = static_cast<Out*>(record);
    o->queued = savestate_request_load(0);
    o->blob = savestate_request_load_blob_protocol(image, sizeof image);
    o->pending = savestate_pending();
  }));
  EXPECT_EQ(out.queued, 0);
  EXPECT_EQ(out.blob, 0);
  EXPECT_EQ(out.pending, 0);
}
