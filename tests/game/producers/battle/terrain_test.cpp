// The battling terrain capture on a 128 x 128 heightfield from a formula:
// the near terrain against the guest's own packets (the runtime GTE's RTPT
// of each triangle's corners), rows that draw nothing, the abort before
// staging, the mesh rebuild rules, and the ring's depth-cue quotient.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "battle_fixture.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/battle/battling.h"
#include "game/producers/battle/battling_terrain.h"
#include "game/native_render/native_work/native_mesh.h"
#include "game/producers/battle/game_tables.h"
#include "game/producers/battle/rigid_pose.h"
#include "game/producers/motion/motion_commands.h"
#include "game/producers/motion/motion_commands_internal.h"
#include "game/producers/fixture/gpu_compare.h"
#include "game/producers/fixture/guest_oracle.h"
#include "game/producers/fixture/native_golden.h"
#include "motion_record_fixture.h"
#include "recording_backend.h"
#include "runtime/gpu/gpu.h"
#include "runtime/core/memory/mod_memory.h"
#include "runtime/devices/gte/gte.h"

using battle_test::BattleTest;

namespace {

struct MeshCall {
  uint64_t token;
  uint64_t instance;
};
extern std::vector<MeshCall> g_meshes;

}  // namespace

extern "C" int __wrap_od_render_native_work_mesh(const GpuSemanticDraw*, const MotionBinding*, uint64_t cycle,
                                                 ResourceSnapshotRef instance, ResourceSnapshotRef) {
  g_meshes.push_back({cycle, instance.ref.identity_id});
  return 1;
}

namespace {

constexpr uint32_t kH0 = 0x80100000u;
constexpr uint32_t kPackets = 0x80140000u;
constexpr uint32_t kOt = 0x80180000u;
constexpr int32_t kX0 = 64 * 256, kZ0 = 64 * 256;

// Height and attributes of cell (c, r): UV set, bucket and texel offsets.
uint32_t cell_word(uint32_t c, uint32_t r, int32_t lift = 0) {
  const int32_t height = int32_t((c * 37 + r * 11) % 64) - 32 + lift;
  const uint32_t attributes = ((c + r) & 3) | ((c * 3 + r) & 3) << 2 | ((c & 1) ? 0x10 : 0) | ((r & 1) ? 0x1000 : 0);
  return uint32_t(uint16_t(height)) | attributes << 16;
}

struct Span {
  uint32_t row;
  uint8_t start, end;
};

class Terrain : public BattleTest {
 public:
  std::vector<Span> spans = {{60, 58, 70}, {61, 58, 70}, {62, 59, 69}, {63, 0xFF, 70}, {64, 66, 66}, {65, 60, 68}};

  void SetUp() override {
    BattleTest::SetUp();
    od_render_battling_reset();
    battling_terrain_reset();
    gte_native_provenance_set_enabled(1);
    pitch(40);
    PsxCpuContext& cpu = image.context();
    gte_write_ctrl(&cpu, 5, 0);
    gte_write_ctrl(&cpu, 6, 300);
    gte_write_ctrl(&cpu, 7, 2000);
    gte_write_data(&cpu, 6, 0x30808080u);  // RGBC
    heightfield(kH0);
    image.put32(0x8006FAF0u, 7);
    image.put32(0x80072D18u, 0xAFB0FFFCu);
    image.put32(0x80072E68u, 0x4A280030u);
    image.put32(0x80072F38u, 0x4A280030u);
    image.put32(0x800928DCu, kH0);
    image.put8(0x800928A0u, 0);
    image.put32(0x80092854u, kPackets);
    for (uint32_t r = 0; r < 128; ++r) image.put8(0x1F800080u + r, 0xFF);
    for (const Span& s : spans) {
      image.put8(0x1F800000u + s.row, s.end);
      image.put8(0x1F800080u + s.row, s.start);
    }
    for (uint32_t k = 0; k < 16; ++k) image.put16(0x1F800120u + 2 * k, uint16_t((8 * k) | (4 * k) << 8));
    for (uint32_t j = 0; j < 4; ++j) image.put32(0x1F800140u + 4 * j, (0x7FC0u + j) << 16 | (0x0008u + j));
    image.set("a0", kOt);
    image.set("a1", uint32_t(kX0));
    image.set("a2", uint32_t(kZ0));
  }
  void TearDown() override {
    gte_native_provenance_set_enabled(0);
    battling_terrain_reset();
    od_render_battling_reset();
    BattleTest::TearDown();
  }
  // A camera above the arena's centre looking down by the degrees.
  void pitch(double degrees) {
    PsxCpuContext& cpu = image.context();
    auto pair = [](int16_t lo, int16_t hi) { return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16; };
    const double a = degrees * M_PI / 180;
    const int16_t cs = int16_t(std::lround(std::cos(a) * 4096)), sn = int16_t(std::lround(std::sin(a) * 4096));
    gte_write_ctrl(&cpu, 0, pair(4096, 0));
    gte_write_ctrl(&cpu, 1, pair(0, 0));
    gte_write_ctrl(&cpu, 2, pair(cs, int16_t(-sn)));
    gte_write_ctrl(&cpu, 3, pair(0, sn));
    gte_write_ctrl(&cpu, 4, uint32_t(uint16_t(cs)));
  }
  void heightfield(uint32_t base, int32_t lift = 0) {
    for (uint32_t r = 0; r < 128; ++r)
      for (uint32_t c = 0; c < 128; ++c) image.put32(base + 4 * (128 * r + c), cell_word(c, r, lift));
  }
  int capture() {
    return od_render_battling_terrain_capture(&image.context(), od_render_producer_proof_services_table(), 2, nullptr);
  }

  // The arena corners (column, row) of triangle t's three vertices in cell
  // (c, r): the cell's corners 0, 1, 2 and 0, 3, 1.
  struct TriangleCorners {
    uint32_t col[3], row[3];
  };
  static TriangleCorners triangle_corners(uint32_t r, uint32_t c, uint32_t t) {
    const uint32_t cc[4] = {c, c + 1, c + 1, c}, rr[4] = {r, r + 1, r, r + 1};
    const uint8_t tri[2][3] = {{0, 1, 2}, {0, 3, 1}};
    TriangleCorners k{};
    for (int i = 0; i < 3; ++i) k.col[i] = cc[tri[t][i]], k.row[i] = rr[tri[t][i]];
    return k;
  }
  int16_t height(uint32_t col, uint32_t row) { return int16_t(image.get32(kH0 + 4 * (128 * row + col))); }
  // The corner as the host projection takes it: camera-relative arena x, height, z.
  Host3dVertex arena_vertex(uint32_t col, uint32_t row) {
    return Host3dVertex{int16_t(256 * col - kX0), height(col, row), int16_t(256 * row - kZ0), 0};
  }

  // The guest's NCLIP of triangle t of cell (c, r).
  int32_t guest_nclip(uint32_t r, uint32_t c, uint32_t t) {
    PsxCpuContext& cpu = image.context();
    const TriangleCorners k = triangle_corners(r, c, t);
    for (int i = 0; i < 3; ++i) {
      gte_write_data(&cpu, 2 * i,
                     uint32_t(uint16_t(256 * k.col[i] - kX0)) | uint32_t(uint16_t(height(k.col[i], k.row[i]))) << 16);
      gte_write_data(&cpu, 2 * i + 1, uint32_t(uint16_t(256 * k.row[i] - kZ0)));
    }
    gte_execute(&cpu, 0x00280030u);  // RTPT
    gte_execute(&cpu, 0x01400006u);  // NCLIP
    return int32_t(cpu.gte_data[24]);
  }

