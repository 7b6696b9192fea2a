// The native work compile against the GPU core: one commit of uploads (from
// repository resources), copies that wrap at column 1024 and row 512, fills,
// masked uploads and copies, a display, a target begin and draws decoded
// from GP0 packets is compiled, and the same operations are sent to the GPU
// core (software backend) as GP0 packets; the 16-bit CPU image must equal
// the console's VRAM and the 32-bit image its colour32 form.
#include <string.h>

#include <functional>
#include <memory>
#include <vector>

#include "commit_fixture.h"
#include "compile_texels.h"
#include "compiled_commit.h"
#include "gpu_fixture.h"
#include "render/native_gpu/compile/native_compile.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/compile/native_work_push.h"
#include "runtime/gpu/native/gpu_semantic.h"

using namespace commit_test;

namespace {

// Turns the GpuTest fixture into an object that another fixture can hold as a member. The empty
// TestBody makes the class concrete, and the using lines make SetUp and TearDown callable from
// outside.
struct Gpu : GpuTest {
  void TestBody() override {}
  using GpuTest::SetUp;
  using GpuTest::TearDown;
};

// Runs two fixtures in one test: the commit side by inheritance, the GPU core through gpu_.
// Teardown goes in the reverse order of setup. The compile is reset at both ends because tests
// here give it state that outlives a call: a retained history, a spare image pair and the audit
// switch.
class CompileOracle : public CommitTest {
 protected:
  void SetUp() override {
    CommitTest::SetUp();
    gpu_.SetUp();
    native_compile_reset();
  }
  void TearDown() override {
    native_compile_reset();
    gpu_.TearDown();
    CommitTest::TearDown();
  }
  Gpu gpu_;
};

// Packs a GP0 coordinate or size word, y in the high half: xy(320, 240) is 0x00F00140. Nothing is
// masked, so x must stay below 65536 or it would spill into y.
uint32_t xy(uint32_t x, uint32_t y) { return y << 16 | x; }


// Keeps the two sides in step: upload, copy, fill and draw each append an operation to the open
// commit and send the same work to the GPU core as GP0 words. Calls must come in the order the
// console would see them, since copies, mask checks and textured draws depend on what VRAM holds
// by then.
struct Builder {
  // An open commit from begin_native. The test seals it, and retires the sealed handle, itself.
  uint64_t handle;
  // The native side's running draw state. The core keeps its own, so a change has to reach both,
  // as masks, environment and draw do.
  GpuNativeEnvironment env{};
  void append(const SourceCommitNativeOperation& op) {
    // ASSERT_EQ returns from append alone: after a refused operation the test is marked failed,
    // but the caller still sends its GP0 words.
    ASSERT_EQ(od_render_source_commit_append_native_operation(handle, &op), 0u);
  }
  void masks(bool set, bool check) {
    // GP0 E6h: bit 0 forces the mask bit on written pixels, bit 1 protects pixels that already
    // have it.
    gpu_test::gp0({0xE6000000u | (set ? 1u : 0u) | (check ? 2u : 0u)});
    env.set_mask = set, env.check_mask = check;
  }
  void upload(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t seed, bool mask_bits = true) {
    // The same size, seed and mask_bits give the same texels again, which later tests use to
    // rebuild the expected pixels without keeping them.
    const std::vector<uint16_t> px = compile_texels(w, h, seed, mask_bits);
    SourceCommitNativeOperation op = vram_op(OD_RENDER_NATIVE_VRAM_UPLOAD, x, y, w, h);
    op.pixels = upload_pixels(px, w, h);
    op.set_mask = env.set_mask, op.check_mask = env.check_mask;
    append(op);
    gpu_test::gp0({0xA0000000u, xy(x, y), xy(w, h)});
    // GP0 carries two texels a word, the first in the low half. An odd count is padded with a zero
    // half, so 5 texels would take 3 words.
    for (size_t i = 0; i < px.size(); i += 2)
      gpu_test::gp0({uint32_t(px[i]) | uint32_t(i + 1 < px.size() ? px[i + 1] : 0) << 16});
  }
  void copy(uint16_t sx, uint16_t sy, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    SourceCommitNativeOperation op = vram_op(OD_RENDER_NATIVE_VRAM_COPY, x, y, w, h);
    op.source_x = sx, op.source_y = sy;
    op.set_mask = env.set_mask, op.check_mask = env.check_mask;
    append(op);
    gpu_test::gp0({0x80000000u, xy(sx, sy), xy(x, y), xy(w, h)});
  }
  void fill(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t bgr) {
    SourceCommitNativeOperation op = vram_op(OD_RENDER_NATIVE_VRAM_FILL, x, y, w, h);
    // Cuts each 8-bit channel to its top five bits, red lowest. 0x00FF8040 has red 0x40, green
    // 0x80 and blue 0xFF, giving 8, 16 and 31, so 0x7E08. Unlike upload and copy, no mask flags
    // are passed on, because the console's fill ignores the mask settings.
    op.fill = uint16_t(((bgr >> 3) & 31) | ((bgr >> 11) & 31) << 5 | ((bgr >> 19) & 31) << 10);
    append(op);
    gpu_test::gp0({0x02000000u | bgr, xy(x, y), xy(w, h)});
  }
  void environment(std::initializer_list<uint32_t> words) {
    // Words go one at a time, so each takes effect on both sides before the next.
    for (uint32_t w : words) {
      gpu_test::gp0({w});
      gpu_native_environment_apply(&w, 1, &env);
    }
  }
  void draw(std::vector<uint32_t> packet) {
    // A packet can itself change the environment, as a textured polygon does with its texture
    // page. The decoder is given the state from before the packet, while the state after it is
    // worked out in e and taken over only once decoding succeeds. A failed decode therefore leaves
    // env, the commit and the core as they were.
    GpuNativeEnvironment e = env;
    gpu_native_environment_apply(packet.data(), int(packet.size()), &e);
    GpuSemanticDraw d{};
    ASSERT_EQ(gpu_native_semantic_from_gp0(packet.data(), int(packet.size()), &env, &d), 1);
    env = e;
    SourceCommitNativeOperation op = semantic_op(d);
    op.wave_tag = 0;
    op.hd_texture[3] = 0;
    append(op);
    for (uint32_t w : packet) gpu_test::gp0({w});
  }
};

using Compiled = native_gpu_test::CompiledCommit;

TEST_F(CompileOracle, VramEqualsTheGpuCoreAfterTheSameOperations) {
  Builder b{begin_native()};
  // Opens the drawing area to all of VRAM, (0, 0) to (1023, 511), with no offset and no texture
  // window, so packet coordinates are VRAM coordinates.
  b.environment({0xE3000000, 0xE4000000 | 511u << 10 | 1023u, 0xE5000000, 0xE2000000, 0xE1000000});
  b.masks(false, false);
  b.upload(0, 0, 320, 240, 1);
  b.upload(640, 0, 64, 64, 2);          // a 4-bit texture page
  b.upload(0, 480, 16, 1, 3, false);    // its CLUT
  // 1000 + 48 is 1048, so the last 24 columns land in columns 0 to 23 of the same rows.
  b.upload(1000, 300, 48, 20, 4);       // wraps at column 1024
  // 500 + 24 is 524, so the last 12 rows land in rows 0 to 11, over part of the first upload.
  b.upload(100, 500, 30, 24, 5);        // wraps at row 512
  b.copy(990, 300, 400, 100, 60, 20);   // the source wraps
  // Columns run to 1049 and rows to 516, so the rectangle splits into four pieces, the last at
  // columns 0 to 25 and rows 0 to 4.
  b.copy(0, 0, 1010, 505, 40, 12);      // the destination wraps both ways
  b.fill(16, 256, 320, 100, 0x00FF8040);
  b.fill(512, 32, 64, 16, 0x00000000);
  // No GP0 packet goes with the target begin, nor with the display below, so the comparison also
  // demands that neither changes a VRAM pixel.
  SourceCommitNativeOperation begin = vram_op(OD_RENDER_NATIVE_VRAM_REGION, 0, 256, 320, 240);
  b.append(begin);
  b.masks(true, false);
  b.upload(40, 40, 20, 10, 6);
  b.copy(0, 0, 200, 150, 30, 30);
  b.masks(false, true);
  b.upload(0, 0, 320, 20, 7);           // keeps every texel with the mask bit
  b.copy(1000, 300, 100, 200, 48, 20);
  b.masks(false, false);
  // A flat four-point polygon in rows 270 to 330, inside the target begun at row 256. The
  // rectangle after it, 80 by 64 at (100, 100), lies outside that target.
  b.draw({0x28806040, xy(20, 270), xy(200, 270), xy(20, 330), xy(200, 330)});
  b.draw({0x60203040, xy(100, 100), 0x00400050});
  // Page 10 starts at column 10 * 64 = 640 in 4-bit mode, which is the texture uploaded there.
  b.environment({0xE1000000 | 0x0A});
  // The CLUT half of the third word is 480 << 6, meaning column 0, row 480: the 16 entries
  // uploaded above. The size word is 64 by 48.
  b.draw({0x64808080, xy(50, 60), uint32_t(480) << 22 | 0, 0x00300040});
  SourceCommitNativeOperation display = vram_op(OD_RENDER_NATIVE_HOST_VRAM, 0, 0, 320, 240);
  b.append(display);
  uint64_t sealed = 0;
  ASSERT_EQ(od_render_source_commit_seal(b.handle, &sealed), 0u);

  const std::vector<uint16_t> console = gpu_test::read_back(0, 0, 1024, 512);
  // The same sealed commit is compiled twice, so recording GPU work must not alter the CPU images.
  // It can be retired only after both passes.
  for (const bool with_item : {false, true}) {
    SCOPED_TRACE(with_item ? "with a work item" : "reference mode");
    Compiled c(sealed, with_item);
    ASSERT_EQ(c.result, 1) << c.copy->blocker.code << " at " << c.copy->blocker.index;
    size_t diffs = 0, first = 0;
    // Only the first difference is remembered. The index is row * 1024 + column, which the message
    // splits up again.
    for (size_t i = 0; i < console.size(); ++i)
      if (c.vram16[i] != console[i] && diffs++ == 0) first = i;
    EXPECT_EQ(diffs, 0u) << "first at (" << first % 1024 << ", " << first / 1024 << "): " << std::hex
                         << c.vram16[first] << " vs " << console[first];
    for (size_t i = 0; i < console.size(); ++i) {
      // The colour bytes must match exactly, but the top byte is only tested for zero against
      // non-zero, as it stands for the mask bit.
      if ((c.vram32[i] & 0x00FFFFFFu) != (native_colour32(c.vram16[i]) & 0x00FFFFFFu) ||
          ((c.vram32[i] >> 24) != 0) != ((c.vram16[i] >> 15) != 0)) {
        ADD_FAILURE() << "32-bit image at " << i;
        break;
      }
    }
    ASSERT_NE(c.endpoint, nullptr);
    EXPECT_EQ(c.copy->endpoint_width, 320u);
    // The display starts at (0, 0), so its first pixel is VRAM's first pixel, made opaque whatever
    // its mask bit.
    EXPECT_EQ(c.endpoint[0], native_colour32(console[0]) | 0xFF000000u);
    EXPECT_EQ(c.copy->operations_seen, c.copy->header.native_operation_count);
    if (with_item) {
      EXPECT_GT(c.item->op_count, 2u);
    }
  }
  ASSERT_EQ(od_render_source_commit_retire(sealed), 0u);
}

// A mesh draw of instance over geometry across the 320 x 240 drawing area.
SourceCommitNativeOperation mesh_draw(ResourceSnapshotRef instance, ResourceSnapshotRef geometry) {
  SourceCommitNativeOperation mesh{};
  mesh.kind = OD_RENDER_NATIVE_MESH_DRAW;
  mesh.semantic.kind = GPU_SEMANTIC_POLYGON;
  // Both edges are inclusive. The left and top edges stay 0 from the value initialisation.
  mesh.semantic.draw_right = 319, mesh.semantic.draw_bottom = 239;
  mesh.mesh_instance = instance;
  mesh.mesh_geometry = geometry;
  return mesh;
}

// Mesh draws: the instance over its geometry expanded, appended to the
// recipe of the target it lands on and recorded for the GPU; an instance
// whose faces name no triangle of the geometry fails with 27.
TEST_F(CompileOracle, MeshDrawsAreExpandedIntoRecipes) {
  const ResourceSnapshotRef geometry = mesh_geometry();
  const NativeMeshInstanceHeader header = mesh_header(geometry, 2, 0);
  for (const bool broken : {false, true}) {
    SCOPED_TRACE(broken ? "a face past the geometry" : "two faces");
    const uint16_t faces[2] = {0, uint16_t(broken ? 9 : 1)};
    ResourceSnapshotRef instance{};
    // Creation succeeds even with face 9; the bad face is found only when the commit is compiled.
    ASSERT_TRUE(od_render_native_mesh_instance_create(kScene, &header, faces, nullptr, &instance));
    Builder b{begin_native(identity(broken ? 2 : 1))};
    b.append(vram_op(OD_RENDER_NATIVE_VRAM_REGION, 0, 0, 320, 240));
    b.fill(0, 0, 320, 240, 0x00102030);  // a whole-target fill: a clear recipe
    b.append(mesh_draw(instance, geometry));
    uint64_t sealed = 0;
    ASSERT_EQ(od_render_source_commit_seal(b.handle, &sealed), 0u);
    Compiled c(sealed, true);
    if (broken) {
      EXPECT_EQ(c.result, 0);
      EXPECT_EQ(c.copy->blocker.code, NATIVE_BLOCKER_VRAM_OPERATION);
      // The index counts operations from zero: region 0, fill 1, mesh 2.
      EXPECT_EQ(c.copy->blocker.index, 2u);
    } else {
      ASSERT_EQ(c.result, 1) << c.copy->blocker.code;
      const NativeRecipe* r = c.history->targets[0].recipe;
      ASSERT_NE(r, nullptr);
      // The whole-target fill is held as the recipe's clear, so the mesh is its one draw.
      ASSERT_EQ(r->draw_count, 1u);
      ASSERT_NE(r->draws[0].batch, nullptr);
      EXPECT_EQ(r->draws[0].batch->length, 2u);
      bool recorded = false;
      for (uint32_t i = 0; i < c.item->op_count; ++i)
        recorded |= c.item->ops[i].kind == NATIVE_OP_DRAW_PRIMITIVES && c.item->ops[i].count == 2;
      EXPECT_TRUE(recorded);
    }
    ASSERT_EQ(od_render_source_commit_retire(sealed), 0u);
  }
}

// On a wide display the mesh also reaches the full-width target's history
// surface: one more mesh operation, for the surface's staging target, whose
// corners are the target-0 operation's moved right by the margin.
TEST_F(CompileOracle, MeshDrawsReachTheWideHistorySurface) {
  const ResourceSnapshotRef geometry = mesh_geometry();
  const NativeMeshInstanceHeader header = mesh_header(geometry, 2, 0);
  const uint16_t faces[2] = {0, 1};
  ResourceSnapshotRef instance{};
  ASSERT_TRUE(od_render_native_mesh_instance_create(kScene, &header, faces, nullptr, &instance));
  Builder b{begin_native(identity(3))};
  b.append(vram_op(OD_RENDER_NATIVE_VRAM_REGION, 0, 0, 320, 240));
  b.fill(0, 0, 320, 240, 0x00102030);
  b.append(mesh_draw(instance, geometry));
  uint64_t sealed = 0;
  ASSERT_EQ(od_render_source_commit_seal(b.handle, &sealed), 0u);
  constexpr uint16_t kMargin = 40;
  // The edit is made to the copied header, leaving the sealed commit alone. 320 + 2 * 40 gives a
  // 400-wide target.
  Compiled c(sealed, true, [](NativeSourceCopy& copy) {
    SemanticDisplayDescriptor& d = copy.header.display;
    d.aspect_x = 16, d.aspect_y = 9;
    d.wide_width = 320 + 2 * kMargin, d.wide_height = 240, d.side_margin = kMargin;
  });
  ASSERT_EQ(c.result, 1) << c.copy->blocker.code;
  const NativeWorkOp *plain = nullptr, *surface = nullptr;
  for (uint32_t i = 0; i < c.item->op_count; ++i) {
    const NativeWorkOp& op = c.item->ops[i];
    // A count of 2 picks out the two-face mesh from the other recorded work; the target number
    // then tells the two copies apart.
    if (op.kind != NATIVE_OP_DRAW_PRIMITIVES || op.count != 2) continue;
    (op.target == 0 ? plain : surface) = &op;
  }
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->target, 1u) << "the first surface's staging target";
  const auto* p = reinterpret_cast<const NativeMeshPrimitive*>(c.item->bytes + plain->byte_offset);
  const auto* q = reinterpret_cast<const NativeMeshPrimitive*>(c.item->bytes + surface->byte_offset);
  // The plain operation keeps its drawing offset in the material, while the surface's vertices
  // have it already added. Vertices are 16.16 fixed point, hence the 65536: the margin of 40 alone
  // adds 2621440 to x.
  const int32_t ox = plain->draw.primitive.material.offset_x, oy = plain->draw.primitive.material.offset_y;
  for (int k = 0; k < 2; ++k)
    for (int v = 0; v < 3; ++v) {
      EXPECT_EQ(q[k].triangle.vertices[v].x, p[k].triangle.vertices[v].x + (ox + kMargin) * 65536) << k << "." << v;
      EXPECT_EQ(q[k].triangle.vertices[v].y, p[k].triangle.vertices[v].y + oy * 65536) << k << "." << v;
    }
  // Drawn into the current target: the area spans the margins too.
  EXPECT_EQ(surface->draw.primitive.material.area_left, 0);
  // The right edge is inclusive: 399 for a width of 400.
  EXPECT_EQ(surface->draw.primitive.material.area_right, 320 + 2 * kMargin - 1);
  ASSERT_EQ(od_render_source_commit_retire(sealed), 0u);
}

