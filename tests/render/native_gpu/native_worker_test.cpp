// The native worker's draw program and VRAM word mirror on a real context
// (SDL's offscreen driver on llvmpipe): the variant the build picks, the
// program's pixels for a few draws, the mirror's uploads counted through a
// wrapper on the resolved entry point, and the mip cache's stale marking.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "gl_test_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/native_work.h"
#include "render/native_gpu/worker/native_gl.h"
#include "render/native_gpu/worker/native_mip_cache.h"
#include "render/native_gpu/worker/native_programs.h"
#include "render/native_gpu/worker/native_vram_mirror.h"

namespace {

class NativeWorker : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(native_programs_build());
  }
  void TearDown() override {
    native_programs_release();
    native_programs_set_extension_query(nullptr);
    gl_loader_set_resolver(nullptr);
    GlTest::TearDown();
  }
};

bool says_yes(const char*) { return true; }
void* without_image_store(const char* name) {
  return strcmp(name, "glBindImageTexture") == 0 ? nullptr : reinterpret_cast<void*>(SDL_GL_GetProcAddress(name));
}

// Builds again with stdout captured; the text it printed.
std::string rebuild_capturing(int* ok) {
  testing::internal::CaptureStdout();
  *ok = native_programs_build();
  return testing::internal::GetCapturedStdout();
}

TEST_F(NativeWorker, PlainVariantWithoutInterlockAndItsObjects) {
  int ok = 0;
  const std::string out = rebuild_capturing(&ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(out, "");
  const NativeDrawProgram& n = g_native_program;
  EXPECT_EQ(n.interlock, 0u);
  EXPECT_NE(n.vertex_array, 0u);
  EXPECT_NE(n.words_texture, 0u);
  EXPECT_NE(n.operation_texture, 0u);
  EXPECT_EQ(n.parameter_buffer, 0u);
  for (int32_t loc : {n.u.size, n.u.state, n.u.flags, n.u.page, n.u.window, n.u.depth_state, n.u.depth_plane})
    EXPECT_GE(loc, 0);
  EXPECT_EQ(native_vram_words_valid(), 0u);
}

TEST_F(NativeWorker, InterlockOnlyWithItsFunctionsAndFallsBackWhenTheLinkFails) {
  native_programs_set_extension_query(says_yes);
  // A missing image store keeps the build on the plain sources: no attempt, no message.
  gl_loader_set_resolver(without_image_store);
  ASSERT_TRUE(gl_loader_resolve());
  int ok = 0;
  std::string out = rebuild_capturing(&ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, "");
  EXPECT_EQ(g_native_program.interlock, 0u);
  // With every function present the interlock sources are tried; this driver
  // refuses them, the link service says why and the plain variant serves.
  gl_loader_set_resolver(nullptr);
  ASSERT_TRUE(gl_loader_resolve());
  if (!g_gl.BindImageTexture || !g_gl.MemoryBarrier || !g_gl.TexBuffer || !g_gl.MultiDrawArrays)
    GTEST_SKIP() << "driver lacks image load and store";
  out = rebuild_capturing(&ok);
  EXPECT_TRUE(ok);
  EXPECT_NE(out.find("corvane: GL"), std::string::npos) << out;
  EXPECT_EQ(g_native_program.interlock, 0u);
  EXPECT_NE(g_native_program.program, 0u);
}

// A 64 x 64 target at scale 1 with a depth-key attachment, drawn with one
// quad through the program.
struct Target {
  uint32_t color = 0, depth = 0, fbo = 0;
  Target() {
    g_gl.GenTextures(1, &color);
    g_gl.BindTexture(GL_TEXTURE_2D, color);
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g_gl.GenTextures(1, &depth);
    g_gl.BindTexture(GL_TEXTURE_2D, depth);
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R32UI, 64, 64, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, nullptr);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g_gl.GenFramebuffers(1, &fbo);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, depth, 0);
    const GLenum bufs[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    g_gl.DrawBuffers(2, bufs);
    const GLuint zero[4] = {0, 0, 0, 0};
    g_gl.ClearBufferuiv(GL_COLOR, 1, zero);
    g_gl.ClearColor(0, 0, 0, 0);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
  }
  ~Target() {
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl.DeleteFramebuffers(1, &fbo);
    g_gl.DeleteTextures(1, &color);
    g_gl.DeleteTextures(1, &depth);
  }
  uint32_t rgba(int x, int y) {
    uint8_t p[4];
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    g_gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    g_gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
};

struct QuadDraw {
  int textured = 0, raw = 0, semi = 0, mode = 0;
  int set_mask = 0, check_mask = 0, dither = 0;
  int depth = 0, page_x = 0, page_y = 0, clut_x = 0, clut_y = 0;
  float r = 128, g = 128, b = 128;
  float u0 = 0, v0 = 0, u1 = 64, v1 = 64;
};

void draw_quad(Target& t, const QuadDraw& d) {
  const NativeDrawProgram& n = g_native_program;
  g_gl.UseProgram(n.program);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  g_gl.Viewport(0, 0, 64, 64);
  g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_WORDS);
  g_gl.BindTexture(GL_TEXTURE_2D, n.words_texture);
  g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_DESTINATION);
  g_gl.BindTexture(GL_TEXTURE_2D, t.color);
  g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_DESTINATION_DEPTH);
  g_gl.BindTexture(GL_TEXTURE_2D, t.depth);
  g_gl.Uniform4f(n.u.size, 64, 64, 0.5f - 1.0f / 64, 1);
  g_gl.Uniform4i(n.u.state, d.textured, d.raw, d.semi, d.mode);
  g_gl.Uniform4i(n.u.flags, d.set_mask, d.check_mask, d.dither, 0);
  g_gl.Uniform4i(n.u.page, d.page_x, d.page_y, d.clut_x, d.clut_y);
  g_gl.Uniform4i(n.u.window, 0, 0, 0, 0);
  g_gl.Uniform4i(n.u.sample_lim, 0, 0, 255, 255);
  g_gl.Uniform1i(n.u.depth, d.depth);
  // Texture coordinates as planes over the unscaled pixel centre.
  g_gl.Uniform4f(n.u.attribute_origin, 0, 0, 0, 0);
  g_gl.Uniform4f(n.u.attribute_plane[0], d.u0, (d.u1 - d.u0) / 64, 0, 0);
  g_gl.Uniform4f(n.u.attribute_plane[1], d.v0, 0, (d.v1 - d.v0) / 64, 0);
  g_gl.Uniform4i(n.u.depth_state, 0, 0, 0, 0);
  g_gl.Uniform4i(n.u.depth_view, 0, 0, 0, 0);
  const float x0 = 0, y0 = 0, x1 = 64, y1 = 64;
  NativeDrawVertex v[6] = {};
  const float corners[6][4] = {{x0, y0, d.u0, d.v0}, {x1, y0, d.u1, d.v0}, {x0, y1, d.u0, d.v1},
                               {x1, y0, d.u1, d.v0}, {x1, y1, d.u1, d.v1}, {x0, y1, d.u0, d.v1}};
  for (int i = 0; i < 6; ++i) {
    v[i].x = corners[i][0], v[i].y = corners[i][1], v[i].u = corners[i][2], v[i].v = corners[i][3];
    v[i].r = d.r, v[i].g = d.g, v[i].b = d.b, v[i].a = 255;
  }
  g_gl.BindVertexArray(n.vertex_array);
  g_gl.BindBuffer(GL_ARRAY_BUFFER, n.vertex_buffer);
  g_gl.BufferData(GL_ARRAY_BUFFER, sizeof(v), v, GL_STREAM_DRAW);
  g_gl.DrawArrays(GL_TRIANGLES, 0, 6);
  if (g_gl.TextureBarrier) g_gl.TextureBarrier();
}