  // Each triangle the guest draws (front-facing), in its walk order; stops
  // at a fatal failure inside fn.
  template <class Fn>
  void for_each_guest_triangle(Fn&& fn) {
    for (const Span& span : spans) {
      if (span.start == 0xFF || span.start >= span.end) continue;
      for (uint32_t c = span.start; c < span.end; ++c)
        for (uint32_t t = 0; t < 2; ++t) {
          if (guest_nclip(span.row, c, t) <= 0) continue;
          fn(span.row, c, t, triangle_corners(span.row, c, t));
          if (testing::Test::HasFatalFailure()) return;
        }
    }
  }

  // The guest's walk: RTPT of each triangle's corners, NCLIP, and the packet
  // it writes for a front-facing one. The packets' addresses in order.
  std::vector<uint32_t> guest_walk() {
    return battle_test::guest_terrain_walk(image, kH0, kPackets, kX0, kZ0, 0x24808080u);
  }
};

TEST_F(Terrain, NearTerrainIsEveryPacketTheGuestWrites) {
  ASSERT_EQ(capture(), 1);
  const std::vector<uint32_t> packets = guest_walk();
  ASSERT_GT(packets.size(), 40u);
  EXPECT_EQ(od_render_submission_command_draw_count(), packets.size());
  for (uint32_t p : packets) expect_decoded(p, 8);
  GpuSemanticDraw d{};
  ASSERT_TRUE(staged(packets[0], &d));
  EXPECT_EQ(d.native_tag, 0x0002u);
  EXPECT_EQ(d.triangle_count, 1);
  EXPECT_EQ(d.interpolation_id, 0x80072D18u) << "bound to the terrain pose";
  // Rows 63 (start 0xFF) and 64 (start equals end) draw nothing: no packet
  // of theirs follows row 62's.
  for (uint32_t p : packets) EXPECT_LT(p, kPackets + 32 * packets.size());
}

// Every staged triangle's command, in the guest's walk order, binds the
// terrain pose's only entry as one triangle, exactly, with its three arena
// corners and their vertex ids, under the terrain routine and the
// triangle's key; the second triangle's words stay zero. Five times: the
// later captures stage their draws again as they lie and renew their
// commands under each capture's newer pose (one by one, then as a group),
// which then holds one reference per command while the pose before is held
// by none; before the fourth, one command is removed, so the group is not
// whole and the rest are renewed one by one again.
TEST_F(Terrain, EveryStagedTriangleCarriesItsCommand) {
  spans.push_back({66, 20, 110});  // a row of more triangles than one batch of commands holds
  image.put8(0x1F800000u + 66, 110);
  image.put8(0x1F800080u + 66, 20);
  od_render_motion_handle before{};
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ++battle_test::grant().frame;
    if (round == 3) ASSERT_EQ(od_render_motion_register_command((kPackets & 0x1FFFFFFFu) + 4, nullptr, 0, 0), 1);
    ASSERT_EQ(capture(), 1);
    uint32_t packet = kPackets, checked = 0;
    od_render_motion_handle pose{};
    for_each_guest_triangle([&](uint32_t r, uint32_t c, uint32_t t, const TriangleCorners& k) {
      od_render_motion_commands::FoundCommand found{};
      const bool live = od_render_motion_commands::find((packet & 0x1FFFFFFFu) + 4, &found);
      packet += 32;
      ASSERT_TRUE(live) << r << " " << c << " " << t;
      const MotionCommand& m = found.command;
      if (!checked) pose = m.binding.motion;
      EXPECT_TRUE(od_render_motion_same_handle(&m.binding.motion, &pose)) << "one pose for the capture";
      EXPECT_NE(m.binding.motion.ref.identity_id, 0u);
      EXPECT_EQ(m.binding.entry_index, 0u);
      EXPECT_EQ(m.binding.triangle_count, uint32_t(OD_RENDER_MOTION_BINDING_TRIANGLE));
      EXPECT_EQ(m.exact_only, 1u);
      EXPECT_EQ(found.group, 0x80072D18u);
      EXPECT_EQ(found.index, r << 10 | c << 1 | t);
      for (int i = 0; i < 6; ++i) {
        if (i >= 3) {
          EXPECT_EQ(m.vertex_numbers[i], 0u);
          for (int a = 0; a < 3; ++a) EXPECT_EQ(m.model_vertices[i][a], 0);
          continue;
        }
        EXPECT_EQ(m.model_vertices[i][0], int16_t(256 * k.col[i] - 0x4000));
        EXPECT_EQ(m.model_vertices[i][1], height(k.col[i], k.row[i]));
        EXPECT_EQ(m.model_vertices[i][2], int16_t(256 * k.row[i] - 0x4000));
        EXPECT_EQ(m.vertex_numbers[i], k.row[i] << 9 | k.col[i]);
      }
      ++checked;
    });
    if (HasFatalFailure()) return;
    EXPECT_GT(checked, 150u);
    MotionCommandTableStats stats{};
    motion_commands_stats(&stats);
    EXPECT_EQ(stats.live, checked);
    const MotionRecord* record = nullptr;
    EXPECT_TRUE(od_render_motion_view(&record, pose)) << "the commands' pose is published";
    EXPECT_GE(motion_test::uses(pose), checked);
    if (round) {
      EXPECT_FALSE(od_render_motion_same_handle(&pose, &before)) << "each capture publishes its pose anew";
      EXPECT_EQ(motion_test::uses(before), 0u) << "no command holds the pose before";
    }
    before = pose;
  }
  if (HasFatalFailure()) return;
  BattlingTerrainDiagnostics d{};
  battling_terrain_diagnostics(&d);
  EXPECT_GT(d.restaged, 0u) << "the later captures staged again as they lie";
}

// Far away every cell is below a pixel: most triangles are slivers whose
// integer winding is 0 while the sub-pixel one is not. The walk must keep
// to the guest's cull, or every later packet is staged one slot off.
TEST_F(Terrain, FarSliversFollowTheGuestsIntegerCull) {
  gte_write_ctrl(&image.context(), 7, 30000);  // TRZ
  gte_write_ctrl(&image.context(), 26, 20);    // H
  ASSERT_EQ(capture(), 1);
  const std::vector<uint32_t> packets = guest_walk();
  EXPECT_EQ(od_render_submission_command_draw_count(), packets.size());
  for (uint32_t p : packets) expect_decoded(p, 8);
}

// Every refusal and abort leaves the bank's near list empty: its entries
// would otherwise suppress whatever the guest draws at those packets now.
TEST_F(Terrain, RefusalsAndAbortsResetTheNearList) {
  struct Case {
    const char* what;
    uint32_t address, value;
  };
  const Case cases[] = {
      {"a first packet outside RAM", 0x80092854u, 0x80200000u},
      {"a changed terrain routine", 0x80072E68u, 0},
      {"a heightfield outside RAM", 0x800928DCu, 0x801FFF00u},
      {"another module", 0x8006FAF0u, 6},
  };
  od_render_battling_set_draw_distance(0x80800000u, 0xA100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t saved = image.get32(c.address);
    battling_near_list(0)->count = 5;
    image.put32(c.address, c.value);
    EXPECT_EQ(capture(), 0);
    EXPECT_EQ(battling_near_list(0)->count, 0u);
    EXPECT_FALSE(od_render_battling_near_suppressed(battling_near_list(0)->commands[0]));
    EXPECT_EQ(od_render_submission_command_draw_count(), 0u);
    image.put32(c.address, saved);
  }
}

