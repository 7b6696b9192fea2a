// The savestate round trip on the real machine: the guest harness boots the
// demo from its disc through the test ROM to VBlank 90 (the drive reading,
// the tune playing, the card written) and stops. Every device digest is
// taken, the state saved, the machine disturbed everywhere a section
// reaches (each digest must change), the state loaded, and every digest
// must be back: through a buffer, through a file, and through a raw
// capture encoded on another thread.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/temp_dir.h"
#include "guest_harness.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/ram_provenance.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/pad.h"
#include "runtime/devices/sio.h"
#include "state/boot_state.h"
#include "state_fixture.h"

using namespace state_test;

namespace {

constexpr int kStopAt = 90;
int s_vblanks;

void on_vblank() {
  if (++s_vblanks >= kStopAt) psx_request_stop();
}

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