// The 8-bit value the program stores for a 5-bit channel.
uint32_t expand(uint32_t c) { return (c << 3) | (c >> 2); }
uint32_t rgba_of(uint32_t r, uint32_t g, uint32_t b, bool mask) {
  return expand(r) | expand(g) << 8 | expand(b) << 16 | (mask ? 170u : 0u) << 24;
}

TEST_F(NativeWorker, PixelsOfFlatTexturedAndBlendedQuads) {
  std::vector<uint16_t> vram(NATIVE_VRAM_WORDS, 0);
  // 4-bit page at word (64, 0): texel row 0 holds indices 0..15 over words
  // 64..67; the palette at (0, 256) maps index i to red i, with STP on 9.
  for (int w = 0; w < 4; ++w)
    vram[64 + w] = uint16_t((4 * w) | (4 * w + 1) << 4 | (4 * w + 2) << 8 | (4 * w + 3) << 12);
  for (int i = 0; i < 16; ++i) vram[256 * 1024 + i] = uint16_t(i | (i == 9 ? 0x8000 : 0));
  vram[256 * 1024 + 0] = 0;  // index 0 transparent
  native_vram_words_upload(vram.data());

  Target t;
  QuadDraw flat;
  flat.r = 248, flat.g = 64, flat.b = 8;
  draw_quad(t, flat);
  EXPECT_EQ(t.rgba(10, 10), rgba_of(31, 8, 1, false));

  // Texel u = 5 reads word page x + 1, nibble 1: index 5, red 5 (raw).
  QuadDraw tex;
  tex.textured = 1, tex.raw = 1, tex.page_x = 64, tex.clut_y = 256;
  tex.u0 = 5, tex.u1 = 5 + 64, tex.v0 = 0, tex.v1 = 0;  // every pixel samples row 0 from u = 5 on
  draw_quad(t, tex);
  EXPECT_EQ(t.rgba(0, 0), rgba_of(5, 0, 0, false));
  EXPECT_EQ(t.rgba(4, 0), rgba_of(9, 0, 0, true)) << "STP texel sets the mask bit";
  EXPECT_EQ(t.rgba(11, 0), rgba_of(31, 8, 1, false)) << "index 0 (u = 16) is transparent";

  // Mode 2 over the flat colour: b - f clamps at 0 (red 31 - 31), green 8 - 31 < 0.
  Target s;
  draw_quad(s, flat);
  QuadDraw sub = flat;
  sub.semi = 1, sub.mode = 2, sub.r = 248, sub.g = 248, sub.b = 0;
  draw_quad(s, sub);
  EXPECT_EQ(s.rgba(20, 20), rgba_of(0, 0, 1, false));

  // Mask check leaves a masked pixel alone.
  QuadDraw masked = flat;
  masked.set_mask = 1;
  Target m;
  draw_quad(m, masked);
  QuadDraw over;
  over.check_mask = 1, over.r = 0, over.g = 248, over.b = 0;
  draw_quad(m, over);
  EXPECT_EQ(m.rgba(30, 30), rgba_of(31, 8, 1, true));
  EXPECT_FALSE(native_gl_error_drain());
}

