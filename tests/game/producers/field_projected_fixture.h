// The panoramic backdrop's fixture: its guest data on the producers' guest
// image, recording services and the coverage publication recorded through a
// wrap (defined here: include it from one source of a program). Shared by the
// tests and the bench.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/native_render/commits/temporal_coverage.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/field_effects/field_projected.h"
#include "game/producers/fixture/guest_image.h"
#include "game/producers/fixture/guest_oracle.h"
#include "game/world_map/native_view.h"

namespace field_projected_test {

using namespace producer_fixture;

// Each block of guest data has its own stretch, and the ordering table at kZ starts 64 KB above
// the first vector. The object needs 844 bytes, up to its last field at offset 842.
constexpr uint32_t kObject = 0x80100000u, kVecA = 0x80110000u, kVecB = 0x80110010u, kMatrix = 0x80110100u;
// The two stack pointers differ so that the initializer's frame, which starts at kInitSp - 160 =
// 0x801FFE60, lies above the cutover's stack arguments at kSp + 16 and kSp + 20.
constexpr uint32_t kColours = 0x80110200u, kZ = 0x80120000u, kSp = 0x801FFE00u, kInitSp = 0x801FFF00u;
// Two distinct return addresses: the first ties the initializer's begin to its commit, the second
// is where the cutover must send the guest.
constexpr uint32_t kRa = 0x80031234u, kCallerRa = 0x80040000u;
// The 24-bit link that ends an ordering-table chain.
constexpr uint32_t kEnd = 0x00FFFFFFu;

// ---- Recording services ------------------------------------------------------

struct Fake {
  // The answers the services give. A test flips one to steer the cutover down another path.
  bool open = false, proof = true, capture = true, available = true;
  uint32_t capacity = 64;
  int room_grants = -1;  // pre-scene room answers before it says no; -1: always room
  // One list per staging path, so a test can tell which path a primitive took and in what order.
  std::vector<SubmissionPrimitive> pre_scene, standalone, temporal, active;
  std::vector<FieldSpriteTemplateSource> templates;
  std::vector<uint32_t> rejects;
  od_native_view view{};
};
inline Fake g;

inline bool f_open() { return g.open; }
inline bool f_active(const SubmissionPrimitive* p, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) {
  g.active.push_back(*p);
  return true;
}
inline bool f_standalone(const SubmissionPrimitive* p, uint32_t, uint32_t, uint32_t, uint32_t) {
  g.standalone.push_back(*p);
  return true;
}
inline bool f_available(uint32_t) {
  // Tested before the countdown, so the count rests at 0 and does not fall to -1, which means
  // unlimited room. With one grant the first call is told yes and the second no.
  if (g.room_grants == 0) return false;
  if (g.room_grants > 0) --g.room_grants;
  return g.available;
}
inline bool f_pre_scene(const SubmissionPrimitive* p) {
  g.pre_scene.push_back(*p);
  return true;
}
inline bool f_temporal(const SubmissionPrimitive* p, uint32_t, uint32_t, const TemporalSubmissionItem*) {
  g.temporal.push_back(*p);
  return true;
}
inline bool f_proof(uint32_t pc, od_render_producer_proof* out) {
  // The proof is filled in even when the answer is a refusal, so a caller has to go by the return
  // value.
  out->guest_address = pc;
  out->token_serial = 7;
  return g.proof;
}
inline bool f_has_template(uint32_t) { return false; }
inline uint32_t f_capacity() { return g.capacity; }
inline bool f_capture(const FieldSpriteTemplateSource* t) {
  // A refused capture leaves no record, so the list holds accepted templates alone.
  if (g.capture) g.templates.push_back(*t);
  return g.capture;
}
inline const od_native_view* f_view() { return &g.view; }
inline bool f_reject(uint32_t reason) {
  g.rejects.push_back(reason);
  return true;
}
// Filled by position, so the order must follow the members of the services structure.
const FieldProjectedServices kServices = {f_open,     f_active,       f_standalone, f_available,
                                          f_pre_scene, f_temporal,    f_proof,      f_has_template,
                                          f_capacity, f_capture,      f_view,       f_reject};

// ---- The coverage publication, recorded ------------------------------------

struct Published {
  // The names need care: corners holds the number of anchor records, four to a primitive, and
  // anchors holds the number of coverage commands.
  uint32_t frame = 0, corners = 0, anchors = 0;
  TemporalCoverageComponent component{};
  std::vector<CoverageCommand> commands;
  std::vector<TemporalCoverageAnchor> corner_records;
};
inline std::vector<Published> g_published;

}  // namespace field_projected_test

// The linker's wrap option sends calls of the publish function here. C linkage keeps the name
// unmangled so that the option can match it.
extern "C" bool __wrap_od_render_submission_publish_temporal_coverage(
    uint32_t frame, uint32_t, const TemporalCoverageComponent* components, uint32_t component_count,
    const TemporalCoverageAnchor* anchors, uint32_t anchor_count, const CoverageCommand* commands,
    uint32_t command_count) {
  using namespace field_projected_test;
  Published p;
  p.frame = frame;
  // With no components the record keeps its zeroed default instead of reading past an empty array.
  if (component_count) p.component = components[0];
  p.corners = anchor_count;
  p.anchors = command_count;
  // The records are copied, so the checks can run after the caller's arrays are gone.
  p.corner_records.assign(anchors, anchors + anchor_count);
  p.commands.assign(commands, commands + command_count);
  g_published.push_back(p);
  return true;
}

