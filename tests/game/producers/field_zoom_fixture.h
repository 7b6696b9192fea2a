// The full-screen zoom's fixture: the fixture variant image on the guest
// image, its initializer through the composition's local producer
// authentication, recording services. Shared by the tests and the bench.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "game/authority/fixture_images.h"
#include "game/authority/proofs/local_producer_auth.h"
#include "game/authority/composition/runtime_composition_tables.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/authority/proofs/runtime_variant_internal.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/producers/field_effects/field_zoom.h"
#include "game/producers/fixture/guest_image.h"
#include "game/producers/fixture/guest_oracle.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace field_zoom_test {

using namespace producer_fixture;

// Sets up the full-screen zoom's guest state and plays the guest's part in it, one observed step
// at a time. The usual order is SetUp, initialize, colour, entry, cutover and then resolve or
// walk. The proof that initialize obtains is passed to the colour and entry steps, so initialize
// has to come first. The services in kServices answer from the global g and record into it, and
// SetUp clears it for each test.
constexpr uint32_t kInitCaller = 0x800A5898u, kDrawCaller = 0x800A58ACu;
constexpr uint32_t kInitSp = 0x801FFE00u, kDrawSp = 0x801FFC00u;
constexpr uint64_t kProof = 0x5151;
constexpr uint32_t kQuad = 0x800B1274u, kMode = 0x800B11ACu;
// The ordering table entry of buffer b lies kStride * b after that of buffer 0. Links are 24 bits
// wide, and kEnd closes a chain.
constexpr uint32_t kOtEntry0 = 0x800BA570u, kStride = 0x80F4u, kEnd = 0x00FFFFFFu;

// The defaults accept everything except the scene, which is not open. Tests change single answers
// and read back what was staged or rejected.
struct Fake {
  bool open = false, available = true, stage = true;
  uint8_t binding = 1;
  uint32_t stage_status = 0;
  std::vector<SubmissionPrimitive> staged;
  std::vector<uint32_t> rejects;
};
inline Fake g;

inline bool f_open() { return g.open; }
// Room is granted only for a request of exactly five primitives, so asking for any other number
// fails as if there were no room.
inline bool f_available(uint32_t n) { return g.available && n == 5; }
// Writes the status only when it refuses. An accepted primitive goes to the same list that f_stage
// fills, so a test sees both routes in one order.
inline bool f_active(const SubmissionPrimitive* p, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t* st) {
  if (!g.stage) *st = g.stage_status;
  if (g.stage) g.staged.push_back(*p);
  return g.stage;
}
inline bool f_stage(const SubmissionPrimitive* p) {
  if (g.stage) g.staged.push_back(*p);
  return g.stage;
}
inline uint8_t f_binding(const FieldZoomSource*, const GuestRenderNativeStreamMissRequest*) { return g.binding; }
inline uint64_t f_generation() { return 0x77; }
inline bool f_reject(uint32_t r) {
  g.rejects.push_back(r);
  return true;
}
const FieldZoomServices kServices = {f_open, f_available, f_active, f_stage, f_binding, f_generation, f_reject};

inline std::vector<std::pair<uint32_t, uint32_t>> g_watches;
// The watch recorder is not part of kServices; a test that wants the watches has to install it
// itself.
inline void record_watch(uint32_t a, uint32_t n) { g_watches.emplace_back(a, n); }

class FieldZoom : public ::testing::Test {
 public:
  GuestImage image;
  uint64_t proof = 0;  // the local producer generation of the last initializer
  uint32_t buffer = 0;

  void SetUp() override {
    g = Fake{};
    g_watches.clear();
    od_render_runtime_variant_set_descriptors(nullptr, 0);
    const std::vector<uint8_t> variant = authority_fixture::variant_image();
    // The contracts are looked up by address and instruction word, so the variant's code must be
    // in guest memory before any step runs.
    for (uint32_t i = 0; i < variant.size(); ++i) image.put8(authority_fixture::kLoad + i, variant[i]);
    od_render_invalidation_event reset{};
    reset.kind = OD_INVALIDATION_RESET;
    od_render_local_producer_auth_handle_invalidation(&reset, nullptr);
    // The old registration is dropped first, so that each test registers the producer anew and can
    // assert that this succeeds.
    od_render_local_producer_auth_unregister(3, composition_local_producer_ops(3));
    ASSERT_TRUE(od_render_local_producer_auth_register(3, composition_local_producer_ops(3)));
    od_field_zoom_reset();
    od_field_zoom_counters_reset();
    od_render_submission_pre_scene_clear();
    // The screen offsets are 16.16 fixed point, 160.0 and 112.0. The distance 300 equals the depth
    // put_matrix writes, so the projection there is 1:1.
    image.set("OFX", 160u << 16);
    image.set("OFY", 112u << 16);
    image.set("H", 300);
    put_buffer(0);
  }
  void TearDown() override { od_field_zoom_reset(); }

