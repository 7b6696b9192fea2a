// Gear motion's skeleton capture and validation on Gear fixtures from
// tables, with the game's sine table from a formula and the guest's own
// local and world matrices composed independently on the runtime's GTE
// (MVMVA, sf 1, column by column); release, reset and the code-write rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "battle_fixture.h"
#include "game/authority/proofs/motion_source.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/producers/battle/game_tables.h"
#include "game/producers/battle/gear_motion.h"
#include "game/producers/fixture/guest_image.h"
#include "game/producers/motion/motion_evaluation.h"
#include "game/producers/motion/motion_records.h"
#include "runtime/devices/gte/gte.h"

namespace {

constexpr uint32_t kGear = 0x80120000u;
constexpr uint32_t kSp = 0x801FF000u, kRa = 0x80054320u;
constexpr uint32_t kSine = OD_RENDER_GAME_SINE_TABLE;

// Scales are fixed point with 4096 as 1.0, and angles count 4096 to a full turn. A parent is an
// index into the same table and must be lower than the part's own index, because gear() composes
// world matrices in table order.
struct PartRow {
  int32_t parent;  // -1 none
  int16_t angles[3];
  int16_t scales[3];
  int32_t translation[3];
  // Nonzero selects the rotation order Y * X * Z in place of X * Y * Z, and also the mirrored sine
  // lookup for negative angles in sc().
  uint8_t order = 0;
};

// The router's motion source service over the facade's grant (played by
// the battle fixture).
bool g_grant = true;
// Clearing g_grant makes this fail before the real lookup, which is how a test plays a refused
// grant.
bool motion_source(uint32_t pc, void* out) {
  return g_grant && psx_od_render_motion_source(pc, static_cast<OdRenderMotionSource*>(out));
}
// Accepts the 2 MiB of main RAM and the 1 KiB scratchpad after masking off the segment bits. The
// sum is 64-bit so a huge length cannot wrap back into range. For example, 0x801FFFFC with length
// 4 ends exactly at 0x200000 and passes; length 5 fails.
bool range_valid(uint32_t address, uint32_t length, uint32_t, bool) {
  const uint32_t p = address & 0x1FFFFFFFu;
  return p + uint64_t(length) <= 0x200000u || (p >= 0x1F800000u && p + uint64_t(length) <= 0x1F800400u);
}
// Does nothing, so no guest write reaches the motion code by itself here; the code-write test
// calls the invalidate function directly.
void watch_add(uint32_t, uint32_t) {}
const GearMotionServices kServices = {motion_source, range_valid, watch_add};

// A rotation in fixed point, 4096 being 1.0, with a whole-unit 32-bit translation.
struct M {
  int16_t r[3][3];
  int32_t t[3];
};

class Gear : public battle_test::BattleTest {
 public:
  // The reset gives every test an empty set of slots. The sine table has to be in the image before
  // gear() is called, since sc() reads it from there.
  void SetUp() override {
    BattleTest::SetUp();
    od_render_gear_motion_reset();
    g_grant = true;
    battle_test::put_sine_table(image);
  }
  void TearDown() override {
    od_render_gear_motion_reset();
    BattleTest::TearDown();
  }

