/* The main program of the render authority's fixture: translated as the
   game with the static field image and its relocated variant as overlays.
   The image the authority looks at is placed in the window
   0x8006F000-0x800B4004 as the game's loader would; this program keeps its
   own code and data clear of it (its linker script asserts that) and
   holds the two library routines the authority's proofs call: the VSync
   routine at 0x8004B54C and the drawing-environment routine at 0x80045534.

   It builds two drawing-environment packets with the routine, as the game
   does before a frame, and sends each by DMA channel 2: the first as the
   routine wrote it, the second after moving its drawing offset, so that
   the packet no longer holds the routine's words when the GPU meets it. */
#include "check.h"
#include "gpu_dma.h"

void authority_vsync(uint32_t mode);
void authority_draw_environment(uint32_t* packet, const uint16_t* environment);
extern volatile uint32_t authority_vsync_arg;

/* The drawing area (0, 0) 320 x 240 and offset (0, 0) the routine is
   called with; it writes them as E3 0, E4 (319, 239) and E5 0. */
static const uint16_t environment[6] = {0, 0, 320, 240, 0, 0};

/* The two packets (tag and three words); the host test takes their
   addresses from the program's symbols. */
uint32_t authority_packet[4], authority_moved_packet[4];

/* The packet as the end of a one-packet list, walked by channel 2. */
static void send(uint32_t* packet) {
  packet[0] = 3u << 24 | 0xFFFFFF;
  __asm__ volatile("" : : : "memory"); /* the DMA reads what was just written */
  MADR(2) = (uint32_t)packet;
  BCR(2) = 0;
  CHCR(2) = 0x01000401;
  dma_wait(2);
}

int main(void) {
  check_begin("authority");
  authority_vsync(7);
  CHECK_EQ("vsync argument", authority_vsync_arg, 7);
  authority_draw_environment(authority_packet, environment);
  CHECK_EQ("E3", authority_packet[1], 0xE3000000);
  CHECK_EQ("E4", authority_packet[2], 0xE403BD3F);
  CHECK_EQ("E5", authority_packet[3], 0xE5000000);
  DPCR = 0x07654321 | 0x00000800; /* channel 2 on */
  send(authority_packet);
  authority_draw_environment(authority_moved_packet, environment);
  authority_moved_packet[3] = 0xE5000000 | 8u << 11 | 16u; /* offset (16, 8) */
  send(authority_moved_packet);
  return check_done();
}
