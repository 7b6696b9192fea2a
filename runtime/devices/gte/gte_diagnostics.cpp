// The GTE's diagnostic rings, present for the debug commands but collecting
// nothing (their totals are 0 and their dumps empty), and the four
// ordering-table hints of the native draw path, which nothing inside the
// system reads. Guest thread only.
#include "runtime/devices/gte/gte_widescreen.h"

namespace {

constexpr uint32_t kHintLow = 0x800F0000u, kHintSpan = 0x7FFF;
constexpr uint32_t kTagCode = 0x45444F43u, kTagGlow = 0x574F4C47u, kTagBox = 0x5F584F42u;  // "CODE" "GLOW" "BOX_"

struct OtHints {
  uint32_t untagged, code, glow, box, sibling;
};
OtHints s_hints;

bool hint_ok(uint32_t address) { return address >= kHintLow && address - kHintLow <= kHintSpan && !(address & 3); }

int empty_dump(char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}

}  // namespace

uint32_t gte_rtp_ring_total(void) { return 0; }
uint32_t gte_latch_total(void) { return 0; }
uint32_t gte_intpl_ring_total(void) { return 0; }
int gte_rtp_ring_dump_json(char* buffer, int size, int, int, int) { return empty_dump(buffer, size); }
int gte_latch_dump_json(char* buffer, int size, int) { return empty_dump(buffer, size); }
int gte_intpl_ring_dump_json(char* buffer, int size, int, int, int, int) { return empty_dump(buffer, size); }
int gte_fstat_dump_json(char* buffer, int size, int) { return empty_dump(buffer, size); }

void psx_nd_note_wood_batch_ot(uint32_t address) {
  if (hint_ok(address)) s_hints.untagged = address;
}

void psx_nd_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag) {
  if (!hint_ok(address)) return;
  s_hints.untagged = address;
  if (tag == kTagCode) s_hints.code = address;
  else if (tag == kTagGlow) s_hints.glow = address;
  else if (tag == kTagBox) s_hints.box = address;
}

uint32_t psx_nd_wood_batch_ot(void) {
  if (s_hints.code) return s_hints.code;
  if (s_hints.glow) return s_hints.glow;
  if (s_hints.box) return s_hints.box;
  return s_hints.untagged;
}

void psx_nd_note_sibling_ot_hint(uint32_t address) {
  if (hint_ok(address)) s_hints.sibling = address;
}

uint32_t psx_nd_sibling_ot_hint(void) { return s_hints.sibling; }
