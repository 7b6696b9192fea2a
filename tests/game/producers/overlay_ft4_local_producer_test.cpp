// The overlay FT4 producer's local producer session driven by the real
// registry of the authority's local producer authentication, on the
// authority fixture's variant image: the guest's packet routines of kinds 1
// and 2 are played step by step (entry, two writes, commit) with their
// packets filled field by field in guest RAM between the steps.
#include <gtest/gtest.h>

#include <cstring>

#include "game/authority/fixture_images.h"
#include "game/authority/proofs/local_producer_auth.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/authority/proofs/runtime_variant_internal.h"
#include "overlay_ft4_fixture.h"

namespace {

using namespace overlay_ft4_test;

// The registry is given this same token at begin, at both writes, at commit and in the generation
// lookup.
constexpr uint64_t kToken = 7;
constexpr uint32_t kObject = 0x80140000u, kCaller = 0x801E0010u;

uint64_t registry_generation(uint32_t pc) { return od_render_local_producer_auth_generation_for_pc(pc, kToken); }
// Differs from kServices in the generation lookup alone: the producer sees the real registry's
// generation instead of the fake's fixed one.
const OverlayFt4Services kRegistryServices = {&kProof, registry_generation, f_range, f_stage, f_remove, f_watch,
                                              nullptr};

// The composition's forwarding of the registry's calls to the family.
bool preflight(const LocalProducerCall* call, const LocalProducerKind*) {
  return od_render_overlay_ft4_local_producer_preflight(call->ctx, call->caller_value, uint8_t(call->parameter),
                                                        &kRegistryServices);
}
bool begin(const LocalProducerCall* call, uint32_t, uint32_t, uint64_t generation, uint64_t, const uint8_t*, uint64_t) {
  return od_render_overlay_ft4_local_producer_begin(call->ctx, call->caller_value, generation,
                                                    uint8_t(call->parameter), &kRegistryServices);
}
bool write(const LocalProducerCall* call, uint32_t writes_so_far) {
  return od_render_overlay_ft4_local_producer_writer(call->ctx, writes_so_far, uint8_t(call->parameter));
}
// The contract's PC is passed on because the stored proof is expected to name the commit site, not
// the entry.
bool commit(const LocalProducerCall* call, uint64_t generation, const LocalProducerRecord*) {
  return od_render_overlay_ft4_local_producer_commit(call->ctx, generation, call->contract_pc,
                                                     uint8_t(call->parameter), &kRegistryServices);
}
void end(const LocalProducerCall*) { od_render_overlay_ft4_local_producer_cancel(); }
const LocalProducerOps kOps = {preflight, begin, write, commit, end};

// The PCs of a routine's three steps, the bytes its stack frame takes and the GPU command byte of
// its packet.
struct Routine {
  uint32_t entry, write, commit, frame;
  uint8_t command;
};
constexpr Routine kRoutines[] = {{0x8007A7F4u, 0x8007A9F4u, 0x8007AA3Cu, 208, 0x2C},
                                 {0x8007AA44u, 0x8007AB2Cu, 0x8007AB64u, 32, 0x2E}};

class OverlayFt4Local : public OverlayFt4 {
 public:
  void SetUp() override {
    OverlayFt4::SetUp();
    od_render_runtime_variant_set_descriptors(nullptr, 0);
    const std::vector<uint8_t> code = authority_fixture::variant_image();
    // The code must be in guest RAM before a contract is looked up, since contract() reads the
    // instruction word from the image.
    for (uint32_t i = 0; i < code.size(); ++i) image.put8(authority_fixture::kLoad + i, code[i]);
    od_render_invalidation_event reset{};
    reset.kind = 6;
    od_render_local_producer_auth_handle_invalidation(&reset, nullptr);
    for (uint32_t kind : {1u, 2u}) {
      // The registry outlives the test, so a registration left under the same kOps is dropped
      // first; the one that follows has to succeed.
      od_render_local_producer_auth_unregister(kind, &kOps);
      ASSERT_TRUE(od_render_local_producer_auth_register(kind, &kOps));
    }
  }
  void TearDown() override {
    // The kinds leave the registry before the base class resets the producer, the reverse of the
    // order in SetUp.
    for (uint32_t kind : {1u, 2u}) od_render_local_producer_auth_unregister(kind, &kOps);
    OverlayFt4::TearDown();
  }
  RuntimeVariantCutoverContract contract(uint32_t pc) {
    RuntimeVariantCutoverContract c{};
    EXPECT_TRUE(od_render_runtime_variant_native_cutover_contract_lookup(pc, image.get32(pc), &c)) << std::hex << pc;
    return c;
  }
  // One run of the routine; what the registry's commit answered.
  bool run(const Routine& r, uint32_t write_offset = 0, uint32_t object = kObject) {
    // The packet sits 72 bytes into the object. The sum is 32-bit, so object 0xFFFFFFC0 gives
    // packet address 8.
    const uint32_t packet = object + 72;
    image.set("a0", object);
    image.set("ra", kCaller);
    image.set("sp", kSp);
    RuntimeVariantCutoverContract c = contract(r.entry);
    if (!od_render_local_producer_auth_begin(&image.context(), &c, kToken, mode)) return false;
    // The entry is observed with the caller's sp, the writes with sp lowered by the routine's
    // frame, and the commit with sp restored.
    image.set("sp", kSp - r.frame);
    // The tag's top byte counts the words after it: nine, which makes the packet 40 bytes with the
    // tag.
    image.put32(packet, 0x09000000u);
    image.put32(packet + 4, uint32_t(r.command) << 24 | 0x808080u);
    for (uint32_t k = 0; k < 2; ++k) {
      // a2 carries the write's destination, packet and then packet + 16. A nonzero write_offset
      // shifts both away from there.
      image.set("a2", packet + 16 * k + write_offset);
      c = contract(r.write);
      if (!od_render_local_producer_auth_writer(&image.context(), &c, kToken, mode)) return false;
      // A pass fills one row of two corners, y in the high half and x in the low: first (30, 40)
      // and (46, 40), then (30, 56) and (46, 56). Together the passes cover bytes 8 to 39.
      image.put32(packet + 8 + 16 * k, uint32_t(40 + 16 * k) << 16 | uint32_t(30));
      // The high half here is the CLUT word, row 481 with column field 0; the low half is v above
      // u. The texture page goes in the high half of the second corner's texel word, in the first
      // pass.
      image.put32(packet + 12 + 16 * k, (481u << 6) << 16 | uint32_t(16 * k) << 8);
      image.put32(packet + 16 + 16 * k, uint32_t(40 + 16 * k) << 16 | uint32_t(46));
      image.put32(packet + 20 + 16 * k, (k ? 0u : 0x0025u) << 16 | uint32_t(16 * k) << 8 | 16);
    }
    image.set("sp", kSp);
    c = contract(r.commit);
    return od_render_local_producer_auth_commit(&image.context(), &c, kToken, mode);
  }
};

TEST_F(OverlayFt4Local, BothPacketRoutinesCaptureTheirInitialisedPacket) {
  for (const Routine& r : kRoutines) {
    SCOPED_TRACE(r.command);
    // Both routines fill the same packet address, so without this reset the first run's entry
    // could answer the second run's lookup.
    od_render_overlay_ft4_reset();
    ASSERT_TRUE(run(r));
    EXPECT_FALSE(od_render_local_producer_auth_pending()) << "the registry ended the run";
    const OverlayFt4Entry e = entry(kObject + 72);
    EXPECT_EQ(e.kind, r.command == 0x2C ? OD_OVERLAY_FT4_KIND_INIT_2C : OD_OVERLAY_FT4_KIND_INIT_2E);
    // The command byte sits above the packet's low 24 bits: 0x2C with packet 0x80140048 gives
    // 0x2C140048.
    EXPECT_EQ(e.source_key, uint32_t(r.command) << 24 | ((kObject + 72) & 0xFFFFFF));
    EXPECT_EQ(e.proof.guest_address, r.commit) << "the proof of the commit's contract PC";
    // Vertices are fixed point with 16 fraction bits, hence the shift. This one comes from the
    // first pass, and the y of 56 below from the second, so both writes must have reached the
    // primitive.
    EXPECT_EQ(e.primitive.triangles[0].vertices[0].x >> 16, 30);
    EXPECT_EQ(e.primitive.triangles[1].vertices[2].y >> 16, 56);
    EXPECT_EQ(e.primitive.material.clut_y, 481);
    EXPECT_EQ(e.primitive.material.semi_transparent, r.command == 0x2E ? 1 : 0);
    EXPECT_NE(registry_generation(r.entry), 0u);
  }
}

TEST_F(OverlayFt4Local, RunsOutsideTheSessionsShapeCaptureNothing) {
  struct Case {
    const char* what;
    uint32_t mode, write_offset;
    uint32_t object;
  };
  // The first case changes the mode alone. The second gives a2 as 0x8014004C where the packet
  // starts at 0x80140048. The third wraps the packet address round to 8.
  const Case cases[] = {{"shadow mode", 1, 0, kObject},
                        {"a write at another address", 2, 4, kObject},
                        {"an object whose packet would wrap", 2, 0, 0xFFFFFFC0u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    od_render_overlay_ft4_reset();
    // run() hands this fixture member to the registry at each step, so it must be set before the
    // call.
    mode = c.mode;
    EXPECT_FALSE(run(kRoutines[0], c.write_offset, c.object));
    EXPECT_FALSE(od_render_overlay_ft4_lookup(kObject + 72, nullptr));
  }
  // With the session cancelled, even a first write, with a count of 0 and a command byte the
  // routines use, has to be refused.
  od_render_overlay_ft4_local_producer_cancel();
  EXPECT_FALSE(od_render_overlay_ft4_local_producer_writer(&image.context(), 0, 0x2C)) << "cancelled";
}

}  // namespace
