// The worker's start-up self-test (see native_self_test.h): 48 small
// triangles over every texture depth and blend mode at scale 5, then a
// constant-colour quad and an image write, each executed as a work item
// operation into an 80 x 80 pass target.
#include "render/native_gpu/worker/native_self_test.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/native_work.h"
#include "render/native_gpu/worker/native_draw_batch.h"
#include "render/native_gpu/worker/native_gl.h"
#include "render/native_gpu/worker/native_image_write.h"
#include "render/native_gpu/worker/native_gpu_worker.h"
#include "render/native_gpu/worker/native_programs.h"
#include "render/native_gpu/worker/native_targets.h"
#include "render/native_gpu/worker/native_vram_mirror.h"
#include "render/native_gpu/worker/native_work_ops.h"

namespace {

constexpr uint32_t kScale = 5;
constexpr uint32_t kSide = 16;  // guest pixels; the target is 80 x 80

// The triangle (o, o), (16 + o, o), (o, 16 + o) with texels equal to its
// positions, grey, semi-transparent with mask check, in the area 0..15.
SourceCommitDraw test_triangle(double o, bool textured, uint32_t depth, uint32_t mode) {
  SourceCommitDraw d;
  memset(&d, 0, sizeof(d));
  RenderMaterial& m = d.primitive.material;
  m.area_right = m.area_bottom = kSide - 1;
  m.textured = textured ? 1 : 0;
  m.color_depth = uint16_t(depth);
  m.texture_page = uint16_t(depth << 7 | mode << 5);
  m.semi_transparent = 1;
  m.semi_transparency_mode = mode;
  m.raw_texture = textured && o != 0 ? 1 : 0;
  m.dither = o != 0 ? 1 : 0;
  m.check_mask = 1;
  d.primitive.triangle_count = 1;
  RenderTriangle& t = d.primitive.triangles[0];
  t.count = 1;
  const double corners[3][2] = {{o, o}, {kSide + o, o}, {o, kSide + o}};
  for (int i = 0; i < 3; ++i) {
    RenderVertex& v = t.vertices[i];
    v.x = v.u = int32_t(corners[i][0] * 65536.0);
    v.y = v.v = int32_t(corners[i][1] * 65536.0);
    v.r = v.g = v.b = 128;
  }
  return d;
}

// Executes one operation the way a work item's walk does, into target 0,
// cleared first when `clear`.
bool run_op(NativeWorkItem* item, uint32_t index, bool clear) {
  if (clear) {
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, item->gpu_targets->pass[0].framebuffer);
    native_draw_batch_flush();
    native_image_barrier();
    g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_gl.Disable(GL_SCISSOR_TEST);
    native_target_forget_scissor();
    g_gl.ClearColor(0, 0, 0, 0);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
  }
  bool failed = false;
  native_work_draw_range(item, index, index + 1, 0, &failed);
  return !failed;
}

}  // namespace

bool native_worker_self_test(void) {
  if (!native_programs_build()) return false;
  // The test image: every VRAM word opaque white, and a 16 x 16 white image.
  std::vector<uint16_t> vram(NATIVE_VRAM_WORDS, 0xFFFF);
  std::vector<uint8_t> white(kSide * kSide * 4, 0xFF);
  std::vector<NativeWorkOp> ops;
  for (double o : {0.0, 0.25})
    for (bool textured : {false, true})
      for (uint32_t depth = 0; depth < 3; ++depth)
        for (uint32_t mode = 0; mode < 4; ++mode) {
          ops.push_back(NativeWorkOp{});
          ops.back().kind = NATIVE_OP_DRAW_PRIMITIVES;
          ops.back().draw = test_triangle(o, textured, depth, mode);
        }
  NativeWorkOp quad{};
  quad.kind = NATIVE_OP_COPY_QUAD, quad.source = NATIVE_WORK_SOURCE_NONE;
  quad.colour = 0xFF000000u, quad.w = quad.h = int32_t(kSide);
  ops.push_back(quad);
  NativeWorkOp image = quad;
  image.kind = NATIVE_OP_WRITE_IMAGE, image.colour = 0, image.byte_offset = 0;
  ops.push_back(image);

  auto* item = static_cast<NativeWorkItem*>(calloc(1, sizeof(NativeWorkItem)));
  if (!item) return false;
  item->scale = kScale;
  item->ops = ops.data();
  item->op_count = item->published = uint32_t(ops.size());
  item->bytes = white.data();
  item->byte_count = white.size();
  item->discontinuity = 1;
  item->native_width[0] = item->native_rows[0] = kSide;
  item->targets[0] = {kSide * kScale, kSide * kScale};
  bool ok = native_work_prepare_targets(item) && item->gpu_targets && item->gpu_targets->pass[0].framebuffer;
  if (ok) {
    g_gl.Disable(GL_BLEND);
    g_gl.Disable(GL_DEPTH_TEST);
    g_gl.Disable(GL_STENCIL_TEST);
    g_gl.Disable(GL_CULL_FACE);
    native_vram_words_upload(vram.data());
    // The 48 triangles each on a cleared target; the quad and the image over
    // what the last one left.
    // The image goes through the program too, not the plain upload.
    const bool plain = native_image_write_allow_plain(false);
    for (uint32_t i = 0; ok && i < item->op_count; ++i) ok = run_op(item, i, i < 48);
    native_image_write_allow_plain(plain);
    native_draw_batch_flush();
    native_image_barrier();
    g_gl.Finish();
  }
  if (native_gl_error_drain()) ok = false;
  native_work_queries_delete(item);
  native_work_targets_release(item, false);
  free(item);
  // The mirror now holds the test image: the first item uploads what it
  // needs over it.
  return ok;
}