namespace field_projected_test {

// ---- The backdrop's guest data ----------------------------------------------

struct Backdrop {
  // The field widths match the stores in put_object: three words first, then halfwords.
  uint32_t W = 256, H = 64, K = 0;
  int16_t F = 640, E = 256;
  uint16_t D = 0;
  int16_t V = 0, base_height = 40, base_distance = 0;
  // Tests set this to 0 to leave the strips alone in the chain.
  uint16_t bands = 1;
  int16_t far_factor = 384, scale_divisor = 0, scale_offset = 0;
};

// The packets fill the object's first 808 bytes without gaps: two buffers of eight 40-byte strips
// end at 640, the upper bands at 688, the lower at 736 and the gradients at 808, where the fields
// begin.
inline uint32_t strip_packet(uint32_t b, uint32_t i) { return kObject + 320 * b + 40 * i; }
inline uint32_t upper_packet(uint32_t b) { return kObject + 640 + 24 * b; }
inline uint32_t lower_packet(uint32_t b) { return kObject + 688 + 24 * b; }
inline uint32_t gradient_packet(uint32_t b) { return kObject + 736 + 36 * b; }

// A test adjusts the backdrop and the guest data, runs initialize() so that the object cache knows
// the object, then cutover(), and reads the results from guest memory, the recorded services and
// the counters. A cutover without initialize() meets an unknown object and returns 0.
class FieldProjected : public ::testing::Test {
 public:
  GuestImage image;
  Backdrop backdrop;
  uint32_t buffer = 0;
  // Entry 100 of the first table, whose entries start at Z + 0x40CC.
  uint32_t ot_entry = kZ + 0x40CC + 4 * 100;

  void SetUp() override {
    g = Fake{};
    backdrop = Backdrop{};
    buffer = 0;
    ot_entry = kZ + 0x40CC + 4 * 100;
    // Tests that loop over cases call SetUp again on the same image, so memory functions removed
    // by one case must come back for the next.
    for (MemoryFunction f : {MemoryFunction::kLoad32, MemoryFunction::kStore32, MemoryFunction::kLoad16,
                             MemoryFunction::kStore16, MemoryFunction::kLoad8, MemoryFunction::kStore8})
      image.restore(f);
    g_published.clear();
    od_field_projected_reset();
    od_field_projected_lifecycle_reset();
    // Identity rotation, no translation; OFX 160, OFY 120 and H = 1000 so
    // that a point 1000 in front lands at (160 + x, 120 + y).
    image.set("OFX", 160u << 16);
    image.set("OFY", 120u << 16);
    image.set("H", 1000);
    put_matrix({0, 0, 0});
    put_tables();
    put_vectors({0, 0, 0}, {0, 0, 1000});
    // The three table pointers lead to separate regions, so the default entry belongs to the first
    // table. Edge cases move the other two.
    image.put32(0x800C426Cu, kZ);
    image.put32(0x800CCB04u, 0x80130000u);
    image.put32(0x800CCB00u, 0x80140000u);
  }
  void TearDown() override {
    od_field_projected_reset();
    // Native work mode is kept outside the fixture; left on, it would change the coverage in later
    // tests.
    od_render_submission_set_native_work_mode(false);
  }

