// The native target on synthetic guest RAM: what observe records at the two
// drawing-environment routines, and what take hands over once the GPU
// reaches the packet.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "game/authority/routing/exact_routes.h"
#include "game/authority/frames/native_target.h"
#include "game/authority/route_authority_double.h"
#include "game/authority/composition/runtime_composition.h"

namespace {

constexpr uint32_t kRoutine = 0x80045534u;
constexpr uint32_t kSecondRoutine = 0x8004574Cu;
constexpr uint32_t kFirstWord = 0x27BDFFC0u;
constexpr uint32_t kPacket = 0x80012340u;  // the packet's tag word; its GP0 words follow
constexpr uint32_t kEnv = 0x80013000u;

std::vector<uint8_t> g_ram(2u << 20);
uint64_t g_serial = 1;
bool g_text_ok = true;

uint32_t load16(uint32_t a) {
  a &= 0x1FFFFFu;
  return uint32_t(g_ram[a]) | uint32_t(g_ram[a + 1]) << 8;
}
uint32_t load32(uint32_t a) { return load16(a) | load16(a + 2) << 16; }
void store16(uint32_t a, uint16_t v) {
  a &= 0x1FFFFFu;
  g_ram[a] = uint8_t(v);
  g_ram[a + 1] = uint8_t(v >> 8);
}
void store32(uint32_t a, uint32_t v) {
  store16(a, uint16_t(v));
  store16(a + 2, uint16_t(v >> 16));
}

bool text_ok(uint32_t) { return g_text_ok; }
uint64_t serial() { return g_serial; }
bool other_range(uint32_t a, uint32_t l, uint32_t al, bool s) { return od_render_guest_range_valid(a, l, al, s); }

const od_render_native_target_services kServices = {text_ok, od_render_guest_range_valid, serial, load32};

struct Rect {
  uint16_t x, y, w, h, ox, oy;
};

// What the routine writes: the environment it reads and the three words of
// the packet.
void write_environment(uint32_t env, const Rect& r) {
  const uint16_t words[6] = {r.x, r.y, r.w, r.h, r.ox, r.oy};
  for (int i = 0; i < 6; ++i) store16(env + 2 * i, words[i]);
}
void write_packet(uint32_t packet, const Rect& r) {
  store32(packet + 4, 0xE3000000u | uint32_t(r.y) << 10 | r.x);
  store32(packet + 8, 0xE4000000u | uint32_t(r.x + r.w - 1) | uint32_t(r.y + r.h - 1) << 10);
  store32(packet + 12, 0xE5000000u | (uint32_t(r.oy) << 11 & 0x3FF800u) | (r.ox & 0x7FFu));
}

class NativeTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    std::fill(g_ram.begin(), g_ram.end(), 0);
    g_serial = 1;
    g_text_ok = true;
    od_render_native_target_reset();
    ctx.load16 = load16;
    ctx.load32 = load32;
  }
  void TearDown() override { od_render_native_target_reset(); }

  bool observe(uint32_t packet, uint32_t env, const Rect& r, uint32_t pc = kRoutine, uint32_t word = kFirstWord,
               const od_render_native_target_services* services = &kServices) {
    write_environment(env, r);
    ctx.gpr[4] = packet;
    ctx.gpr[5] = env;
    return od_render_native_target_observe(&ctx, pc, word, services);
  }
  // Take by the physical address of the first GP0 word.
  bool take(uint32_t packet, SourceCommitNativeOperation* out) {
    return od_render_native_target_take((packet + 4) & 0x1FFFFCu, out);
  }

  PsxCpuContext ctx{};
};

const Rect kArea = {0, 16, 320, 224, 0, 16};

}  // namespace

TEST_F(NativeTarget, ObserveThenTakeHandsOverTheRectangle) {
  ASSERT_TRUE(observe(kPacket, kEnv, kArea));
  write_packet(kPacket, kArea);
  SourceCommitNativeOperation op;
  memset(&op, 0xCD, sizeof op);
  ASSERT_TRUE(take(kPacket, &op));
  EXPECT_EQ(op.kind, OD_RENDER_NATIVE_VRAM_REGION);
  EXPECT_EQ(op.x, 0);
  EXPECT_EQ(op.y, 16);
  EXPECT_EQ(op.width, 320);
  EXPECT_EQ(op.height, 224);
  EXPECT_EQ(op.fill, 0);  // the rest is cleared
  EXPECT_EQ(op.host_value, 0u);
  // The record stays valid: the GPU may reach the same packet again.
  EXPECT_TRUE(take(kPacket, &op));
}

