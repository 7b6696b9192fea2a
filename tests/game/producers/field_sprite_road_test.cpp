// The field sprite family on the GPU's native road: with the resolver
// registry installed as the native stream's miss resolver and the family's
// resolver in its slot of kind 4, the guest's packet of a sprite cut over
// at the check site is drawn from the template's cached draw, the first
// miss leaving the hint of kind 4 that sends the next one straight to the
// family.
#include <gtest/gtest.h>

#include "field_sprite_fixture.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_seam.h"
#include "game/native_render/submission/resolver_registry.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/zero_bios.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_native_stream_state.h"
#include "tests/runtime/gpu/gpu_fixture.h"
#include "tests/runtime/gpu/native/dma_frame.h"
#include "tests/runtime/gpu/recording_backend.h"

namespace {

using namespace field_sprite_test;
using namespace dma_frame;

bool sprite_family(const GuestRenderNativeStreamMissRequest* r, GpuSemanticDraw* out) {
  return od_render_field_sprite_resolve(r, out, 2, &kServices);
}
bool refusing(const GuestRenderNativeStreamMissRequest*, GpuSemanticDraw*) { return false; }

class FieldSpriteRoad : public RecordingGpuTest {
 protected:
  void SetUp() override {
    memory_init(zero_bios_path().c_str());
    psx_cycles_reset_for_boot();
    RecordingGpuTest::SetUp();
    dma_init();
    psx_write_word(kDpcr, 0x0FEDCBA9);
    gpu_native_packet_stream_reset();
    guest_render_native_stream_seam_reset();
    g_fake = Fake{};
    od_render_field_sprite_reset();
  }
  void TearDown() override {
    guest_render_native_stream_seam_reset();
    gpu_native_packet_stream_reset();
    od_render_field_sprite_reset();
    RecordingGpuTest::TearDown();
  }
};

TEST_F(FieldSpriteRoad, ACutOverSpriteIsDrawnFromItsTemplate) {
  static const SharedPacketServices shared = {
      [](uint32_t a) { return psx_read_word(a); }, od_render_shared_packet_gpu_environment_services(),
      [](const GuestRenderNativeStreamMissRequest*, uint64_t*) -> uint32_t { return 1; },  // not admitted
      [](uint64_t* v) { return *v = 0, true; }, [](uint64_t) -> uint64_t { return 1; },
      []() -> uint64_t { return 1; }};
  MissResolverTable table{};
  for (uint32_t k = 0; k < OD_RENDER_RESOLVER_FAMILIES; ++k) table.families[k] = refusing;
  table.families[3] = sprite_family;  // kind 4
  table.shared_packet = &shared;
  table.sequence = [](const GuestRenderNativeStreamMissRequest*, GuestRenderNativeStreamVisualId*) -> uint64_t {
    return 3;
  };
  table.generation = [](const GuestRenderNativeStreamMissRequest*) -> uint64_t { return 1; };
  table.visual_state = []() -> uint32_t { return 1; };
  ASSERT_TRUE(od_render_resolver_registry_register(&table));

  // The routine's call on the producers' guest image, cut over at the check.
  GuestImage image;
  put_bank(image, kSets);
  image.set("a0", kBank), image.set("a1", 0), image.set("a2", kPackets), image.set("a3", 0);
  image.set("sp", kSp), image.set("ra", kRa);
  image.put16(kSp + 16, 60), image.put16(kSp + 20, 40), image.put16(kSp + 24, 4096);
  ASSERT_TRUE(od_render_field_sprite_observe(&image.context(), kEntry, kEntryWord, 2, false, &kServices));
  write_packets(image, kSets[0], 60, 40, 4096, 0);
  ASSERT_TRUE(od_render_field_sprite_observe(&image.context(), kCheck, kCheckWord, 2, false, &kServices));
  ASSERT_TRUE(od_render_field_sprite_has_template(kPackets));

  // The same packet in the console's RAM, sent to the GPU twice.
  const uint32_t command = (kPackets & 0x1FFFFFu) + 4;
  for (uint32_t i = 0; i < 9; ++i) psx_write_word(command + 4 * i, image.get32(kPackets + 4 + 4 * i));
  guest_render_native_stream_set_enabled(true);
  guest_render_native_stream_set_miss_resolver(od_render_resolver_registry_resolve);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    psx_write_word(kMadr2, command);
    psx_write_word(kBcr2, 1u << 16 | 9);
    psx_write_word(kChcr2, kBlockFromRam);
    dma_advance(10);
    ASSERT_EQ(gpu_test::recorder().semantic_draws.size(), size_t(pass + 1));
    EXPECT_EQ(gpu_test::recorder().semantic_draws[size_t(pass)].native_tag, OD_FIELD_SPRITE_CLASS_WORD)
        << "the template's draw, not the guest's words";
    const ResolverHint hint = od_render_resolver_registry_hint(command);
    EXPECT_TRUE(hint.valid);
    EXPECT_EQ(hint.kind, 4u);
  }
  FieldSpriteDiagnostics d;
  od_render_field_sprite_diagnostics_snapshot(&d);
  EXPECT_EQ(d.resolves, 2u);
  od_render_resolver_registry_unregister(&table);
}

}  // namespace