// Counts the word texture's uploads through the resolved entry point.
struct UploadLog {
  int calls = 0;
  int x = 0, y = 0, w = 0, h = 0;
};
UploadLog s_log;
decltype(g_gl.TexSubImage2D) s_real_sub_image;
void APIENTRY counting_sub_image(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                                 GLenum type, const void* pixels) {
  ++s_log.calls;
  s_log.x = x, s_log.y = y, s_log.w = w, s_log.h = h;
  s_real_sub_image(target, level, x, y, w, h, format, type, pixels);
}

class NativeMirror : public NativeWorker {
 protected:
  void SetUp() override {
    NativeWorker::SetUp();
    s_real_sub_image = g_gl.TexSubImage2D;
    g_gl.TexSubImage2D = counting_sub_image;
    s_log = {};
    base.assign(NATIVE_VRAM_WORDS, 0);
    for (size_t i = 0; i < base.size(); ++i) base[i] = uint16_t(i * 2654435761u >> 16);
    memset(&item, 0, sizeof(item));
    native_vram_dirty_clear();
  }
  void TearDown() override {
    g_gl.TexSubImage2D = s_real_sub_image;
    NativeWorker::TearDown();
  }
  std::vector<uint16_t> base;
  NativeWorkItem item;
};

TEST_F(NativeMirror, BaseImageUploadsOnlyWhatDiffers) {
  native_vram_words_upload(base.data());
  EXPECT_EQ(s_log.calls, 1);
  EXPECT_EQ(s_log.w * s_log.h, 1024 * 512);
  native_vram_words_upload(base.data());
  EXPECT_EQ(s_log.calls, 1) << "the same base uploads nothing";
  base[300 * 1024 + 1000] ^= 1;
  native_vram_words_upload(base.data());
  EXPECT_EQ(s_log.calls, 2);
  EXPECT_EQ(s_log.x, 960);
  EXPECT_EQ(s_log.w, 64);
  EXPECT_EQ(s_log.y, 300);
  EXPECT_EQ(s_log.h, 1);
  // Two rows apart, blocks 1 and 14: the rectangle spans both.
  base[10 * 1024 + 70] ^= 1;
  base[20 * 1024 + 900] ^= 1;
  native_vram_words_upload(base.data());
  EXPECT_EQ(s_log.x, 64);
  EXPECT_EQ(s_log.x + s_log.w, 960);
  EXPECT_EQ(s_log.y, 10);
  EXPECT_EQ(s_log.h, 11);
  EXPECT_EQ(memcmp(native_vram_mirror(), base.data(), base.size() * 2), 0);
}