TEST_F(NativeTarget, ObserveRefusals) {
  struct Case {
    const char* name;
    uint32_t pc, word, packet, env;
    Rect rect;
    bool text;
  } cases[] = {
      {"second routine, KSEG1 PC", 0xA004574Cu, kFirstWord, kPacket, kEnv, kArea, true},
      {"another first word", kRoutine, 0x27BDFFB8u, kPacket, kEnv, kArea, true},
      {"another PC", 0x80045538u, kFirstWord, kPacket, kEnv, kArea, true},
      {"width 0", kRoutine, kFirstWord, kPacket, kEnv, {0, 0, 0, 240, 0, 0}, true},
      {"negative height", kRoutine, kFirstWord, kPacket, kEnv, {0, 0, 320, 0xFFF0, 0, 0}, true},
      {"x + width past 1024", kRoutine, kFirstWord, kPacket, kEnv, {704, 0, 321, 240, 0, 0}, true},
      {"x + width at 1024", kRoutine, kFirstWord, kPacket, kEnv, {704, 0, 320, 240, 0, 0}, true},
      {"y + height past 512", kRoutine, kFirstWord, kPacket, kEnv, {0, 272, 320, 241, 0, 0}, true},
      {"x past 1023", kRoutine, kFirstWord, kPacket, kEnv, {1024, 0, 1, 1, 0, 0}, true},
      {"packet misaligned", kRoutine, kFirstWord, kPacket + 2, kEnv, kArea, true},
      {"packet past RAM", kRoutine, kFirstWord, 0x801FFFF4u, kEnv, kArea, true},
      {"packet near the top of the address space", kRoutine, kFirstWord, 0xFFFFFFF0u, kEnv, kArea, true},
      {"environment odd", kRoutine, kFirstWord, kPacket, kEnv + 1, kArea, true},
      {"routine not native text", kRoutine, kFirstWord, kPacket, kEnv, kArea, false},
  };
  const bool recorded[] = {true,  false, false, false, false, false, true,
                           false, false, false, false, false, false, false};
  int i = 0;
  for (const Case& c : cases) {
    SetUp();
    g_text_ok = c.text;
    const bool address_ok = (c.env & 0x1FFFFFu) + 12 <= g_ram.size();
    EXPECT_EQ(address_ok && observe(c.packet, c.env, c.rect, c.pc, c.word), recorded[i]) << c.name;
    g_text_ok = true;
    if ((c.packet & 3) == 0 && (c.packet & 0x1FFFFFFFu) + 16 <= g_ram.size()) {
      write_packet(c.packet, c.rect);
      SourceCommitNativeOperation op;
      EXPECT_EQ(take(c.packet, &op), recorded[i]) << c.name;
    }
    ++i;
  }
}

TEST_F(NativeTarget, TakeRefusals) {
  SourceCommitNativeOperation op;
  // Nothing recorded yet, and addresses take never accepts.
  for (uint32_t p : {0u, 2u, 0x12344u, 0x80012344u, 0x200000u, 0x12346u})
    EXPECT_FALSE(od_render_native_target_take(p, &op)) << p;
  ASSERT_TRUE(observe(kPacket, kEnv, kArea));
  write_packet(kPacket, kArea);
  EXPECT_FALSE(od_render_native_target_take(0x12344u, nullptr));
  EXPECT_FALSE(od_render_native_target_take(0x80012340u, &op));  // a KSEG0 address, not the physical one
  EXPECT_FALSE(od_render_native_target_take(0x12340u, &op));     // the tag, not the first GP0 word
  EXPECT_TRUE(od_render_native_target_take(0x12344u, &op));

  // An overwritten drawing-offset word fails the take and drops the record:
  // restoring the word does not bring it back.
  store32(kPacket + 12, 0xE5000000u);
  EXPECT_FALSE(take(kPacket, &op));
  write_packet(kPacket, kArea);
  EXPECT_FALSE(take(kPacket, &op));

  // A routine that is no longer native text drops the record too.
  ASSERT_TRUE(observe(kPacket, kEnv, kArea));
  g_text_ok = false;
  EXPECT_FALSE(take(kPacket, &op));
  g_text_ok = true;
  EXPECT_FALSE(take(kPacket, &op));
}

