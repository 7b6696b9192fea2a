// The producers' test fixture itself: the guest image's address decoding,
// strays, journal, read count and removable functions; the GTE oracle
// against the host 3D operations; the ordering-table links.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>

#include "game/native_render/geometry/host_3d.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/fixture/guest_image.h"
#include "game/producers/fixture/guest_oracle.h"

namespace {

using namespace producer_fixture;

TEST(ProducerFixture, GuestImageDecodesRecordsAndRemoves) {
  GuestImage image;
  PsxCpuContext& c = image.context();
  c.store32(0xA0001000u, 0x11223344u);  // KSEG1 is KSEG0 is KUSEG
  EXPECT_EQ(c.load32(0x00001000u), 0x11223344u);
  EXPECT_EQ(c.load16(0x80001002u), 0x1122u);
  EXPECT_EQ(c.load8(0x80001003u), 0x11u);
  c.store16(0x1F800000u, 0xBEEF);  // the scratchpad is not RAM
  EXPECT_EQ(image.get16(0x1F800000u), 0xBEEF);
  EXPECT_EQ(image.get32(0x80000000u), 0u);
  EXPECT_TRUE(image.strays().empty());
  EXPECT_EQ(c.load32(0x1F800400u), 0u);  // past the scratchpad
  c.store8(0x1F801000u, 1);             // an I/O register
  EXPECT_EQ(c.load32(0x80200000u), 0u);  // past RAM
  EXPECT_EQ(image.strays(), (std::vector<uint32_t>{0x1F800400u, 0x1F801000u, 0x80200000u}));
  EXPECT_EQ(image.reads(), 5u);
  EXPECT_EQ(image.journal(), (std::vector<GuestWrite>{{0xA0001000u, 4, 0x11223344u}, {0x1F800000u, 2, 0xBEEF},
                                                       {0x1F801000u, 1, 1}}));
  EXPECT_EQ(journal_words(image), (std::vector<GuestWrite>{{0x80001000u, 4, 0x11223344u}}));

  for (MemoryFunction f : {MemoryFunction::kLoad32, MemoryFunction::kStore8}) {
    image.remove(f);
    EXPECT_TRUE(f == MemoryFunction::kLoad32 ? c.load32 == nullptr : c.store8 == nullptr);
    image.restore(f);
  }
  EXPECT_NE(c.load32, nullptr);
  EXPECT_NE(c.store8, nullptr);
  image.clear_records();
  EXPECT_TRUE(image.journal().empty());
  EXPECT_EQ(image.reads(), 0u);

  image.set("sp", 0x801FFF00u);
  image.set("ZSF4", 0x100);
  image.set("SXY2", 0x00100020u);
  EXPECT_EQ(c.gpr[29], 0x801FFF00u);
  EXPECT_EQ(c.gte_ctrl[30], 0x100u);
  EXPECT_EQ(c.gte_data[14], 0x00100020u);
  EXPECT_NONFATAL_FAILURE(image.set("r99", 1), "no register named r99");
}

TEST(ProducerFixture, RowsAndRamDifference) {
  GuestImage image;
  image.load({{0x80010000u, 4, 0xAABBCCDDu}, {0x80010004u, 2, 0x1234}, {0x80010006u, 1, 0x56},
              {0x80020000u, 0, 0, {1, 2, 3}}});
  EXPECT_EQ(image.get32(0x80010004u), 0x00561234u);
  EXPECT_EQ(image.get32(0x80020008u), 3u);
  const std::vector<uint8_t> before = image.ram();
  image.context().store32(0x80020004u, 9);
  image.context().store16(0x80010000u, 0xCCDD);  // the same value: no difference
  EXPECT_EQ(ram_difference(before, image.ram()), (std::vector<GuestWrite>{{0x80020004u, 4, 9}}));
}

// The oracle's projection of a quad equals the host 3D operations on the
// same registers, as the capture hands them.
TEST(ProducerFixture, OracleProjectsAsTheHostOperations) {
  ScratchGte gte;
  const int16_t rotation[3][3] = {{4096, 0, 0}, {0, 3547, -2048}, {0, 2048, 3547}};
  const int32_t translation[3] = {30, -40, 1800};
  gte.matrix(rotation, translation);
  gte.screen(160, 112, 512, 0x100);
  const Vec3 v[4] = {{-24, 0, -24}, {24, 0, -24}, {-24, 0, 24}, {24, 0, 24}};
  const ProjectedQuad q = project_quad(gte, v);

  Host3dQuadInput in;
  od_render_runtime_capture_host_3d_state(&gte.context(), &in.state);
  for (int i = 0; i < 4; ++i) in.vertices[i] = {v[i].x, v[i].y, v[i].z, 0};
  Host3dQuadResult out;
  ASSERT_EQ(od_host_3d_rot_average4(&in, &out), 1);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(q.screen[i], uint32_t(uint16_t(out.positions[i].screen_x)) | uint32_t(uint16_t(out.positions[i].screen_y)) << 16);
    EXPECT_EQ(q.depth[i], out.positions[i].screen_z);
  }
  EXPECT_EQ(q.otz, out.order_z);
  EXPECT_EQ(q.flags_first_three, out.flags_first_three);
  EXPECT_EQ(q.flags_fourth, out.flags_fourth);
  EXPECT_NE(q.nclip, 0);
}

// Packets linked into one entry are walked last linked first, as the
// game's lists draw them; the tag keeps its length.
TEST(ProducerFixture, OrderingTableLinks) {
  GuestImage image;
  ot_clear(image, 0x80040000u, 4);
  EXPECT_EQ(image.get32(0x80040000u), 0x00FFFFFFu);
  EXPECT_EQ(image.get32(0x8004000Cu), 0x00040008u);
  const uint32_t corners[4] = {xy(0, 0), xy(1, 0), xy(0, 1), xy(1, 1)};
  const std::vector<uint32_t> a = f4(0x28, rgb(1, 2, 3), corners);
  const std::vector<uint32_t> b = sprite(0x74, rgb(4, 5, 6), xy(8, 8), uv(0, 0, clut(256, 480)));
  EXPECT_EQ(put_packet(image, 0x80050000u, a), 0x80050018u);
  put_packet(image, 0x80050020u, b);
  ot_link(image, 0x80040008u, 0x80050000u);
  ot_link(image, 0x80040008u, 0x80050020u);
  EXPECT_EQ(image.get32(0x80050020u), 3u << 24 | 0x050000u);
  EXPECT_EQ(image.get32(0x80050000u), 5u << 24 | 0x040004u);
  const auto packets = ot_packets(image, 0x8004000Cu);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0], b);
  EXPECT_EQ(packets[1], a);
  EXPECT_EQ(polyline(0x48, rgb(7, 8, 9), {xy(0, 0), xy(5, 5)}).back(), 0x55555555u);
  EXPECT_EQ(texpage(5, 1, 2, 1), 5u | 1u << 4 | 2u << 5 | 1u << 7);
}

}  // namespace
