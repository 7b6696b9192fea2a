// The savestate round trip on the real machine: the guest harness boots the
// demo from its disc through the test ROM to VBlank 90 (the drive reading,
// the tune playing, the card written) and stops. Every device digest is
// taken, the state saved, the machine disturbed everywhere a section
// reaches (each digest must change), the state loaded, and every digest
// must be back: through a buffer, through a file, through a raw capture
// encoded on another thread, and from the image as the previous format
// version wrote it. States that are well framed but impossible are refused
// with one line each and the machine left as it was, and a resume point
// loads only where code runs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/temp_dir.h"
#include "guest_harness.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/core/overlays/overlay_cache.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/sio/sio.h"
#include "state/savestate/boot_state.h"
#include "state_fixture.h"

using namespace state_test;

namespace {

constexpr int kStopAt = 90;
constexpr uint32_t kDemoText = 0x80080000;  // the demo's entry, the start of its text
constexpr uint32_t kStackPage = 0x801FF000;  // the demo's stack: words, but no code
constexpr uint32_t kScenePc = 0x80100010;    // the translated scene overlay, copied in by the CPU
int s_vblanks;

void on_vblank() {
  if (++s_vblanks >= kStopAt) psx_request_stop();
}

// Bytes no save writes: a fixed pseudo-random fill.
void scramble(std::vector<uint8_t>& bytes) {
  uint32_t x = 0x9E3779B9;
  for (uint8_t& b : bytes) b = uint8_t((x = x * 1664525 + 1013904223) >> 24);
}

void set_resume_pc(Image& i, uint32_t pc) { put32(i.get(BOOT_STATE_SECTION_CPU)->payload, 32 * 4, pc); }

}  // namespace

class DemoState : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
    ASSERT_TRUE(guest::insert_disc(DEMO_CUE, error)) << error;
    sio_init();
    sio_connect_pad(0);
    memcard_init(cards.path().c_str());
    sio_set_pad_state(0xFFFF);
    ram_provenance_init(memory_get_ram_size());
    ram_provenance_reset();  // revision 1, as start-up leaves it
    s_vblanks = 0;
    psx_interrupts_set_vblank_host_hook(on_vblank);
    guest::run_from_reset(ctx);
    psx_interrupts_set_vblank_host_hook(nullptr);
    ASSERT_EQ(s_vblanks, kStopAt);
    const std::string console = guest::console();
    ASSERT_NE(console.find("demo: card loaded"), std::string::npos) << console;
    ASSERT_NE(console.find("demo: first frame"), std::string::npos) << console;
    ASSERT_EQ(g_psx_cyc_batch, 0u);
    BootStateNativeCheckpointHooks disabled{};
    disabled.disabled = 1;
    boot_state_set_native_checkpoint_hooks(&disabled);
    ctx.pending_pc = kDemoText;  // the stopped run names no point to resume at; an image must
    saved = digests(ctx);
  }

  // Disturbs the machine and checks that every digest moved.
  void disturb_all() {
    disturb(ctx);
    EXPECT_EQ(unchanged(digests(ctx), saved), "");
  }

  TempDir cards;
  PsxCpuContext ctx;
  Digests saved;
};

TEST_F(DemoState, BufferRoundTripRestoresEveryDigest) {
  const std::vector<uint8_t> image = save(ctx);
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(differing(digests(ctx), saved), "");  // saving changes nothing
  disturb_all();
  ASSERT_EQ(load(image, ctx), 1) << boot_state_last_load_error();
  EXPECT_EQ(differing(digests(ctx), saved), "");
  EXPECT_TRUE(digests(ctx) == saved);
}

TEST_F(DemoState, FileRoundTripRestoresEveryDigest) {
  TempDir dir;
  const std::string path = (dir / "demo.pst").string();
  ASSERT_EQ(boot_state_save(&ctx, bios_id(), kEntry, path.c_str()), 1);
  disturb_all();
  ASSERT_EQ(boot_state_load(path.c_str(), bios_id(), kEntry, &ctx), 1) << boot_state_last_load_error();
  EXPECT_TRUE(digests(ctx) == saved) << differing(digests(ctx), saved);
}

TEST_F(DemoState, AnImageOfThePreviousVersionWithoutItsCheckStillLoads) {
  const std::vector<uint8_t> old = Image(save(ctx)).downgraded();
  ASSERT_EQ(get32(old, 4), 10u);
  ASSERT_EQ(Image(old).get(BOOT_STATE_SECTION_IMAGE_CHECK), nullptr);
  disturb_all();
  ASSERT_EQ(load(old, ctx), 1) << boot_state_last_load_error();
  EXPECT_TRUE(digests(ctx) == saved) << differing(digests(ctx), saved);
}

