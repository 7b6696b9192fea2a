// The native target (see native_target.h).
#include "game/authority/frames/native_target.h"

#include <vector>

namespace {

// Entry points in KSEG0 form; a pc is converted to that form before it is compared.
constexpr uint32_t kEnvironmentRoutines[] = {0x80045534u, 0x8004574Cu};
constexpr uint32_t kRoutineFirstWord = 0x27BDFFC0u;  // addiu sp, sp, -64
constexpr uint32_t kRegA0 = 4, kRegA1 = 5;

// The records are valid only for the services stored beside them; a change of services drops them
// all.
struct NativeTargets {
  std::vector<od_render_native_target> records;  // in use up to size(); capacity grows 128, 256, ...
  od_render_native_target_services services;
  bool has_services = false;
};

NativeTargets& targets() {
  static NativeTargets t;
  return t;
}

bool same_services(const od_render_native_target_services& a, const od_render_native_target_services& b) {
  return a.native_text_ok == b.native_text_ok && a.guest_range_valid == b.guest_range_valid &&
         a.scene_serial == b.scene_serial && a.read_word == b.read_word;
}

// Swapping with an empty vector also frees the storage, which clear would keep, so growth starts
// again from the initial capacity.
void drop_records() { std::vector<od_render_native_target>().swap(targets().records); }

// The record to (re)fill for this key: the valid one with the key, else the
// first invalid one, else a new one while the array may grow.
od_render_native_target* slot_for(uint32_t key) {
  // The scan goes on past a free slot, because a valid record with the key may follow; this keeps
  // at most one valid record per key. The returned pointer lasts only until the array grows or is
  // dropped.
  std::vector<od_render_native_target>& records = targets().records;
  od_render_native_target* free_slot = nullptr;
  for (od_render_native_target& r : records) {
    if (r.valid && r.key == key) return &r;
    if (!r.valid && !free_slot) free_slot = &r;
  }
  if (free_slot) return free_slot;
  if (records.size() == records.capacity()) {
    // The limit is tested only when the array is full, just before it would double. At the limit
    // the caller gets null and the observation is lost.
    if (records.size() >= OD_RENDER_NATIVE_TARGET_MAX) return nullptr;
    records.reserve(records.empty() ? OD_RENDER_NATIVE_TARGET_INITIAL : records.size() * 2);
  }
  return &records.emplace_back();
}

// Maps every segment alias to one address: 0x00045534 and 0xA0045534 both become 0x80045534.
uint32_t kseg0(uint32_t pc) { return (pc & 0x1FFFFFFFu) | 0x80000000u; }

bool environment_routine(uint32_t pc) {
  for (uint32_t entry : kEnvironmentRoutines)
    if (kseg0(pc) == entry) return true;
  return false;
}

// The three GP0 words the routine writes for this record.
void environment_words(const od_render_native_target& t, uint32_t words[3]) {
  // The top left corner, with y from bit 10: x 0, y 240 gives 0xE303C000.
  words[0] = 0xE3000000u | uint32_t(t.y) << 10 | t.x;
  // The bottom right corner is inclusive, hence the - 1: a 320x240 area at 0, 240 ends at 319, 479
  // and gives 0xE4077D3F.
  words[1] = 0xE4000000u | uint32_t(t.x + t.width - 1) | uint32_t(t.y + t.height - 1) << 10;
  // The offsets are cut to 11 bits each, so a stored -1 (0xFFFF) becomes 0x7FF.
  words[2] = 0xE5000000u | (uint32_t(t.offset_y) << 11 & 0x3FF800u) | (t.offset_x & 0x7FFu);
}

}  // namespace

void od_render_native_target_reset(void) {
  drop_records();
  targets().has_services = false;
  targets().services = {};
}