  // The table's sine and cosine.
  void sc(int16_t angle, bool order, int32_t* s, int32_t* c) {
    // With order set, a negative angle is looked up by its magnitude and the sine is negated
    // afterwards: -90 reads entry 90. Without it, -90 is masked to entry 4006. The cosine is even
    // and needs no sign change.
    const bool negate = order && angle < 0;
    // Each entry is one word, sine in the low half and cosine in the high half, both signed.
    const uint32_t w = image.get32(kSine + 4 * (uint32_t(negate ? -angle : angle) & 0xFFF));
    *s = negate ? -int16_t(w) : int16_t(w);
    *c = int16_t(w >> 16);
  }
  // Each product is shifted down before it is added, so the rounding differs from shifting the
  // sum. Three products of 4095 give 0 here, whereas their sum 12285 shifted by 12 would give 2.
  // The translation of the result stays zero.
  static M mul(const M& a, const M& b) {
    M m{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        int32_t sum = 0;
        for (int k = 0; k < 3; ++k) sum += (int32_t(a.r[i][k]) * b.r[k][j]) >> 12;
        m.r[i][j] = int16_t(sum);
      }
    return m;
  }
  static M diag(int32_t x, int32_t y, int32_t z) {
    M m{};
    m.r[0][0] = int16_t(x), m.r[1][1] = int16_t(y), m.r[2][2] = int16_t(z);
    return m;
  }
  // a * b on the runtime's GTE: b's columns and translation through MVMVA.
  M gte_compose(const M& a, const M& b) {
    // This loads the GTE's rotation matrix and vector 0 and leaves them changed, so a caller that
    // needs its own matrix there must load it afterwards.
    PsxCpuContext& cpu = image.context();
    auto pair = [](int16_t lo, int16_t hi) { return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16; };
    // The rotation matrix fills control registers 0 to 4 row by row, two elements to a word with
    // the first in the low half; the ninth element has register 4 to itself.
    gte_write_ctrl(&cpu, 0, pair(a.r[0][0], a.r[0][1]));
    gte_write_ctrl(&cpu, 1, pair(a.r[0][2], a.r[1][0]));
    gte_write_ctrl(&cpu, 2, pair(a.r[1][1], a.r[1][2]));
    gte_write_ctrl(&cpu, 3, pair(a.r[2][0], a.r[2][1]));
    gte_write_ctrl(&cpu, 4, uint32_t(uint16_t(a.r[2][2])));
    M m{};
    for (int j = 0; j < 3; ++j) {
      gte_write_data(&cpu, 0, pair(b.r[0][j], b.r[1][j]));
      gte_write_data(&cpu, 1, uint32_t(uint16_t(b.r[2][j])));
      gte_execute(&cpu, 0x00086012u);  // MVMVA sf 1, RT x V0, no translation
      // Data registers 9 to 11 are IR1 to IR3, the results saturated to 16 bits, which suits a
      // matrix element.
      for (int i = 0; i < 3; ++i) m.r[i][j] = int16_t(cpu.gte_data[9 + i]);
    }
    // Vector components are 16 bits wide, so b's translation is cut to its low half: 40000 would
    // enter as -25536. a's translation is added later at full width and has no such limit.
    gte_write_data(&cpu, 0, pair(int16_t(b.t[0]), int16_t(b.t[1])));
    gte_write_data(&cpu, 1, uint32_t(uint16_t(int16_t(b.t[2]))));
    gte_execute(&cpu, 0x00086012u);
    // Data registers 25 to 27 are MAC1 to MAC3, which are not clamped to 16 bits. Adding a.t
    // outside the GTE keeps the full 32-bit sum, so a result such as 40000 survives.
    for (int i = 0; i < 3; ++i) m.t[i] = int32_t(cpu.gte_data[25 + i]) + a.t[i];
    return m;
  }
  // The layout takes 32 bytes: nine halfwords row by row, a sign halfword, then three translation
  // words from offset 20. A part's local matrix at 12 therefore ends at 43, just before its world
  // matrix at 44.
  void put_matrix(uint32_t at, const M& m) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) image.put16(at + 2 * (3 * i + j), uint16_t(m.r[i][j]));
    image.put16(at + 18, m.r[2][2] < 0 ? 0xFFFF : 0);  // R33 read back sign-extended
    for (int i = 0; i < 3; ++i) image.put32(at + 20 + 4 * i, uint32_t(m.t[i]));
  }

  // Lays out the Gear and the guest's matrices (kind 1: children do not
  // inherit their parent's scale), global scale 4096.
  void gear(const std::vector<PartRow>& parts, uint32_t kind, uint32_t count_word = 0) {
    // Filled in index order; a part reads its parent's finished entry.
    std::vector<M> world(parts.size());
    for (size_t j = 0; j < parts.size(); ++j) {
      const PartRow& p = parts[j];
      const uint32_t at = kGear + 124 * uint32_t(j);
      // The link is the parent's guest address, 0 meaning none. A parent index of 0 therefore
      // writes kGear itself, which is a different case from having no parent.
      image.put32(at, p.parent >= 0 ? kGear + 124 * uint32_t(p.parent) : 0);
      image.put8(at + 6, p.order);
      image.put16(at + 8, j == 0 ? 0xFFFF : uint16_t(j - 1));
      // Part 0 holds the part count in this halfword while the others hold their own index. A
      // nonzero count_word replaces the count, letting it disagree with the number of rows.
      image.put16(at + 10, j == 0 ? uint16_t(count_word ? count_word : parts.size()) : uint16_t(j));
      for (int i = 0; i < 3; ++i) {
        image.put16(at + 76 + 2 * i, uint16_t(p.scales[i]));
        image.put16(at + 84 + 2 * i, uint16_t(p.angles[i]));
        image.put32(at + 92 + 4 * i, uint32_t(p.translation[i]));
      }
      int32_t s[3], c[3];
      for (int i = 0; i < 3; ++i) sc(p.angles[i], p.order, &s[i], &c[i]);
      M x = diag(4096, c[0], c[0]), y = diag(c[1], 4096, c[1]), z = diag(c[2], c[2], 4096);
      x.r[1][2] = int16_t(-s[0]), x.r[2][1] = int16_t(s[0]);
      y.r[0][2] = int16_t(s[1]), y.r[2][0] = int16_t(-s[1]);
      z.r[0][1] = int16_t(-s[2]), z.r[1][0] = int16_t(s[2]);
      // Built with mul() and its per-product rounding; the scale, compensation and world steps
      // below go through the GTE instead. The tests compare exact integers, so the two must not be
      // swapped.
      const M r = p.order ? mul(mul(y, x), z) : mul(mul(x, y), z);
      int32_t scale[3];
      // Part 0 takes its own scale in both kinds. Other parts take theirs only in kind 1; in kind
      // 0 the row's scale is still written to the image but 4096 goes into the matrix.
      for (int i = 0; i < 3; ++i) scale[i] = j == 0 ? p.scales[i] : kind == 1 ? p.scales[i] : 4096;
      // Multiplying by the scale from the right scales the columns of r. The translation is filled
      // in afterwards and so is not scaled by the part itself.
      M local = gte_compose(r, diag(scale[0], scale[1], scale[2]));
      for (int i = 0; i < 3; ++i) local.t[i] = p.translation[i];
      // Kind 1 cancels the parent's scale by multiplying with its reciprocal from the left, which
      // also affects the translation just set. 0x1000000 is 4096 * 4096, so 4096 gives 4096 and
      // 3540 gives 4739. A zero in any of the parent's scales skips the step and avoids dividing
      // by zero.
      if (p.parent >= 0 && kind == 1) {
        const PartRow& q = parts[size_t(p.parent)];
        if (q.scales[0] && q.scales[1] && q.scales[2])
          local = gte_compose(diag(0x1000000 / q.scales[0], 0x1000000 / q.scales[1], 0x1000000 / q.scales[2]), local);
      }
      // A part without a parent uses its local matrix as its world matrix. Part 0 is not
      // multiplied in, so guest_view() has to apply the root's local matrix itself.
      world[j] = p.parent >= 0 ? gte_compose(world[size_t(p.parent)], local) : local;
      put_matrix(at + 12, local);
      put_matrix(at + 44, world[j]);
    }
    // The registers the skeleton routine is entered with; run() relies on them and sets only v0.
    image.set("a0", kGear);
    image.set("a1", 4096);
    image.set("sp", kSp);
    image.set("ra", kRa);
  }
  // The skeleton routine's entry and its return with v0.
  void run(uint32_t kind, uint32_t v0) {
    // The entry is observed first with the registers from gear(). v0 is set between the two calls
    // because it stands for the routine's result at its return.
    od_render_gear_motion_observe(&image.context(), kind ? 0x801DC848u : 0x801DC5C0u, &kServices);
    image.set("v0", v0);
    od_render_gear_motion_observe(&image.context(), kind ? 0x801DCC2Cu : 0x801DC840u, &kServices);
  }
  GearMotionStats stats() {
    GearMotionStats s{};
    od_render_gear_motion_diagnostics(&s);
    return s;
  }
};

