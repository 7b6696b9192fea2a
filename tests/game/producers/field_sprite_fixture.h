// The field sprite producer's fixture: a sprite bank on the producers'
// guest image, an oracle that writes the packets as the game's routine does
// (40-byte 0x2D quads at a2 + 40b + 80i), recording services, and a test
// class that runs the routine's sites. Shared by the tests and the bench.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <vector>
#include "game/authority/invalidation/invalidation_event.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/field_sprite/field_sprite.h"
#include "game/producers/field_sprite/field_sprite_internal.h"
#include "game/producers/fixture/guest_image.h"
#include "game/producers/model_sprite_pipeline/sprite_snapshot.h"
namespace field_sprite_test {

using producer_fixture::GuestImage;
using producer_fixture::MemoryFunction;

// Sites come as pairs: a guest address and the instruction word that site() passes with it to the
// observer. A pair has to change together.
constexpr uint32_t kEntry = 0x8002675Cu, kEntryWord = 0x27BDFFB0u;
constexpr uint32_t kCheck = 0x800269CCu, kCheckWord = 0x8FA90020u;
constexpr uint32_t kReturn = 0x80026A04u, kReturnWord = 0x03E00008u;
constexpr uint32_t kMoveBegin = 0x801C9984u, kMoveBeginWord = 0xA4620008u;
constexpr uint32_t kMoveFinish = 0x801C9B80u, kMoveFinishWord = 0x02801021u;
constexpr uint32_t kBank = 0x80100000u, kPackets = 0x80120000u, kSp = 0x801FFE00u, kRa = 0x80031234u;

// ---- Recording services ------------------------------------------------------

struct Fake {
  // With every flag true each service succeeds; clearing one makes that service refuse. The three
  // codes differ, so a test can tell which service a reported failure came from.
  bool issue = true, validate = true, binding = true, resolved = true, stage = true, publish = true;
  uint32_t resolve_code = 530, stage_detail = 7, publish_code = 3;
  uint8_t proof_kind = OD_RENDER_PROOF_AUTHORITY;
  uint64_t generation = 0x44;
  struct Staged {
    SubmissionPrimitive item;
    uint32_t packet, key, base, index;
  };
  std::vector<Staged> staged;
  std::vector<OverlayFt4PublishRecord> published;
  std::vector<uint32_t> hints;
  std::vector<std::pair<uint32_t, uint32_t>> watches;
};
// The service tables hold plain function pointers with no context argument, so the fakes share
// this one global. It outlives each test, which is why SetUp assigns a fresh Fake.
inline Fake g_fake;

inline bool f_issue(uint32_t pc, od_render_producer_proof* out) {
  if (!g_fake.issue) return false;
  *out = {};
  // A nonzero serial is what f_validate looks for, so a zeroed proof is rejected even while the
  // validate flag is true.
  out->token_serial = 1;
  out->guest_address = pc;
  out->kind = g_fake.proof_kind;
  return true;
}
inline bool f_validate(const od_render_producer_proof* p) { return g_fake.validate && p->token_serial != 0; }
inline bool f_validate_binding(const od_render_producer_proof* p, const od_render_packet_binding*) { return f_validate(p); }
inline bool f_binding(const od_render_packet_binding*) { return g_fake.binding; }
inline bool f_range(uint32_t a, uint32_t n, uint32_t align, bool) {
  // The mask drops the segment bits, so 0x80120000 is checked as 0x120000. The 64-bit sum keeps a
  // large n from wrapping, and a range ending exactly at kRamSize passes. align must not be zero.
  return a % align == 0 && (a & 0x1FFFFFFFu) + uint64_t(n) <= GuestImage::kRamSize;
}
inline bool f_stage(const SubmissionPrimitive* item, uint32_t packet, uint32_t key, uint32_t base, uint32_t index,
             uint32_t* detail) {
  // The comma expression stores the detail and then returns false. A refused item is not recorded,
  // and on success detail is left untouched.
  if (!g_fake.stage) return *detail = g_fake.stage_detail, false;
  g_fake.staged.push_back({*item, packet, key, base, index});
  return true;
}
inline bool f_resolution(const RenderPrimitive*, uint32_t* code) {
  if (g_fake.resolved) return true;
  *code = g_fake.resolve_code;
  return false;
}
inline bool f_publish(const OverlayFt4PublishRecord* r, uint32_t* error) {
  if (!g_fake.publish) return *error = g_fake.publish_code, false;
  g_fake.published.push_back(*r);
  return true;
}
inline void f_hint(uint32_t a) { g_fake.hints.push_back(a); }
inline void f_watch(uint32_t a, uint32_t n) { g_fake.watches.push_back({a, n}); }
inline uint64_t f_generation() { return g_fake.generation; }

inline const od_render_producer_proof_services kProof = {f_issue, f_validate, f_validate_binding, f_binding, f_range};
inline const FieldSpriteServices kServices = {&kProof, f_stage, f_resolution, f_publish, f_hint, f_watch, f_generation};

// ---- The sprite bank and the oracle ------------------------------------------

struct Sprite {
  // These six have no defaults and are filled by position: {16, 0, 32, 16, 20, -8, 1} sets them
  // and depth, leaving the rest at their defaults. Reordering members would change the meaning of
  // kSets.
  int16_t u, v, w, h, dx, dy;
  uint16_t depth = 0, clut_x = 0, clut_y = 480, page_x = 640, page_y = 0;
  uint8_t mirror_x = 0, mirror_y = 0;
};

// The bank at kBank: set i holds sets[i].
inline void put_bank(GuestImage& image, const std::vector<std::vector<Sprite>>& sets) {
  image.put32(kBank, uint32_t(sets.size()));
  // Sets follow the count word, one 16-bit offset per set and a spare halfword. For kSets the
  // first set is at 4 + 4 + 2 = 10 and, with two sprites, the second at 10 + 4 + 56 = 70.
  uint32_t at = 4 + 2 * uint32_t(sets.size()) + 2;
  for (size_t i = 0; i < sets.size(); ++i) {
    // Offsets are relative to kBank and stored in 16 bits, so the last set has to start below
    // 65536.
    image.put16(kBank + 4 + 2 * uint32_t(i), uint16_t(at));
    image.put16(kBank + at, uint16_t(sets[i].size()));
    for (size_t k = 0; k < sets[i].size(); ++k) {
      const Sprite& s = sets[i][k];
      const uint32_t e = kBank + at + 4 + 28 * uint32_t(k);
      // Thirteen halfwords fill bytes 0 to 25 of a 28-byte record, and the mirror bytes the last
      // two. The two zeros hold bytes 12 to 15, which puts depth at byte 16.
      const uint16_t half[] = {uint16_t(s.u), uint16_t(s.v), uint16_t(s.w), uint16_t(s.h), uint16_t(s.dx),
                               uint16_t(s.dy), 0, 0, s.depth, s.clut_x, s.clut_y, s.page_x, s.page_y};
      for (uint32_t j = 0; j < 13; ++j) image.put16(e + 2 * j, half[j]);
      image.put8(e + 26, s.mirror_x);
      image.put8(e + 27, s.mirror_y);
    }
    at += 4 + 28 * uint32_t(sets[i].size());
  }
}

// The packets of a set as the routine writes them (40-byte 0x2D quads at
// a2 + 40b + 80i).
inline void write_packets(GuestImage& image, const std::vector<Sprite>& set, int x0, int y0, int scale, uint32_t buffer) {
  for (size_t i = 0; i < set.size(); ++i) {
    const Sprite& s = set[i];
    // The two buffers interleave per sprite, so buffer must be 0 or 1: a 2 would land on the next
    // sprite's buffer 0 packet.
    const uint32_t p = kPackets + 40 * buffer + 80 * uint32_t(i);
    auto span = [&](int origin, int off, int size, int texel, bool mirror, int pos[2], int tex[2]) {
      // Division truncates toward zero, unlike an arithmetic shift: off -3 at scale 2048 gives -1,
      // not -2. A scale of 4096 is 1:1.
      const int low = origin + off * scale / 4096, high = low + size * scale / 4096;
      // A mirrored span starts one texel earlier. With texel 0 and size 16 that is -1, so the next
      // line clamps it to 0 and cuts the run to 15, giving texels 0 and 15.
      int t0 = mirror ? texel - 1 : texel, run = size & 0xFF;
      if (t0 < 0) t0 = 0, run -= 1;
      // Mirroring swaps the positions and leaves the texels ascending: origin 160, offset -10 and
      // size 16 give 166 then 150.
      pos[0] = mirror ? high : low, pos[1] = mirror ? low : high;
      tex[0] = t0 & 0xFF, tex[1] = (t0 + run) & 0xFF;
    };
    int x[2], y[2], u[2], v[2];
    span(x0, s.dx, s.w, s.u, s.mirror_x, x, u);
    span(y0, s.dy, s.h, s.v, s.mirror_y, y, v);
    image.put32(p, 0x09000000u);
    image.put32(p + 4, 0x2D808080u);
    // Bit 0 of k picks the x end and bit 1 the y end, so the corners go left to right in the first
    // row, then the second, for an unmirrored sprite.
    for (int k = 0; k < 4; ++k) {
      // Narrowing to 16 bits first keeps a negative x from sign-extending into the y half.
      image.put32(p + 8 + 8 * k, uint32_t(uint16_t(x[k & 1])) | uint32_t(uint16_t(y[k >> 1])) << 16);
      image.put16(p + 12 + 8 * k, uint16_t(u[k & 1] | v[k >> 1] << 8));
    }
    // The CLUT and texture page take the upper halves of the first two texture words. Those of the
    // last two, at p + 30 and p + 38, are not written and keep what the image held.
    image.put16(p + 14, od_render_field_sprite_clut(s.clut_x, s.clut_y));
    image.put16(p + 22, od_render_field_sprite_tpage(s.depth, s.page_x, s.page_y));
  }
}

inline const std::vector<std::vector<Sprite>> kSets = {
    {{0, 0, 16, 16, 0, 0}, {16, 0, 32, 16, 20, -8, 1}},
    {{0, 32, 16, 24, -10, -6, 0, 16, 481, 704, 256, 1, 0},
     {40, 40, 8, 8, 4, 4, 2, 0, 0, 768, 0, 0, 1},
     {0, 8, 12, 12, -3, 5, 0, 32, 482, 640, 0, 1, 1}},
};

// The overlay FT4 producer's descriptor scope as a test's wrap of it
// answers (it makes the overlay's four callers class 10).
inline bool g_descriptor_scope = false;

class FieldSprite : public ::testing::Test {
 public:
  GuestImage image;
  // Only site() passes this on; resolve() always uses 2.
  uint32_t mode = 2;
  std::vector<std::vector<Sprite>> sets = kSets;

