// The overlay FT4 producer's fixture: the menus' UI record, digit position
// and CLUT tables on the producers' guest image, recording services, and a
// test class that runs the family's sites. Shared by the tests and the
// bench.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/native_render/submission/render_submission.h"
#include "game/producers/fixture/guest_image.h"
#include "game/producers/overlay_ft4/overlay_ft4.h"
#include "game/producers/overlay_ft4/overlay_ft4_internal.h"

namespace overlay_ft4_test {

using producer_fixture::GuestImage;

// The UI record is reached by pointer: SetUp stores kUi in the word at kUiPointer and kBlock in
// the word at kUi + 844.
constexpr uint32_t kUiPointer = 0x800625A0u, kUi = 0x80110000u, kBlock = 0x80120000u;
constexpr uint32_t kDigitXY = 0x801EA04Cu, kClutMain = 0x800595D4u, kClutOdd = 0x80059414u;
constexpr uint32_t kSp = 0x801FFE00u, kPacket = 0x80140000u;
// A site is a PC paired with the instruction word observed there; site() hands both to the
// producer, so the two constants of a pair must change together.
constexpr uint32_t kDigits = 0x801E76E0u, kDigitsWord = 0x27BD0030u;
constexpr uint32_t kRectangle = 0x801E920Cu, kRectangleWord = 0x00A01821u;
constexpr uint32_t kMaterial = 0x801E7C50u, kMaterialWord = 0x27BDFFC0u;
constexpr uint32_t kGeometry = 0x801CE23Cu, kGeometryWord = 0x0C0129CFu;
constexpr uint32_t kAddPrim = OD_OVERLAY_FT4_ADD_PRIM_PC, kAddPrimWord = OD_OVERLAY_FT4_ADD_PRIM_WORD;

// Switches that make a service refuse, and lists of what the services were given. It is a global
// because the service tables hold plain functions, which have no test object to write to.
struct Fake {
  bool issue = true, validate = true, stage = true;
  uint64_t generation = 0;  // for every site PC
  struct Staged {
    SubmissionPrimitive item;
    uint32_t packet, key, id, second;
  };
  std::vector<Staged> staged;
  std::vector<uint32_t> removed;
  std::vector<std::pair<uint32_t, uint32_t>> watches;
};
inline Fake g_fake;

// The proof is zeroed before it is filled, so no stale field survives. The serial must be nonzero
// for f_validate to accept it, and guest_address keeps the PC, which lets a test tell which site a
// stored proof came from.
inline bool f_issue(uint32_t pc, od_render_producer_proof* out) {
  if (!g_fake.issue) return false;
  *out = {};
  out->token_serial = 1;
  out->guest_address = pc;
  out->kind = OD_RENDER_PROOF_AUTHORITY;
  return true;
}
inline bool f_validate(const od_render_producer_proof* p) { return g_fake.validate && p->token_serial != 0; }
// The mask drops the segment bits, so 0x80140048 is checked as offset 0x140048. The sum is 64-bit
// so that a huge n cannot wrap round to a small end and pass. align must not be zero.
inline bool f_range(uint32_t a, uint32_t n, uint32_t align, bool) {
  return a % align == 0 && (a & 0x1FFFFFFFu) + uint64_t(n) <= GuestImage::kRamSize;
}
inline uint64_t f_generation(uint32_t) { return g_fake.generation; }
// The primitive is copied into the list, so a test can inspect it after the producer's own is
// gone. A refusal records nothing.
inline bool f_stage(const SubmissionPrimitive* item, uint32_t packet, uint32_t key, uint32_t id, uint32_t second) {
  if (!g_fake.stage) return false;
  g_fake.staged.push_back({*item, packet, key, id, second});
  return true;
}
inline void f_remove(uint32_t packet) { g_fake.removed.push_back(packet); }
inline void f_watch(uint32_t a, uint32_t n) { g_fake.watches.push_back({a, n}); }

inline const od_render_producer_proof_services kProof = {f_issue, f_validate, nullptr, nullptr, f_range};
inline const OverlayFt4Services kServices = {&kProof, f_generation, f_range, f_stage, f_remove, f_watch, nullptr};

class OverlayFt4 : public ::testing::Test {
 public:
  GuestImage image;
  uint32_t mode = 2;