// Parts 0 and 1 have no parent and part j hangs from part j / 2: 2 and 3 from 1, 4 and 5 from 2.
// No part names part 0 as its parent. Part 3 combines order with a Y angle of -259, so the
// mirrored sine lookup is exercised.
std::vector<PartRow> tree(uint32_t n) {
  std::vector<PartRow> parts;
  for (uint32_t j = 0; j < n; ++j) {
    PartRow p{};
    p.parent = j < 2 ? -1 : int32_t(j / 2);
    p.angles[0] = int16_t(37 * j), p.angles[1] = int16_t(-90 * j + 11), p.angles[2] = int16_t(5 * j);
    p.scales[0] = p.scales[2] = 4096, p.scales[1] = int16_t(3500 + 20 * j);
    p.translation[0] = int32_t(10 * j), p.translation[1] = -int32_t(j), p.translation[2] = 7;
    p.order = j % 3 == 0;
    parts.push_back(p);
  }
  return parts;
}

TEST_F(Gear, SkeletonsOfBothKindsAreCapturedAndValidated) {
  struct Case {
    const char* name;
    uint32_t parts, kind;
    bool validated;
  };
  for (const Case& c : {Case{"64 parts, plain", 64, 0, true}, Case{"64 parts, scaled", 64, 1, true},
                        Case{"8 parts, scaled", 8, 1, true}}) {
    SCOPED_TRACE(c.name);
    // Starting each case empty makes the slot count below belong to that case alone.
    od_render_gear_motion_reset();
    gear(tree(c.parts), c.kind);
    run(c.kind, c.parts);
    EXPECT_EQ(gear_motion_slots_validated(), c.validated ? 1u : 0u);
    MotionRecord r{};
    ASSERT_EQ(gear_motion_record(kGear, &r), 1);
    EXPECT_EQ(r.entry_count, c.parts);
    EXPECT_EQ(r.mode, OD_RENDER_MOTION_MODE_ROOTED);
    EXPECT_EQ(r.entries[5].parent_index, 2);
    EXPECT_EQ(r.entries[5].parent_scale_compensation, c.kind);
    EXPECT_EQ(r.entries[0].parent_index, -1);
    EXPECT_EQ(r.entries[1].parent_index, 0) << "an unlinked part hangs from the root entry";
    EXPECT_EQ(r.entries[5].part_id, kGear + 124 * 5);
    EXPECT_EQ(r.discrete, 0u);
  }
  // The guest's result must be the part count, and its matrices the native ones.
  od_render_gear_motion_reset();
  gear(tree(8), 0);
  // Seven is returned for eight parts, with matrices that are otherwise right.
  run(0, 7);
  EXPECT_EQ(gear_motion_slots_validated(), 0u);
  EXPECT_EQ(gear_motion_slots_in_use(), 0u) << "a failed validation frees the slot";
  gear(tree(8), 0);
  // Offset 44 + 4 is the third element of the first row in part 3's world matrix. The local matrix
  // and the returned count stay correct, so this one element is what must fail the validation.
  image.put16(kGear + 124 * 3 + 44 + 4, 0x1234);
  run(0, 8);
  EXPECT_EQ(gear_motion_slots_validated(), 0u);
}

