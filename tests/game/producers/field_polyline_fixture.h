// The field polyline family's fixture: the menu routine's code placed at a
// load address, a UI record with its menu and items, the game's packets as
// the oracle writes them (projected by the runtime's own GTE), recording
// services, and a test class that runs the routine's sites. Shared by the
// tests and the bench.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>
#include "game/native_render/bridge/native_stream.h"
#include "game/producers/field_ui/field_polyline.h"
#include "game/producers/fixture/guest_image.h"
#include "game/producers/fixture/guest_oracle.h"

namespace field_polyline_test {

using namespace producer_fixture;  // the fixture's names, also for the tests
// The UI record, the menu and the 32 items occupy separate stretches of guest RAM below the two
// code copies: the items end at 0x80194000 and the menu fields written here stop at offset 20453.
// A new address must keep clear of these and of the selection word at 0x801E9828.
constexpr uint32_t kUi = 0x80170000u, kMenu = 0x80180000u, kItems = 0x80190000u;
constexpr uint32_t kLoadA = 0x801C0000u, kLoadB = 0x801D4000u;

// ---- Recording services ------------------------------------------------------

struct Fake {
  bool stage = true, binding = true;
  struct Staged {
    uint32_t packet, key, group, index;
    GpuSemanticDraw draw;
  };
  std::vector<Staged> staged;
  std::vector<uint32_t> hints;
};
// Global because the services are plain function pointers with no context argument. SetUp replaces
// it, so one test's records do not reach the next.
inline Fake g_fake;
// The mask drops the segment bits, so 0x80170000 is tested as 0x00170000. The 64-bit sum keeps a
// large n from wrapping round to a small end address.
inline bool f_range(uint32_t a, uint32_t n, uint32_t align, bool) {
  return a % align == 0 && (a & 0x1FFFFFFFu) + uint64_t(n) <= GuestImage::kRamSize;
}
inline bool f_stage(const GpuSemanticDraw* d, uint32_t packet, uint32_t key, uint32_t group, uint32_t index) {
  if (!g_fake.stage) return false;
  g_fake.staged.push_back({packet, key, group, index, *d});
  return true;
}
inline void f_hint(uint32_t a) { g_fake.hints.push_back(a); }
inline uint64_t f_generation() { return 0x91; }
inline bool f_binding(const od_render_packet_binding*) { return g_fake.binding; }
inline const FieldPolylineServices kServices = {f_range, f_stage, f_hint, f_generation, f_binding};

// The routine's known words, as the code proof reads them.
inline void put_code(GuestImage& image, uint32_t e) {
  const uint32_t entry[] = {0x3C038006, 0x8C6325A0, 0x27BDFFB8, 0xAFBF0040, 0xAFB5003C, 0xAFB40038,
                            0xAFB30034, 0xAFB20030, 0xAFB1002C, 0xAFB00028, 0x906204D8};
  const uint32_t second[] = {0xA0400086, 0x26040100, 0x3C038006, 0x8C6325A0, 0x26050108, 0x8C620308, 0x26060118,
                             0x00023840, 0x00E23821, 0x000738C0, 0x24E70050, 0x02073821, 0x24E2000C, 0xAFA20010,
                             0x8C630308, 0x24E70008, 0xAFB50018, 0xAFB4001C, 0x00031040, 0x00431021, 0x000210C0,
                             0x00501021, 0x24420060, 0x0C01299F, 0xAFA20014};
  const uint32_t epilogue[] = {0x8FBF0040, 0x8FB5003C, 0x8FB40038, 0x8FB30034, 0x8FB20030,
                               0x8FB1002C, 0x8FB00028, 0x27BD0048, 0x03E00008, 0x00000000};
  // The gaps between these blocks stay unwritten. enter() and leave() pass the first words of the
  // entry and epilogue arrays, so a change to either word must be made in both places.
  for (uint32_t k = 0; k < std::size(entry); ++k) image.put32(e + 4 * k, entry[k]);
  image.put32(e + 380, 0xA0400056);
  image.put32(e + 584, 0xA0400056);
  for (uint32_t k = 0; k < std::size(second); ++k) image.put32(e + 704 + 4 * k, second[k]);
  for (uint32_t k = 0; k < std::size(epilogue); ++k) image.put32(e + 1012 + 4 * k, epilogue[k]);
}
inline uint32_t item_record(uint32_t i) { return kItems + 0x200 * i; }
// Byte offsets of each frame's three vertices, eight bytes to a vertex. They are not evenly
// spaced: the first frame passes over 272 and the second over 296.
inline const uint32_t kFrameVertices[2][3] = {{256, 264, 280}, {288, 304, 312}};
// One routine call is put_menu, enter, write_packets, leave: the entry site captures the menu, the
// packets are written as the game would write them, and the epilogue site checks them against the
// capture. Tests call the steps singly when something must change in between.
class FieldPolyline : public ::testing::Test {
 public:
  GuestImage image;
  // Mode 1 is shadow and 2 is cutover; the entry address picks which code copy is run.
  uint32_t mode = 2, entry = kLoadA;
  uint32_t menu_mode = 2, selected = 4, buffer = 1;
  uint8_t categories[32] = {};
  uint8_t enables[2] = {1, 1};
  void SetUp() override {
    g_fake = Fake{};
    od_render_field_polyline_reset();
    put_code(image, kLoadA);
    put_code(image, kLoadB);
    // The selected item 4 gets category 1, so items 1, 4, 7 and so on are red and the rest green.
    for (uint32_t i = 0; i < 32; ++i) categories[i] = uint8_t(i % 3);
    // An identity rotation 2,000 units in front of the camera.
    image.set("R11R12", 0x1000);
    image.set("R22R23", 0x1000);
    image.set("R33", 0x1000);
    image.set("TRZ", 2000);
    image.set("OFX", 160 << 16);
    image.set("OFY", 120 << 16);
    // At depth 2,000 one unit spans 500 / 2000, a quarter of a pixel.
    image.set("H", 500);
  }
  void TearDown() override { od_render_field_polyline_reset(); }