  // Both g_fake and the producer's store outlive a test object, so they are reset here before the
  // guest tables are filled.
  void SetUp() override {
    g_fake = Fake{};
    mode = 2;
    od_render_overlay_ft4_reset();
    image.put32(kUiPointer, kUi);
    image.put32(kUi + 844, kBlock);
    image.put32(kUi + 776, 0);
    image.put16(kDigitXY, 20);
    image.put16(kDigitXY + 4, 30);
    // A CLUT word holds the row above its low six bits: 480 << 6 | 2 is 0x7802, row 480 and column
    // field 2.
    image.put16(kClutMain, uint16_t(480 << 6 | 2));
    image.put16(kClutOdd, uint16_t(481 << 6 | 3));
    image.set("sp", kSp);
  }
  void TearDown() override {
    // The store limit is put back to 0 so that a limit set by one test does not reach the next.
    overlay_ft4::set_store_limit(0);
    od_render_overlay_ft4_reset();
  }
  uint32_t site(uint32_t pc, uint32_t word) {
    return od_render_overlay_ft4_observe(&image.context(), pc, word, mode, &kServices);
  }
  // The add-primitive routine linking the packet into the table at ot.
  uint32_t add_prim(uint32_t packet, uint32_t ot = 0x80180000u) {
    image.set("a0", ot);
    image.set("a1", packet);
    return od_render_overlay_ft4_observe_add_prim(&image.context(), kAddPrim, kAddPrimWord, mode, &kServices);
  }
  // The rectangle routine's arguments: packet, position, texel, size.
  void rectangle_call(uint32_t packet, int x, int y, int u, int v, int w, int h, uint32_t ra) {
    // The first four arguments go in a0 to a3 and the rest on the stack from sp + 16, past the 16
    // bytes the MIPS calling convention reserves for the register arguments. The stack words are
    // placed from kSp, so sp must still hold it when the site runs.
    image.set("a0", packet);
    image.set("a1", uint32_t(x));
    image.set("a2", uint32_t(y));
    image.set("a3", uint32_t(u));
    image.put32(kSp + 16, uint32_t(v));
    image.put32(kSp + 20, uint32_t(w));
    image.put32(kSp + 24, uint32_t(h));
    image.set("ra", ra);
  }
  // Digits are 80 bytes apart and hold two 40-byte packets, one per buffer: digit 2 in buffer 1
  // lies at kBlock + 10108 + 40 + 160.
  uint32_t digit_packet(uint32_t i, uint32_t buffer = 0) const { return kBlock + 10108 + 40 * buffer + 80 * i; }
  OverlayFt4Entry entry(uint32_t packet) {
    OverlayFt4Entry e;
    std::memset(&e, 0, sizeof e);
    // A missing entry fails the test without stopping it, and the caller then gets the zeroed
    // entry.
    EXPECT_TRUE(od_render_overlay_ft4_lookup(packet, &e)) << std::hex << packet;
    return e;
  }
  OverlayFt4Diagnostics diag() {
    OverlayFt4Diagnostics d;
    od_render_overlay_ft4_snapshot(&d);
    return d;
  }
};

// A publish record of a built quad for a packet.
inline OverlayFt4PublishRecord publish_record(uint32_t packet, uint8_t kind, uint8_t material_set) {
  OverlayFt4PublishRecord r;
  std::memset(&r, 0, sizeof r);
  RenderQuad q;
  overlay_ft4::rect_corners(q.corners, 10, 10, 26, 26, 0, 0, 16, 16, 0x80);
  q.material = overlay_ft4::page_material(5, 0, 480);
  q.material.raw_texture = 1;
  EXPECT_EQ(od_render_quad_build_primitive(&q, &r.primitive), OD_RENDER_QUAD_BUILT);
  r.proof.token_serial = 1;
  r.packet_address = packet;
  // The key keeps the packet's low 16 bits: 0x80140048 gives 0x2E580048. Packets that agree in
  // those bits share a key.
  r.source_key = 0x2E580000u | (packet & 0xFFFF);
  r.packet_base = 0x140000;
  r.sprite_index = 3;
  r.kind = kind;
  r.material_set = material_set;
  return r;
}

// Publishes that record with the recording services.
inline bool publish(uint32_t packet, uint8_t kind, uint8_t material_set) {
  const OverlayFt4PublishRecord r = publish_record(packet, kind, material_set);
  return od_render_overlay_ft4_publish_field_sprite(&r, &kServices, nullptr);
}

}  // namespace overlay_ft4_test