TEST_F(Gear, SkeletonRefusals) {
  struct Case {
    const char* name;
    std::vector<PartRow> parts;
    uint32_t kind;
    uint32_t count_word;
  };
  std::vector<PartRow> root_parent = tree(6);
  // Part 4 now links to kGear itself instead of to part 2.
  root_parent[4].parent = 0;
  std::vector<PartRow> zero_scale = tree(6);
  zero_scale[2].scales[1] = 0;  // part 2 is part 4's and 5's parent
  // 65 is one more than the 64 parts that the capture test above accepts.
  const std::vector<Case> cases = {
      {"65 parts", tree(65), 0, 0},
      {"1 part", tree(1), 0, 0},
      {"a parent at the root", root_parent, 0, 0},
      {"a kind-1 child of a zero-scale parent", zero_scale, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    od_render_gear_motion_reset();
    gear(c.parts, c.kind, c.count_word);
    // The returned count matches the table, so a wrong result cannot be the cause of the refusal.
    run(c.kind, uint32_t(c.parts.size()));
    EXPECT_EQ(gear_motion_slots_in_use(), 0u);
    EXPECT_EQ(gear_motion_slots_validated(), 0u);
  }
  // A refused grant counts an identity refusal and captures nothing.
  g_grant = false;
  const uint64_t before = stats().identity_refusals;
  gear(tree(4), 0);
  run(0, 4);
  // run() observes two addresses, the entry and the return, and each adds one refusal.
  EXPECT_EQ(stats().identity_refusals, before + 2);
  EXPECT_EQ(gear_motion_slots_in_use(), 0u);
}

TEST_F(Gear, AWorldTranslationBeyondSixteenBitsMakesTheRecordDiscrete) {
  std::vector<PartRow> parts = tree(3);
  // Zero angles with order 0 give unrotated matrices, so the translations simply add along the
  // chain.
  for (PartRow& p : parts) p.angles[0] = p.angles[1] = p.angles[2] = 0, p.order = 0;
  parts[1].translation[0] = 30000;
  parts[2].parent = 1;
  // Each local translation fits in 16 bits, but part 2's world x is 30000 + 10000 = 40000, above
  // 32767.
  parts[2].translation[0] = 10000;
  gear(parts, 0);
  run(0, 3);
  MotionRecord r{};
  ASSERT_EQ(gear_motion_record(kGear, &r), 1);
  EXPECT_EQ(r.discrete, 1u);
  EXPECT_EQ(r.entries[2].s16_translation, 1u);
}

// ---- Poses -----------------------------------------------------------------

constexpr uint32_t kList = 0x80130000u, kObjects = 0x80130100u, kCamera = 0x80130200u;
constexpr uint32_t kDrawRecord = 0x80130300u;
constexpr uint32_t kModels = 0x80131000u, kBuffers = 0x80140000u;

// Starts every pose test from a validated kind-0 skeleton of eight parts, with models, packet
// buffers, a camera and a draw record in the image. direct() and indirect() play the entries of
// the two draw routines, and bind() plays the model call inside them.
class GearPose : public Gear {
 public:
  uint32_t parts = 8;
  M camera_matrix{};

  void SetUp() override {
    Gear::SetUp();
    gear(tree(parts), 0);
    run(0, parts);
    // A fatal failure in SetUp keeps the test body from running, so no pose test proceeds without
    // a validated skeleton.
    ASSERT_EQ(gear_motion_slots_validated(), 1u);
    // The object list: one model record per part, each a group of two
    // flat triangles (type 0, 20-byte packets) over four vertices.
    image.put32(kList, kObjects), image.put32(kList + 4, parts);
    image.put32(0x8004FE6Cu, 8), image.put32(0x8004FE6Cu + 8, 20);
    for (uint32_t k = 0; k < parts; ++k) {
      const uint32_t o = kModels + 0x100 * k;
      image.put32(kObjects + 4 * k, o);
      image.put32(o, 4u << 16), image.put32(o + 4, 1u << 16), image.put32(o + 8, o + 64), image.put32(o + 16, o + 128);
      // 40 equals two triangles of 20 bytes each.
      image.put32(o + 52, 40);
      for (uint32_t v = 0; v < 4; ++v) image.put32(o + 64 + 8 * v, uint32_t(uint16_t(100 * v)) | 50u << 16);
      image.put32(o + 128, 2u << 16);
      // The index halfwords make the triangles 0, 1, 2 and 2, 3, 1, all within the four vertices.
      image.put32(o + 132, 0x00010000u), image.put32(o + 136, 2);
      image.put32(o + 140, 0x00030002u), image.put32(o + 144, 1);
    }
    for (uint32_t j = 0; j < parts; ++j) {
      // Each part has two buffers 0x80 apart. With the bank word below at 0, bind() passes the one
      // stored at offset 104.
      image.put32(kGear + 124 * j + 104, kBuffers + 0x100 * j);
      image.put32(kGear + 124 * j + 108, kBuffers + 0x100 * j + 0x80);
    }
    // A camera turned 30 degrees about y, 3000 units away.
    const int16_t cs = 3547, sn = 2048;
    // In 4096ths, 3547 is the cosine of 30 degrees and 2048 the sine.
    camera_matrix = M{{{cs, 0, sn}, {0, 4096, 0}, {int16_t(-sn), 0, cs}}, {0, 0, 3000}};
    put_matrix(kCamera, camera_matrix);
    // Arguments past the fourth are passed on the stack from sp + 0x10, so these two words are
    // read relative to the entry's sp.
    image.put32(kSp + 0x18, 0);  // bank
    image.put32(kSp + 0x10, 1);  // draw mode
    // The record holds the same list and Gear addresses that direct() passes in a0 and a1.
    image.put32(kDrawRecord, kList), image.put32(kDrawRecord + 4, kGear);
    image.put8(kDrawRecord + 0x5C, 0xFF), image.put8(kDrawRecord + 0x34, 1);
  }
  // sp and ra are set again on each entry because bind() leaves them at the inner call's values.
  void direct() {
    image.set("a0", kList), image.set("a1", kGear), image.set("a2", kCamera);
    image.set("sp", kSp), image.set("ra", kRa);
    od_render_gear_motion_observe(&image.context(), 0x801DCC3Cu, &kServices);
  }
  void indirect() {
    image.set("a0", kDrawRecord), image.set("a1", kCamera), image.set("a3", 1);
    image.set("sp", kSp), image.set("ra", kRa);
    od_render_gear_motion_observe(&image.context(), 0x801DCEC8u, &kServices);
  }
  // The model kernel call of part j's model inside the draw routine.
  bool bind(uint32_t part, bool indirect_routine, uint32_t* index, od_render_motion_handle* pose) {
    // The division rounds down, so an address 4 bytes into part 3 still gets part 3's model and
    // buffer; then the part register alone is off the grid.
    const uint32_t j = (part - kGear) / 124;
    // The return address identifies the call site, and sp lies below the entry's by that routine's
    // frame, 224 or 56 bytes. The part's address is in s2 or s1 accordingly.
    image.set("ra", indirect_routine ? 0x801DD43Cu : 0x801DCD48u);
    image.set("sp", kSp - (indirect_routine ? 224 : 56));
    image.set(indirect_routine ? "s2" : "s1", part);
    // Models are offset by one from parts: part 1 draws the first object and part 7 the seventh,
    // and the root has none.
    image.set("a0", kModels + 0x100 * (j - 1)), image.set("a1", kBuffers + 0x100 * j), image.set("a3", 1);
    return od_render_gear_motion_bind(&image.context(), pose, index);
  }
  // Camera * root local * world j, composed on the runtime's GTE.
  M guest_view(uint32_t j) {
    // Reads back what put_matrix() wrote, skipping the sign halfword at offset 18.
    auto read = [&](uint32_t at) {
      M m{};
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.r[r][c] = int16_t(image.get16(at + 2 * (3 * r + c)));
      for (int i = 0; i < 3; ++i) m.t[i] = int32_t(image.get32(at + 20 + 4 * i));
      return m;
    };
    // The grouping matters, since every composition rounds: camera times root first, then the
    // part's world matrix. Regrouping could change the low bits, and the test compares them
    // exactly.
    return gte_compose(gte_compose(camera_matrix, read(kGear + 12)), read(kGear + 124 * j + 44));
  }
};

TEST_F(GearPose, BothDrawRoutinesPublishAPoseAndBindEveryPart) {
  // The record's projection is the GTE's: offsets at sub-pixel precision.
  gte_write_ctrl(&image.context(), 24, uint32_t(int32_t(-160.5 * 65536)));
  // The screen offsets in controls 24 and 25 are signed 16.16, hence the factor 65536; the
  // projection distance in control 26 is a plain integer.
  gte_write_ctrl(&image.context(), 25, uint32_t(int32_t(120.25 * 65536)));
  gte_write_ctrl(&image.context(), 26, 400);
  for (bool through_record : {false, true}) {
    SCOPED_TRACE(through_record ? "indirect" : "direct");
    const uint64_t published = stats().poses_published;
    through_record ? indirect() : direct();
    ASSERT_EQ(stats().poses_published, published + 1);
    od_render_motion_handle pose{};
    uint32_t index = 0;
    for (uint32_t j = 1; j < parts; ++j) {
      ASSERT_TRUE(bind(kGear + 124 * j, through_record, &index, &pose)) << j;
      EXPECT_EQ(index, j);
    }
    const MotionRecord* r = nullptr;
    ASSERT_EQ(od_render_motion_view(&r, pose), 1);
    // The low half of the key is the address without its segment bits, 0x00120000 for the Gear and
    // 0x00130200 for the camera; both share one high half.
    EXPECT_EQ(r->entity_key, 0x4745415200000000ull | (kGear & 0x1FFFFFFFu));
    EXPECT_EQ(r->source_words[2], 0x4745415200000000ull | (kCamera & 0x1FFFFFFFu));
    EXPECT_EQ(r->entry_count, parts);
    EXPECT_EQ(r->screen_offset_x, -160.5);
    EXPECT_EQ(r->screen_offset_y, 120.25);
    EXPECT_EQ(r->projection_distance, 400.0);
    // The root has an entry, so indices match part numbers, but no model can bind to it.
    EXPECT_EQ(r->entries[0].bindable, 0u);
    for (uint32_t j = 1; j < parts; ++j) {
      SCOPED_TRACE(j);
      const M v = guest_view(j);
      EXPECT_EQ(r->entries[j].bindable, 1u);
      for (int k = 0; k < 9; ++k) EXPECT_EQ(r->entries[j].guest_rotation[k], v.r[k / 3][k % 3]) << k;
      for (int i = 0; i < 3; ++i) EXPECT_EQ(r->entries[j].guest_translation[i], v.t[i]) << i;
    }
    // The draw routine returns: nothing binds any more.
    image.set("sp", kSp), image.set("ra", kRa);
    // The return is observed with the entry's sp and ra, restored just above because the binds
    // changed them.
    od_render_gear_motion_observe(&image.context(), through_record ? 0x801DDBF0u : 0x801DCD84u, &kServices);
    EXPECT_FALSE(bind(kGear + 124, through_record, &index, &pose));
  }
  // Seven parts in each of two passes make 14; the refused binds after each return are not
  // counted.
  EXPECT_EQ(stats().binds, 2u * (parts - 1));
}

TEST_F(GearPose, PartsOffTheGridOrAtTheRootAreNotBound) {
  struct Case {
    const char* name;
    uint32_t part;
  };
  for (const Case& c : {Case{"124 * 3 + 4 into the Gear", kGear + 124 * 3 + 4}, Case{"the root", kGear}}) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh draw entry, because the refusal in the previous one closed the
    // capture.
    direct();
    od_render_motion_handle pose{};
    uint32_t index = 0;
    EXPECT_FALSE(bind(c.part, false, &index, &pose));
    EXPECT_FALSE(bind(kGear + 124 * 2, false, &index, &pose)) << "a mismatch closes the capture";
  }
  // A return address of another call refuses quietly and keeps the pose.
  direct();
  od_render_motion_handle pose{};
  uint32_t index = 0;
  image.set("ra", 0x801DD000u);
  EXPECT_FALSE(od_render_gear_motion_bind(&image.context(), &pose, &index));
  EXPECT_TRUE(bind(kGear + 124 * 2, false, &index, &pose));
  // The wrong routine's return address: the indirect site during a direct draw.
  EXPECT_FALSE(bind(kGear + 124 * 2, true, &index, &pose));
  // Unlike a bad part address, a wrong return address leaves the capture open.
  EXPECT_TRUE(bind(kGear + 124 * 2, false, &index, &pose));
}