// Header checks, identities, the record-audit digest, repeatable endpoint
// digests and the 24-bit endpoint, on one small commit.
TEST_F(CompileOracle, HeaderIdentityAndEndpoint) {
  Builder b{begin_native(identity(5))};
  b.upload(0, 0, 6, 2, 9);
  uint64_t sealed = 0;
  ASSERT_EQ(od_render_source_commit_seal(b.handle, &sealed), 0u);
  const SourceCommitIdentity same = identity(5), older = identity(4);
  // One compile of the shared commit: edit alters its copied header, last is the identity compiled
  // before it or null, and blocker is the expected code, 0 meaning success.
  struct Case {
    const char* name;
    std::function<void(NativeSourceCopy&)> edit;
    const SourceCommitIdentity* last;
    uint32_t blocker;
  } cases[] = {
      {"scale 8", [](NativeSourceCopy& c) { c.header.display.resolution_scale = 8; }, nullptr, 0},
      {"scale 9", [](NativeSourceCopy& c) { c.header.display.resolution_scale = 9; }, nullptr, 3},
      {"no wide target", [](NativeSourceCopy& c) { c.header.display.wide_width = 0; }, nullptr, 0},
      {"a wide height without a width", [](NativeSourceCopy& c) { c.header.display.wide_height = 240; }, nullptr, 27},
      {"a margin as wide as the target",
       [](NativeSourceCopy& c) {
         // Two margins of 200 use up all 400 columns and leave none for the picture.
         c.header.display.wide_width = 400, c.header.display.wide_height = 240, c.header.display.side_margin = 200;
       },
       nullptr, 27},
      {"the last sequence again", [](NativeSourceCopy&) {}, &same, 27},
      {"a newer sequence", [](NativeSourceCopy&) {}, &older, 0},
      {"a final commit without an aspect", [](NativeSourceCopy& c) { c.header.display.aspect_y = 0; }, nullptr, 3},
      {"a blocker already recorded", [](NativeSourceCopy& c) { c.blocker.code = 7; }, nullptr, 7},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case gets a new copy, so edits don't add up. Header failures report index 0 and hand
    // back no image, and a code that is already set is kept.
    Compiled c(sealed, false, k.edit, k.last);
    EXPECT_EQ(c.result, k.blocker == 0 ? 1 : 0);
    EXPECT_EQ(c.copy->blocker.code, k.blocker);
    EXPECT_EQ(c.copy->blocker.index, 0u);
    EXPECT_EQ(c.vram32 != nullptr, k.blocker == 0);
  }
  {
    SCOPED_TRACE("two compiles of one commit give one endpoint digest; the audit digest follows the record");
    native_compile_set_record_audit(false);
    Compiled a(sealed, true), c(sealed, true);
    EXPECT_EQ(a.copy->endpoint_digest, c.copy->endpoint_digest);
    EXPECT_NE(a.copy->endpoint_digest, 0u);
    EXPECT_EQ(a.copy->running_digest, 0u);
    native_compile_set_record_audit(true);
    Compiled d(sealed, true);
    // The switch outlasts the compile, so it is turned off again before the next block.
    native_compile_set_record_audit(false);
    EXPECT_NE(d.copy->running_digest, 0u);
  }
  {
    SCOPED_TRACE("a 24-bit display builds its endpoint from packed bytes");
    Compiled c(sealed, true, [](NativeSourceCopy& s) { s.header.display.is_24bit = 1; });
    ASSERT_EQ(c.result, 1);
    // Rebuilds the uploaded texels from their seed. Four 24-bit pixels take 12 bytes, exactly the
    // first row of six texels; pixel 1 starts at byte 3, the high half of texel 1.
    const std::vector<uint16_t> px = compile_texels(6, 2, 9);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(px.data());
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(c.endpoint[x], bytes[3 * x] | uint32_t(bytes[3 * x + 1]) << 8 | uint32_t(bytes[3 * x + 2]) << 16 |
                                   0xFF000000u)
          << x;
    EXPECT_EQ(c.copy->display_24bit, 1u);
  }
  ASSERT_EQ(od_render_source_commit_retire(sealed), 0u);
}

