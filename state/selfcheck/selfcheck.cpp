// The self-check's state as the host sees it: the queries, the pad notes
// and the button masher (see selfcheck.h).
#include "state/selfcheck/selfcheck.h"

#include <string.h>

#include "state/selfcheck/selfcheck_internal.h"

// Holds the self-check's shared state and answers the host's queries from its state number alone.
// Pad writers leave notes per port, and the masher hands out a button word that it reconsiders
// only when boundary has changed, so repeated calls within one frame get the same word. Nothing
// here advances state or boundary.
SelfcheckCore g_selfcheck;

namespace {

// xorshift32; 0 is replaced, and becomes the state.
uint32_t next_random() {
  uint32_t x = g_selfcheck.mash_seed;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  if (x == 0) x = 0xA5A5A5A5u;
  g_selfcheck.mash_seed = x;
  return x;
}

// Up, down, left, right, triangle, circle, cross, square, L1, R1, L2, R2.
constexpr uint16_t kMashButtons[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                       0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
constexpr uint16_t kStart = 0x0008;

void mash_step() {
  SelfcheckCore& s = g_selfcheck;
  s.mash_last_boundary = s.boundary;
  const uint16_t before = s.mash_buttons;
  // A held word stays for this boundary without drawing random numbers, so hold 2 covers the next
  // two steps and the third draws again.
  if (s.mash_hold > 0) {
    --s.mash_hold;
    return;
  }
  // At rate 75, draws 0 to 74 press buttons and 75 to 99 release them all.
  if (next_random() % 100 >= s.mash_rate) {
    s.mash_buttons = 0xFFFF;
    s.mash_hold = next_random() % 3;
  } else {
    const uint32_t more = next_random() % 3;
    uint16_t mask = kMashButtons[next_random() % 12];
    // A repeated draw merges into the mask, so one to three different buttons result before Start.
    for (uint32_t i = 0; i < more; ++i) mask |= kMashButtons[next_random() % 12];
    if (next_random() % 100 < 8) mask |= kStart;
    // Pad words are active low: cross with Start, 0x4008, becomes 0xBFF7.
    s.mash_buttons = uint16_t(~mask);
    s.mash_hold = next_random() % 3 + 1;
  }
  // Counts changed words, not draws.
  if (s.mash_buttons != before) ++s.mash_edges;
}

}  // namespace

void selfcheck_clear_notes() { memset(g_selfcheck.notes, 0, sizeof g_selfcheck.notes); }

int psx_selfcheck_enabled(void) { return g_selfcheck.state != 0; }
int psx_selfcheck_defer_present(void) { return g_selfcheck.state >= 2 && g_selfcheck.state <= 5; }
int psx_selfcheck_resim_active(void) { return g_selfcheck.state >= 3 && g_selfcheck.state <= 5; }
int psx_selfcheck_replay_input(void) { return g_selfcheck.state >= 4 && g_selfcheck.state <= 5; }
int psx_selfcheck_input_locked(void) { return g_selfcheck.state >= 3 && g_selfcheck.state <= 5; }
uint32_t psx_selfcheck_state(void) { return g_selfcheck.state; }

void psx_selfcheck_note_pad(int port, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, int analog) {
  if ((g_selfcheck.state != 2 && g_selfcheck.state != 3) || port < 0 || port > 7) return;
  g_selfcheck.notes[port] = PsxNetPad{buttons, lx, ly, rx, ry, uint8_t(analog ? 1 : 0), 1};
}

int psx_selfcheck_mash_override(uint16_t* word) {
  SelfcheckCore& s = g_selfcheck;
  if (!s.mash || s.state < 1 || s.state > 3 || !word) return 0;
  if (s.boundary != s.mash_last_boundary) mash_step();
  *word = s.mash_buttons;
  return 1;
}
