/* A guest program that leaves a display for the frame recorder: 640 x 480
   interlaced, 15-bit, from VRAM (0, 0), on, with a filled rectangle in
   VRAM. */
#include <stdint.h>

#include "check.h"
#include "gpu_dma.h"

int main(void) {
  check_begin("display");
  GP1 = 0x00000000; /* reset */
  GP1 = 0x08000027; /* 640 x 480, NTSC, 15-bit, interlaced */
  GP1 = 0x05000000; /* display from (0, 0) */
  GP1 = 0x06C60260; /* horizontal range */
  GP1 = 0x07042018; /* vertical range */
  GP1 = 0x03000000; /* display on */
  GP0 = 0x020000FFu; /* fill: red */
  GP0 = 0x00080010u; /* at (16, 8) */
  GP0 = 0x00100020u; /* 32 x 16 */
  return check_done();
}
