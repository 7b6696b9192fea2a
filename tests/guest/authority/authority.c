/* The main program of the render authority's fixture: translated as the
   game with the static field image and its relocated variant as overlays.
   The image the authority looks at is placed in the window
   0x8006F000-0x800B4004 as the game's loader would; this program keeps its
   own code and data clear of it (its linker script asserts that) and
   holds the two library routines the authority's proofs call: the VSync
   routine at 0x8004B54C and the drawing-environment routine at 0x80045534. */
#include "check.h"

void authority_vsync(uint32_t mode);
void authority_draw_environment(uint32_t* packet);
extern volatile uint32_t authority_vsync_arg;

int main(void) {
  static uint32_t packet[4];
  check_begin("authority");
  authority_vsync(7);
  CHECK_EQ("vsync argument", authority_vsync_arg, 7);
  authority_draw_environment(packet);
  CHECK_EQ("E3", packet[1] >> 24, 0xE3);
  CHECK_EQ("E4", packet[2] >> 24, 0xE4);
  CHECK_EQ("E5", packet[3] >> 24, 0xE5);
  return check_done();
}
