// The terrain and water builder over fixture variants: capture refusals,
// quadrant selection, the water wave, depth and slot limits, fog-band
// CLUTs, bad page words, splits and UV orientations, the interpolation id
// and the corner merge.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/world_map/terrain/terrain_builder.h"
#include "runtime/gpu/gpu.h"
#include "world_fixture.h"

namespace {

using world_fixture::Frame;

struct Built {
  int capture = -1, build = -1;
  std::vector<WorldTerrainPrimitive> primitives;
  WorldTerrainBuildDiagnostics diagnostics{};
  uint32_t disagreements = 0;
};

WorldTerrainSource g_source;
WorldTerrainPrimitive g_out[OD_WORLD_TERRAIN_UNCULLED_CAPACITY];
uint32_t g_failing_word = 0;  // the reader's 32-bit read fails at this address

Built build(const std::function<void(Frame&)>& variant, bool unculled = false,
            const std::function<void()>& after = nullptr) {
  world_fixture::reset_memory();
  Frame f;
  variant(f);
  f.write();
  if (after) after();
  WorldTerrainRequest r{};
  r.sequence = 5;
  r.caller = f.ra;
  r.screen_offset_x = f.ofx;
  r.screen_offset_y = f.ofy;
  r.projection_distance = f.h;
  r.area_right = 319;
  r.area_bottom = 239;
  r.valid = 1;
  r.unculled = unculled;
  const WorldSourceReader reader{&f.ctx,
                                 [](void* u, uint32_t a, uint16_t* o) {
                                   *o = uint16_t(static_cast<PsxCpuContext*>(u)->load16(a));
                                   return true;
                                 },
                                 [](void* u, uint32_t a, uint32_t* o) {
                                   if (a == g_failing_word) return false;
                                   *o = static_cast<PsxCpuContext*>(u)->load32(a);
                                   return true;
                                 },
                                 5, 1};
  Built b;
  b.capture = od_world_terrain_water_source_capture(&r, &reader, &g_source);
  if (b.capture) return b;
  uint32_t n = 0;
  b.build = unculled ? od_world_terrain_water_build_unculled(&g_source, g_out, OD_WORLD_TERRAIN_UNCULLED_CAPACITY, &n)
                     : od_world_terrain_water_build(&g_source, g_out, OD_WORLD_TERRAIN_CULLED_CAPACITY, &n);
  b.primitives.assign(g_out, g_out + n);
  od_world_terrain_water_build_diagnostics(&b.diagnostics);
  b.disagreements = od_world_terrain_water_merge_disagreements();
  return b;
}

// Only the window's centre tile (w 12) is present.
void centre_only(Frame& f) {
  for (int w = 0; w < 25; ++w) f.presence[w] = w == 12 ? 0 : -1;
}

TEST(TerrainBuilder, FlatGroundProjectsToWholePixels) {
  const Built b = build(centre_only);
  ASSERT_EQ(b.capture, 0);
  ASSERT_EQ(b.build, 0);
  ASSERT_FALSE(b.primitives.empty());
  EXPECT_EQ(b.diagnostics.tiles_present, 1u);
  EXPECT_EQ(b.diagnostics.quadrants_enabled, 4u);
  for (const WorldTerrainPrimitive& p : b.primitives) {
    EXPECT_EQ(p.slot, 64u);  // SZ 1024
    EXPECT_EQ(p.clut, Frame().cluts[0]);
    for (const ProjectedPosition& v : p.positions) {
      EXPECT_EQ(v.screen_z, 1024);
      EXPECT_EQ(v.native_x & 0xFFFF, 0) << v.native_x;
    }
  }
  EXPECT_EQ(b.disagreements, 0u);
}

TEST(TerrainBuilder, CaptureAndBuildRefusals) {
  struct Case {
    const char* what;
    std::function<void(Frame&)> variant;
    int capture, build;
  };
  const Case cases[] = {
      {"window column 5", [](Frame& f) { f.window_column = 5; }, 4, -1},
      {"window row 5", [](Frame& f) { f.window_row = 5; }, 4, -1},
      {"tile index 256", [](Frame& f) { f.tile_index[2 * 9 + 2] = 256; }, 4, -1},
      {"page word 0x180", [](Frame& f) { centre_only(f); f.pages[0] = 0x180; }, 0, 2},
      {"page word 0x200", [](Frame& f) { centre_only(f); f.pages[0] = 0x200; }, 0, 2},
      {"CLUT word bit 15", [](Frame& f) { centre_only(f); f.cluts[0] = 0x8000; }, 0, 2},
      {"no H", [](Frame& f) { centre_only(f); f.h = 0; }, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Built b = build(c.variant);
    EXPECT_EQ(b.capture, c.capture);
    EXPECT_EQ(b.build, c.build);
  }
}

// The read budget is the most a legal frame reads: every window tile
// present with all four quadrants takes 113 fixed reads, then per tile its
// presence and quadrant words, index, pointer and 4 x 81 vertex words.
TEST(TerrainBuilder, AFullWindowSpendsTheWholeReadBudget) {
  const Built b = build([](Frame&) {});
  ASSERT_EQ(b.capture, 0);
  EXPECT_EQ(g_source.tiles_loaded, 25u);
  EXPECT_EQ(g_source.reads, 8388u);
  EXPECT_EQ(g_source.bytes_read, 4u * 8388u - 2u * (64 + 7 + 3 + 25 * 6));
}

// A tile's vertex word whose read fails fails the capture (3), at either
// end of a quadrant's 81 words or inside them; one in a quadrant the
// capture skips, or just past the tile's last quadrant, is never read.
TEST(TerrainBuilder, AFailedVertexWordReadFailsTheCapture) {
  struct Case {
    uint32_t quadrant, word;
    int capture;
  };
  const Case cases[] = {{1, 0, 3}, {2, 40, 3}, {3, 80, 3}, {0, 40, 0}, {3, 81, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "quadrant " << c.quadrant << " word " << c.word);
    const Built b = build([&](Frame& f) {
      centre_only(f);
      // Quadrants 1 to 3 drawn, quadrant 0 skipped.
      f.quadrants[12][0] = 0xFFFF;
      for (int q = 1; q < 4; ++q) f.quadrants[12][q] = uint16_t(q);
      const uint32_t map = (2 + f.window_row) * 9 + 2 + f.window_column;
      g_failing_word = f.tile_address(f.tile_index[map]) + 324 * c.quadrant + 4 * c.word;
    });
    g_failing_word = 0;
    EXPECT_EQ(b.capture, c.capture);
  }
}

TEST(TerrainBuilder, QuadrantSelection) {
  struct Case {
    uint16_t words[4];
    uint32_t enabled, skipped;
  };
  const Case cases[] = {
      {{0xFFFF, 1, 2, 3}, 3, 1},  // the OR is 0xFFFF: quadrant 0 is absent
      {{1, 2, 4, 8}, 4, 0},
      {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0, 4},
  };
  for (const Case& c : cases) {
    const Built b = build([&](Frame& f) {
      centre_only(f);
      for (int q = 0; q < 4; ++q) f.quadrants[12][q] = c.words[q];
    });
    ASSERT_EQ(b.build, 0);
    EXPECT_EQ(b.diagnostics.quadrants_enabled, c.enabled);
    EXPECT_EQ(b.diagnostics.quadrants_skipped, c.skipped);
    for (const WorldTerrainPrimitive& p : b.primitives) EXPECT_NE(c.words[p.quadrant], 0xFFFF);
  }
}

TEST(TerrainBuilder, WaterWave) {
  // Row sample 16,384 and column sample -16,384 (the sine entries at the
  // two phases) move a water vertex by 2 x 16,384 x -16,384 / 2^20 = -512;
  // a dry vertex beside it stays.
  const Built b = build(
      [](Frame& f) {
        centre_only(f);
        f.row_phase = 100;
        f.column_phase = 200;
        f.vertex = [](uint32_t, uint32_t, uint32_t c, uint32_t r) { return (c == 0 && r == 0) ? 0x1000u : 0u; };
      },
      false,
      [] {
        world_fixture::write32(0x800523F0u + 4 * 100, 16384);
        world_fixture::write32(0x800523F0u + 4 * 200, uint32_t(-16384));
      });
  ASSERT_EQ(b.build, 0);
  EXPECT_EQ(g_source.row_wave[0], 16384);
  EXPECT_EQ(g_source.column_wave[0], -16384);
  bool seen = false;
  for (const WorldTerrainPrimitive& p : b.primitives)
    if (p.cell_column == 0 && p.cell_row == 0 && p.cell_triangle == 0) {
      EXPECT_EQ(p.vertices[0].y, -512);
      EXPECT_EQ(p.vertices[1].y, 0);
      EXPECT_EQ(p.water, 1);
      seen = true;
    }
  EXPECT_TRUE(seen);
}

TEST(TerrainBuilder, OffScreenBelowRow215) {
  // The centre tile's rows lie 32 pixels apart from the screen offset
  // down: with OFY 216 every corner is at y 216 or below, with 215 the
  // first row's corners are at 215 and its triangles are kept.
  const Built below = build([](Frame& f) {
    centre_only(f);
    f.ofy = 216 << 16;
  });
  ASSERT_EQ(below.build, 0);
  EXPECT_TRUE(below.primitives.empty());
  EXPECT_GT(below.diagnostics.off_screen, 0u);
  const Built edge = build([](Frame& f) {
    centre_only(f);
    f.ofy = 215 << 16;
  });
  ASSERT_EQ(edge.build, 0);
  ASSERT_FALSE(edge.primitives.empty());
  for (const WorldTerrainPrimitive& p : edge.primitives) {
    EXPECT_EQ(p.cell_row, 0);
    EXPECT_LT(p.quadrant, 2);
    int16_t top = 1023;
    for (const ProjectedPosition& v : p.positions) top = v.screen_y < top ? v.screen_y : top;
    EXPECT_EQ(top, 215);
  }
}

TEST(TerrainBuilder, DepthLimitSlotsAndFogBands) {
  struct Case {
    int32_t depth;
    bool clut_set;
    bool drawn;
    uint32_t slot;
    int clut_index;
  };
  const Case cases[] = {
      {1024, false, true, 64, 0},
      {3839, false, true, 239, 31},  // IR0 saturates past 4,095: band 31
      {3839, true, true, 239, 63},   // the second set
      {3840, false, false, 0, 0},    // too distant
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    const Built b = build([&](Frame& f) {
      centre_only(f);
      f.second.translation[2] = c.depth;
      f.vertex = [&](uint32_t, uint32_t, uint32_t, uint32_t) { return c.clut_set ? 0x800u : 0u; };
    });
    ASSERT_EQ(b.build, 0);
    if (!c.drawn) {
      EXPECT_TRUE(b.primitives.empty());
      EXPECT_GT(b.diagnostics.too_distant, 0u);
      continue;
    }
    ASSERT_FALSE(b.primitives.empty());
    EXPECT_EQ(b.primitives[0].slot, c.slot);
    EXPECT_EQ(b.primitives[0].clut, Frame().cluts[c.clut_index]);
  }
}

TEST(TerrainBuilder, SplitsAndOrientations) {
  // du, dv of corners 0..3 by orientation.
  const int kUv[4][4][2] = {
      {{0, 0}, {15, 0}, {0, 15}, {15, 15}},
      {{15, 0}, {0, 0}, {15, 15}, {0, 15}},
      {{0, 15}, {15, 15}, {0, 0}, {15, 0}},
      {{15, 15}, {0, 15}, {15, 0}, {0, 0}},
  };
  const int kCorners[2][2][3] = {{{0, 1, 2}, {1, 3, 2}}, {{0, 3, 2}, {1, 3, 0}}};
  for (uint32_t split = 0; split < 2; ++split)
    for (uint32_t orientation = 0; orientation < 4; ++orientation) {
      SCOPED_TRACE(testing::Message() << "split " << split << " orientation " << orientation);
      const uint32_t word = split << 15 | orientation << 13 | 3u << 16 | 5u << 20;
      const Built b = build([&](Frame& f) {
        centre_only(f);
        f.vertex = [&](uint32_t, uint32_t, uint32_t, uint32_t) { return word; };
      });
      ASSERT_EQ(b.build, 0);
      int checked = 0;
      for (const WorldTerrainPrimitive& p : b.primitives) {
        EXPECT_EQ(p.split, split);
        EXPECT_EQ(p.orientation, orientation);
        for (int k = 0; k < 3; ++k) {
          const int corner = kCorners[split][p.cell_triangle][k];
          const RenderVertex& v = p.primitive.triangles[0].vertices[k];
          EXPECT_EQ(v.u >> 16, 48 + kUv[orientation][corner][0]);
          EXPECT_EQ(v.v >> 16, 80 + kUv[orientation][corner][1]);
          // Corner positions follow the cell's corners.
          const int dc = corner & 1, dr = corner >> 1;
          EXPECT_EQ(p.vertices[k].x - p.vertices[0].x,
                    128 * (dc - (kCorners[split][p.cell_triangle][0] & 1)));
          EXPECT_EQ(p.vertices[k].z - p.vertices[0].z,
                    -128 * (dr - (kCorners[split][p.cell_triangle][0] >> 1)));
        }
        ++checked;
      }
      EXPECT_GT(checked, 0);
    }
}

TEST(TerrainBuilder, InterpolationIdAndCallers) {
  EXPECT_EQ(od_world_terrain_water_interpolation_primitive_id(40, 0x1F3, 0x2FF), ((40u << 8 | 0xF3) << 9) | 0xFF);
  EXPECT_EQ(od_world_terrain_water_interpolation_primitive_id(0x1FF, 1, 0), ((0xFFu << 8 | 1) << 9));
  for (uint32_t ra : {0x80071B38u, 0x80076AECu, 0x80077A1Cu, 0x80078A18u, 0x00071B38u})
    EXPECT_TRUE(od_world_terrain_water_caller_is_valid(ra));
  EXPECT_FALSE(od_world_terrain_water_caller_is_valid(0x80071B3Cu));
}

TEST(TerrainBuilder, CornerMergeCountsDisagreements) {
  // Map tile 31 (window tile 7) stands higher than tile 40 (window tile
  // 12) on their shared edge, which lies on screen: its corners land
  // elsewhere.
  const Built b = build([](Frame& f) {
    for (int w = 0; w < 25; ++w) f.presence[w] = (w == 12 || w == 7) ? 0 : -1;
    f.vertex = [](uint32_t index, uint32_t, uint32_t, uint32_t) { return index == 31 ? 4u : 0u; };
  });
  ASSERT_EQ(b.build, 0);
  EXPECT_GT(b.disagreements, 0u);
  const Built flat = build([](Frame& f) {
    for (int w = 0; w < 25; ++w) f.presence[w] = (w == 12 || w == 7) ? 0 : -1;
  });
  EXPECT_EQ(flat.disagreements, 0u);
}

// Quadrants share their border corners, projected once per build: after
// a build under another camera, every record's corners sit where the
// vertex projected alone (its anchor) sits.
TEST(TerrainBuilder, SharedCornersTakeTheBuildsCamera) {
  const auto camera = [](int32_t depth) {
    return [depth](Frame& f) {
      f.h = 128;
      f.second.translation[2] = depth;
    };
  };
  ASSERT_EQ(build(camera(3400), true).build, 0);
  const Built b = build(camera(3000), true);
  ASSERT_EQ(b.build, 0);
  ASSERT_GT(b.diagnostics.quadrants_enabled, 4u);
  static WorldTerrainAnchor anchors[OD_WORLD_TERRAIN_ANCHORS];
  uint32_t count = 0;
  ASSERT_EQ(od_world_terrain_water_append_temporal_anchors(&g_source, anchors, OD_WORLD_TERRAIN_ANCHORS, &count), 0);
  static const ProjectedPosition* at[OD_WORLD_TERRAIN_ANCHORS];
  for (uint32_t i = 0; i < count; ++i) at[anchors[i].grid] = &anchors[i].projection;
  for (const WorldTerrainPrimitive& p : b.primitives)
    for (int k = 0; k < 3; ++k) {
      const ProjectedPosition* a = at[p.grid_position[k]];
      ASSERT_NE(a, nullptr);
      const ProjectedPosition& q = p.positions[k];
      ASSERT_TRUE(q.screen_x == a->screen_x && q.screen_y == a->screen_y && q.screen_z == a->screen_z &&
                  q.native_x == a->native_x && q.native_y == a->native_y && q.view_z == a->view_z)
          << p.triangle << " corner " << k;
    }
}

TEST(TerrainBuilder, UnculledKeepsCulledTrianglesWithTheirKind) {
  const Built culled = build([](Frame&) {});
  const Built all = build([](Frame&) {}, true);
  ASSERT_EQ(all.build, 0);
  // Triangles whose projection saturates are dropped in both builds.
  EXPECT_GT(all.primitives.size(), culled.primitives.size());
  EXPECT_LT(culled.primitives.size(), size_t{OD_WORLD_TERRAIN_DRAW_LIMIT});
  size_t kept = 0;
  for (const WorldTerrainPrimitive& p : all.primitives) {
    EXPECT_EQ(p.culled, p.kind != 0);
    kept += !p.culled;
  }
  EXPECT_EQ(kept, culled.primitives.size());
}

}  // namespace
