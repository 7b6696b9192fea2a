// The model repository on the GPU's native road: with the resolver
// registry installed as the native stream's miss resolver and the
// repository's FT4 resolver as its model family, a guest FT4 packet whose
// source is stored is drawn from the source's draw; the same packet from a
// writer that is not authorised for its command is drawn from the guest's
// own words.
#include <gtest/gtest.h>

#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_seam.h"
#include "game/native_render/submission/resolver_registry.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model/model_repository_internal.h"
#include "model_source_fixture.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/zero_bios.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_native_stream_state.h"
#include "tests/runtime/gpu/gpu_fixture.h"
#include "tests/runtime/gpu/native/dma_frame.h"
#include "tests/runtime/gpu/recording_backend.h"

using namespace gpu_test;

namespace {

using namespace dma_frame;

constexpr uint32_t kPacket = 0x5A200;  // the command word of the guest's FT4
constexpr uint64_t kScene = 3;

bool validate(const od_render_producer_proof* p) { return p && p->token_serial; }
bool validate_binding(const od_render_producer_proof* p, const od_render_packet_binding* b) {
  return b && b->kind >= 1 && b->kind <= 4 && validate(p);
}
bool binding_check(const od_render_packet_binding* b) { return b != nullptr; }
const od_render_producer_proof_services kProof = {nullptr, validate, validate_binding, binding_check, nullptr};
const ModelRepositoryServices kServices = {&kProof, nullptr, nullptr, []() -> uint64_t { return 1; }, nullptr,
                                           nullptr, nullptr, nullptr, nullptr};

GuestRenderNativeStreamSourceKey g_writer;
bool writer(uint32_t, GuestRenderNativeStreamSourceKey* out, uint64_t) {
  *out = g_writer;
  return true;
}

bool model_ft4(const GuestRenderNativeStreamMissRequest* r, GpuSemanticDraw* out) {
  return od_render_model_repository_resolve_ft4(r, 2, out, &kServices) == OD_MODEL_RESOLVE_RESOLVED;
}
bool refusing(const GuestRenderNativeStreamMissRequest*, GpuSemanticDraw*) { return false; }

class ModelRepositoryRoad : public RecordingGpuTest {
 protected:
  void SetUp() override {
    memory_init(zero_bios_path().c_str());
    psx_cycles_reset_for_boot();
    RecordingGpuTest::SetUp();
    dma_init();
    psx_write_word(kDpcr, 0x0FEDCBA9);
    gpu_native_packet_stream_reset();
    guest_render_native_stream_seam_reset();
    model_repository::model_repository_reset_all();
  }
  void TearDown() override {
    guest_render_native_stream_seam_reset();
    gpu_native_packet_stream_reset();
    model_repository::model_repository_reset_all();
    RecordingGpuTest::TearDown();
  }
};

TEST_F(ModelRepositoryRoad, AStoredSourceIsDrawnOnlyForAnAuthorisedWriter) {
  static const SharedPacketServices shared = {
      [](uint32_t a) { return psx_read_word(a); }, od_render_shared_packet_gpu_environment_services(),
      [](const GuestRenderNativeStreamMissRequest*, uint64_t*) -> uint32_t { return 1; },  // not admitted
      [](uint64_t* v) { return *v = 0, true; }, [](uint64_t) -> uint64_t { return 1; },
      []() -> uint64_t { return 1; }};
  MissResolverTable table{};
  table.families[0] = model_ft4;
  for (uint32_t k = 1; k < OD_RENDER_RESOLVER_FAMILIES; ++k) table.families[k] = refusing;
  table.shared_packet = &shared;
  table.sequence = [](const GuestRenderNativeStreamMissRequest*, GuestRenderNativeStreamVisualId*) -> uint64_t {
    return kScene;
  };
  table.generation = [](const GuestRenderNativeStreamMissRequest*) -> uint64_t { return 1; };
  table.visual_state = []() -> uint32_t { return 1; };

  // An opaque modulated FT4 at (100, 100)..(116, 116), texels 0..15: the
  // quad the producer built, but for the tag only the source's draw carries.
  const uint32_t ft4[] = {0x2C808080, vertex(100, 100), 0x00000000, vertex(116, 100), 0x0000000F,
                          vertex(100, 116),  0x00000F00, vertex(116, 116), 0x00000F0F};
  struct Case {
    const char* name;
    GuestRenderNativeStreamSourceKey writer;
    uint32_t tag;  // of the drawn quad
  } cases[] = {
      {"an authorised writer", {0x801E92B4, 0, 0x801E92A8}, 0x5EED},
      {"a writer not authorised for 0x2C", {0x801E92B4, 0, 0x801E92AC}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ASSERT_TRUE(od_render_resolver_registry_register(&table));
    ModelFt4Source s{};
    s.primitive = model_test::quad_primitive(100, 100);
    s.primitive.reserved = 0x5EED;  // becomes the draw's native tag
    s.proof.token_serial = 1;
    s.source_address = kPacket;
    s.command = 0x2C;
    s.valid = 1;
    ASSERT_EQ(od_render_model_repository_store_ft4_source(&s, nullptr, &kServices), 1);
    g_writer = c.writer;
    guest_render_native_stream_set_source_writer_observer(writer);
    guest_render_native_stream_set_enabled(true);
    guest_render_native_stream_set_miss_resolver(od_render_resolver_registry_resolve);
    for (uint32_t i = 0; i < 9; ++i) psx_write_word(kPacket + 4 * i, ft4[i]);
    psx_write_word(kMadr2, kPacket);
    psx_write_word(kBcr2, 1u << 16 | 9);
    psx_write_word(kChcr2, kBlockFromRam);
    dma_advance(10);
    ASSERT_EQ(recorder().semantic_draws.size(), 1u);
    EXPECT_EQ(recorder().semantic_draws[0].native_tag, c.tag);
    od_render_resolver_registry_unregister(&table);
  }
}

}  // namespace