TEST_F(Terrain, TheMeshIsRebuiltOnlyWhenTheFieldChanges) {
  od_render_battling_set_draw_distance(0x80800000u, 0xA100);
  auto rebuilds = [] {
    BattlingTerrainDiagnostics d{};
    battling_terrain_diagnostics(&d);
    return d.rebuilds;
  };
  ASSERT_EQ(capture(), 1);
  EXPECT_EQ(rebuilds(), 1u);
  ASSERT_EQ(capture(), 1);
  EXPECT_EQ(rebuilds(), 1u) << "an unchanged field";
  image.put32(kH0 + 4 * (128 * 5 + 9), cell_word(9, 5, 3));
  ASSERT_EQ(capture(), 1);
  EXPECT_EQ(rebuilds(), 2u) << "one height word";
  heightfield(kH0 + 0x10000);
  image.put32(kH0 + 0x10000 + 4 * (128 * 5 + 9), cell_word(9, 5, 3));
  image.put32(0x800928DCu, kH0 + 0x10000);
  ASSERT_EQ(capture(), 1);
  EXPECT_EQ(rebuilds(), 3u) << "the same heights under another H0";
}

// A capture after another stages a triangle's draw from the capture before
// again only where nothing it is made of changed; whatever changed in
// between, every staged draw is the guest packet's decode and, byte for
// byte, the draw of a capture that remembers nothing.
TEST_F(Terrain, ACaptureAfterAnotherStagesWhatAFreshCaptureStages) {
  enum Reuse { kAll, kSome, kNone };
  const struct {
    const char* what;
    void (*change)(Terrain&);
    Reuse reuse;
  } cases[] = {
      {"nothing", [](Terrain&) {}, kAll},
      {"one height in the span", [](Terrain& t) { t.image.put32(kH0 + 4 * (128 * 61 + 62), cell_word(62, 61, 5)); },
       kSome},
      {"row 61's attributes",
       [](Terrain& t) {
         for (uint32_t c = 58; c < 70; ++c) t.image.put32(kH0 + 4 * (128 * 61 + c), cell_word(c, 61) ^ 0x00050000u);
       },
       kSome},
      {"the camera", [](Terrain& t) { gte_write_ctrl(&t.image.context(), 5, 3); }, kNone},
      {"the colour", [](Terrain& t) { gte_write_data(&t.image.context(), 6, 0x30707080u); }, kNone},
      {"a UV word", [](Terrain& t) { t.image.put16(0x1F800120u + 2 * 5, 0x1234); }, kNone},
      {"a bucket's page", [](Terrain& t) { t.image.put32(0x1F800140u + 4 * 2, 0x7FC90009u); }, kNone},
      {"the packet buffer", [](Terrain& t) { t.image.put32(0x80092854u, kPackets + 0x1000); }, kNone},
      {"the pose refused", [](Terrain&) { battle_test::grant().granted = false; }, kNone},
      {"the native view", [](Terrain&) { od_host_3d_configure_native_view(1, 0x8000); }, kNone},
      {"another draw staged at the first packet", [](Terrain& t) {
         GpuSemanticDraw other{};
         ASSERT_TRUE(t.staged(t.image.get32(0x80092854u), &other));
         other.triangles[0].v[0].x += 0x10000;
         ASSERT_EQ(od_render_submission_native_work_stage((t.image.get32(0x80092854u) & 0x1FFFFFFFu) + 4, &other), 0u);
       },
       kSome},
      {"the camera's place, corners beyond column 63 wrapping 16 bits",
       [](Terrain& t) {
         t.image.set("a1", uint32_t(-16383));
         gte_write_ctrl(&t.image.context(), 5, 32000);  // TRX: the wrapped columns in view
       },
       kNone},
      {"nothing, with wrapping corners (never kept)", [](Terrain&) {}, kNone},
  };
  auto restaged = [] {
    BattlingTerrainDiagnostics d{};
    battling_terrain_diagnostics(&d);
    return d.restaged;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    battling_terrain_reset();
    od_render_submission_reset();
    ASSERT_EQ(capture(), 1);
    ASSERT_EQ(restaged(), 0u);
    c.change(*this);
    ++battle_test::grant().frame;
    ASSERT_EQ(capture(), 1);
    const uint32_t colour = 0x24000000u | (image.context().gte_data[6] & 0xFFFFFFu);
    const std::vector<uint32_t> packets = battle_test::guest_terrain_walk(
        image, kH0, image.get32(0x80092854u), int32_t(image.context().gpr[5]), kZ0, colour);
    ASSERT_GT(packets.size(), 20u);
    const uint64_t again = restaged();
    if (c.reuse == kAll) {
      EXPECT_EQ(again, packets.size());
    } else if (c.reuse == kSome) {
      EXPECT_TRUE(again > 0 && again < packets.size()) << again;
    } else {
      EXPECT_EQ(again, 0u);
    }
    std::vector<GpuSemanticDraw> draws(packets.size());
    for (size_t i = 0; i < packets.size(); ++i) {
      expect_decoded(packets[i], 8);
      ASSERT_TRUE(staged(packets[i], &draws[i]));
    }
    // Once more, nothing changed (the commands renewed after the change are
    // renewed again, together where they can be): every command is the one
    // a capture that remembers nothing registers.
    using od_render_motion_commands::FoundCommand;
    auto commands = [&] {
      std::vector<std::pair<bool, FoundCommand>> out(packets.size());
      for (size_t i = 0; i < packets.size(); ++i)
        out[i].first = od_render_motion_commands::find((packets[i] & 0x1FFFFFFFu) + 4, &out[i].second);
      return out;
    };
    const auto second = commands();
    ++battle_test::grant().frame;
    ASSERT_EQ(capture(), 1);
    const auto kept = commands();
    if (kept[0].first && second[0].first) {
      const od_render_motion_handle &before = second[0].second.command.binding.motion,
                                    &pose = kept[0].second.command.binding.motion;
      EXPECT_FALSE(od_render_motion_same_handle(&before, &pose)) << "the newer pose";
      EXPECT_EQ(motion_test::uses(before), 0u) << "no command holds the pose before";
    }
    battling_terrain_reset();  // nothing remembered: every draw made anew
    ASSERT_EQ(capture(), 1);
    ASSERT_EQ(restaged(), 0u);
    const auto anew = commands();
    for (size_t i = 0; i < packets.size(); ++i) {
      GpuSemanticDraw fresh{};
      ASSERT_TRUE(staged(packets[i], &fresh));
      EXPECT_EQ(std::memcmp(&fresh, &draws[i], sizeof fresh), 0) << std::hex << packets[i];
      ASSERT_EQ(kept[i].first, anew[i].first) << std::hex << packets[i];
      if (!kept[i].first) continue;
      const FoundCommand &a = kept[i].second, &b = anew[i].second;
      // The handles are each capture's own pose (the capture anew poses a
      // second instance in the same frame); all else alike.
      EXPECT_TRUE(od_render_motion_same_handle(&a.command.binding.motion, &kept[0].second.command.binding.motion));
      MotionCommand ours = a.command;
      ours.binding.motion = b.command.binding.motion;
      EXPECT_EQ(std::memcmp(&ours, &b.command, sizeof ours), 0) << std::hex << packets[i];
      EXPECT_EQ(a.interpolation_id, b.interpolation_id);
      EXPECT_EQ(a.group, b.group);
      EXPECT_EQ(a.index, b.index);
    }
    battle_test::grant().granted = true;
    od_host_3d_configure_native_view(0, 0);
  }
}

