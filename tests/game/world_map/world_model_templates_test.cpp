// The world models' per-model build: chains composed outward, the camera-
// relative translation with its one wrap, the half-scale rotation, the
// native transform and the kind from the origin's projection; and the raw
// model face built from a visible template.
#include <gtest/gtest.h>

#include <cstring>

#include "game/world_map/models/world_model_templates.h"
#include "game/world_map/sprite_ft4/sprite_ft4.h"

namespace {

// Builds world model templates from hand-set entries and a camera, and compares the results with
// numbers worked out by hand. A test fills a Frame's entries, links or input, then calls build(),
// which writes the templates, transforms and summary held in the same Frame. The expected depths
// all rest on the camera's z translation of 1000 and on the build negating an entry's z. The last
// test hands one built template on to the raw quad builder and then edits a copy of it.
Host3dMatrix identity(int32_t tx = 0, int32_t ty = 0, int32_t tz = 0) {
  Host3dMatrix m{};
  m.rotation[0][0] = m.rotation[1][1] = m.rotation[2][2] = 4096;
  m.translation[0] = tx, m.translation[1] = ty, m.translation[2] = tz;
  return m;
}

// The two packet buffers differ so that a test can tell which one buffer_index picked. With
// Frame's camera, z 50 becomes 1000 - 50 = 950 in view space.
WorldModelEntry entry(int32_t x, int32_t y, int32_t z, int16_t type = 8) {
  WorldModelEntry e{};
  e.model_type = type;
  e.position[0] = x, e.position[1] = y, e.position[2] = z;
  e.matrix = identity(7, 7, 7);  // the entry's own translation is replaced
  e.group_header = 0x80120000;
  e.packet_buffers[0] = 0x80130000;
  e.packet_buffers[1] = 0x80138000;
  return e;
}

// The constructor points input.entries at this object's own array, so a copied Frame would still
// build from the entries of the one it was copied from. Construct it in place, and change entries
// through the Frame that is built.
struct Frame {
  WorldModelEntry entries[4]{};
  WorldModelSubTransform links[4]{};
  WorldModelTemplate templates[4];
  WorldModelTransform transforms[4];
  WorldModelsBuildSummary summary;
  WorldModelsBuildInput input{};
  Frame() {
    input.entries = entries;
    input.camera = identity(0, 0, 1000);
    input.world_width_x = input.world_width_z = 4;  // 8,192 units around
    input.gte.screen_offset_x = 160 << 16;
    input.gte.screen_offset_y = 120 << 16;
    input.gte.projection_distance = 256;
    input.gte.zsf4 = 1024;
    input.ordering_base = 0x80140000;
  }
  // One capacity is passed for both output arrays. They hold four items each, so a larger value
  // would let the build write past them.
  uint32_t build(uint32_t count, uint32_t capacity = 4) {
    input.entry_count = int16_t(count);
    return od_world_models_build(&input, templates, capacity, transforms, capacity, &summary);
  }
};

// The memcmp covers the counts as well as the scale factors, so they must come out as zero. A
// negative entry count is treated as none, and null output arrays with capacity 0 are then
// accepted.
TEST(WorldModelsBuild, NoEntriesSetOnlyTheScaleFactors) {
  Frame f;
  ASSERT_EQ(f.build(0, 0), OD_WORLD_MODELS_BUILD_OK);
  const WorldModelsBuildSummary expect{{2048, 2048, 2048}, 3, {0, 0, 0, 0}, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&f.summary, &expect, sizeof expect), 0);
  f.input.entry_count = -3;
  EXPECT_EQ(od_world_models_build(&f.input, nullptr, 0, nullptr, 0, &f.summary), OD_WORLD_MODELS_BUILD_OK);
  EXPECT_EQ(f.summary.three, 3u);
}

// Camera positions carry 12 fraction bits and are floored: -1 becomes -1, not 0, so x is 100 + 1 =
// 101, and 4096 * 3 becomes 3, so z is 1000 - (50 - 3) = 953. A wrap moves the distance by one
// world width of 8192 and is not repeated: 20480 becomes 12288, although that is still more than a
// whole width.
TEST(WorldModelsBuild, TranslationRelativeToTheCameraWithOneWrap) {
  struct Case {
    const char* name;
    int32_t x, z, camera_x, camera_z;
    int32_t tx, tz;
  } cases[] = {
      {"at the camera", 100, 50, 0, 0, 100, 950},
      {"camera position floored", 100, 50, -1, 4096 * 3, 101, 953},
      {"wrapped back once", 0x5000, 50, 0, 0, 0x5000 - 8192, 950},
      {"wrapped forward once", -0x5000, 50, 0, 0, -0x5000 + 8192, 950},
      {"z wrapped", 0, -0x4800, 0, 0, 0, 1000 + 0x4800 - 8192},
  };
  for (const Case& c : cases) {
    Frame f;
    f.entries[0] = entry(c.x, 0, c.z);
    f.input.camera_x = c.camera_x, f.input.camera_z = c.camera_z;
    ASSERT_EQ(f.build(1), OD_WORLD_MODELS_BUILD_OK) << c.name;
    const WorldModelTemplate& t = f.templates[0];
    EXPECT_EQ(t.matrix.translation[0], c.tx) << c.name;
    EXPECT_EQ(t.matrix.translation[2], c.tz) << c.name;
    EXPECT_EQ(t.state.translation[0], c.tx) << c.name;
    EXPECT_EQ(t.matrix.rotation[0][0], 2048) << c.name;  // half scale
    EXPECT_EQ(t.matrix.rotation[2][2], 2048) << c.name;
    // The native transform carries the same values as doubles, taken after the halving, hence
    // 2048.0 on the diagonal. The translation is not halved.
    EXPECT_EQ(t.state.native_transform_enabled, 1) << c.name;
    EXPECT_DOUBLE_EQ(t.state.native_translation[2], double(c.tz)) << c.name;
    EXPECT_DOUBLE_EQ(t.state.native_rotation[1][1], 2048.0) << c.name;
  }
}

