// The field actor scene's guest image (see field_character_scene.h).
#include "tests/game/producers/field_character_scene.h"

namespace field_character_test {

namespace {

constexpr uint32_t kRamSize = 2u << 20;
uint8_t g_ram[kRamSize];
uint8_t g_scratchpad[1024];
PsxCpuContext g_context;

uint8_t* at(uint32_t address, uint32_t width) {
  const uint32_t p = address & 0x1FFFFFFFu;
  if (uint64_t(p) + width <= kRamSize) return g_ram + p;
  if (p >= 0x1F800000u && uint64_t(p) + width <= 0x1F800400u) return g_scratchpad + (p - 0x1F800000u);
  return nullptr;
}

uint32_t load(uint32_t address, uint32_t width) {
  ++GuestImage::reads;
  uint32_t value = 0;
  if (const uint8_t* p = at(address, width)) std::memcpy(&value, p, width);
  return value;
}

uint32_t load32(uint32_t a) { return load(a, 4); }
uint32_t load16(uint32_t a) { return load(a, 2); }
uint32_t load8(uint32_t a) { return load(a, 1); }
void store32(uint32_t a, uint32_t v) {
  ++GuestImage::writes;
  GuestImage::put32(a, v);
}
void store16(uint32_t a, uint16_t v) {
  ++GuestImage::writes;
  GuestImage::put16(a, v);
}
void store8(uint32_t a, uint8_t v) {
  ++GuestImage::writes;
  if (uint8_t* p = at(a, 1)) *p = v;
}

uint32_t pair(int32_t lo, int32_t hi) { return uint16_t(lo) | uint32_t(uint16_t(hi)) << 16; }

}  // namespace

uint32_t GuestImage::reads = 0;
uint32_t GuestImage::writes = 0;

void GuestImage::reset() {
  std::memset(g_ram, 0, sizeof g_ram);
  std::memset(g_scratchpad, 0, sizeof g_scratchpad);
  std::memset(&g_context, 0, sizeof g_context);
  g_context.load32 = load32;
  g_context.load16 = load16;
  g_context.load8 = load8;
  g_context.store32 = store32;
  g_context.store16 = store16;
  g_context.store8 = store8;
  reads = 0;
  writes = 0;
}

void GuestImage::put32(uint32_t address, uint32_t value) {
  if (uint8_t* p = at(address, 4)) std::memcpy(p, &value, 4);
}

void GuestImage::put16(uint32_t address, uint16_t value) {
  if (uint8_t* p = at(address, 2)) std::memcpy(p, &value, 2);
}

uint32_t GuestImage::get32(uint32_t address) {
  uint32_t value = 0;
  if (const uint8_t* p = at(address, 4)) std::memcpy(&value, p, 4);
  return value;
}

PsxCpuContext& GuestImage::context() { return g_context; }

void ActorScene::install() const {
  GuestImage::reset();
  using G = GuestImage;
  G::put32(0x8004F37Cu, global_flag);
  G::put32(0x80050100u, ordering_shift);
  G::put32(0x800ADBFCu, count);
  G::put32(0x800AFB10u, table);
  G::put32(0x800AF9F8u, distance);
  G::put32(0x800B2268u, large_scale);
  const uint32_t m = 0x800AFA64u;
  G::put32(m + 0, pair(rotation[0][0], rotation[0][1]));
  G::put32(m + 4, pair(rotation[0][2], rotation[1][0]));
  G::put32(m + 8, pair(rotation[1][1], rotation[1][2]));
  G::put32(m + 12, pair(rotation[2][0], rotation[2][1]));
  G::put32(m + 16, pair(rotation[2][2], int16_t(matrix_pad)));
  for (uint32_t k = 0; k < 3; ++k) G::put32(m + 20 + 4 * k, uint32_t(translation[k]));
  G::put32(sp + 0xD0u, ordering_table);
  G::put32(sp + 0xD8u, stack_buffer);
  const uint32_t e = entry();
  G::put32(e + 4, pointer_a);
  G::put32(e + 8, quad_base);
  G::put32(e + 32, uint32_t(position[0]));
  G::put32(e + 40, uint32_t(position[2]));
  G::put32(e + 76, pointer_c);
  G::put32(e + 88, mode_word);
  G::put16(pointer_a + 132, uint16_t(position[1]));
  G::put32(pointer_c + 0, state[0]);
  G::put32(pointer_c + 4, state[1]);
  G::put32(pointer_c + 20, state[2]);
  for (uint32_t k = 0; k < 3; ++k) {
    G::put32(pointer_c + 80 + 4 * k, 0xABCD0000u | uint16_t(up[k]));  // only the low half counts
    G::put16(pointer_c + 244 + 2 * k, uint16_t(scale[k]));
  }
  for (uint32_t i = 0; i < 4; ++i) {
    G::put32(quad_base + 8 * i, pair(corners[i][0], corners[i][1]));
    G::put32(quad_base + 8 * i + 4, pair(corners[i][2], 0x7777));
  }
  G::reads = 0;
}

FieldCharacterCaptureRequest ActorScene::request() const {
  FieldCharacterCaptureRequest r{};
  std::memset(r.game_identity, 0x11, 32);
  std::memset(r.manifest_identity, 0x22, 32);
  r.capture_sequence = 7;
  r.binding_generation = 3;
  r.binding_generation_second = 3;
  r.binding_sequence = 9;
  r.vram_mutation_serial = 5;
  r.binding_kind = 1;
  r.producer_pc = 0x800769C8u;
  r.actor_index = index;
  r.actor_entry = entry();
  r.quad_base = quad_base;
  r.stack_pointer = sp;
  r.buffer_index = buffer;
  r.area_x1 = 319;
  r.area_y1 = 239;
  return r;
}

FieldCharacterGuestReader ActorScene::reader() const {
  return FieldCharacterGuestReader{&GuestImage::context(), od_field_character_guest_read16,
                                   od_field_character_guest_read32, 7, 1};
}

}  // namespace field_character_test