// The next compile continues from the previous history and images; with the
// retained history and a spare image pair only the spans whose stamps moved
// are brought over, to the same images.
TEST_F(CompileOracle, SparePairComesUpToDate) {
  Builder first{begin_native(identity(1))};
  first.upload(100, 50, 200, 30, 11);
  first.upload(1000, 500, 40, 20, 12);
  uint64_t a_handle = 0;
  ASSERT_EQ(od_render_source_commit_seal(first.handle, &a_handle), 0u);
  // Its history and images are the starting point for both passes below, so it must outlive the
  // loop.
  Compiled a(a_handle, false);
  ASSERT_EQ(a.result, 1);
  Builder second{begin_native(identity(2))};
  second.fill(16, 16, 64, 8, 0x00FFFFFF);
  uint64_t b_handle = 0;
  ASSERT_EQ(od_render_source_commit_seal(second.handle, &b_handle), 0u);
  std::vector<uint32_t> plain32;
  std::vector<uint16_t> plain16;
  // The order matters: the pass without a spare fills plain32 and plain16, which the spare pass is
  // compared with.
  for (const bool spare : {false, true}) {
    SCOPED_TRACE(spare ? "from the spare pair" : "from fresh copies");
    auto copy = std::make_unique<NativeSourceCopy>();
    memset(copy.get(), 0, sizeof(NativeSourceCopy));
    ASSERT_TRUE(native_source_copy_in(b_handle, copy.get()));
    if (spare) {
      // A pair as of no operation at all: every span a's operations wrote
      // must come over.
      static const uint64_t zero_stamps[512][16] = {};
      // The buffers are given away and not freed here. Blank images with zero stamps make a wrong
      // skip visible, since any span left behind would still be zero.
      native_compile_give_spare(static_cast<uint32_t*>(calloc(1024 * 512, 4)),
                                static_cast<uint16_t*>(calloc(1024 * 512, 2)), zero_stamps);
      native_compile_set_retained_history(a.history.get());
    }
    auto history = std::make_unique<NativeHistory>();
    uint32_t *v32 = nullptr, *endpoint = nullptr;
    uint16_t* v16 = nullptr;
    const SourceCommitIdentity last = identity(1);
    ASSERT_EQ(native_compile_native_work(b_handle, copy.get(), &v32, &v16, &endpoint, history.get(), nullptr,
                                         a.history.get(), a.vram32, a.vram16, &last),
              1);
    // A compile uses up the spare it was given.
    EXPECT_FALSE(native_compile_has_spare());
    if (!spare) {
      plain32.assign(v32, v32 + 1024 * 512);
      plain16.assign(v16, v16 + 1024 * 512);
    } else {
      EXPECT_EQ(memcmp(v32, plain32.data(), plain32.size() * 4), 0);
      EXPECT_EQ(memcmp(v16, plain16.data(), plain16.size() * 2), 0);
    }
    // Pixel (1010, 500) was written only by the first commit, so it shows that earlier contents
    // are carried forward.
    EXPECT_EQ(v16[500 * 1024 + 1010], a.vram16[500 * 1024 + 1010]);
    native_history_release(history.get());
    free(v32), free(v16), free(endpoint);
  }
  // Drops the pointer into a's history before a is destroyed.
  native_compile_set_retained_history(nullptr);
  ASSERT_EQ(od_render_source_commit_retire(a_handle), 0u);
  ASSERT_EQ(od_render_source_commit_retire(b_handle), 0u);
}