TEST(WorldModelsBuild, ChainsComposeOutwardAndAreRecorded) {
  Frame f;
  f.entries[0] = entry(100, 0, 50);
  // Link 0 turns 90 degrees about y; link 1 moves along x. The model matrix
  // becomes link1 . link0 . entry.
  f.links[0] = {0x80150000, {0, 0, 0}, identity()};
  // In this fixed point 4096 is 1.0, so the cosines on the diagonal become 0 and the sines plus
  // and minus 4096.
  f.links[0].matrix.rotation[0][0] = f.links[0].matrix.rotation[2][2] = 0;
  f.links[0].matrix.rotation[0][2] = 4096;
  f.links[0].matrix.rotation[2][0] = -4096;
  f.links[1] = {0x80150054, {10, 20, 30}, identity()};
  f.entries[0].first_sub_transform = f.links;
  f.entries[0].sub_transform_count = 2;
  ASSERT_EQ(f.build(1), OD_WORLD_MODELS_BUILD_OK);
  EXPECT_EQ(f.summary.sub_transform_count, 2u);
  EXPECT_EQ(f.transforms[1].link, 0x80150054u);
  EXPECT_EQ(f.transforms[1].z_negated, -30);
  // (100, 0, -50) rotated: x' = z = -50, z' = -x = -100; then + (10, 20, -30).
  const WorldModelTemplate& t = f.templates[0];
  // The order of the links shows here: applying link 1 first would rotate (110, 20, -80) and give
  // x -80 instead of -40. The camera's 1000 is added after the whole chain.
  EXPECT_EQ(t.matrix.translation[0], -40);
  EXPECT_EQ(t.matrix.translation[1], 20);
  EXPECT_EQ(t.matrix.translation[2], 1000 - 130);
  EXPECT_EQ(t.matrix.rotation[0][2], 2048);
}

// Each entry reaches a different kind, and templates keep the entry's index whatever the kind.
// Entry 3 would lie 1000 in front of the camera, so its inactive flag decides its kind. Entry 1
// gets group header 0 although its entry has one.
TEST(WorldModelsBuild, KindsFromTheOriginProjection) {
  Frame f;
  f.entries[0] = entry(0, 0, 50, 8);     // SZ 950: visible, depth mode 3
  f.entries[1] = entry(0, 0, -3000, 0);  // SZ 4000: beyond the limit
  f.entries[2] = entry(0, 0, 2000);      // behind the camera: FLAG negative
  f.entries[3] = entry(0, 0, 0);
  f.entries[3].inactive = 1;
  f.input.buffer_index = 1;
  ASSERT_EQ(f.build(4), OD_WORLD_MODELS_BUILD_OK);
  EXPECT_EQ(f.templates[0].kind, OD_WORLD_MODEL_VISIBLE);
  EXPECT_EQ(f.templates[0].origin_sz, 950);
  EXPECT_EQ(f.templates[0].depth_mode, 3);
  EXPECT_EQ(f.templates[0].packet_buffer, 0x80138000u);
  EXPECT_EQ(f.templates[0].group_header, 0x80120000u);
  EXPECT_EQ(f.templates[0].ordering_base, 0x80140000u);
  EXPECT_EQ(f.templates[1].kind, OD_WORLD_MODEL_TOO_FAR);
  EXPECT_EQ(f.templates[1].group_header, 0u);
  EXPECT_EQ(f.templates[2].kind, OD_WORLD_MODEL_PROJECTION_ERROR);
  // The FLAG word is read as signed, so its error summary in bit 31 makes it negative.
  EXPECT_LT(f.templates[2].origin_flag, 0);
  EXPECT_EQ(f.templates[3].kind, OD_WORLD_MODEL_INACTIVE);
  EXPECT_EQ(f.templates[3].entry_index, 3u);
  EXPECT_EQ(f.summary.visible_count, 1u);
  EXPECT_EQ(f.summary.entry_count, 4u);
}