  // The UI record, the menu and the items as the game holds them.
  void put_menu() {
    image.put32(0x800625A0u, kUi);
    image.put8(kUi + 1240, uint8_t(menu_mode));
    image.put32(kUi + 776, buffer);
    image.put32(kUi + 812, kMenu);
    image.put32(kMenu + 20348, 3);
    image.put32(0x801E981Cu + 12, selected);
    for (uint32_t i = 0; i < 32; ++i) {
      image.put8(kMenu + 20398 + i, categories[i]);
      image.put32(kUi + 936 + 4 * i, item_record(i));
      for (uint32_t f = 0; f < 2; ++f)
        for (uint32_t k = 0; k < 3; ++k) {
          const uint32_t v = item_record(i) + kFrameVertices[f][k];
          // Item 1, second frame, middle vertex: x = 20 + 30 - 300 = -250, y = 40 + 10 - 100 =
          // -50, and z on the next line is 7 + 1 = 8.
          image.put32(v, xy(int32_t(i * 20 + k * 30) - 300, int32_t(f * 40 + k * 10) - 100));
          image.put32(v + 4, uint32_t(i * 7 + f));
        }
    }
    image.put8(kMenu + 20452, enables[0]);
    image.put8(kMenu + 20453, enables[1]);
  }
  // With category 0xFF an equal category is not enough; the index must match too. The selected
  // index reads the array directly, so it must stay below 32.
  bool red(uint32_t i) const {
    return categories[i] == categories[selected] && menu_mode == 2 && (categories[selected] != 0xFF || i == selected);
  }
  // The packets of the framed items as the routine writes them.
  void write_packets() {
    ScratchGte gte(image.context());
    for (uint32_t i = 0; i < 32; ++i) {
      if (i == 15 || i == 31 || !enables[i / 16]) continue;
      for (uint32_t f = 0; f < 2; ++f) {
        std::vector<uint32_t> points;
        for (uint32_t k = 0; k < 3; ++k) {
          const uint32_t v = item_record(i) + kFrameVertices[f][k];
          const uint32_t w = image.get32(v);
          points.push_back(gte.rtps({int16_t(w & 0xFFFF), int16_t(w >> 16), int16_t(image.get32(v + 4))}));
        }
        const uint32_t colour = red(i) ? rgb(255, 0, 0) : rgb(0, 255, 0);
        // Each frame has two 24-byte packets, one per buffer: item 1, second frame, buffer 1 is
        // 0x80190200 + 128 + 24 = 0x80190298.
        put_packet(image, item_record(i) + (f ? 128 : 80) + 24 * buffer, polyline(0x48, colour, points));
      }
    }
  }
  // The result is 0 where no proven site is met, 1 at the entry and 2 at the epilogue.
  uint32_t observe(uint32_t pc, uint32_t word) {
    return od_render_field_polyline_observe(&image.context(), pc, word, mode, &kServices);
  }
  uint32_t enter() { return observe(entry, 0x3C038006u); }
  uint32_t leave() { return observe(entry + 1012, 0x8FBF0040u); }
  // The routine as the game runs it.
  uint32_t run() {
    put_menu();
    enter();
    write_packets();
    return leave();
  }
  FieldPolylineDiagnostics diag() {
    FieldPolylineDiagnostics d;
    od_render_field_polyline_snapshot(&d);
    return d;
  }
  uint32_t framed() const {
    uint32_t n = 0;
    // The condition adds 0 or 1, so an enable byte of 0xFF still counts one item.
    for (uint32_t i = 0; i < 32; ++i) n += i != 15 && i != 31 && enables[i / 16];
    return n;
  }
};
}  // namespace field_polyline_test