// A geometry rebuilt for a few changed words is, byte for byte, the one
// built whole from the same field.
TEST_F(Terrain, AMeshRebuiltForChangedWordsIsTheWholeBuild) {
  od_render_battling_set_draw_distance(0x80800000u, 0xA100);
  auto geometry = [] {
    BattlingTerrainDiagnostics d{};
    battling_terrain_diagnostics(&d);
    const uint8_t* content = nullptr;
    if (!od_render_native_mesh_geometry_view(&content, d.geometry)) return std::vector<uint8_t>{};
    const size_t bytes = sizeof(NativeMeshGeometryHeader) + sizeof(NativeMeshVertex) * 128 * 128 +
                         sizeof(NativeMeshTriangle) * 2 * 127 * 127;
    return std::vector<uint8_t>(content, content + bytes);
  };
  const struct {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> words;  // (cell index, word)
  } cases[] = {
      {"one height", {{128 * 5 + 9, cell_word(9, 5, 3)}}},
      {"one cell's attributes", {{128 * 40 + 70, cell_word(70, 40) ^ 0x00F50000u}}},
      {"the last row and column (corners of no cell)", {{128 * 127 + 3, cell_word(3, 127, 9)}, {128 * 6 + 127, 0x1234}}},
      {"several, one the last corner", {{0, 7}, {128 * 64 + 64, 0xFFFF0000u}, {128 * 128 - 1, 0x00C08001u}}},
  };
  ASSERT_EQ(capture(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [i, w] : c.words) image.put32(kH0 + 4 * i, w);
    ASSERT_EQ(capture(), 1);
    const std::vector<uint8_t> rebuilt = geometry();
    ASSERT_FALSE(rebuilt.empty());
    battling_terrain_release();  // the key forgotten: built whole
    ASSERT_EQ(capture(), 1);
    EXPECT_TRUE(geometry() == rebuilt);
  }
}

// ---- Beyond the guest's span: far terrain, markers and the native ring ----

// The draw-distance block as the activation plugin allocates it (GPU-DMA
// memory is never freed: one block for the process).
uint32_t draw_distance_block() {
  static const uint32_t block = psx_mod_gpu_dma_memory_alloc(OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES, 32);
  return block;
}

uint32_t block_word(uint32_t address) {
  uint32_t w = 0;
  if (const uint8_t* host = psx_mod_gpu_dma_host(address, 4)) std::memcpy(&w, host, 4);
  return w;
}

std::vector<MeshCall> g_meshes;
constexpr uint32_t kRing = 0x80160000u;
constexpr uint32_t kRingColour = 0x2C6090C0u;

class FarTerrain : public Terrain {
 public:
  uint32_t block = 0;
  void SetUp() override {
    Terrain::SetUp();
    g_meshes.clear();
    block = draw_distance_block();
    ASSERT_NE(block, 0u);
    std::memset(psx_mod_gpu_dma_host(block, OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES), 0,
                OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES);
    od_render_battling_set_draw_distance(block, OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES);
    ASSERT_EQ(od_render_battling_draw_distance(), block);
    for (uint32_t r = 0; r < 128; ++r) image.put8(0x80091834u + r, 0), image.put8(0x800918B4u + r, 127);
    for (uint32_t e = 0; e < 4096; ++e) image.put32(kOt + 4 * e, 0);
  }
  void TearDown() override {
    od_render_battling_set_draw_distance(0, 0);
    Terrain::TearDown();
  }
  // The ring: its record's band texture words, centre 0, the game's sine
  // table, a far colour and depth cue, and the guest's own segment 5 (lower
  // band) captured at the add-primitive routine, which sets the ring colour.
  void ring_scene() {
    PsxCpuContext& cpu = image.context();
    gte_write_ctrl(&cpu, 21, 0x200), gte_write_ctrl(&cpu, 22, 0x400), gte_write_ctrl(&cpu, 23, 0x800);  // far colour
    gte_write_ctrl(&cpu, 27, uint32_t(uint16_t(-60)));                                              // DQA
    gte_write_ctrl(&cpu, 28, 0x01000000u);                                                          // DQB
    battle_test::put_sine_table(image);
    image.put32(0x80092788u, kRing);
    // CLUT (0, 510) and the 4-bit page at x 768 for both bands.
    const uint32_t uv[4] = {0x0000u, 0x003Fu, 0x3F00u, 0x3F3Fu};
    for (uint32_t j = 0; j < 4; ++j) {
      const uint32_t high = j == 0 ? 0x7F800000u : j == 1 ? 0x000C0000u : 0;
      image.put32(kRing + 12 + 8 * j, high | uv[j]);
      image.put32(kRing + 52 + 8 * j, high | (uv[j] + 0x4040u));
    }
    image.put16(0x80096FA8u, 0x3F80), image.put16(0x80096FB0u, 0x3F80);  // centre 0
    const uint32_t sp = 0x801FF000u, guest_packet = 0x80150000u;
    image.put32(0x80082E60u, 0x27BDFF78u), image.put32(0x80083154u, 0x0C010ED2u), image.put32(0x80083160u, 0x0C010ED2u);
    for (int i = 0; i < 6; ++i) {
      image.put16(sp + 32 + 8 * i, uint16_t(100 * i)), image.put16(sp + 34 + 8 * i, 0), image.put16(sp + 36 + 8 * i, 9000);
    }
    const uint32_t ft4[10] = {0x09000000u, 0x2C808080u, 0, 0x7FC01010u, 0, 0x00083020u, 0, 0x2E12u, 0, 0x3020u};
    for (int i = 0; i < 10; ++i) image.put32(guest_packet + 4 * i, ft4[i]);
    gte_write_data(&cpu, 6, kRingColour);
    image.set("sp", sp), image.set("a1", guest_packet), image.set("s3", 5 << 4), image.set("ra", 0x8008315Cu);
    ASSERT_EQ(od_render_battling_add_prim_capture(&cpu, od_render_producer_proof_services_table(), 2, nullptr), 1);
    gte_write_data(&cpu, 6, 0x30808080u);
    image.set("a1", uint32_t(kX0));  // the terrain's camera x again
  }
  BattlingTerrainDiagnostics diagnostics() {
    BattlingTerrainDiagnostics d{};
    battling_terrain_diagnostics(&d);
    return d;
  }
  // The packets the ordering table reaches inside the block, by the entry
  // that reaches them.
  std::map<uint32_t, uint32_t> linked() {
    std::map<uint32_t, uint32_t> out;
    for (uint32_t e = 0; e < 4096; ++e) {
      uint32_t next = image.get32(kOt + 4 * e) & 0xFFFFFFu;
      for (int n = 0; n < 64 && next >= (block & 0xFFFFFFu) &&
                      next < (block & 0xFFFFFFu) + OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES;
           ++n) {
        out[next] = e;
        next = block_word(0x80000000u | next) & 0xFFFFFFu;
      }
    }
    return out;
  }
  const NativeMeshInstanceHeader* instance(const BattlingMarkerRecord& m, const uint8_t** content) {
    if (!od_render_native_mesh_instance_view(content, m.mesh_instance)) return nullptr;
    return reinterpret_cast<const NativeMeshInstanceHeader*>(*content);
  }
  std::vector<NativeMeshExtraTriangle> clipped(const BattlingMarkerRecord& m) {
    const uint8_t* content = nullptr;
    const NativeMeshInstanceHeader* h = instance(m, &content);
    if (!h) return {};
    const size_t faces = (sizeof *h + 2 * h->face_count + 7) & ~size_t(7);
    std::vector<NativeMeshExtraTriangle> out(h->extra_count);
    if (!out.empty()) std::memcpy(out.data(), content + faces, out.size() * sizeof(NativeMeshExtraTriangle));
    return out;
  }
  int64_t view_depth(int32_t x, int32_t y, int32_t z) {
    const GuestShadowProjection p = projection();
    const Host3dState st = od_render_rigid_projection_state(&p);
    return (int64_t(st.rotation[2][0]) * x + int64_t(st.rotation[2][1]) * y + int64_t(st.rotation[2][2]) * z) / 4096 +
           st.translation[2];
  }
};