  void SetUp() override {
    g_fake = Fake{};
    g_descriptor_scope = false;
    mode = 2;
    od_render_field_sprite_reset();
    sets = kSets;
    put_bank(image, sets);
    call(1, 160, 120, 4096, 0);
  }
  void TearDown() override {
    // The limits and the producer's state outlive the fixture object, so they are put back here
    // for the next test.
    field_sprite::set_store_limit(0);
    field_sprite::set_builder_limit(0);
    od_render_field_sprite_reset();
  }
  // A bank of one set.
  void put_set(const std::vector<Sprite>& set) {
    // The bank now has only set 0, so run() must be given set 0; its default of 1 would index past
    // the end of sets.
    sets = {set};
    put_bank(image, sets);
  }
  // Sets the routine's arguments.
  void call(uint32_t set, int x0, int y0, int scale, uint32_t buffer, uint32_t ra = kRa) {
    image.set("a0", kBank);
    image.set("a1", set);
    image.set("a2", kPackets);
    image.set("a3", buffer);
    image.set("sp", kSp);
    image.set("ra", ra);
    // The fifth to seventh arguments go on the guest stack from sp + 16, past the 16 bytes the
    // MIPS convention reserves for a0 to a3. Each is cut to 16 bits.
    image.put16(kSp + 16, uint16_t(x0));
    image.put16(kSp + 20, uint16_t(y0));
    image.put16(kSp + 24, uint16_t(scale));
  }
  bool site(uint32_t pc, uint32_t word) {
    return od_render_field_sprite_observe(&image.context(), pc, word, mode, false, &kServices);
  }
  // Entry, the guest's packets, the check site.
  void run(uint32_t set = 1, int x0 = 160, int y0 = 120, int scale = 4096, uint32_t buffer = 0) {
    // Passing the current ra back keeps a return address the test set beforehand; otherwise it is
    // the kRa from SetUp.
    call(set, x0, y0, scale, buffer, image.get("ra"));
    site(kEntry, kEntryWord);
    // The packets must be written between the two sites, since the check site is where the
    // finished guest output is there to compare. The sites' results are dropped here; a test that
    // needs them calls site() itself.
    write_packets(image, sets[set], x0, y0, scale, buffer);
    site(kCheck, kCheckWord);
  }
  FieldSpriteDiagnostics diag() {
    FieldSpriteDiagnostics d;
    od_render_field_sprite_diagnostics_snapshot(&d);
    return d;
  }
  bool resolve(uint32_t packet, GpuSemanticDraw* out) {
    GuestRenderNativeStreamMissRequest request{};
    // The command starts after the 4-byte tag and is named by its physical address: packet
    // 0x80120000 becomes 0x00120004.
    request.command_id = (packet & 0x1FFFFFFFu) + 4;
    return od_render_field_sprite_resolve(&request, out, 2, &kServices);
  }
};

inline uint32_t packet_of(uint32_t i, uint32_t buffer = 0) { return kPackets + 40 * buffer + 80 * i; }

}  // namespace field_sprite_test