bool od_render_native_target_observe(PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                     const od_render_native_target_services* services) {
  if (!ctx || !ctx->load16 || !services || !services->native_text_ok || !services->guest_range_valid ||
      !services->scene_serial || !services->read_word)
    return false;
  if (!environment_routine(pc) || word != kRoutineFirstWord) return false;
  // Serial 0 forgets the services as well as the records.
  if (services->scene_serial() == 0) {
    od_render_native_target_reset();
    return false;
  }
  NativeTargets& t = targets();
  if (!t.has_services || !same_services(t.services, *services)) {
    drop_records();
    t.services = *services;
    t.has_services = true;
  }

  const uint32_t packet = ctx->gpr[kRegA0];
  if (packet > 0xFFFFFFEFu || !services->guest_range_valid(packet, 16, 4, false)) return false;
  // The three words start one word into the packet. The key is their offset within 2 MB, the form
  // take expects: packet 0x80101000 gives 0x101004.
  const uint32_t key = (packet + 4) & 0x1FFFFCu;
  od_render_native_target* slot = slot_for(key);
  if (!slot) return false;
  // Invalidated before the environment is read, so a refusal below cannot leave the previous
  // rectangle under this key.
  slot->valid = 0;

  const uint32_t env = ctx->gpr[kRegA1];
  if (env > 0xFFFFFFF3u || !services->native_text_ok(pc) || !services->guest_range_valid(env, 12, 2, false))
    return false;
  const uint32_t x = ctx->load16(env) & 0xFFFFu;
  const uint32_t y = ctx->load16(env + 2) & 0xFFFFu;
  // Width and height are read as signed, so 0xFFFF is -1 and is refused.
  const int32_t width = int16_t(ctx->load16(env + 4));
  const int32_t height = int16_t(ctx->load16(env + 6));
  // The area must lie inside the 1024x512 VRAM without wrapping: x 704 with width 320 just fits.
  // This also makes the 16-bit casts below lossless.
  if (x > 1023 || y > 511 || width <= 0 || height <= 0 || x + uint32_t(width) > 1024 || y + uint32_t(height) > 512)
    return false;

  slot->x = uint16_t(x);
  slot->y = uint16_t(y);
  slot->width = uint16_t(width);
  slot->height = uint16_t(height);
  slot->offset_x = uint16_t(ctx->load16(env + 8));
  slot->offset_y = uint16_t(ctx->load16(env + 10));
  slot->key = key;
  slot->guest_address = packet + 4;
  slot->routine_pc = kseg0(pc);
  slot->valid = 1;
  return true;
}

bool od_render_native_target_take(uint32_t packet, SourceCommitNativeOperation* out) {
  // Accepts only a word-aligned offset below 2 MB, as observe builds its keys; out is written only
  // on success.
  if (!out || packet < 4 || (packet & 0xFFE00003u) != 0) return false;
  NativeTargets& t = targets();
  const od_render_native_target_services& s = t.services;
  if (!t.has_services || !s.scene_serial || !s.native_text_ok || !s.read_word) return false;
  if (s.scene_serial() == 0) {
    od_render_native_target_reset();
    return false;
  }
  od_render_native_target* target = nullptr;
  for (od_render_native_target& r : t.records)
    if (r.valid && r.key == packet) {
      target = &r;
      break;
    }
  if (!target) return false;

  // The range is checked before any word is read, since the loop below stops as soon as intact is
  // false.
  bool intact = s.native_text_ok(target->routine_pc) && s.guest_range_valid &&
                s.guest_range_valid(target->guest_address, 12, 4, false);
  uint32_t expected[3];
  environment_words(*target, expected);
  // The packet in guest memory must still hold what the recorded environment produces; otherwise
  // the record stays invalid until the routine is observed again.
  for (uint32_t i = 0; intact && i < 3; ++i) intact = s.read_word(target->guest_address + 4 * i) == expected[i];
  if (!intact) {
    target->valid = 0;
    return false;
  }
  *out = SourceCommitNativeOperation{};
  // The record stays valid after a successful take, so the same packet can be taken again.
  out->kind = OD_RENDER_NATIVE_VRAM_REGION;
  out->x = target->x;
  out->y = target->y;
  out->width = target->width;
  out->height = target->height;
  return true;
}