TEST_F(DemoState, ImpossibleStatesAreRefusedWithOneLineEach) {
  const std::vector<uint8_t> raw = save_raw(ctx);
  ASSERT_FALSE(raw.empty());
  // Exceptions enter through the kernel's vector in RAM: the boot vectors
  // are off.
  ASSERT_EQ(ctx.cop0[PSX_COP0_SR] & 0x00400000u, 0u);
  struct Case {
    const char* name;
    std::function<void(Image&)> edit;  // resealed afterwards
    std::function<void(std::vector<uint8_t>&)> damage;  // after sealing
    const char* message;
  } cases[] = {
      {"a random CPU record", [](Image& i) { scramble(i.get(1)->payload); }, nullptr,
       "Invalid device data in state section 1"},
      {"a CPU resuming outside the code memory", [](Image& i) { set_resume_pc(i, 0x1F801000); }, nullptr,
       "State has no valid execution point to resume"},
      {"a CPU resuming in a RAM mirror", [](Image& i) { set_resume_pc(i, 0x80680EA8); }, nullptr,
       "State has no valid execution point to resume"},
      {"a CPU resuming on the stack page", [](Image& i) { set_resume_pc(i, kStackPage); }, nullptr,
       "State has no valid execution point to resume"},
      {"random root counters", [](Image& i) { scramble(i.get(5)->payload); }, nullptr,
       "Invalid device data in state section 5"},
      {"a timer mode with a reserved bit set",
       [](Image& i) { put32(i.get(5)->payload, 6 + 4, get32(i.get(5)->payload, 6 + 4) | 0x2000); }, nullptr,
       "Invalid device data in state section 5"},
      {"random cache tags", [](Image& i) { scramble(i.get(16)->payload); }, nullptr,
       "Invalid device data in state section 16"},
      {"RAM of zeros", [](Image& i) { std::fill(i.get(2)->payload.begin(), i.get(2)->payload.end(), 0); }, nullptr,
       "State memory data is incomplete or damaged"},
      {"interrupt lines enabled without a handler at the vector",
       [](Image& i) {
         std::fill(i.get(2)->payload.begin() + 0x80, i.get(2)->payload.begin() + 0x90, 0);
         put32(i.get(4)->payload, 4, 1);
       },
       nullptr, "State memory data is incomplete or damaged"},
      {"a cycle count of 2^64 - 1", [](Image& i) { put64(i.get(6)->payload, 0, ~uint64_t(0)); }, nullptr,
       "Invalid device data in state section 6"},
      {"an interrupt line the controller does not have", [](Image& i) { put32(i.get(4)->payload, 4, 0x800); },
       nullptr, "Invalid device data in state section 4"},
      {"an MDEC section four bytes longer than written",
       [](Image& i) { i.get(15)->payload.insert(i.get(15)->payload.end(), 4, 0); }, nullptr,
       "Invalid device data in state section 15"},
      {"one bit flipped in an uncompressed section", nullptr,
       [](std::vector<uint8_t>& b) { b[BOOT_STATE_HEADER_BYTES + 16 + 40] ^= 0x10; },
       "State data is damaged (its check does not match)"},
  };
  const Digests before = digests(ctx);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(raw);
    if (c.edit) c.edit(image);
    std::vector<uint8_t> bytes = image.bytes();
    if (c.damage) c.damage(bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(bytes, ctx), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string("boot_state: reject \u2014 ") + c.message + "\n");
    EXPECT_STREQ(boot_state_last_load_error(), c.message);
    EXPECT_EQ(differing(digests(ctx), before), "");
  }
}

// A resume point loads where code runs: in the text, in a translated
// overlay's code (whose pages no DMA marked), on a page that received code
// at run time, in the ROM; the stack page only once its dirty bit says
// code arrived there.
TEST_F(DemoState, AResumePointLoadsOnlyWhereCodeRuns) {
  const std::vector<uint8_t> raw = save_raw(ctx);
  const uint32_t stack_bit = (kStackPage & 0x1FFFFF) >> 12;
  struct Case {
    const char* name;
    uint32_t pc;
    bool stack_dirty;
    bool loads;
    bool loader = false;  // an overlay loader set up, as the game's runs have
  } cases[] = {
      {"the demo's text", 0x80080EA8, false, true},
      {"its KSEG1 form", 0xA0080EA8, false, true},
      {"the scene overlay", kScenePc, false, true},
      {"the ROM", 0xBFC00100, false, true},
      {"the stack page", kStackPage, false, false},
      {"the stack page once code arrived there", kStackPage, true, true},
      {"a mirror of the text", 0x80680EA8, false, false},
      // Code the CPU copied in leaves no mark; the loader's interpreter runs it.
      {"the stack page with an overlay loader", kStackPage, false, true, true},
  };
  TempDir cache;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.loader) ASSERT_TRUE(overlay_loader_init(cache.path().c_str(), "corvane_demo", 0));
    Image image(raw);
    set_resume_pc(image, c.pc);
    std::vector<uint8_t>& dirty = image.get(BOOT_STATE_SECTION_DIRTY_PAGES)->payload;
    ASSERT_EQ(get32(dirty, stack_bit / 32 * 4) >> (stack_bit % 32) & 1, 0u);
    if (c.stack_dirty) put32(dirty, stack_bit / 32 * 4, get32(dirty, stack_bit / 32 * 4) | 1u << (stack_bit % 32));
    testing::internal::CaptureStderr();
    EXPECT_EQ(load(image.bytes(), ctx), c.loads ? 1 : 0) << boot_state_last_load_error();
    testing::internal::GetCapturedStderr();
    if (c.loads) EXPECT_EQ(ctx.pending_pc, c.pc);
  }
}

TEST_F(DemoState, RawCaptureEncodedElsewhereHoldsTheSavedSectionsAndRestoresEveryDigest) {
  const std::vector<uint8_t> packed = save(ctx);
  BootStateRawCapture* capture = boot_state_capture_raw(&ctx, bios_id(), kEntry, boot_state_prepare_raw());
  ASSERT_NE(capture, nullptr);
  std::thread([capture] { boot_state_encode_raw(capture); }).join();
  uint8_t* buffer = nullptr;
  size_t length = 0;
  BootStateRawCapture* back = nullptr;
  ASSERT_EQ(boot_state_finish_raw(capture, &buffer, &length, &back), 1);
  std::vector<uint8_t> encoded(buffer, buffer + length);
  free(buffer);
  boot_state_free_raw(back);
  EXPECT_EQ(Image(encoded).ids(), Image(packed).ids());
  EXPECT_EQ(payloads(encoded), payloads(packed));

  disturb_all();
  ASSERT_EQ(load(encoded, ctx), 1) << boot_state_last_load_error();
  EXPECT_TRUE(digests(ctx) == saved) << differing(digests(ctx), saved);
}