// Each edit runs after both entries are set, so it can spoil either one. In the overflow case z
// -100 is negated to +100 and added to INT32_MAX, which must be refused and not wrapped.
TEST(WorldModelsBuild, Refusals) {
  struct Case {
    const char* name;
    void (*edit)(Frame&);
    uint32_t capacity, code;
  } cases[] = {
      {"buffer index 2", [](Frame& f) { f.input.buffer_index = 2; }, 4, OD_WORLD_MODELS_BUILD_UNSUPPORTED},
      {"model type 10", [](Frame& f) { f.entries[1].model_type = 10; }, 4, OD_WORLD_MODELS_BUILD_UNSUPPORTED},
      {"templates short", [](Frame&) {}, 1, OD_WORLD_MODELS_BUILD_CAPACITY},
      {"links without an array",
       [](Frame& f) { f.entries[0].sub_transform_count = 1; }, 4, OD_WORLD_MODELS_BUILD_MISSING},
      {"a translation that overflows",
       [](Frame& f) {
         f.entries[0].position[2] = -100;
         f.input.camera.translation[2] = INT32_MAX;
       },
       4, OD_WORLD_MODELS_BUILD_FAILED},
  };
  for (const Case& c : cases) {
    Frame f;
    f.entries[0] = entry(0, 0, 50);
    f.entries[1] = entry(0, 0, 60);
    c.edit(f);
    EXPECT_EQ(f.build(2, c.capacity), c.code) << c.name;
  }
  // The entry count is still 0 here, so even an empty build needs somewhere to write its summary.
  Frame f;
  EXPECT_EQ(od_world_models_build(&f.input, f.templates, 4, f.transforms, 4, nullptr), OD_WORLD_MODELS_BUILD_MISSING);
}

TEST(WorldModelsRawFt4, PacketIndexAndTemplate) {
  Frame f;
  f.entries[0] = entry(0, 0, 50, 8);
  ASSERT_EQ(f.build(1), OD_WORLD_MODELS_BUILD_OK);
  // A copy, so the cases below can change the packet base and the kind without another build.
  WorldModelTemplate t = f.templates[0];
  ModelFt4RawRequest source{};
  source.corners[0] = {-10, -10, 0, 0};
  source.corners[1] = {10, -10, 0, 0};
  source.corners[2] = {-10, 10, 0, 0};
  source.corners[3] = {10, 10, 0, 0};
  source.material.area_right = 1023, source.material.area_bottom = 511;
  source.material.textured = source.material.raw_texture = 1;
  source.right_limit = 320;
  source.bottom_limit = 240u << 16;
  source.depth_mode = 0;  // the template's mode 3 replaces it
  ModelFt4RawResult out;
  ASSERT_EQ(od_world_models_build_raw_ft4(&t, 3, &source, &out), OD_SPRITE_FT4_OK);
  EXPECT_EQ(out.visible, 1);
  // All corners have z 0 in the model, so each SZ equals the origin's 950, and the integer
  // division gives 237.
  EXPECT_EQ(out.ordering_depth, 950u / 4);  // the nearest SZ, over 4

  struct Case {
    const char* name;
    uint32_t base, index, kind;
    int code;
  } cases[] = {
      {"the last index that fits", 0, 107374182, OD_WORLD_MODEL_VISIBLE, OD_SPRITE_FT4_OK},
      {"one index past it", 0, 107374183, OD_WORLD_MODEL_VISIBLE, OD_SPRITE_FT4_INVALID},
      {"a base that overflows", 0x80000000u, 107374182, OD_WORLD_MODEL_VISIBLE, OD_SPRITE_FT4_INVALID},
      {"a base at the edge", 0xFFFFFFD8u, 1, OD_WORLD_MODEL_VISIBLE, OD_SPRITE_FT4_INVALID},
      {"a template beyond the limit", 0, 0, OD_WORLD_MODEL_TOO_FAR, OD_SPRITE_FT4_INVALID},
  };
  // A packet takes 40 bytes, and its address, base + 40 * index, must fit in 32 bits. Index
  // 107374182 gives 0xFFFFFFF0, which fits, and the next one passes 2^32. Base 0xFFFFFFD8 plus 40
  // is exactly 2^32, so it is refused too.
  for (const Case& c : cases) {
    t.packet_buffer = c.base;
    t.kind = c.kind;
    // The fill makes the zero triangle count below prove that a refused call clears the output and
    // does not merely leave it alone.
    std::memset(&out, 0xA5, sizeof out);
    EXPECT_EQ(od_world_models_build_raw_ft4(&t, c.index, &source, &out), c.code) << c.name;
    if (c.code != OD_SPRITE_FT4_OK) {
      EXPECT_EQ(out.primitive.triangle_count, 0) << c.name;
    }
  }
  EXPECT_EQ(od_world_models_build_raw_ft4(nullptr, 0, &source, &out), OD_SPRITE_FT4_MISSING);
}

}  // namespace
