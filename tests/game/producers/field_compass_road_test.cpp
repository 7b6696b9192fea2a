// The field compass on the GPU's native road: the cutover stores its quad
// as the packet's FT4 source in the model repository; with the resolver
// registry installed as the native stream's miss resolver and the
// repository's FT4 resolver as its model family, the ordering table the
// cutover linked, walked by DMA, draws the packet from the stored source
// when its writer is one listed for 0x2C, and from the guest's own words
// otherwise.
#include <gtest/gtest.h>

#include "field_compass_fixture.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_seam.h"
#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/submission/resolver_registry.h"
#include "game/producers/fixture/gpu_compare.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model/model_repository_internal.h"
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

using namespace field_compass_test;
using namespace dma_frame;

bool validate(const od_render_producer_proof* p) { return p && p->token_serial; }
bool validate_binding(const od_render_producer_proof* p, const od_render_packet_binding* b) {
  return b && b->kind >= 1 && b->kind <= 4 && validate(p);
}
bool binding_check(const od_render_packet_binding* b) { return b != nullptr; }
const od_render_producer_proof_services kProof = {nullptr, validate, validate_binding, binding_check, nullptr};
const ModelRepositoryServices kRepository = {&kProof, nullptr, nullptr, []() -> uint64_t { return 1; }, nullptr,
                                             nullptr, nullptr, nullptr, nullptr};

bool ticket(uint32_t pc, od_render_producer_proof* out) {
  out->guest_address = pc;
  out->token_serial = 9;
  out->kind = 1;
  return true;
}
int store(const ModelFt4Source* s, const ModelSourceSpan* span) {
  return od_render_model_repository_store_ft4_source(s, span, &kRepository);
}
const FieldCompassServices kStoring = {f_available, ticket, f_stage, store};

GuestRenderNativeStreamSourceKey g_writer;
bool writer(uint32_t, GuestRenderNativeStreamSourceKey* out, uint64_t) {
  *out = g_writer;
  return true;
}

bool model_ft4(const GuestRenderNativeStreamMissRequest* r, GpuSemanticDraw* out) {
  return od_render_model_repository_resolve_ft4(r, 2, out, &kRepository) == OD_MODEL_RESOLVE_RESOLVED;
}
bool refusing(const GuestRenderNativeStreamMissRequest*, GpuSemanticDraw*) { return false; }

class FieldCompassRoad : public FieldCompass {
 protected:
  void SetUp() override {
    memory_init(zero_bios_path().c_str());
    psx_cycles_reset_for_boot();
    gpu_test::use(gpu_test::recording_table());
    gpu_init();
    gpu_test::clear();
    dma_init();
    psx_write_word(kDpcr, 0x0FEDCBA9);
    gpu_native_packet_stream_reset();
    guest_render_native_stream_seam_reset();
    model_repository::model_repository_reset_all();
    FieldCompass::SetUp();
  }
  void TearDown() override {
    od_render_resolver_registry_unregister(&table);
    FieldCompass::TearDown();
    guest_render_native_stream_seam_reset();
    gpu_native_packet_stream_reset();
    model_repository::model_repository_reset_all();
    gpu_test::use_software();
  }

  // Registered by the test, unregistered here: a failed assertion ends the
  // case early and must not leave the registry holding it.
  MissResolverTable table{};
};

