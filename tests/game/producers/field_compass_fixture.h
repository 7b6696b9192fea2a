// The field compass's fixture: its material tables and an object on the guest
// image, recording services. Shared by the tests and the bench.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "game/native_render/submission/pre_scene.h"
#include "game/producers/field_effects/field_compass.h"
#include "game/producers/fixture/guest_image.h"
#include "game/producers/fixture/guest_oracle.h"

namespace field_compass_test {

using namespace producer_fixture;

// The arrays lie end to end in 112-byte records: 0x700 / 112 gives 16 in the first and 0x230 / 112
// gives 5 in the second.
constexpr uint32_t kFirst = 0x800B06BCu, kSecond = 0x800B0DBCu, kThird = 0x800B0FECu;
// Record 5 of the first array takes u row 5 % 4 = 1 and v row 5 / 4 = 1.
constexpr uint32_t kObject = kFirst + 112 * 5, kMatrix = 0x80110000u, kOt = 0x80120000u, kRa = 0x8007B000u;
constexpr uint32_t kPc = 0x8007AB6Cu, kEnd = 0x00FFFFFFu;

struct Fake {
  bool available = true, proof = true, stage = true;
  int store = 1;
  std::vector<SubmissionPrimitive> staged;
  std::vector<ModelFt4Source> sources;
  std::vector<ModelSourceSpan> spans;
};
// The service callbacks take no context argument, so they reach their switches and recordings
// through this global; SetUp resets it.
inline Fake g;

inline bool f_available(uint32_t) { return g.available; }
inline bool f_proof(uint32_t pc, od_render_producer_proof* out) {
  out->guest_address = pc;
  return g.proof;
}
inline bool f_stage(const SubmissionPrimitive* p) {
  if (g.stage) g.staged.push_back(*p);
  return g.stage;
}
// Records even when told to fail, whereas f_stage drops a refused primitive.
inline int f_store(const ModelFt4Source* s, const ModelSourceSpan* span) {
  g.sources.push_back(*s);
  g.spans.push_back(*span);
  return g.store;
}
const FieldCompassServices kServices = {f_available, f_proof, f_stage, f_store};

class FieldCompass : public ::testing::Test {
 public:
  GuestImage image;
  // Running SetUp again does not restore these, so a test looping over cases must reset them
  // itself.
  uint32_t object = kObject, buffer = 0, ot = kOt;

  void SetUp() override {
    g = Fake{};
    od_render_submission_pre_scene_clear();
    for (uint32_t r = 0; r < 9; ++r)
      for (uint32_t j = 0; j < 4; ++j) {
        image.put16(0x800ADD70u + 8 * r + 2 * j, uint16_t(10 * r + 3 * j));
        image.put16(0x800ADDB8u + 8 * r + 2 * j, uint16_t(20 * r + j));
      }
    const uint16_t params[2][6] = {{1, 2, 640, 256, 256, 480}, {2, 0, 832, 0, 0, 0}};
    for (uint32_t b = 0; b < 2; ++b)
      for (uint32_t k = 0; k < 6; ++k) image.put16(0x800ADE00u + 12 * b + 2 * k, params[b][k]);
    // Four records of four (u, v) byte pairs: record 3, corner 1 reads bytes 26 and 27.
    for (uint32_t i = 0; i < 32; ++i) image.put8(0x800ADE70u + i, uint8_t(100 + i));
    // Identity rotation 256 in front: H 128 halves the corners.
    image.put32(kMatrix + 0, 0x1000);
    // Rotation entries are packed two to a word, row by row, with 0x1000 as 1.0; the ninth has its
    // own word and translation starts at +20.
    image.put32(kMatrix + 4, 0);
    image.put32(kMatrix + 8, 0x1000);
    image.put32(kMatrix + 12, 0);
    image.put32(kMatrix + 16, 0x1000);
    image.put32(kMatrix + 20, 0);
    image.put32(kMatrix + 24, 0);
    image.put32(kMatrix + 28, 256);
  }
  void TearDown() override { od_render_submission_pre_scene_clear(); }

  void put_object(uint32_t at) {
    const int16_t corners[4][2] = {{-10, -10}, {10, -10}, {-12, 10}, {8, 10}};
    for (uint32_t j = 0; j < 4; ++j) {
      // The uint16_t cast keeps a negative x from sign-extending over y: -10 becomes 0xFFF6.
      image.put32(at + 8 * j, uint32_t(uint16_t(corners[j][1])) << 16 | uint16_t(corners[j][0]));
      image.put32(at + 8 * j + 4, 0);
    }
    // Only the tag and command words are written, so texels, CLUT and page put there before
    // cutover() survive.
    for (uint32_t b = 0; b < 2; ++b) {
      image.put32(at + 32 + 40 * b, 0x09000000u);
      image.put32(at + 36 + 40 * b, 0x2C808080u);
    }
  }
  uint8_t cutover(uint32_t variant) {
    put_object(object);
    // With ot at 0x801FFFFC the entry at ot + 4 lies past RAM, so it is not written.
    if ((ot & 0x1FFFFFFFu) + 8 <= GuestImage::kRamSize) image.put32(ot + 4, kEnd);
    PsxCpuContext& c = image.context();
    c.gpr[4] = ot;
    c.gpr[5] = object;
    c.gpr[6] = kMatrix;
    c.gpr[7] = buffer;
    c.gpr[31] = kRa;
    return od_field_compass_cutover(&c, kPc, variant, &kServices);
  }
  uint32_t packet() const { return object + 32 + 40 * buffer; }
  // Each corner takes 8 bytes, its screen word (x low, y high) and then its texel word.
  int16_t x(uint32_t j) { return int16_t(image.get16(packet() + 8 + 8 * j)); }
  int16_t y(uint32_t j) { return int16_t(image.get16(packet() + 10 + 8 * j)); }
};

}  // namespace field_compass_test