  void put_matrix(Vec3 t) {
    image.put32(kMatrix + 0, 0x1000);        // R11, R12
    image.put32(kMatrix + 4, 0);             // R13, R21
    image.put32(kMatrix + 8, 0x1000);        // R22, R23
    image.put32(kMatrix + 12, 0);            // R31, R32
    image.put32(kMatrix + 16, 0x1000);       // R33, pad
    image.put32(kMatrix + 20, uint32_t(t.x));
    image.put32(kMatrix + 24, uint32_t(t.y));
    image.put32(kMatrix + 28, uint32_t(t.z));
  }
  // The guest's square-root and arctangent tables, by their formulas.
  void put_tables() {
    // Entries start at index 64, so the first value is sqrt(64) * 512 = 4096, stored 128 bytes
    // past the base address.
    for (uint32_t i = 64; i < 256; ++i) image.put16(0x80056980u + 2 * i, uint16_t(std::lround(std::sqrt(i) * 512)));
    // A full turn is 4,096 units: the last entry, q = 1024, is atan(1) = an eighth of a turn =
    // 512. The loop includes 1024, which makes 1,025 halfwords.
    for (uint32_t q = 0; q <= 1024; ++q)
      image.put16(0x80057030u + 2 * q, uint16_t(std::lround(std::atan(q / 1024.0) * 2048 / M_PI)));
  }
  void put_vectors(Vec3 a, Vec3 b) {
    const Vec3 v[2] = {a, b};
    for (int k = 0; k < 2; ++k) {
      const uint32_t at = k ? kVecB : kVecA;
      image.put16(at, uint16_t(v[k].x));
      image.put16(at + 2, uint16_t(v[k].y));
      image.put16(at + 4, uint16_t(v[k].z));
    }
  }
  void put_object() {
    const Backdrop& d = backdrop;
    for (uint32_t b = 0; b < 2; ++b) {
      // The tag's top byte is the number of words after the tag, so 9, 5 and 8 match the packet
      // sizes of 40, 24 and 36 bytes. The cutover refuses other lengths, and a tag still holding
      // this value shows that the packet was not linked.
      for (uint32_t i = 0; i < 8; ++i) image.put32(strip_packet(b, i), 0x09000000u);
      image.put32(upper_packet(b), 0x05000000u);
      image.put32(lower_packet(b), 0x05000000u);
      image.put32(gradient_packet(b), 0x08000000u);
    }
    image.put32(kObject + 808, d.W);
    image.put32(kObject + 812, d.H);
    image.put32(kObject + 816, d.K);
    image.put16(kObject + 820, uint16_t(d.F));
    image.put16(kObject + 822, uint16_t(d.E));
    image.put16(kObject + 824, d.D);
    image.put16(kObject + 826, uint16_t(d.V));
    image.put16(kObject + 830, uint16_t(d.base_height));
    image.put16(kObject + 832, uint16_t(d.base_distance));
    image.put16(kObject + 836, d.bands);
    image.put16(kObject + 838, uint16_t(d.far_factor));
    image.put16(kObject + 840, uint16_t(d.scale_divisor));
    image.put16(kObject + 842, uint16_t(d.scale_offset));
  }

  // The initializer's entry and return for an object.
  void initialize(uint32_t object, uint32_t commit_sp = kInitSp - 160, uint32_t saved_ra = kRa) {
    PsxCpuContext& c = image.context();
    c.gpr[29] = kInitSp;
    c.gpr[31] = kRa;
    // Arguments after the fourth are passed on the stack from sp + 16 up.
    image.put32(kInitSp + 16, 0x123);  // CLUT x
    image.put32(kInitSp + 20, 480);    // CLUT y
    image.put32(kInitSp + 36, kColours);
    // Eleven bytes, 0x10 to 0x1A, each different so that a colour read from the wrong offset
    // shows.
    for (uint32_t i = 0; i < 11; ++i) image.put8(kColours + i, uint8_t(0x10 + i));
    od_field_projected_observe_initializer_begin(&c, 2);
    // The commit is seen from inside the routine's 160-byte frame, with the saved return address
    // at offset 156. Both must agree with the begin for the object to be registered, and the
    // defaults make them agree.
    c.gpr[29] = commit_sp;
    image.put32(commit_sp + 156, saved_ra);
    c.gpr[2] = object;
    od_field_projected_observe_initializer_commit(&c);
    od_field_projected_note_initializer_result(&c);
  }

  uint8_t cutover(bool write_object = true) {
    // Tests that damage a packet pass false, since writing the object here would undo the damage.
    if (write_object) put_object();
    PsxCpuContext& c = image.context();
    c.gpr[29] = kSp;
    c.gpr[31] = kCallerRa;
    c.gpr[4] = kObject;
    c.gpr[5] = kVecA;
    c.gpr[6] = kVecB;
    c.gpr[7] = kMatrix;
    image.put32(kSp + 16, ot_entry);
    image.put32(kSp + 20, buffer);
    // The entry starts as an empty chain, so walk() returns just what the cutover linked.
    image.put32(ot_entry, 0x00000000u | kEnd);
    return od_field_projected_cutover(&c, 0x800273C4u, &kServices);
  }
  uint8_t initialized_cutover() {
    initialize(kObject);
    return cutover();
  }
  ProjectedLifecycleCounters counters() {
    ProjectedLifecycleCounters c;
    od_field_projected_lifecycle_snapshot(&c);
    return c;
  }
  // The packets of the entry's chain in DMA order; empty when the walk does
  // not end within a hundred links.
  std::vector<uint32_t> walk() {
    // An entry without packets also gives an empty list, so a test that means to prove the chain
    // ends should check for a non-zero size.
    std::vector<uint32_t> chain;
    uint32_t at = image.get32(ot_entry) & 0xFFFFFFu;
    while (at != kEnd) {
      if (chain.size() == 100) return {};
      chain.push_back(0x80000000u | at);
      at = image.get32(0x80000000u | at) & 0xFFFFFFu;
    }
    return chain;
  }
  // Fits the strips, whose corners are eight bytes apart: x, y, then the texture halfwords. The
  // upper and lower bands keep theirs four bytes apart.
  int16_t x_of(uint32_t packet, int corner) { return int16_t(image.get16(packet + 8 + 8 * corner)); }
  int16_t y_of(uint32_t packet, int corner) { return int16_t(image.get16(packet + 10 + 8 * corner)); }
};

// ---- The object cache ---------------------------------------------------------

}  // namespace field_projected_test