TEST_F(NativeTarget, SceneSerialAndServicesGovernTheRecords) {
  SourceCommitNativeOperation op;
  // No scene serial: observe records nothing and resets.
  g_serial = 0;
  EXPECT_FALSE(observe(kPacket, kEnv, kArea));
  g_serial = 1;

  // Take without a serial resets: the record is gone once it returns.
  ASSERT_TRUE(observe(kPacket, kEnv, kArea));
  write_packet(kPacket, kArea);
  g_serial = 0;
  EXPECT_FALSE(take(kPacket, &op));
  g_serial = 2;
  EXPECT_FALSE(take(kPacket, &op));

  // Other services drop the records the first ones made.
  ASSERT_TRUE(observe(kPacket, kEnv, kArea));
  const od_render_native_target_services other = {text_ok, other_range, serial, load32};
  const uint32_t second = kPacket + 0x100;
  write_packet(second, kArea);
  ASSERT_TRUE(observe(second, kEnv + 0x100, kArea, kSecondRoutine, kFirstWord, &other));
  EXPECT_FALSE(take(kPacket, &op));
  EXPECT_TRUE(take(second, &op));

  // A missing service refuses.
  od_render_native_target_services missing = kServices;
  missing.read_word = nullptr;
  EXPECT_FALSE(observe(kPacket, kEnv, kArea, kRoutine, kFirstWord, &missing));
  PsxCpuContext no_load{};
  EXPECT_FALSE(od_render_native_target_observe(&no_load, kRoutine, kFirstWord, &kServices));
  EXPECT_FALSE(od_render_native_target_observe(nullptr, kRoutine, kFirstWord, &kServices));

  // Reset forgets everything.
  od_render_native_target_reset();
  EXPECT_FALSE(take(second, &op));
}

TEST_F(NativeTarget, SlotsAreReusedAndTheArrayGrows) {
  SourceCommitNativeOperation op;
  // The same packet observed again keeps one record with the new rectangle.
  ASSERT_TRUE(observe(kPacket, kEnv, kArea));
  const Rect moved = {0, 256, 320, 224, 0, 256};
  ASSERT_TRUE(observe(kPacket, kEnv, moved));
  write_packet(kPacket, moved);
  ASSERT_TRUE(take(kPacket, &op));
  EXPECT_EQ(op.y, 256);

  // A refused observation of a recorded packet leaves its slot invalid.
  EXPECT_FALSE(observe(kPacket, kEnv, {0, 0, 0, 1, 0, 0}));
  EXPECT_FALSE(take(kPacket, &op));

  // More packets than the first 128 records, each taken by its own key.
  constexpr uint32_t kCount = 300;
  for (uint32_t i = 0; i < kCount; ++i) {
    const Rect r = {uint16_t(i), uint16_t(i % 256), 16, 16, uint16_t(i), 0};
    ASSERT_TRUE(observe(0x80100000u + 16 * i, kEnv, r)) << i;
    write_packet(0x80100000u + 16 * i, r);
  }
  for (uint32_t i = 0; i < kCount; ++i) {
    ASSERT_TRUE(take(0x80100000u + 16 * i, &op)) << i;
    EXPECT_EQ(op.x, i);
    EXPECT_EQ(op.y, i % 256);
  }
}

// Through the composition: the drawing-environment routine's entry reaches
// the route router (family 17) in cutover mode, which records the target
// with the composition's services (the test authority answering native text
// and reading guest words from the test RAM).
extern "C" bool __wrap_od_render_static_auth_metadata_is_valid(void) { return true; }

TEST_F(NativeTarget, DispatchAtTheRoutineEntryRecordsWhatTakeHandsOver) {
  route_double::reset();
  route_double::authority().status.mode = 2;
  route_double::authority().status.scene_serial = 1;
  route_double::authority().native_text = true;
  route_double::authority().word = load32;
  ASSERT_TRUE(route_double::configure());

  struct Case {
    const char* name;
    uint32_t mode;
    bool overwrite_offset;
    bool taken;
  } cases[] = {
      {"cutover", 2, false, true},
      {"offset word changed after the routine", 2, true, false},
      {"shadow mode observes nothing", 1, false, false},
  };
  for (const Case& c : cases) {
    SetUp();
    route_double::authority().status.mode = c.mode;
    write_environment(kEnv, kArea);
    ctx.gpr[4] = kPacket;
    ctx.gpr[5] = kEnv;
    EXPECT_FALSE(od_render_runtime_composition_observe_dispatch(&ctx, kRoutine, kFirstWord)) << c.name;
    write_packet(kPacket, kArea);
    if (c.overwrite_offset) store32(kPacket + 12, 0xE5000000u | 8u);
    SourceCommitNativeOperation op{};
    EXPECT_EQ(take(kPacket, &op), c.taken) << c.name;
    if (c.taken) {
      EXPECT_EQ(op.kind, OD_RENDER_NATIVE_VRAM_REGION);
      EXPECT_EQ(op.y, 16);
      EXPECT_EQ(op.width, 320);
      EXPECT_EQ(op.height, 224);
    }
  }
  // The composition's reset drops the record.
  SetUp();
  EXPECT_FALSE(od_render_runtime_composition_observe_dispatch(&ctx, kRoutine, kFirstWord));
  write_packet(kPacket, kArea);
  od_render_runtime_composition_reset();
  SourceCommitNativeOperation op{};
  EXPECT_FALSE(take(kPacket, &op));
}