  // Index, buffer pointer and empty ordering table entry have to agree, so they are always
  // switched together.
  void put_buffer(uint32_t b) {
    buffer = b;
    image.put32(0x800ADB08u, b);
    image.put32(0x800C426Cu, 0x800B249Cu + kStride * b);
    image.put32(kOtEntry0 + kStride * b, kEnd);
  }
  // Returns false without running the step if the word at pc matches no contract. The 7 is the
  // same value that initialize passes to the generation lookup.
  bool at(uint32_t pc, bool (*step)(PsxCpuContext*, const RuntimeVariantCutoverContract*, uint64_t, uint32_t)) {
    RuntimeVariantCutoverContract c{};
    if (!od_render_runtime_variant_native_cutover_contract_lookup(pc, image.get32(pc), &c)) return false;
    return step(&image.context(), &c, 7, 2);
  }
  // The initializer through the local producer authentication: its entry,
  // the ten packet writes the routine makes through r18, its return.
  bool initialize(uint32_t a0 = 1, uint32_t a1 = 1, uint32_t caller = kInitCaller) {
    PsxCpuContext& c = image.context();
    c.gpr[29] = kInitSp;
    c.gpr[31] = caller;
    c.gpr[4] = a0;
    c.gpr[5] = a1;
    if (!at(0x800A663Cu, od_render_local_producer_auth_begin)) return false;
    // The routine's frame is 104 bytes, and the writes and the return are observed with the
    // lowered stack pointer.
    c.gpr[29] = kInitSp - 104;
    for (uint32_t i = 0; i < 10; ++i) {
      // The ten writes come in pairs five slots apart: i = 0, 1, 2, 3 gives slots 0, 1, 5, 6, and
      // the last is slot 21, at + 336.
      c.gpr[18] = 0x800B129Cu + 16 * ((i & 1) + 5 * (i >> 1));
      image.put32(c.gpr[18], 0x80808080u);
      if (!at(0x800A6884u, od_render_local_producer_auth_writer)) return false;
    }
    // The return address is saved at frame offset 100, and the commit must find the same caller
    // there.
    image.put32(kInitSp - 104 + 100, caller);
    const bool ok = at(0x800A68F0u, od_render_local_producer_auth_commit);
    proof = od_render_local_producer_auth_generation_for_pc(0x800A663Cu, 7);
    return ok;
  }
  // The buffer index can differ between begin and commit, which lets a test swap buffers in the
  // middle of a colour change. The fixture's own index is put back at the end.
  void colour(uint8_t grey, uint32_t begin_buffer, uint32_t commit_buffer, uint32_t a2 = 5) {
    PsxCpuContext& c = image.context();
    c.gpr[4] = grey;
    image.put32(0x800ADB08u, begin_buffer);
    od_field_zoom_observe_rgb_begin(&c, 2, proof);
    image.put32(0x800ADB08u, commit_buffer);
    c.gpr[6] = a2;
    od_field_zoom_observe_rgb_commit(&c, proof);
    image.put32(0x800ADB08u, buffer);
  }
  void entry(uint32_t caller = kDrawCaller) {
    PsxCpuContext& c = image.context();
    c.gpr[29] = kDrawSp;
    c.gpr[31] = caller;
    od_field_zoom_observe_entry(&c, 2, proof);
  }
  // The cutover point inside the drawing routine, scale s in v0.
  uint8_t cutover(int32_t s, uint32_t caller = kDrawCaller) {
    PsxCpuContext& c = image.context();
    // The routine's frame is 136 bytes and ra has been overwritten by now, so the caller is placed
    // in the frame's save slot at 132.
    c.gpr[29] = kDrawSp - 136;
    c.gpr[31] = 0x800A6444u;
    c.gpr[2] = uint32_t(s);
    image.put32(kDrawSp - 136 + 132, caller);
    put_matrix(kDrawSp - 136 + 40);
    // Clearing the records leaves only the accesses made by the cutover itself.
    image.clear_records();
    return od_field_zoom_cutover(&c, 0x800A6608u, &kServices);
  }
  // Writes an identity rotation, with 0x1000 as 1.0, followed by the translation 0, 0, 300.
  void put_matrix(uint32_t at) {
    image.put32(at + 0, 0x1000);
    image.put32(at + 4, 0);
    image.put32(at + 8, 0x1000);
    image.put32(at + 12, 0);
    image.put32(at + 16, 0x1000);
    image.put32(at + 20, 0);
    image.put32(at + 24, 0);
    image.put32(at + 28, 300);
  }
  FieldZoomTemplateContractSnapshot snapshot() {
    FieldZoomTemplateContractSnapshot s;
    od_field_zoom_template_contract_snapshot(&s);
    return s;
  }
  uint8_t resolve(uint32_t packet, GpuSemanticDraw* out = nullptr) {
    GuestRenderNativeStreamMissRequest r{};
    r.command_id = (packet & 0x1FFFFFFFu) + 4;
    // Opcode 0x2E is a textured, semi-transparent quad: one colour word and two words for each of
    // four corners make nine.
    r.opcode = 0x2E;
    r.word_count = 9;
    GpuSemanticDraw draw;
    return od_field_zoom_resolve(&r, out ? out : &draw, 2, &kServices);
  }
  // Follows the links from the current buffer's table entry. A chain that passes 50 packets is
  // taken for a loop and returned as empty, which looks the same as an empty table.
  std::vector<uint32_t> walk() {
    std::vector<uint32_t> chain;
    uint32_t at = image.get32(kOtEntry0 + kStride * buffer) & 0xFFFFFFu;
    while (at != kEnd) {
      if (chain.size() == 50) return {};
      chain.push_back(0x80000000u | at);
      at = image.get32(0x80000000u | at) & 0xFFFFFFu;
    }
    return chain;
  }
};

}  // namespace field_zoom_test
