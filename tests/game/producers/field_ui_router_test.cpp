// The field menu families behind the route router's family 0 on the real
// composition (the facade's services a double): the polyline routine's
// epilogue answering 2 makes the router capture the field gauge into the F4
// sources; its entry does not.
#include <gtest/gtest.h>

#include "f4_sources_fixture.h"
#include "field_polyline_fixture.h"
#include "game/authority/routing/route_router.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/authority/proofs/runtime_variant_internal.h"
#include "game/producers/field_ui/f4_sources_internal.h"
#include "route_authority_double.h"
#include "runtime/gpu/gpu.h"

namespace {

using field_polyline_test::kLoadA;

class FieldUiRouter : public ::testing::Test {
 protected:
  producer_fixture::GuestImage image;

  void SetUp() override {
    ASSERT_TRUE(route_double::configure_cutover());
    od_render_runtime_composition_reset();
    od_render_runtime_variant_set_descriptors(nullptr, 0);
    gpu_init();
    od_render_field_polyline_reset();
    od_render_f4_sources_reset();
    field_polyline_test::put_code(image, kLoadA);
    // One UI record for both: the menu in mode 0 (nothing framed), the gauge.
    image.put32(0x800625A0u, f4_sources_test::kUi);
    image.put8(f4_sources_test::kUi + 1240, 0);
    image.put32(f4_sources_test::kUi + 1100, f4_sources_test::kGauge);
    image.put32(f4_sources_test::kUi + 828, f4_sources_test::kOwner);
    image.put32(f4_sources_test::kUi + 468, 0x40);
    image.put16(f4_sources_test::kGauge + 1968, 90);
    image.put8(f4_sources_test::kGauge + 1976, 1);
  }
  void TearDown() override {
    od_render_field_polyline_reset();
    od_render_f4_sources_reset();
    od_render_runtime_composition_reset();
    route_double::reset();
  }
  uint32_t route(uint32_t pc, uint32_t word) {
    const od_render_route_event e = {0, 0, pc, word, 0};
    return od_render_route_router(&image.context(), &e);
  }
};

TEST_F(FieldUiRouter, ThePolylineEpilogueCapturesTheGauge) {
  const uint32_t gauge_packet = f4_sources_test::kGauge + 24;
  EXPECT_EQ(route(kLoadA, 0x3C038006u), 1u) << "the menu's entry is observed";
  EXPECT_EQ(f4_sources::find_source(gauge_packet), nullptr) << "no gauge at the entry";
  EXPECT_EQ(route(kLoadA + 1012, 0x8FBF0040u), 1u);
  const F4Source* gauge = f4_sources::find_source(gauge_packet);
  ASSERT_NE(gauge, nullptr);
  EXPECT_EQ(gauge->valid, 1);
  EXPECT_EQ(gauge->quad.corners[1].x, 32 + 90);
  EXPECT_EQ(gauge->proof.guest_address, 0x8001E874u) << "the gauge routine's proof, from the composition";
  EXPECT_EQ(od_render_f4_sources_count(), 1u);
}

}  // namespace