TEST_F(FarTerrain, MarkersAreLinkedAndBecomeNativeMeshDraws) {
  ASSERT_EQ(capture(), 1);
  const BattlingTerrainDiagnostics d = diagnostics();
  const std::map<uint32_t, uint32_t> links = linked();
  uint32_t markers = 0;
  for (uint32_t j = 0; j < 4; ++j) {
    SCOPED_TRACE(j);
    const BattlingMarkerRecord& m = *battling_marker_record(0, j);
    if (d.indexed[j] + d.clipped[j] == 0) {
      EXPECT_EQ(m.command, 0u);
      continue;
    }
    ++markers;
    const uint32_t marker = block + 32 * j;
    ASSERT_EQ(m.command, (marker & 0x1FFFFFFFu) + 4);
    EXPECT_EQ(m.terrain_geometry.ref.identity_id, d.geometry.ref.identity_id);
    EXPECT_NE(m.terrain_pose.ref.identity_id, 0u);
    ASSERT_TRUE(links.count(marker & 0xFFFFFFu)) << "linked into the ordering table";
    const uint32_t texture = image.get32(0x1F800140u + 4 * j);
    const uint32_t words[7] = {0x30808080u, 0, texture & 0xFFFF0000u, 1, texture << 16, 0x10000u, 0};
    for (uint32_t w = 0; w < 7; ++w) EXPECT_EQ(block_word(marker + 4 + 4 * w), words[w]) << w;
    EXPECT_EQ(block_word(marker) >> 24, 0x07u);

    const uint8_t* content = nullptr;
    const NativeMeshInstanceHeader* h = instance(m, &content);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->face_count, d.indexed[j]);
    EXPECT_EQ(h->extra_count, d.clipped[j]);
    EXPECT_EQ(h->translation[0], 0x4000 - kX0);
    EXPECT_EQ(h->translation[2], 0x4000 - kZ0);
    EXPECT_EQ(h->colour, 0x30808080u);
    // No mesh face repeats a triangle the near terrain staged: inside the
    // guest's span only triangles the guest culls reach the mesh.
    const uint16_t* faces = reinterpret_cast<const uint16_t*>(content + sizeof *h);
    for (uint32_t f = 0; f < h->face_count; ++f) {
      const uint32_t r = faces[f] / 254, c = faces[f] % 254 / 2, t = faces[f] & 1;
      EXPECT_EQ((image.get32(kH0 + 4 * (128 * r + c)) >> 18) & 3, j) << "the cell's bucket";
      const uint8_t start = image.get8(0x1F800080u + r), end = image.get8(0x1F800000u + r);
      if (start != 0xFF && start <= c && c < end) {
        ASSERT_LE(guest_nclip(r, c, t), 0) << r << " " << c << " " << t;
      }
    }
    // The marker packet reaching the GPU becomes a native mesh draw.
    GpuSemanticDraw draw{};
    draw.guest_source = int64_t(m.command);
    EXPECT_TRUE(od_render_battling_accept_mesh_marker(&draw, 77));
    ASSERT_FALSE(g_meshes.empty());
    EXPECT_EQ(g_meshes.back().instance, m.mesh_instance.ref.identity_id);
    EXPECT_EQ(g_meshes.back().token, 77u);
  }
  EXPECT_GT(markers, 0u);
  EXPECT_EQ(d.order_failures, 0u);
}

// Leaving the arena releases its geometries and marker meshes.
TEST_F(FarTerrain, LeavingTheArenaReleasesTheMeshes) {
  ASSERT_EQ(capture(), 1);
  image.put32(kH0, cell_word(0, 0, 5));
  ASSERT_EQ(capture(), 1);  // a second geometry, the first kept as previous
  const BattlingTerrainDiagnostics d = diagnostics();
  ASSERT_NE(d.geometry.ref.identity_id, 0u);
  ASSERT_NE(d.previous_geometry.ref.identity_id, 0u);
  std::vector<BattlingMarkerRecord> records;
  for (uint32_t j = 0; j < 4; ++j)
    if (battling_marker_record(0, j)->command) records.push_back(*battling_marker_record(0, j));
  ASSERT_FALSE(records.empty());
  od_render_battling_leave();
  const BattlingTerrainDiagnostics after = diagnostics();
  EXPECT_EQ(after.geometry.ref.identity_id, 0u);
  EXPECT_EQ(after.previous_geometry.ref.identity_id, 0u);
  const uint8_t* content = nullptr;
  EXPECT_FALSE(od_render_native_mesh_geometry_view(&content, d.geometry));
  EXPECT_FALSE(od_render_native_mesh_geometry_view(&content, d.previous_geometry));
  for (const BattlingMarkerRecord& m : records) EXPECT_FALSE(od_render_native_mesh_instance_view(&content, m.mesh_instance));
  for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(battling_marker_record(0, j)->command, 0u);
  ASSERT_EQ(capture(), 1);
  EXPECT_NE(diagnostics().geometry.ref.identity_id, 0u) << "built again on return";
}

// A bad ordering-table base in a0 must not make the producer write link
// words anywhere in guest memory: each bucket's marker is skipped.
TEST_F(FarTerrain, AnOrderingTableOutsideRamIsNeverWritten) {
  image.set("a0", 0x80400000u);
  image.clear_records();
  ASSERT_EQ(capture(), 1);
  const BattlingTerrainDiagnostics d = diagnostics();
  EXPECT_GT(d.order_failures, 0u);
  EXPECT_TRUE(image.journal().empty()) << "no store at all";
  for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(battling_marker_record(0, j)->command, 0u);
  EXPECT_GT(od_render_submission_command_draw_count(), 0u) << "the near terrain still staged";
}

// Far away most of the span's triangles are slivers: the guest culls them
// by their integer winding while the host's sub-pixel one is front-facing.
// The near terrain follows the guest, so the mesh must take exactly those
// triangles or they are drawn by nobody.
TEST_F(FarTerrain, SpanSliversTheGuestCullsReachTheMesh) {
  gte_write_ctrl(&image.context(), 7, 30000);  // TRZ
  gte_write_ctrl(&image.context(), 26, 20);    // H
  ASSERT_EQ(capture(), 1);
  std::set<uint32_t> faces;
  for (uint32_t j = 0; j < 4; ++j) {
    const BattlingMarkerRecord& m = *battling_marker_record(0, j);
    const uint8_t* content = nullptr;
    const NativeMeshInstanceHeader* h = m.command ? instance(m, &content) : nullptr;
    if (!h) continue;
    const uint16_t* list = reinterpret_cast<const uint16_t*>(content + sizeof *h);
    faces.insert(list, list + h->face_count);
  }
  const GuestShadowProjection p = projection();
  const Host3dState st = od_render_rigid_projection_state(&p);
  uint32_t slivers = 0;
  for (uint32_t r = 0; r < 127; ++r) {
    const uint8_t start = image.get8(0x1F800080u + r), end = image.get8(0x1F800000u + r);
    if (start == 0xFF || start >= end) continue;
    for (uint32_t c = start; c < end; ++c) {
      for (uint32_t t = 0; t < 2; ++t) {
        const TriangleCorners k = triangle_corners(r, c, t);
        ProjectedPosition q[3];
        for (int i = 0; i < 3; ++i) {
          const Host3dVertex v = arena_vertex(k.col[i], k.row[i]);
          uint32_t flags = 0;
          ASSERT_TRUE(od_host_3d_rtps(&st, &v, &q[i], &flags));
        }
        const bool host_front = battling_triangle_winding(&q[0], &q[1], &q[2]) > 0;
        const bool guest_front = guest_nclip(r, c, t) > 0;
        const bool meshed = faces.count(254 * r + 2 * c + t) != 0;
        slivers += host_front && !guest_front;
        EXPECT_EQ(meshed, host_front && !guest_front) << r << " " << c << " " << t;
      }
    }
  }
  EXPECT_GT(slivers, 0u) << "the scene holds slivers";
}