TEST_F(FieldCompassRoad, TheLinkedPacketDrawsFromItsStoredSource) {
  static const SharedPacketServices shared = {
      [](uint32_t a) { return psx_read_word(a); }, od_render_shared_packet_gpu_environment_services(),
      [](const GuestRenderNativeStreamMissRequest*, uint64_t*) -> uint32_t { return 1; },  // not admitted
      [](uint64_t* v) { return *v = 0, true; }, [](uint64_t) -> uint64_t { return 1; },
      []() -> uint64_t { return 1; }};
  table.families[0] = model_ft4;
  for (uint32_t k = 1; k < OD_RENDER_RESOLVER_FAMILIES; ++k) table.families[k] = refusing;
  table.shared_packet = &shared;
  table.sequence = [](const GuestRenderNativeStreamMissRequest*, GuestRenderNativeStreamVisualId*) -> uint64_t {
    return 3;
  };
  table.generation = [](const GuestRenderNativeStreamMissRequest*) -> uint64_t { return 1; };
  table.visual_state = []() -> uint32_t { return 1; };

  struct Case {
    const char* name;
    GuestRenderNativeStreamSourceKey writer;
    bool from_source;
  };
  const Case cases[] = {
      {"a writer listed for 0x2C", {0x8007A8E4u, 0, 0x8007A830u}, true},
      {"the compass routine, not listed", {0x8007AC00u, 0, kPc}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(od_render_resolver_registry_register(&table));

    // The quad cut over on the producers' guest image, its packet as the
    // guest's set-up leaves it (command, CLUT, page, texels).
    FieldCharacterAdapterInput m;
    ASSERT_TRUE(od_field_compass_capture_material(&image.context(), object, &m));
    put_object(object);
    const uint32_t clut = uint32_t(m.clut_y) << 6 | m.clut_x >> 4;
    for (uint32_t j = 0; j < 4; ++j) {
      const uint32_t high = j == 0 ? clut << 16 : j == 1 ? uint32_t(m.texture_page) << 16 : 0;
      image.put32(packet() + 12 + 8 * j, high | uint32_t(m.vertices[j].v) << 8 | m.vertices[j].u);
    }
    PsxCpuContext& ctx = image.context();
    image.put32(ot + 4, kEnd);
    ctx.gpr[4] = ot, ctx.gpr[5] = object, ctx.gpr[6] = kMatrix, ctx.gpr[7] = buffer, ctx.gpr[31] = kRa;
    ASSERT_NE(od_field_compass_cutover(&ctx, kPc, 0, &kStoring), 0);
    ASSERT_EQ(od_render_model_repository_ft4_source_count(), 1u);
    ASSERT_EQ(g.staged.size(), 1u);

    // The ordering-table entry and the packet in the console's RAM, the
    // list walked from the entry by DMA channel 2.
    const uint32_t entry = (ot + 4) & 0x1FFFFFu, at = packet() & 0x1FFFFFu;
    psx_write_word(entry, image.get32(ot + 4));
    for (uint32_t k = 0; k < 10; ++k) psx_write_word(at + 4 * k, image.get32(packet() + 4 * k));
    ASSERT_EQ(psx_read_word(entry) & 0xFFFFFFu, at) << "the cutover linked the packet";
    g_writer = c.writer;
    guest_render_native_stream_set_source_writer_observer(writer);
    guest_render_native_stream_set_enabled(true);
    guest_render_native_stream_set_miss_resolver(od_render_resolver_registry_resolve);
    psx_write_word(kMadr2, entry);
    psx_write_word(kBcr2, 0);
    psx_write_word(kChcr2, kListFromRam);
    dma_advance(200);

    ASSERT_EQ(gpu_test::recorder().semantic_draws.size(), 1u);
    const GpuSemanticDraw& drawn = gpu_test::recorder().semantic_draws[0];
    EXPECT_EQ(drawn.native_tag, c.from_source ? 0x01010000u : 0u) << "the source's draw carries its flags";
    std::vector<uint32_t> words;
    for (uint32_t k = 1; k <= 9; ++k) words.push_back(image.get32(packet() + 4 * k));
    GpuSemanticDraw decoded, staged;
    ASSERT_TRUE(decode_guest_packet(words, &decoded));
    ASSERT_EQ(od_render_backend_translate_primitive(&g.staged[0].primitive, &staged), 0);
    EXPECT_EQ(semantic_difference(drawn, decoded), "");
    EXPECT_EQ(semantic_difference(drawn, staged), "");
  }
}

}  // namespace
