// The field particles' fixture: the kinds and rotation tables, an object and
// its camera on the guest image, recording services. Shared by the tests and
// the bench.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/native_render/submission/render_submission.h"
#include "game/producers/field_effects/field_particles.h"
#include "game/producers/fixture/guest_image.h"
#include "game/producers/fixture/guest_oracle.h"

namespace field_particles_test {

using namespace producer_fixture;

constexpr uint32_t kObject = 0x80100000u, kCamera = 0x80110000u, kScaleVector = 0x80110100u;
constexpr uint32_t kSp = 0x801FFE00u, kRa = 0x800A0000u, kBase = 0x80120000u, kEnd = 0x00FFFFFFu;
constexpr uint32_t kKind = 3;

// The services record into this one global, because kServices holds plain functions with no object
// to write to. stage is the answer both staging functions give; a refused primitive is still
// recorded.
struct Fake {
  bool stage = true;
  std::vector<SubmissionPrimitive> active, temporal;
  std::vector<uint32_t> indices, rejects;
};
inline Fake g;

inline bool f_active(const SubmissionPrimitive* p, uint32_t, uint32_t, uint32_t n, uint32_t, uint32_t, uint32_t, uint32_t*) {
  g.active.push_back(*p);
  g.indices.push_back(n);
  return g.stage;
}
inline bool f_temporal(const SubmissionPrimitive* p, uint32_t, uint32_t, const TemporalSubmissionItem*) {
  g.temporal.push_back(*p);
  return g.stage;
}
inline bool f_reject(uint32_t r) {
  g.rejects.push_back(r);
  return true;
}
const FieldParticlesServices kServices = {f_active, f_temporal, f_reject};

class FieldParticles : public ::testing::Test {
 public:
  GuestImage image;
  uint32_t depth_mode = 2, angle = 0, matrix_mode = 0, buffer = 0;
  int32_t camera_z = 1000;

  void SetUp() override {
    g = Fake{};
    // The particle table lives outside the image, so a new fixture object alone would keep the
    // entries of the test before.
    od_field_particles_reset();
    for (MemoryFunction f : {MemoryFunction::kLoad32, MemoryFunction::kStore32, MemoryFunction::kLoad16,
                             MemoryFunction::kStore16, MemoryFunction::kLoad8, MemoryFunction::kStore8})
      image.restore(f);
    depth_mode = 2, angle = 0, matrix_mode = 0, buffer = 0, camera_z = 1000;
    image.set("OFX", 160u << 16);
    image.set("OFY", 120u << 16);
    image.set("H", 500);
    image.set("ZSF4", 1024);  // the average of four depths
    // Kind 3: half extents 2 and 3 (x 32, y 48 after the x16), texels from 10.
    const int16_t w[12] = {2, 3, 0, 0, 10, 0, 20, 0, 10, 0, 20, 0};
    // Rows are 24 bytes, twelve 16-bit words, so kind 3 starts 72 bytes into the table.
    for (uint32_t i = 0; i < 12; ++i) image.put16(0x800AF27Cu + 24 * kKind + 2 * i, uint16_t(w[i]));
    // Each angle has one word, cos in the high half and sin in the low half, with 4096 as 1.0.
    image.put32(0x800523F0u, 4096u << 16);           // angle 0: cos 1, sin 0
    image.put32(0x800523F0u + 4 * 1024, 4096u);      // angle 1024: cos 0, sin 1
    image.put32(0x80050100u, 2);                     // the depth shift
    image.put32(0x800C426Cu, kBase);
  }
  void TearDown() override { od_field_particles_reset(); }

  // The guest's initializer does not run here, so the loop writes the corners into the object from
  // the observed entry. The cutover rejects with 42 when the object's corners have changed, so a
  // test that alters them must do so after this call.
  bool initialize(uint32_t object = kObject, uint32_t kind = kKind) {
    PsxCpuContext& c = image.context();
    c.gpr[4] = object;
    c.gpr[5] = kind;
    c.gpr[6] = 1;
    const bool ok = od_field_particles_observe_initializer(&c, 2, true, 0x800A8EACu);
    ParticleEntry e;
    if (ok && od_field_particles_lookup(object, &e))
      for (uint32_t j = 0; j < 4; ++j) {  // the corners the initializer leaves in the object
        image.put16(object + 160 + 8 * j, uint16_t(e.x[j]));
        image.put16(object + 162 + 8 * j, uint16_t(e.y[j]));
        image.put16(object + 164 + 8 * j, 0);
      }
    return ok;
  }
  // Puts the object at the origin with scale 1.0. The camera's first five words pack an identity
  // rotation, two 16-bit elements to a word, and its translation starts at 20. Both packets get a
  // tag of length 9 with no link.
  void put_object() {
    for (uint32_t i = 0; i < 3; ++i) image.put32(kObject + 8 + 4 * i, 0);
    for (uint32_t i = 0; i < 3; ++i) image.put16(kObject + 56 + 2 * i, 4096);
    image.put8(kObject + 72, 0x40);
    image.put8(kObject + 73, 0x50);
    image.put8(kObject + 74, 0x60);
    image.put32(kObject + 80, 0x09000000u);
    image.put32(kObject + 120, 0x09000000u);
    image.put32(kCamera + 0, 0x1000);
    image.put32(kCamera + 4, 0);
    image.put32(kCamera + 8, 0x1000);
    image.put32(kCamera + 12, 0);
    image.put32(kCamera + 16, 0x1000);
    image.put32(kCamera + 20, 0);
    image.put32(kCamera + 24, 0);
    image.put32(kCamera + 28, uint32_t(camera_z));
    for (uint32_t i = 0; i < 3; ++i) image.put32(kScaleVector + 4 * i, 4096);
    image.put32(0x800ADB08u, buffer);
  }
  // Runs put_object first, so a position, scale, colour, tag or camera written beforehand is lost;
  // change angle, camera_z, buffer and the modes through the members instead. The fifth and sixth
  // arguments go on the stack at 16 and 20.
  uint8_t cutover() {
    put_object();
    PsxCpuContext& c = image.context();
    c.gpr[29] = kSp;
    c.gpr[31] = kRa;
    c.gpr[4] = kObject;
    c.gpr[5] = kCamera;
    c.gpr[6] = angle;
    c.gpr[7] = depth_mode;
    image.put32(kSp + 16, kScaleVector);
    image.put32(kSp + 20, matrix_mode);
    // With all entries at kEnd, the tag of a linked packet must read 0x09FFFFFF.
    for (uint32_t n = 0; n < 4096; n += 1) image.put32(kBase + 0xCC + 4 * n, kEnd);
    return od_field_particles_cutover(&c, 0x800A9B54u, &kServices);
  }
  uint32_t packet() const { return kObject + 80 + 40 * buffer; }
};

}  // namespace field_particles_test