// The far terrain of the guest's span is that of the same view with no span
// at all, less the triangles the near walk staged beyond the near plane:
// a cell with one triangle staged and the other not, or staged but crossing
// the near plane, still reaches the mesh and the clipped lists.
TEST_F(FarTerrain, TheSpanTakesOnlyWhatTheNearWalkStagedBeyondTheNearPlane) {
  struct Far {
    std::vector<uint16_t> faces[4];
    std::vector<std::vector<uint8_t>> clipped[4];
  };
  auto far = [&] {
    Far f;
    for (uint32_t j = 0; j < 4; ++j) {
      const BattlingMarkerRecord& m = *battling_marker_record(0, j);
      const uint8_t* content = nullptr;
      const NativeMeshInstanceHeader* h = m.command ? instance(m, &content) : nullptr;
      if (!h) continue;
      const uint16_t* list = reinterpret_cast<const uint16_t*>(content + sizeof *h);
      f.faces[j].assign(list, list + h->face_count);
      for (const NativeMeshExtraTriangle& t : clipped(m)) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&t);
        f.clipped[j].emplace_back(b, b + sizeof t);
      }
    }
    return f;
  };
  const struct {
    const char* what;
    double pitch;
    int32_t ty, tz;
    uint32_t h;
  } scenes[] = {{"looking along the ground", 0, 40, 2000, 300}, {"close above the ground", 20, 40, 500, 300},
                {"from above", 40, 0, 2000, 300}, {"from afar", 40, 0, 9000, 120}, {"further", 40, 0, 16000, 60}};
  uint32_t mixed = 0, crossing = 0;
  for (const auto& scene : scenes) {
    SCOPED_TRACE(scene.what);
    pitch(scene.pitch);
    gte_write_ctrl(&image.context(), 6, uint32_t(scene.ty));
    gte_write_ctrl(&image.context(), 7, uint32_t(scene.tz));
    gte_write_ctrl(&image.context(), 26, scene.h);
    battling_terrain_reset();
    ASSERT_EQ(capture(), 1);
    const Far with_span = far();
    // What the near walk staged beyond the near plane, by triangle index.
    const GuestShadowProjection p = projection();
    const Host3dState st = od_render_rigid_projection_state(&p);
    std::set<uint32_t> taken;
    std::map<uint32_t, uint32_t> staged_in_cell;
    for_each_guest_triangle([&](uint32_t r, uint32_t c, uint32_t t, const TriangleCorners& k) {
      bool beyond = true;
      for (int i = 0; i < 3; ++i) {
        const Host3dVertex v = arena_vertex(k.col[i], k.row[i]);
        ProjectedPosition q{};
        uint32_t flags = 0;
        ASSERT_TRUE(od_host_3d_rtps(&st, &v, &q, &flags));
        beyond = beyond && scene.h < 2u * q.screen_z;
      }
      if (beyond) taken.insert(254 * r + 2 * c + t), staged_in_cell[128 * r + c] |= 1u << t;
      crossing += !beyond;
    });
    if (HasFatalFailure()) return;
    // The same view without the span.
    std::vector<uint8_t> starts(128);
    for (uint32_t r = 0; r < 128; ++r) starts[r] = image.get8(0x1F800080u + r), image.put8(0x1F800080u + r, 0xFF);
    battling_terrain_reset();
    ASSERT_EQ(capture(), 1);
    const Far without = far();
    for (uint32_t r = 0; r < 128; ++r) image.put8(0x1F800080u + r, starts[r]);
    // Cells of one triangle staged beyond the near plane whose other one
    // reaches the mesh.
    std::set<uint32_t> meshed;
    for (uint32_t j = 0; j < 4; ++j) {
      meshed.insert(without.faces[j].begin(), without.faces[j].end());
      for (const auto& bytes : without.clipped[j]) {
        NativeMeshExtraTriangle t;
        std::memcpy(&t, bytes.data(), sizeof t);
        if (t.flags == 0) meshed.insert((t.carried[0] & 0x7FFFFFFFu) >> 2);
      }
    }
    for (const auto& [cell, mask] : staged_in_cell) {
      const uint32_t r = cell / 128, c = cell % 128;
      if (mask == 1 || mask == 2) mixed += meshed.count(254 * r + 2 * c + (mask == 1 ? 1 : 0)) != 0;
    }
    for (uint32_t j = 0; j < 4; ++j) {
      std::vector<uint16_t> expected;
      for (uint16_t f : without.faces[j])
        if (!taken.count(f)) expected.push_back(f);
      EXPECT_EQ(with_span.faces[j], expected) << "bucket " << j;
      EXPECT_EQ(with_span.clipped[j], without.clipped[j]) << "bucket " << j;
    }
  }
  EXPECT_GT(mixed, 0u) << "a cell of the span with one triangle staged beyond the near plane, the other meshed";
  EXPECT_GT(crossing, 0u) << "a staged triangle crossing the near plane";
}

// The links keep to the guest's add-prim where an ordering-table entry's top
// byte is not 0: each packet's tag takes only the entry's link under its
// own length, and the entry keeps its top byte.
TEST_F(FarTerrain, LinksKeepTheEntrysTopByte) {
  pitch(10);
  ring_scene();
  for (uint32_t e = 0; e < 4096; ++e) image.put32(kOt + 4 * e, 0x05000000u);
  ASSERT_EQ(capture(), 1);
  uint32_t markers = 0, bands = 0;
  for (const auto& link : linked()) {
    const uint32_t packet = 0x80000000u | link.first;
    const bool ring = link.first >= ((block + 256) & 0xFFFFFFu);
    (ring ? bands : markers) += 1;
    EXPECT_EQ(block_word(packet) >> 24, ring ? 0x09u : 0x07u) << std::hex << packet;
    EXPECT_EQ(image.get32(kOt + 4 * link.second) >> 24, 0x05u) << link.second;
  }
  EXPECT_GT(markers, 0u);
  EXPECT_GT(bands, 0u);
}

// A camera just over the ground, looking ahead, sees the cells in front of
// it cross its near plane.
TEST_F(FarTerrain, NearPlaneCrossingsAreClippedIntoFanTriangles) {
  pitch(0);
  gte_write_ctrl(&image.context(), 6, 40);  // TRY
  ASSERT_EQ(capture(), 1);
  const int64_t near_depth = 300 / 2 + 8;
  uint32_t records = 0;
  for (uint32_t j = 0; j < 4; ++j)
    for (const NativeMeshExtraTriangle& t : clipped(*battling_marker_record(0, j))) {
      if (t.flags != 0) continue;
      ++records;
      const uint32_t triangle = (t.carried[0] & 0x7FFFFFFFu) >> 2;
      EXPECT_EQ(t.carried[0] & 3, 0u) << "a fan starts at the polygon's first corner";
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.carried[i] >> 31, 1u);
        EXPECT_EQ((t.carried[i] & 0x7FFFFFFFu) >> 2, triangle);
        const NativeMeshExtraVertex& v = t.vertices[i];
        EXPECT_GE(view_depth(v.x + 0x4000 - kX0, v.y, v.z + 0x4000 - kZ0), near_depth - 2) << "beyond the near plane";
      }
    }
  EXPECT_GT(records, 0u);
}