// The display copy of a 320-wide frame into (704, 256), and the game
// uploading that frame back: the copy target goes from state 2 to 1.
TEST_F(CompileOracle, RedisplayedFrameRestoresTheCopyTarget) {
  const std::vector<uint16_t> frame = compile_texels(320, 224, 21);
  uint64_t hash = 0x14650FB0739D0383ull;
  // An FNV-style hash over each texel's low byte, then its high byte without the mask bit, so
  // 0x8001 and 0x0001 count as the same texel.
  for (uint16_t t : frame) hash = ((hash ^ (t & 0xFFu)) * 0x100000001B3ull ^ ((t >> 8) & 0x7Fu)) * 0x100000001B3ull;
  Builder b{begin_native()};
  b.append(vram_op(OD_RENDER_NATIVE_VRAM_REGION, 0, 0, 320, 224));
  b.upload(0, 0, 320, 224, 21);
  SourceCommitNativeOperation display = vram_op(OD_RENDER_NATIVE_HOST_VRAM, 0, 0, 320, 224);
  // The display operation carries the hash of the frame it shows. The upload at (704, 256) uses
  // the same seed and size, so its texels give the same hash.
  display.host_value = hash;
  b.append(display);
  b.upload(704, 256, 320, 224, 21);
  uint64_t sealed = 0;
  ASSERT_EQ(od_render_source_commit_seal(b.handle, &sealed), 0u);
  auto wide = [](NativeSourceCopy& c) {
    // 320 + 2 * 40 is 400, and the height is brought down to the frame's 224 rows.
    c.header.display.wide_width = 400, c.header.display.wide_height = 224, c.header.display.side_margin = 40;
    c.header.display.height = 224;
  };
  Compiled c(sealed, true, wide);
  ASSERT_EQ(c.result, 1) << c.copy->blocker.code << " at " << c.copy->blocker.index;
  const int t = native_target_find_for_rect(c.history.get(), c.history->target_count, 704, 256, 320, 224);
  ASSERT_GE(t, 0);
  EXPECT_EQ(c.history->targets[t].state, 1);
  // The hash is cleared once the upload has been matched.
  EXPECT_EQ(c.history->display_hash, 0u);
  // The upload must still write VRAM itself: column 709 of row 256 holds the frame's sixth texel.
  EXPECT_EQ(c.vram16[256 * 1024 + 704 + 5], frame[5]);
  ASSERT_EQ(od_render_source_commit_retire(sealed), 0u);
}

}  // namespace