// A part the indirect routine must not follow (a positive word at offset
// 82) ends its capture: nothing is published or bound; the direct routine
// does not look at the word.
TEST_F(GearPose, AnUnfollowedPartEndsTheIndirectCapture) {
  // This halfword directly follows the three scales at 76 to 81. Changing it leaves the matrices
  // of the validated skeleton untouched.
  image.put16(kGear + 124 * 4 + 82, 1);
  const GearMotionStats before = stats();
  indirect();
  EXPECT_EQ(stats().detached_refusals, before.detached_refusals + 1);
  EXPECT_EQ(stats().poses_published, before.poses_published);
  od_render_motion_handle pose{};
  uint32_t index = 0;
  // Part 2 is refused too, although the marked part is 4: the whole capture is dropped, not just
  // one part.
  EXPECT_FALSE(bind(kGear + 124 * 2, true, &index, &pose));
  direct();
  EXPECT_EQ(stats().poses_published, before.poses_published + 1);
  EXPECT_TRUE(bind(kGear + 124 * 4, false, &index, &pose));
}

// Two guest frames of one Gear: the articulated record passes the motion
// records' validation at publication, and evaluated as a pair it lands on
// the guest's exact screen positions at both ends.
TEST_F(GearPose, TheArticulatedPairEvaluatesToTheGuestsPositions) {
  direct();
  od_render_motion_handle first{}, second{};
  uint32_t index = 0;
  ASSERT_TRUE(bind(kGear + 124 * 3, false, &index, &first));
  // Taken now because gear() below overwrites the matrices this reads from the image.
  const M before = guest_view(3);
  // Held past its replacement, as the native GPU services hold it.
  ASSERT_EQ(od_render_resource_acquire_snapshot(first.ref.identity_id, first.ref.generation, first.digest), 0);
  image.set("sp", kSp), image.set("ra", kRa);
  od_render_gear_motion_observe(&image.context(), 0x801DCD84u, &kServices);
  // The next frame: part 1 turned further.
  battle_test::grant().frame++;
  std::vector<PartRow> moved = tree(parts);
  // Adding 60 of 4096 steps turns part 1 by about 5.3 degrees, from -79 to -19. Part 3's own row
  // is unchanged and moves through its parent.
  moved[1].angles[1] = int16_t(moved[1].angles[1] + 60);
  gear(moved, 0);
  run(0, parts);
  ASSERT_EQ(gear_motion_slots_validated(), 1u);
  direct();
  ASSERT_TRUE(bind(kGear + 124 * 3, false, &index, &second));
  const M after = guest_view(3);
  ASSERT_NE(before.r[0][0], after.r[0][0]) << "part 3 hangs from part 1";

  static MotionEvaluation e;
  ASSERT_EQ(od_render_motion_evaluate(&e, 0.0, first, second), 1);
  ASSERT_EQ(e.continuous, 1);
  const int16_t vertex[3] = {100, 50, 0};
  MotionVertexEndpoints ends{};
  ASSERT_EQ(od_render_motion_vertex_endpoints(&e, 3, vertex, &ends), 1);
  // Loads the view matrix into GTE controls 0 to 7 and projects the vertex, x in the low half and
  // y in the high half of the result. The load is needed on each call, since guest_view() leaves
  // other values in the rotation registers.
  auto exact = [&](const M& m, double* x, double* y) {
    PsxCpuContext& cpu = image.context();
    auto pair = [](int16_t lo, int16_t hi) { return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16; };
    gte_write_ctrl(&cpu, 0, pair(m.r[0][0], m.r[0][1])), gte_write_ctrl(&cpu, 1, pair(m.r[0][2], m.r[1][0]));
    gte_write_ctrl(&cpu, 2, pair(m.r[1][1], m.r[1][2])), gte_write_ctrl(&cpu, 3, pair(m.r[2][0], m.r[2][1]));
    gte_write_ctrl(&cpu, 4, uint32_t(uint16_t(m.r[2][2])));
    for (int i = 0; i < 3; ++i) gte_write_ctrl(&cpu, 5 + i, uint32_t(m.t[i]));
    const uint32_t sxy = guest_sxy(Host3dVertex{vertex[0], vertex[1], vertex[2], 0});
    *x = int16_t(sxy), *y = int16_t(sxy >> 16);
  };
  double px = 0, py = 0, cx = 0, cy = 0;
  exact(before, &px, &py);
  exact(after, &cx, &cy);
  EXPECT_EQ(ends.previous_exact_x, px);
  EXPECT_EQ(ends.previous_exact_y, py);
  EXPECT_EQ(ends.current_exact_x, cx);
  EXPECT_EQ(ends.current_exact_y, cy);
  for (double phase : {0.0, 1.0}) {
    SCOPED_TRACE(phase);
    ASSERT_EQ(od_render_motion_advance(&e, phase), 1);
    double offset[3], reference[3];
    ASSERT_EQ(od_render_motion_vertex_phase(&e, 3, vertex, &ends, offset, reference, nullptr), 1);
    // Offsets are relative to the current frame's position: at phase 0 the offset must equal px -
    // cx, and at phase 1 it must be zero.
    EXPECT_NEAR(cx + offset[0], phase == 0 ? px : cx, 1e-6);
    EXPECT_NEAR(cy + offset[1], phase == 0 ? py : cy, 1e-6);
  }
}

TEST_F(Gear, ReleaseResetAndCodeWrites) {
  gear(tree(4), 0);
  run(0, 4);
  ASSERT_EQ(gear_motion_slots_in_use(), 1u);
  od_render_gear_motion_invalidate(0x801DC100u, 0);
  EXPECT_EQ(gear_motion_slots_in_use(), 1u) << "a write of length 0";
  od_render_gear_motion_invalidate(0x801E8638u, 4);
  EXPECT_EQ(gear_motion_slots_in_use(), 1u) << "past the routines";
  // One byte at 0x801E8637 is the last that still counts, so the end address 0x801E8638 is
  // exclusive.
  od_render_gear_motion_invalidate(0x801E8637u, 1);
  EXPECT_EQ(gear_motion_slots_in_use(), 0u);
  gear(tree(4), 0);
  run(0, 4);
  ASSERT_EQ(gear_motion_slots_in_use(), 1u);
  // a0 still holds the Gear's address from gear(), as run() changed only v0.
  od_render_gear_motion_observe(&image.context(), 0x801DCD8Cu, &kServices);
  EXPECT_EQ(gear_motion_slots_in_use(), 0u) << "released";
}

}  // namespace
