// The projection tap (see gte.h): the projections issued from chosen guest
// code ranges, remembered by screen XY word in an open-addressed table of
// 8,192 entries (hash (word x 0x9E3779B1) & 0x1FFF, 32 probes) for the
// game's native battle terrain capture, which advances the tap frame once
// per captured frame. An entry of frame f is visible in frames f and f + 1
// and free from f + 2; the frame counter skips 0 and 1 on wrap. The table
// is allocated zeroed on the first configuration and kept. Guest thread
// only.
#include <stdlib.h>

#include "runtime/devices/gte/gte_precision.h"
#include "runtime/devices/gte/gte_state.h"

namespace Corvane::GTE {
namespace {

constexpr int32_t kMaxRanges = 16;
constexpr uint32_t kEntries = 8192, kProbes = 32;

struct TapEntry {
  uint32_t key, frame;
  GteProjectedVertex vertex;
};

struct ProjectionTap {
  GteCodeRange ranges[kMaxRanges];
  int32_t count;
  uint32_t frame = 2;
  TapEntry* table;
};
ProjectionTap s_tap;

inline uint32_t hash_of(uint32_t key) { return (key * 0x9E3779B1u) & (kEntries - 1); }
inline bool stale(const TapEntry& e) { return e.frame + 1 < s_tap.frame; }

bool in_ranges(uint32_t pc) {
  const uint32_t p = pc & 0x1FFFFFFFu;
  for (int32_t i = 0; i < s_tap.count; ++i)
    if (p >= s_tap.ranges[i].start && p < s_tap.ranges[i].end) return true;
  return false;
}

}  // namespace

void projection_tap_enter(const GteProvenanceRecord& r) {
  const GteCommandOrigin* o = gte_current_origin();
  if (s_tap.count == 0 || !o->pc_known || !in_ranges(o->pc)) return;
  const uint32_t key = r.value, h = hash_of(key);
  TapEntry* spare = nullptr;
  TapEntry* slot = nullptr;
  for (uint32_t k = 0; k < kProbes && !slot; ++k) {
    TapEntry& e = s_tap.table[(h + k) & (kEntries - 1)];
    if (stale(e)) {
      if (!spare) spare = &e;
    } else if (e.key == key) {
      slot = &e;
    }
  }
  if (!slot) slot = spare;
  if (!slot) return;
  slot->key = key;
  slot->frame = s_tap.frame;
  slot->vertex = GteProjectedVertex{r.precise_x, r.precise_y, r.view_x, r.view_y, r.view_z, r.ofx, r.ofy,
                                    r.projection_id, r.value, r.h, r.sz, r.in_range};
}

void projection_tap_set_frame(uint32_t frame) { s_tap.frame = frame; }

}  // namespace Corvane::GTE

using namespace Corvane::GTE;

void gte_native_projection_tap_configure(const GteCodeRange* ranges, int32_t count) {
  s_tap.count = 0;
  if (!ranges || count < 1 || count > kMaxRanges) return;
  if (!s_tap.table) s_tap.table = static_cast<TapEntry*>(calloc(kEntries, sizeof(TapEntry)));
  if (!s_tap.table) return;
  for (int32_t i = 0; i < count; ++i)
    s_tap.ranges[i] = GteCodeRange{ranges[i].start & 0x1FFFFFFFu, ranges[i].end & 0x1FFFFFFFu};
  s_tap.count = count;
}

void gte_native_projection_tap_advance(void) {
  const uint32_t next = s_tap.frame + 1;
  s_tap.frame = next == 0xFFFFFFFFu || next == 0 ? 2 : next;
}

int gte_native_projection_tap_lookup(uint32_t sxy, GteProjectedVertex* out) {
  if (s_tap.count == 0 || !out) return 0;
  const uint32_t h = hash_of(sxy);
  for (uint32_t k = 0; k < kProbes; ++k) {
    const TapEntry& e = s_tap.table[(h + k) & (kEntries - 1)];
    if (!stale(e) && e.key == sxy) {
      *out = e.vertex;
      return 1;
    }
  }
  return 0;
}
