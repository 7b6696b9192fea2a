#include "submission_fixture.h"

#include <cstring>

#include "game/native_render/geometry/backend_submit.h"
#include "geometry_fixture.h"

namespace submission_test {

namespace {

uint64_t draw_identity(const GpuSemanticDraw*, uint64_t) {
  ++fake().identity_calls;
  return fake().token;
}

uint64_t temporal_scene(const GpuSemanticDraw*) { return fake().temporal_scene; }

}  // namespace

FakeServices& fake() {
  static FakeServices f;
  return f;
}

void install_fake_services() {
  fake() = FakeServices{};
  od_render_submission_set_native_work_mode(false);
  od_render_submission_reset();
  SubmissionServices s{};
  s.draw_identity = draw_identity;
  s.temporal_scene = temporal_scene;
  od_render_submission_configure(&s);
}

GpuSemanticDraw quad_draw(int16_t x, int16_t y, int16_t s) {
  const RenderPrimitive prim = geometry_test::built(geometry_test::rect_quad(x, y, s));
  GpuSemanticDraw d;
  EXPECT_EQ(od_render_backend_translate_primitive(&prim, &d), 0);
  return d;
}

NativeWorkDescription description(uint32_t scene_generation, uint32_t scene_mode) {
  NativeWorkDescription d;
  std::memset(&d, 0, sizeof d);
  d.scene_generation = scene_generation;
  d.source_key.kind = scene_mode;
  d.display.width = 320;
  d.display.height = 240;
  return d;
}

}  // namespace submission_test
