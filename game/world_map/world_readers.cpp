// The world read adapters (see world_readers.h).
#include "game/world_map/world_readers.h"

namespace {

// Shared body of the three checked readers: T sets the width, so od_world_read16_checked asks the
// range check for length 2 and alignment 2 before load16 runs.
template <typename T>
bool checked(void* user, uint32_t address, T* out, PsxLoadFn PsxCpuContext::*load) {
  const auto* r = static_cast<const WorldReadRecord*>(user);
  // The order matters: the record is tested before its ctx, and ctx before the load pointer is
  // looked up through it.
  if (!r || !r->ctx || !(r->ctx->*load) || !out || !r->guest_range_is_valid) return false;
  // A refused address returns before the load, so the guest read never happens and *out keeps its
  // old value.
  if (!r->guest_range_is_valid(address, sizeof(T), sizeof(T), true)) return false;
  *out = static_cast<T>((r->ctx->*load)(address));
  return true;
}

}  // namespace

bool od_world_read8_checked(void* user, uint32_t address, uint8_t* out) {
  return checked(user, address, out, &PsxCpuContext::load8);
}
bool od_world_read16_checked(void* user, uint32_t address, uint16_t* out) {
  return checked(user, address, out, &PsxCpuContext::load16);
}
bool od_world_read32_checked(void* user, uint32_t address, uint32_t* out) {
  return checked(user, address, out, &PsxCpuContext::load32);
}

bool od_world_read16_plain(PsxLoadFn load, uint32_t address, uint16_t* out) {
  // With no range check here, the caller must already know that the address is readable and
  // aligned.
  if (!load || !out) return false;
  *out = static_cast<uint16_t>(load(address));
  return true;
}
bool od_world_read32_plain(PsxLoadFn load, uint32_t address, uint32_t* out) {
  if (!load || !out) return false;
  *out = load(address);
  return true;
}

bool od_world_range_checked(void* user, uint32_t kind, uint32_t address, uint32_t length) {
  const auto* r = static_cast<const WorldReadRecord*>(user);
  // kind only gates the call; 0 and 1 lead to the same check.
  if (!r || !r->guest_range_is_valid || kind > 1) return false;
  return r->guest_range_is_valid(address, length, 4, false);
}

WorldSourceReader od_world_source_reader(WorldReadRecord* record, uint64_t sequence) {
  // The reader keeps the record pointer, not a copy, so the record must outlive it.
  return WorldSourceReader{record, od_world_read16_checked, od_world_read32_checked, sequence, 1};
}

WorldGuestReader od_world_guest_reader(WorldReadRecord* record, uint64_t sequence) {
  return WorldGuestReader{record,           od_world_read8_checked, od_world_read16_checked, od_world_read32_checked,
                          od_world_range_checked, sequence,           1};
}
