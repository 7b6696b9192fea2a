// Scene tracker state (see scene_tracker.h). One module state for the
// process, touched by the main thread only.
#include "game/authority/boundaries/scene_tracker.h"

#include "runtime/core/memory/memory.h"

namespace {

struct SceneTracker {
  psx_orvandale_scene stored;
  uint8_t has_stored;
  uint32_t generation;
};

SceneTracker s_scene{};

}  // namespace

void psx_orvandale_scene_reset(void) {
  s_scene.stored = psx_orvandale_scene{};
  s_scene.has_stored = 0;
}

uint32_t psx_orvandale_scene_generation(void) { return s_scene.generation; }

namespace {

// Guest values assembled little-endian from byte reads of the memory bus.
uint32_t guest_word(uint32_t a) {
  return psx_read_byte(a) | psx_read_byte(a + 1) << 8 | psx_read_byte(a + 2) << 16 | psx_read_byte(a + 3) << 24;
}
uint16_t guest_half(uint32_t a) { return uint16_t(psx_read_byte(a) | psx_read_byte(a + 1) << 8); }

// A non-null, 4-byte aligned address of the first 2 MiB of RAM, in KUSEG,
// KSEG0 or KSEG1 form.
bool scene_address_ok(uint32_t a) {
  uint32_t k;
  if (a <= 0x1FFFFCu) k = a;
  else if (a - 0x80000000u <= 0x1FFFFCu) k = a - 0x80000000u;
  else if (a - 0xA0000000u <= 0x1FFFFCu) k = a - 0xA0000000u;
  else return false;
  return k != 0 && (k & 3) == 0;
}

}  // namespace

void psx_orvandale_read_scene(psx_orvandale_scene* out) {
  if (!out) return;
  psx_orvandale_scene r{};
  r.scene_data_address = guest_word(0x800B0078u);
  r.requested_module = guest_word(0x80018088u);
  r.active_module = guest_word(0x800592C0u);
  r.active_module_aux = guest_word(0x800592BCu);
  r.field_flags = guest_half(0x8006F94Eu);
  r.field_id = r.field_flags & 0x7FF;
  // The field words count only while the game's module word says a field
  // runs and its scene pointer is sound.
  if (guest_word(0x8006FAF0u) == 4 && scene_address_ok(r.scene_data_address)) {
    r.field_id_when_valid = r.field_id;
    r.field_entry_word = guest_half(0x8006EF64u);
    r.valid = (r.field_flags & 0x400) == 0;
  }
  *out = r;
}

namespace {

// A change of the requested module, of validity, or of the field while
// both records are valid; nothing else the record holds is a new scene.
bool scene_changed(const psx_orvandale_scene& now, const psx_orvandale_scene& stored) {
  if (now.requested_module != stored.requested_module || now.valid != stored.valid) return true;
  return now.valid && now.field_id != stored.field_id;
}

}  // namespace

void psx_orvandale_scene_vblank_boundary(void) {
  psx_orvandale_scene now;
  psx_orvandale_read_scene(&now);
  if (s_scene.has_stored && !scene_changed(now, s_scene.stored)) return;
  s_scene.stored = now;
  s_scene.has_stored = 1;
  ++s_scene.generation;
}
