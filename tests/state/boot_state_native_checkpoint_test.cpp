// Savestates with the native checkpoint table start-up installs in the
// native render mode: section 17 carries the render authority's "ODCP"
// chunk, a load restores the native sections through it, and a chunk with a
// damaged size field is refused with the machine left as it was.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "game/authority/boundaries/boundaries.h"
#include "game/authority/frames/native_checkpoint.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/vram/vram_journal.h"
#include "host/startup/hooks/hook_adapters.h"
#include "state/savestate/boot_state.h"
#include "state_fixture.h"

using namespace state_test;

namespace {

VramJournalSnapshot journal() {
  VramJournalSnapshot s{};
  od_render_vram_journal_snapshot(&s);
  return s;
}

// A 4 x 2 upload the authority verified.
void upload_texels() {
  VramTransferDescriptor d{};
  d.kind = OD_RENDER_VRAM_UPLOAD;
  d.x = 32;
  d.y = 4;
  d.width = 4;
  d.height = 2;
  d.size = 16;
  d.authoritative = 1;
  const uint16_t texels[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  uint64_t handle = 0;
  VramMutationRecord record{};
  ASSERT_EQ(od_render_vram_transfer_begin(&d, &handle), 0);
  ASSERT_EQ(od_render_vram_transfer_write(handle, 0, texels, sizeof texels), 0);
  ASSERT_EQ(od_render_vram_transfer_complete(handle, &record), 0);
}

class NativeSavestate : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_init(ctx);
    const od_render_host_services host = {[]() -> uint64_t { return 1; }, [](uint32_t) -> uint32_t { return 0; },
                                          nullptr, nullptr, nullptr};
    ASSERT_TRUE(od_render_runtime_configure_host_services(&host));
    psx_od_render_auth_reset();
    od_render_vram_journal_reset();
    // The host reaches the chunk through weak references; this test links it.
    ASSERT_NE(psx_od_render_auth_checkpoint_size(), 0u);
    const BootStateNativeCheckpointHooks hooks = host_checkpoint_hooks(true);
    boot_state_set_native_checkpoint_hooks(&hooks);
  }
  void TearDown() override {
    const BootStateNativeCheckpointHooks off = host_checkpoint_hooks(false);
    boot_state_set_native_checkpoint_hooks(&off);
    od_render_vram_journal_reset();
    psx_od_render_auth_reset();
  }
  PsxCpuContext ctx;
};

TEST_F(NativeSavestate, SectionSeventeenCarriesTheChunkAndRestoresIt) {
  upload_texels();
  const std::vector<uint8_t> image = save_raw(ctx);
  ASSERT_FALSE(image.empty());
  Image parts(image);
  const Image::Section* native = parts.get(BOOT_STATE_SECTION_NATIVE_CHECKPOINT);
  ASSERT_NE(native, nullptr);
  ASSERT_GE(native->payload.size(), 64u);
  EXPECT_EQ(memcmp(native->payload.data(), "ODCP", 4), 0);
  EXPECT_EQ(get32(native->payload, 4), 6u);

  od_render_vram_journal_reset();
  ASSERT_EQ(journal().written_texels, 0u);
  ASSERT_EQ(load(image, ctx), 1) << boot_state_last_load_error();
  EXPECT_EQ(journal().written_texels, 8u);
}

TEST_F(NativeSavestate, AChunkWithADamagedSizeIsRefusedAndChangesNothing) {
  upload_texels();
  Image parts(save_raw(ctx));
  Image::Section* native = parts.get(BOOT_STATE_SECTION_NATIVE_CHECKPOINT);
  ASSERT_NE(native, nullptr);
  ASSERT_EQ(native->flags, 0u);
  put64(native->payload, 48, 1);  // the UI resources' size
  disturb(ctx);
  od_render_vram_journal_reset();
  const Digests before = digests(ctx);

  EXPECT_EQ(load(parts.bytes(), ctx), 0);
  EXPECT_EQ(std::string(boot_state_last_load_error()), "Could not restore the state's renderer resources");
  EXPECT_EQ(differing(before, digests(ctx)), "");
  EXPECT_EQ(journal().written_texels, 0u);
}

}  // namespace
