/*
 * Answers the submission's service callbacks from one shared record, so a test can change the
 * identity, scene or binding result between two calls without installing the table again.
 * Installing restores the record's defaults and empties the submission before the callbacks are
 * configured. The draws it supplies go through the real backend translation, so they have the
 * layout the submission expects.
 */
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

bool current_scene(uint64_t scene[2], SubmissionBinding* binding) {
  if (!fake().scene_current) return false;
  scene[0] = fake().scene[0], scene[1] = fake().scene[1];
  if (binding) *binding = fake().binding;
  return true;
}

bool bind_command(uint32_t address, uint32_t, uint32_t, uint8_t, const SubmissionPrimitive*, uint8_t,
                  uint32_t* reason) {
  fake().bound.push_back(address);
  // The address is logged first, so the log's size is the 1-based number of this call: a setting
  // of 3 refuses the third. A setting of 0 never matches, and clearing the log restarts the count.
  if (fake().bound.size() != fake().refuse_bind_at) return true;
  if (reason) *reason = fake().bind_reason;
  return false;
}

// A zero token is described as generation 1, because resolution refuses a description whose
// generation is 0.
bool describe_source_frame(NativeWorkDescription* out) {
  *out = description(fake().token == 0 ? 1 : uint32_t(fake().token), fake().scene_mode);
  return true;
}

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
  s.current_scene = current_scene;
  s.bind_command = bind_command;
  s.describe_source_frame = describe_source_frame;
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
  d.source_key.identity_words[0] = 0x1D;  // the compositor keys fragments by these
  d.source_key.key_words[0] = 0x2E, d.source_key.key_words[1] = 0x3F;
  d.display.width = 320;
  d.display.height = 240;
  return d;
}

}  // namespace submission_test