// The camera moves forward eight cells: the triangles it left behind fail
// every current test, and those the previous camera saw front-facing are
// recorded for the frame between (flag 1).
TEST_F(FarTerrain, TrianglesOnlyThePreviousCameraSawAreKept) {
  pitch(10);
  auto flagged = [&](bool behind_only) {
    uint32_t n = 0;
    for (uint32_t j = 0; j < 4; ++j)
      for (const NativeMeshExtraTriangle& t : clipped(*battling_marker_record(0, j))) {
        if (t.flags != 1) continue;
        bool behind = true;
        for (int i = 0; i < 3; ++i) {
          const NativeMeshExtraVertex& v = t.vertices[i];
          EXPECT_EQ(t.carried[i], uint32_t((v.z + 0x4000) / 256) << 9 | uint32_t((v.x + 0x4000) / 256)) << "vertex ids";
          behind = behind && view_depth(v.x + 0x4000 - kX0, v.y, v.z + 0x4000 - kZ0 - 8 * 256) < 300 / 2 + 8;
        }
        n += !behind_only || behind;
      }
    return n;
  };
  ASSERT_EQ(capture(), 1);
  EXPECT_EQ(flagged(false), 0u) << "no previous camera yet";
  image.set("a2", uint32_t(kZ0 + 8 * 256));
  ASSERT_EQ(capture(), 1);
  EXPECT_GT(flagged(true), 0u) << "triangles the camera passed";
}

// The guest draws ring segment 5 itself; the capture draws the others the
// camera sees, each band as the GTE would (RTPS of the corners, DPCS of the
// ring colour at the third vertex), staged and linked.
TEST_F(FarTerrain, TheNativeRingDrawsTheSegmentsTheGuestDidNot) {
  PsxCpuContext& cpu = image.context();
  pitch(10);
  ring_scene();
  ASSERT_EQ(capture(), 1);
  const std::map<uint32_t, uint32_t> links = linked();
  uint32_t drawn = 0;
  for (uint32_t s = 0; s < 256; ++s) {
    const uint32_t lower = block + 256 + 80 * s, upper = lower + 40;
    if (!links.count(upper & 0xFFFFFFu)) {
      EXPECT_FALSE(links.count(lower & 0xFFFFFFu));
      continue;
    }
    SCOPED_TRACE(s);
    EXPECT_NE(s, 5u) << "the guest drew segment 5";
    ++drawn;
    // The oracle: the runtime GTE on the six corners.
    uint32_t sxy[6], sz[6];
    for (int i = 0; i < 6; ++i) {
      const uint32_t a = (i & 1 ? 16 * s : ((s - 1) & 0xFF) * 16);
      const int32_t x = (int32_t(int16_t(image.get16(OD_RENDER_GAME_SINE_TABLE + 4 * a))) * 0x3F80) >> 12;
      const int32_t z = (int32_t(int16_t(image.get16(OD_RENDER_GAME_SINE_TABLE + 2 + 4 * a))) * 0x3F80) >> 12;
      sxy[i] = guest_sxy(Host3dVertex{int16_t(x), int16_t(i / 2 * -656), int16_t(z), 0}, &sz[i]);
    }
    guest_sxy(Host3dVertex{0, 0, 0, 0});
    uint32_t ignored = 0;
    {
      const uint32_t a = ((s - 1) & 0xFF) * 16;
      const int32_t x = (int32_t(int16_t(image.get16(OD_RENDER_GAME_SINE_TABLE + 4 * a))) * 0x3F80) >> 12;
      const int32_t z = (int32_t(int16_t(image.get16(OD_RENDER_GAME_SINE_TABLE + 2 + 4 * a))) * 0x3F80) >> 12;
      guest_sxy(Host3dVertex{int16_t(x), -656, int16_t(z), 0}, &ignored);  // vertex 2 sets IR0
    }
    gte_write_data(&cpu, 6, kRingColour);
    gte_execute(&cpu, 0x00780010u);  // DPCS
    const uint32_t colour = cpu.gte_data[22] & 0xFFFFFFu;
    gte_write_data(&cpu, 6, 0x30808080u);
    uint32_t depth = 0;
    for (int i : {0, 1, 2, 5}) depth = sz[i] > depth ? sz[i] : depth;
    EXPECT_EQ(links.at(upper & 0xFFFFFFu), depth >> 4) << "the entry of the deepest vertex";
    EXPECT_EQ(block_word(upper) & 0xFFFFFFu, lower & 0xFFFFFFu) << "upper band, then lower";
    for (uint32_t b = 0; b < 2; ++b) {
      const uint32_t packet = b ? upper : lower;
      EXPECT_EQ(block_word(packet) >> 24, 0x09u);
      EXPECT_EQ(block_word(packet + 4), 0x2C000000u | colour);
      for (uint32_t l = 0; l < 4; ++l) {
        EXPECT_EQ(block_word(packet + 8 + 8 * l), sxy[2 * b + l]) << b << " " << l;
        EXPECT_EQ(block_word(packet + 12 + 8 * l), image.get32(kRing + (b ? 52 : 12) + 8 * l));
      }
      GpuSemanticDraw d{};
      EXPECT_TRUE(staged(packet, &d));
    }
  }
  EXPECT_GT(drawn, 0u);
  EXPECT_FALSE(links.count((block + 256 + 80 * 5) & 0xFFFFFFu));

  // With the ordering table outside RAM no segment is linked: nothing at
  // all is stored into guest memory.
  const uint64_t failures = diagnostics().order_failures;
  image.set("a0", 0x80400000u);
  image.clear_records();
  ASSERT_EQ(capture(), 1);
  EXPECT_TRUE(image.journal().empty());
  EXPECT_GE(diagnostics().order_failures, failures + drawn);
}

// Leaving the arena forgets the native ring: its commands (each holding the
// ring pose) and the colour of the guest's last segment, so the next arena
// draws no ring before its guest has drawn a segment.
TEST_F(FarTerrain, LeavingTheArenaForgetsTheRing) {
  pitch(10);
  ring_scene();
  ASSERT_EQ(capture(), 1);
  uint32_t bands = 0;
  for (const auto& link : linked()) bands += link.first >= ((block + 256) & 0xFFFFFFu);
  ASSERT_GT(bands, 0u);
  MotionCommandTableStats before{}, after{};
  motion_commands_stats(&before);
  od_render_battling_leave();
  motion_commands_stats(&after);
  EXPECT_EQ(before.live - after.live, bands) << "each band's command forgotten";
  BattlingDiagnostics d{};
  od_render_battling_diagnostics(&d);
  EXPECT_EQ(d.ring_colour, 0u);
  for (uint32_t e = 0; e < 4096; ++e) image.put32(kOt + 4 * e, 0);
  ASSERT_EQ(capture(), 1);
  for (const auto& link : linked()) EXPECT_LT(link.first, (block + 256) & 0xFFFFFFu) << "a ring packet linked";
}

