// A native-work commit from real data: GP0 packets of flat, Gouraud and
// textured polygons decoded by the GPU's own decoder, the texture and CLUT
// they sample uploaded as pixel resources, all appended as native
// operations and sealed; another thread reads it back. Every operation
// equals what was appended, and the pinned pixels stay viewable until the
// commit ends, although the uploads' current references were retired at
// once, as native work does.
#include <cstring>
#include <thread>

#include "commit_fixture.h"

using namespace commit_test;

namespace {

using EndToEnd = CommitTest;

SourceCommitNativeOperation zeroed_op(uint32_t kind) {
  SourceCommitNativeOperation op;
  std::memset(&op, 0, sizeof op);
  op.kind = kind;
  return op;
}

TEST_F(EndToEnd, DecodedPacketsAndUploadsReadBackOnAnotherThread) {
  GpuNativeEnvironment env{};
  env.draw_right = 319;
  env.draw_bottom = 239;
  env.texpage = 0x0A;  // page 10, 4-bit
  const std::vector<std::vector<uint32_t>> packets = {
      {0x20304050, 0x00100010, 0x00100060, 0x00600010},                               // flat triangle
      {0x38FF0000, 0x00200020, 0x0000FF00, 0x00200080, 0x000000FF, 0x00800020, 0x00808080, 0x00800080},  // Gouraud quad
      {0x2C808080, 0x00300030, 0x78000000, 0x00300070, 0x000A000F, 0x00700030, 0x00000F00, 0x00700070,
       0x00000F0F},  // textured quad, CLUT (0, 480)
      {0x34808080, 0x00400040, 0x78000000, 0x00004080, 0x00400080, 0x000A0F00, 0x00000000, 0x00800040,
       0x00000F0F},  // shaded textured triangle
      {0x64808080, 0x00500050, 0x78000404, 0x00080008},  // textured rectangle
  };
  std::vector<SourceCommitNativeOperation> ops;

  // The texture (16 x 16 at (640, 0)) and the CLUT (16 x 1 at (0, 480)).
  std::vector<uint16_t> texels(16 * 16), clut(16);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint16_t(0x1111 * (i % 16) + i / 16);
  for (size_t i = 0; i < clut.size(); ++i) clut[i] = uint16_t(0x0421 * i | 0x8000);
  const ResourceSnapshotRef tex = upload_pixels(texels, 16, 16), pal = upload_pixels(clut, 16, 1);
  SourceCommitNativeOperation upload = zeroed_op(OD_RENDER_NATIVE_VRAM_UPLOAD);
  upload.x = 640;
  upload.width = upload.height = 16;
  upload.pixels = tex;
  ops.push_back(upload);
  upload.x = 0;
  upload.y = 480;
  upload.height = 1;
  upload.pixels = pal;
  ops.push_back(upload);

  for (const std::vector<uint32_t>& p : packets) {
    SourceCommitNativeOperation op = zeroed_op(OD_RENDER_NATIVE_SEMANTIC_DRAW);
    ASSERT_EQ(gpu_native_semantic_from_gp0(p.data(), int(p.size()), &env, &op.semantic), 1) << std::hex << p[0];
    op.semantic.guest_source = 0x80100000 + int64_t(4 * ops.size());
    ops.push_back(op);
  }
  EXPECT_EQ(ops[2].semantic.triangle_count, 1);
  EXPECT_EQ(ops[3].semantic.gouraud, 1u);
  EXPECT_EQ(ops[4].semantic.clut_y, 480);
  EXPECT_EQ(ops[6].semantic.sprite, 1);

  SourceCommitNativeOperation fill = zeroed_op(OD_RENDER_NATIVE_VRAM_FILL);
  fill.x = 320;
  fill.width = 64;
  fill.height = 8;
  fill.fill = 0x7C00;
  ops.push_back(fill);
  SourceCommitNativeOperation copy = zeroed_op(OD_RENDER_NATIVE_VRAM_COPY);
  copy.source_x = 640;
  copy.x = 700;
  copy.y = 100;
  copy.width = copy.height = 16;
  copy.semantic.field_wave = 1;
  ops.push_back(copy);

  const uint64_t h = begin_native();
  for (const SourceCommitNativeOperation& op : ops) ASSERT_EQ(od_render_source_commit_append_native_operation(h, &op), 0u);
  // Native work retires the uploads' current references at once.
  for (const ResourceSnapshotRef& r : {tex, pal}) od_render_resource_retire_current(r.ref.identity_id, r.ref.generation);
  uint64_t sealed = 0;
  ASSERT_EQ(od_render_source_commit_seal(h, &sealed), 0u);
  ASSERT_EQ(od_render_source_commit_mark_queued(sealed), 0u);
  ASSERT_EQ(od_render_source_commit_acquire_read(sealed), 0u);

  bool same = false, pixels = false;
  std::thread reader([&] {
    SourceCommitHeader hdr{};
    if (od_render_source_commit_header_copy(sealed, &hdr) || hdr.native_operation_count != ops.size()) return;
    same = true;
    for (uint64_t i = 0; i < ops.size(); ++i) {
      SourceCommitNativeOperation got;
      std::memset(&got, 0, sizeof got);
      same = same && od_render_source_commit_copy_native_operation(sealed, i, &got) == 0 &&
             std::memcmp(&got, &ops[i], sizeof got) == 0;
    }
    ResourceView v;
    pixels = od_render_resource_view(tex.ref.identity_id, tex.ref.generation, &v) == 0 &&
             v.size == texels.size() * 2 && std::memcmp(v.data, texels.data(), v.size) == 0 &&
             od_render_resource_view(pal.ref.identity_id, pal.ref.generation, &v) == 0 &&
             std::memcmp(v.data, clut.data(), clut.size() * 2) == 0;
    // Retired by the presentation side while read: the commit lives on
    // until this reader lets it go.
    od_render_source_commit_retire(sealed);
    pixels = pixels && od_render_resource_view(tex.ref.identity_id, tex.ref.generation, &v) == 0;
    od_render_source_commit_release_read(sealed);
  });
  reader.join();
  EXPECT_TRUE(same);
  EXPECT_TRUE(pixels);
  ResourceView v;
  EXPECT_NE(od_render_resource_view(tex.ref.identity_id, tex.ref.generation, &v), 0);  // ended with the commit
  expect_all_released();
}

}  // namespace
