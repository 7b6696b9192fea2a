// The F4 sources' fixture: the UI records on the producers' guest image,
// the GPU's drawing environment, recording services and bindings as the
// guest render bridge makes them. Shared by the tests and the bench.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/native_render/bridge/native_stream.h"
#include "game/producers/field_ui/f4_sources.h"
#include "game/producers/field_ui/f4_sources_internal.h"
#include "game/producers/fixture/guest_image.h"
#include "runtime/gpu/gpu.h"

namespace f4_sources_test {
using producer_fixture::GuestImage;

constexpr uint32_t kUi = 0x80170000u, kBase = 0x80172000u, kGauge = 0x80174000u, kOwner = 0x80176000u;
constexpr uint32_t kFader = 0x80178000u, kFaderPacket = 0x80179000u, kOt = 0x80160000u;

// What the service functions below read and record. Clearing validate refuses proofs both alone
// and with a binding; watches keeps address and length in call order.
struct Fake {
  bool validate = true, binding = true;
  std::vector<std::pair<uint32_t, uint32_t>> watches;
};
inline Fake g_fake;

// The serial must not be zero, since f_validate takes a zero serial as no proof.
inline bool f_issue(uint32_t pc, od_render_producer_proof* out) {
  *out = {};
  out->token_serial = 1;
  out->guest_address = pc;
  out->kind = OD_RENDER_PROOF_AUTHORITY;
  return true;
}
inline bool f_validate(const od_render_producer_proof* p) { return g_fake.validate && p->token_serial; }
inline bool f_validate_binding(const od_render_producer_proof* p, const od_render_packet_binding*) { return f_validate(p); }
inline bool f_binding(const od_render_packet_binding*) { return g_fake.binding; }
// Masking the top three bits turns 0x80178000 into the RAM offset 0x00178000. The sum is made in
// 64 bits so that a large n can't wrap round, and a range ending exactly at the end of RAM passes.
// align must not be zero.
inline bool f_range(uint32_t a, uint32_t n, uint32_t align, bool) {
  return a % align == 0 && (a & 0x1FFFFFFFu) + uint64_t(n) <= GuestImage::kRamSize;
}
inline bool f_word(uint32_t a) { return f_range(a, 4, 4, false); }
inline bool f_vector(uint32_t a) { return f_range(a, 8, 2, false); }
inline void f_watch(uint32_t a, uint32_t n) { g_fake.watches.push_back({a, n}); }
inline uint64_t f_generation() { return 3; }

inline const od_render_producer_proof_services kProof = {f_issue, f_validate, f_validate_binding, f_binding, f_range};
inline const F4SourcesServices kServices = {&kProof,
                                     f_range,
                                     f_word,
                                     f_word,
                                     f_vector,
                                     od_render_runtime_capture_shadow_projection,
                                     f_generation,
                                     f_watch};

// A command is named by its RAM offset, one word past the packet's ordering-table tag: packet
// 0x80172098 gives 0x0017209C. The five words are the colour and command word and four corners. No
// source key is set, so a test of opaque commands adds its own.
inline GuestRenderNativeStreamMissRequest binding(uint32_t packet, uint8_t command) {
  GuestRenderNativeStreamMissRequest r{};
  r.command_id = (packet & 0x1FFFFFFFu) + 4;
  r.opcode = command;
  r.word_count = 5;
  return r;
}

class F4Sources : public ::testing::Test {
 public:
  GuestImage image;

  void SetUp() override {
    g_fake = Fake{};
    od_render_f4_sources_reset();
    // The environment words must follow the reset, which would otherwise undo them.
    gpu_init();
    gpu_write_gp0(0xE1000020u);  // semi-transparency mode 1
    gpu_write_gp0(0xE3000000u);
    // The drawing area's last pixel, y 479 in the bits from 10 up and x 639 below.
    gpu_write_gp0(0xE4000000u | 479u << 10 | 639u);
    // The sources start from this global: it points to the UI record, whose fields lead to the
    // other three.
    image.put32(0x800625A0u, kUi);
    image.put32(kUi + 840, kBase);
    image.put32(kUi + 1100, kGauge);
    image.put32(kUi + 828, kOwner);
    image.put32(kUi + 468, 0x40);
    // The gauge's length, which becomes the quad's width in pixels.
    image.put16(kGauge + 1968, 90);
    image.put8(kGauge + 1976, 1);
    image.put8(kOwner + 82, 2);
  }
  void TearDown() override {
    // Zero lifts the limit a test may have set, so later tests can store again.
    f4_sources::set_store_limit(0);
    od_render_f4_sources_reset();
  }
  bool resolve(const GuestRenderNativeStreamMissRequest& r, GpuSemanticDraw* out) {
    return od_render_f4_sources_resolve(&r, out, 2, &kServices);
  }
  // Plays the guest's ordering-table insertion, with the table in a0 and the packet in a1.
  void insert(uint32_t packet) {
    image.set("a0", kOt);
    image.set("a1", packet);
    od_render_f4_sources_observe_2a_ot(&image.context(), 2, &kServices);
  }
};

}  // namespace f4_sources_test