// The arena as a person sees it: the near terrain the guest's walk writes
// and the native ring around it, drawn by the native GPU services at scale
// 4 (producer_golden_battling_arena.png) beside the guest's own list
// (producer_guest_battling_arena.png, the near terrain only).
// The near terrain's texels: every cell maps one 16 x 16 texture of one
// page and CLUT, so the probe texture of compare_texels stands for all of
// them. The staged triangles stand at host precision, so their edges may
// take or leave a pixel of the guest's; where both renderers draw, they pick
// the guest's texel or its neighbour by their own rounding rules (see
// compare_texels), and a pixel of the same texel has the guest's word.
TEST_F(Terrain, NearTerrainSamplesTheGuestsTexels) {
  gpu_test::use_software();
  gpu_init();
  std::vector<uint16_t> sky(320 * 240);
  for (size_t i = 0; i < sky.size(); ++i) sky[i] = uint16_t(0x4000 + (i / 320 / 16) * 0x0421);
  producer_fixture::upload(0, 0, 320, 240, sky);
  producer_fixture::gp0({0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u, 0xE6000000u, 0xE2000000u,
                         0xE1000000u});
  for (uint32_t r = 0; r < 128; ++r)
    for (uint32_t c = 0; c < 128; ++c) image.put32(kH0 + 4 * (128 * r + c), (cell_word(c, r) & 0xFFFFu) | (((c + r) & 3) | ((c * 3 + r) & 3) << 2) << 16);
  for (uint32_t k = 0; k < 16; ++k) image.put16(0x1F800120u + 2 * k, uint16_t((1 + (k & 1) * 13) | (1 + (k & 2) * 13 / 2) << 8));
  for (uint32_t j = 0; j < 4; ++j) image.put32(0x1F800140u + 4 * j, 0x7FC00008u);
  pitch(15);
  ASSERT_EQ(capture(), 1);
  const std::vector<uint32_t> packets = guest_walk();
  ASSERT_GT(packets.size(), 20u);
  std::vector<producer_fixture::StagedDraw> near;
  for (uint32_t packet : packets) {
    GpuSemanticDraw d{};
    ASSERT_TRUE(staged(packet, &d));
    near.push_back({packet, d});
  }
  constexpr uint32_t kGuestOt = 0x80190000u;
  producer_fixture::ot_clear(image, kGuestOt, 1);
  for (size_t i = packets.size(); i-- > 0;) producer_fixture::ot_link(image, kGuestOt, packets[i]);
  const producer_fixture::PictureComparison p = producer_fixture::compare_pictures(image, kGuestOt, near);
  const producer_fixture::TexelComparison t =
      producer_fixture::compare_texels(image, kGuestOt, near, {512, 0, 0, 511}, p);
  EXPECT_GT(t.drawn, 5000);
  EXPECT_EQ(t.same_texel_differs, 0);
  EXPECT_LT(t.coverage_differs, t.drawn / 1000) << "a pixel here and there on an edge";
  EXPECT_EQ(t.du_min, 0) << "the reference renderer rounds ahead, never behind";
  EXPECT_EQ(t.dv_min, 0);
  // A pixel on a shared edge may come from the neighbouring cell, whose
  // texels there are the far side of the texture: that is the edge again,
  // and only a few pixels of it; everywhere else the texel is the guest's or
  // its neighbour.
  EXPECT_LT(t.beyond_one, t.drawn / 1000);
}

TEST_F(FarTerrain, TheArenaPicture) {
  gpu_test::use_software();
  gpu_init();
  // The draws take the drawing area the GPU has when they are staged.
  battle_test::upload_arena_vram();
  pitch(15);
  ring_scene();
  ASSERT_EQ(capture(), 1);
  const std::vector<uint32_t> packets = guest_walk();
  ASSERT_GT(packets.size(), 20u);
  std::vector<producer_fixture::StagedDraw> near;
  for (uint32_t packet : packets) {
    GpuSemanticDraw d{};
    ASSERT_TRUE(staged(packet, &d));
    near.push_back({packet, d});
  }
  // The native frame: the ring (far, first), then the near terrain.
  std::vector<GpuSemanticDraw> draws;
  const std::map<uint32_t, uint32_t> links = linked();
  for (uint32_t s = 0; s < 256; ++s)
    for (uint32_t b = 0; b < 2; ++b) {
      const uint32_t packet = block + 256 + 80 * s + 40 * b;
      GpuSemanticDraw d{};
      if (links.count(packet & 0xFFFFFFu) && staged(packet, &d)) draws.push_back(d);
    }
  EXPECT_GT(draws.size(), 8u) << "ring bands";
  for (const producer_fixture::StagedDraw& d : near) draws.push_back(d.draw);

  // The guest's list in its own ordering table (the producer's links went
  // into a0's), in the walk's order.
  constexpr uint32_t kGuestOt = 0x80190000u;
  producer_fixture::ot_clear(image, kGuestOt, 1);
  for (size_t i = packets.size(); i-- > 0;) producer_fixture::ot_link(image, kGuestOt, packets[i]);
  const producer_fixture::PictureComparison p = producer_fixture::compare_pictures(image, kGuestOt, near);
  EXPECT_GT(p.changed, 5000);
  // The staged draws stand at host precision, so triangle edges and the
  // texels of the scaled mapping part from the guest's here and there; a
  // draw missing, misplaced or on the wrong page or CLUT spoils far more.
  EXPECT_LT(p.differing, p.changed / 6) << "first at (" << p.first % 1024 << ", " << p.first / 1024 << ")";
  EXPECT_TRUE(producer_fixture::write_vram_png("producer_guest_battling_arena.png", p.guest, 320, 240, 4));
  std::string error;
  EXPECT_TRUE(producer_fixture::write_native_golden("producer_golden_battling_terrain.png", p.start, draws, &error))
      << error;
}

// The table itself is checked against its closed formula with the host 3D
// operations; here the ring's depth cue quotient H / SZ against the runtime
// GTE's RTPS on seeded pairs: with a vertex on the axis at depth SZ, MAC0 is
// DQB + DQA * quotient.
TEST(TerrainHelpers, QuotientsAreTheGtes) {
  std::mt19937 rng(72);
  PsxCpuContext cpu{};
  gte_write_ctrl(&cpu, 0, 4096);
  gte_write_ctrl(&cpu, 2, 4096);
  gte_write_ctrl(&cpu, 4, 4096);
  gte_write_ctrl(&cpu, 27, 1);  // DQA
  gte_write_ctrl(&cpu, 28, 0);  // DQB
  for (int n = 0; n < 200; ++n) {
    const uint16_t h = uint16_t(1 + rng() % 1000), sz = uint16_t(1 + rng() % 0x7FFF);
    gte_write_ctrl(&cpu, 26, h);
    gte_write_data(&cpu, 0, 0);
    gte_write_data(&cpu, 1, sz);
    gte_execute(&cpu, 0x00080001u);
    const uint32_t q = od_host_3d_divide(h, sz);
    EXPECT_EQ(int32_t(cpu.gte_data[24]), int32_t(q)) << h << " / " << sz;  // MAC0 = DQA * q + DQB
  }
}

TEST(TerrainHelpers, WindingTakesThePreciseSign) {
  auto at = [](int16_t x, int16_t y, int32_t fx, int32_t fy) {
    ProjectedPosition p{};
    p.screen_x = x, p.screen_y = y, p.screen_x_fixed = fx, p.screen_y_fixed = fy;
    return p;
  };
  const ProjectedPosition a = at(0, 0, 0, 0), b = at(10, 0, 10 << 16, 0), c = at(0, 10, 0, 10 << 16);
  EXPECT_EQ(battling_triangle_winding(&a, &b, &c), 100);
  EXPECT_EQ(battling_triangle_winding(&a, &c, &b), -100);
  // Collinear on the integer grid, front-facing by the sub-pixel positions.
  const ProjectedPosition d = at(10, 0, 10 << 16, 0), e = at(20, 0, 20 << 16, 0x8000);
  EXPECT_EQ(battling_triangle_winding(&a, &d, &e), 1);
  EXPECT_TRUE(battling_screen_bounds_test(-10, 5, 0, 10, 0));
  EXPECT_FALSE(battling_screen_bounds_test(320, 400, 0, 10, 0));
  EXPECT_TRUE(battling_screen_bounds_test(320, 400, 0, 10, 1));
}

}  // namespace
