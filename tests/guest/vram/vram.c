/* VRAM traffic of every kind through GP0 port writes: a texture and a CLUT
   uploaded, a fill, two VRAM-to-VRAM copies (the second one's destination
   wraps past column 1023 and row 511), a VBlank, a rectangle read back
   through GPUREAD, and polygons drawn into the framebuffer. Prints "PASS vram" or a
   FAIL line per wrong value; the host test journals the GPU's VRAM events
   and compares the journal with the VRAM. */
#include <stdint.h>

#include "check.h"
#include "gpu_dma.h"

#define GPUREAD REG(0x1F801810)
#define I_STAT REG(0x1F801070)

static uint16_t texture[16 * 16];
static uint16_t clut[16];

static void upload(int x, int y, int w, int h, const uint16_t* texels) {
  GP0 = 0xA0000000;
  GP0 = gpu_xy(x, y);
  GP0 = (uint32_t)h << 16 | (uint32_t)w;
  for (int i = 0; i < w * h; i += 2) GP0 = texels[i] | (uint32_t)texels[i + 1] << 16;
}

static void copy(int sx, int sy, int dx, int dy, int w, int h) {
  GP0 = 0x80000000;
  GP0 = gpu_xy(sx, sy);
  GP0 = gpu_xy(dx, dy);
  GP0 = (uint32_t)h << 16 | (uint32_t)w;
}

int main(void) {
  check_begin("vram");
  GP1 = 0x00000000;
  GP1 = 0x08000001; /* 320 x 240 */
  GP1 = 0x03000000;
  for (int i = 0; i < 16 * 16; ++i) texture[i] = (uint16_t)(0x0421 * (i % 31) + (i / 16));
  for (int i = 0; i < 16; ++i) clut[i] = (uint16_t)(0x8000 | 0x0842 * i);
  upload(640, 0, 16, 16, texture);
  upload(0, 480, 16, 1, clut);
  GP0 = 0x02102030; /* fill 64 x 32 at (320, 0) */
  GP0 = gpu_xy(320, 0);
  GP0 = gpu_xy(64, 32);
  copy(640, 0, 700, 100, 16, 16);
  copy(640, 0, 1016, 508, 16, 16);

  /* One VBlank between the copies and the readback, polled with the line
     masked: a host may take a savestate there. */
  I_STAT = ~1u;
  for (int spins = 0; !(I_STAT & 1) && spins < 4000000; ++spins) {
  }
  CHECK_EQ("VBlank after the copies", I_STAT & 1, 1);

  GP0 = 0xC0000000; /* read (640, 0) 16 x 16 back */
  GP0 = gpu_xy(640, 0);
  GP0 = 16u << 16 | 16u;
  int same = 0;
  for (int i = 0; i < 16 * 16; i += 2) {
    uint32_t w = GPUREAD;
    same += (w & 0xFFFF) == texture[i] && (w >> 16) == texture[i + 1];
  }
  CHECK_EQ("readback", same, 128);

  const uint32_t frame[] = {0xE1000208, 0xE3000000, 0xE4000000 | 239u << 10 | 319u, 0xE5000000,
                            0x2000C040, gpu_xy(10, 10),  gpu_xy(200, 30), gpu_xy(60, 180),
                            0x2C808080, gpu_xy(100, 100), 0x78000000,      gpu_xy(160, 100),
                            0x000A000F, gpu_xy(100, 160), 0x00000F00,      gpu_xy(160, 160),
                            0x00000F0F};
  for (unsigned i = 0; i < sizeof frame / sizeof frame[0]; ++i) GP0 = frame[i];
  return check_done();
}