TEST_F(NativeMirror, UploadsAndRestoresFoldIntoOneUpload) {
  native_vram_words_upload(base.data());
  s_log = {};
  std::vector<uint8_t> bytes(64 * 2 * 2, 0xAB);
  NativeWorkOp ops[4] = {};
  ops[0].kind = NATIVE_OP_UPLOAD_VRAM, ops[0].x = 128, ops[0].y = 40, ops[0].w = 64, ops[0].h = 0;
  ops[1].kind = NATIVE_OP_UPLOAD_VRAM, ops[1].x = 256, ops[1].y = 41, ops[1].w = 64, ops[1].h = 1;
  ops[1].byte_offset = 128;
  ops[2].kind = NATIVE_OP_RESTORE_VRAM;
  ops[3].kind = NATIVE_OP_DRAW_PRIMITIVES;
  item.ops = ops, item.op_count = 4, item.bytes = bytes.data(), item.byte_count = bytes.size();

  // Upload, upload, restore: the rows come back to the base words, one
  // upload of the union, the group stops at the draw.
  EXPECT_EQ(native_vram_operation_group(&item, 0, 4, base.data()), 3u);
  EXPECT_EQ(s_log.calls, 1);
  EXPECT_EQ(item.vram_uploads, 1u);
  EXPECT_EQ(s_log.x, 128);
  EXPECT_EQ(s_log.w, 192);
  EXPECT_EQ(s_log.y, 40);
  EXPECT_EQ(s_log.h, 2);
  EXPECT_EQ(memcmp(native_vram_mirror(), base.data(), base.size() * 2), 0);
  for (int y = 0; y < 512; ++y) EXPECT_EQ(native_vram_dirty_rows()[y], 0) << y;

  // An upload alone leaves its words and dirty bits.
  EXPECT_EQ(native_vram_operation_group(&item, 1, 2, base.data()), 2u);
  EXPECT_EQ(native_vram_mirror()[41 * 1024 + 256], 0xABAB);
  EXPECT_EQ(native_vram_dirty_rows()[41], 1u << 4);
  // A restore with a clear bitmap after it restored: nothing, no upload.
  EXPECT_EQ(native_vram_operation_group(&item, 2, 3, base.data()), 3u);
  const int calls = s_log.calls;
  EXPECT_EQ(native_vram_operation_group(&item, 2, 3, base.data()), 3u);
  EXPECT_EQ(s_log.calls, calls);
  EXPECT_EQ(item.vram_uploads, 3u);

  // A rectangle outside VRAM or past the bytes changes nothing.
  ops[0].x = 1000;
  ops[1].byte_offset = 4096;
  EXPECT_EQ(native_vram_operation_group(&item, 0, 2, base.data()), 2u);
  EXPECT_EQ(s_log.calls, calls);
}

TEST(NativeMipCache, StaleMarkingByRowsColumnsAndPalette) {
  struct Case {
    const char* what;
    NativeMipEntry e;
    uint32_t r0, r1, c0, c1;
    bool stale;
  } cases[] = {
      // 15-bit page (2, 0), texels 0..63 x 0..15: words 128..191, rows 0..15.
      {"overlapping words", {1, 0, 2, 2, 0, 0, 0, 63, 15, 0, 0, 0, 0, 0}, 10, 11, 150, 151, true},
      {"rows below", {1, 0, 2, 2, 0, 0, 0, 63, 15, 0, 0, 0, 0, 0}, 16, 20, 128, 192, false},
      {"columns beside", {1, 0, 2, 2, 0, 0, 0, 63, 15, 0, 0, 0, 0, 0}, 0, 16, 192, 256, false},
      // 4-bit page (1, 1): texels 0..255 are words 64..127 of rows 256..
      {"4-bit word shift", {1, 0, 0, 1, 1, 0, 0, 255, 255, 0, 480, 0, 0, 0}, 256, 257, 127, 128, true},
      {"4-bit past its words", {1, 0, 0, 1, 1, 0, 0, 255, 255, 0, 480, 0, 0, 0}, 256, 257, 128, 129, false},
      {"palette row alone", {1, 0, 0, 1, 1, 0, 0, 255, 255, 0, 480, 0, 0, 0}, 480, 481, 900, 901, true},
      {"palette ignored for 15-bit", {1, 0, 2, 2, 0, 0, 0, 63, 15, 0, 480, 0, 0, 0}, 480, 481, 0, 1024, false},
      {"columns past 1024", {1, 0, 2, 15, 0, 0, 0, 255, 15, 0, 0, 0, 0, 0}, 0, 1, 0, 1, true},
  };
  for (const Case& c : cases) {
    memset(g_native_mip_cache, 0, sizeof(g_native_mip_cache));
    g_native_mip_cache[5] = c.e;
    const uint32_t before = native_mip_cache_stale_count();
    native_mip_cache_mark_rect_stale(c.r0, c.r1, c.c0, c.c1);
    EXPECT_EQ(g_native_mip_cache[5].stale != 0, c.stale) << c.what;
    EXPECT_EQ(native_mip_cache_stale_count() - before, c.stale ? 1u : 0u) << c.what;
    native_mip_cache_mark_rect_stale(c.r0, c.r1, c.c0, c.c1);
    EXPECT_EQ(native_mip_cache_stale_count() - before, c.stale ? 1u : 0u) << c.what << ": counted once";
  }
  memset(g_native_mip_cache, 0, sizeof(g_native_mip_cache));
}

}  // namespace
