/* Frame buffers, ordering tables and primitive packets (see gfx.h). */
#include "gfx.h"

#include "font.h"
#include "hw.h"

/* Builds each frame as a linked list of GPU packets and sends it by DMA. gfx_init and
   gfx_upload_textures come first; then each frame runs gfx_begin, the drawing calls, gfx_end and
   gfx_show. s_buf selects the ordering table, the packet pool and the half of the double-width
   frame buffer together, and s_used counts the pool words taken. The drawing calls get their space
   from gfx_packet and draw nothing when it returns null. */
#define POOL_WORDS 8192

static uint32_t s_ot[2][OT_LEN];
static uint32_t s_pool[2][POOL_WORDS];
static uint32_t s_used;
static int s_buf;

/* Gives up after 4,000,000 polls without reporting it, so callers go on either way. */
static void wait_channel(int n) {
  for (int spins = 0; (D_CHCR(n) & CHCR_BUSY) && spins < 4000000; ++spins) {
  }
}

static void wait_gpu(uint32_t bit) {
  for (int spins = 0; !(GPUSTAT & bit) && spins < 4000000; ++spins) {
  }
}

void gfx_init(void) {
  GP1 = 0x00000000; /* reset */
  GP1 = 0x08000001; /* 320 x 240, NTSC, 15-bit */
  GP1 = 0x05000000; /* display from (0, 0) */
  GP1 = 0x06C60260; /* horizontal range */
  GP1 = 0x07040010; /* vertical range: lines 16 to 256, the NTSC picture */
  GP1 = 0x04000002; /* DMA: CPU to GP0 */
  DPCR |= DPCR_ON(DMA_GPU) | DPCR_ON(DMA_OTC);
  /* Both buffers black before the display comes on. */
  wait_gpu(GPUSTAT_READY_CMD);
  /* Fill command, corner, size. The buffers lie side by side, so one fill of twice the screen
     width covers both. */
  GP0 = 0x02000000;
  GP0 = xy(0, 0);
  GP0 = xy(2 * SCREEN_W, SCREEN_H);
  GP1 = 0x03000000; /* display on */
}

void gfx_upload(int x, int y, int w, int h, const void* pixels) {
  /* Two 16-bit pixels make a word. The block size is halved until it divides the count, so the
     blocks add up exactly: 16 x 1 pixels are 8 words, sent as one block of 8. */
  uint32_t words = (uint32_t)(w * h) / 2, block = 16;
  while (words % block) block >>= 1;
  wait_gpu(GPUSTAT_READY_DMA);
  GP0 = 0x01000000; /* flush the texture cache */
  GP0 = 0xA0000000;
  GP0 = xy(x, y);
  GP0 = (uint32_t)h << 16 | (uint32_t)w;
  D_MADR(DMA_GPU) = (uint32_t)pixels;
  D_BCR(DMA_GPU) = (words / block) << 16 | block;
  D_CHCR(DMA_GPU) = 0x01000201;
  wait_channel(DMA_GPU);
}

void gfx_begin(uint32_t frame) {
  s_buf = (int)(frame & 1);
  s_used = 0;
  uint32_t* ot = s_ot[s_buf];
  /* This DMA fills the table downwards from its last entry, linking each entry to the one below.
     Drawing therefore runs from the highest depth to 0, and lower depths end up in front. */
  D_MADR(DMA_OTC) = (uint32_t)&ot[OT_LEN - 1];
  D_BCR(DMA_OTC) = OT_LEN;
  D_CHCR(DMA_OTC) = 0x11000002;
  wait_channel(DMA_OTC);
  const int x0 = s_buf * SCREEN_W;
  /* Sits at the head of the list so the settings precede the drawing. A packet added later at this
     same depth is linked ahead of it. The pool was just emptied, so no null check is needed. */
  uint32_t* env = gfx_packet(OT_LEN - 1, 6);
  env[0] = 0xE100060A;                                             /* dither, drawing to the display allowed */
  env[1] = 0xE2000000;                                             /* no texture window */
  env[2] = 0xE3000000 | (uint32_t)x0;                              /* drawing area top left */
  env[3] = 0xE4000000 | (uint32_t)(SCREEN_H - 1) << 10 | (uint32_t)(x0 + SCREEN_W - 1);
  env[4] = 0xE5000000 | (uint32_t)x0;                              /* drawing offset */
  env[5] = 0xE6000000;                                             /* no mask bits */
}

/* Returns the n words after the tag, which the caller must fill before gfx_end. n is limited to
   255 by the tag's 8-bit length. */
uint32_t* gfx_packet(int depth, uint32_t n) {
  if (depth < 0) depth = 0;
  if (depth >= OT_LEN) depth = OT_LEN - 1;
  if (n > 255 || s_used + n + 1 > POOL_WORDS) return 0;
  uint32_t* ot = s_ot[s_buf];
  uint32_t* p = &s_pool[s_buf][s_used];
  s_used += n + 1;
  /* The new packet takes over the old head before the entry is pointed at it; the other order
     would link it to itself. Within one depth, the packet added last is drawn first. */
  p[0] = n << 24 | (ot[depth] & 0xFFFFFF);
  ot[depth] = (ot[depth] & 0xFF000000) | phys(p);
  return p + 1;
}

void gfx_end(void) {
  wait_gpu(GPUSTAT_READY_DMA);
  D_MADR(DMA_GPU) = (uint32_t)&s_ot[s_buf][OT_LEN - 1];
  D_BCR(DMA_GPU) = 0;
  D_CHCR(DMA_GPU) = 0x01000401;
  wait_channel(DMA_GPU);
}

void gfx_show(void) { GP1 = 0x05000000 | (uint32_t)(s_buf * SCREEN_W); }

static uint32_t vtx(const int16_t* v) { return xy(v[0], v[1]); }

void gfx_flat_tri(int depth, uint32_t color, int semi, const int16_t v[6]) {
  uint32_t* p = gfx_packet(depth, 4);
  if (!p) return;
  p[0] = (semi ? 0x22000000u : 0x20000000u) | color;
  for (int i = 0; i < 3; ++i) p[1 + i] = vtx(&v[2 * i]);
}

void gfx_gouraud_tri(int depth, const uint32_t color[3], const int16_t v[6]) {
  uint32_t* p = gfx_packet(depth, 6);
  if (!p) return;
  for (int i = 0; i < 3; ++i) {
    p[2 * i] = (i ? 0u : 0x30000000u) | color[i];
    p[2 * i + 1] = vtx(&v[2 * i]);
  }
}

void gfx_flat_quad(int depth, uint32_t color, const int16_t v[8]) {
  uint32_t* p = gfx_packet(depth, 5);
  if (!p) return;
  p[0] = 0x28000000u | color;
  for (int i = 0; i < 4; ++i) p[1 + i] = vtx(&v[2 * i]);
}

/* Corners go in Z order, as the GPU draws triangles 0-1-2 and 1-2-3. Only the first colour word
   carries the command, so colours need a clear top byte. */
void gfx_gouraud_quad(int depth, const uint32_t color[4], const int16_t v[8]) {
  uint32_t* p = gfx_packet(depth, 8);
  if (!p) return;
  for (int i = 0; i < 4; ++i) {
    p[2 * i] = (i ? 0u : 0x38000000u) | color[i];
    p[2 * i + 1] = vtx(&v[2 * i]);
  }
}

#define CLUT_ID ((uint32_t)(CLUT_Y << 6 | CLUT_X >> 4))
#define PAGE_15BIT ((uint32_t)(2 << 7 | TEX_PAGE))

void gfx_textured_quad(int depth, uint32_t color, const int16_t v[8]) {
  static const uint8_t uv[4][2] = {{0, 0}, {31, 0}, {0, 31}, {31, 31}};
  uint32_t* p = gfx_packet(depth, 9);
  if (!p) return;
  p[0] = 0x2C000000u | color;
  for (int i = 0; i < 4; ++i) {
    p[1 + 2 * i] = vtx(&v[2 * i]);
    /* The palette travels with the first corner and the texture page with the second. */
    uint32_t attr = i == 0 ? CLUT_ID << 16 : i == 1 ? PAGE_15BIT << 16 : 0;
    p[2 + 2 * i] = attr | (uint32_t)uv[i][1] << 8 | uv[i][0];
  }
}

void gfx_sprite(int depth, int x, int y, uint32_t color) {
  uint32_t* p = gfx_packet(depth, 4);
  if (!p) return;
  /* A sprite has no texture page field of its own, so the page is set by a word ahead of it. */
  p[0] = 0xE1000600u | PAGE_15BIT;
  p[1] = 0x7C000000u | color; /* 16 x 16 textured sprite */
  p[2] = xy(x, y);
  p[3] = 8u << 8 | 8u; /* from (8, 8) of the checker */
}

void gfx_rect(int depth, int x, int y, int w, int h, uint32_t color) {
  uint32_t* p = gfx_packet(depth, 3);
  if (!p) return;
  p[0] = 0x60000000u | color;
  p[1] = xy(x, y);
  p[2] = xy(w, h);
}

void gfx_text(int depth, int x, int y, uint32_t color, const char* s) {
  while (*s) {
    /* One packet per run of up to 80 glyphs: the font's page, then an 8 x 8
       sprite per glyph. */
    uint32_t n = 0;
    while (s[n] && n < 80) ++n;
    /* 80 glyphs take 241 words; 85 would need 256, past a packet's limit. */
    uint32_t* p = gfx_packet(depth, 1 + 3 * n);
    if (!p) return;
    *p++ = 0xE1000600u | FONT_PAGE;
    for (uint32_t i = 0; i < n; ++i, x += 8) {
      int c = (unsigned char)s[i];
      if (c < 32 || c > 126) c = '?';
      /* 'A' becomes 33: row 2, column 1, so its texels start at (8, 16). */
      c -= 32;
      *p++ = 0x74000000u | color;
      *p++ = xy(x, y);
      *p++ = CLUT_ID << 16 | (uint32_t)(c / 16 * 8) << 8 | (uint32_t)(c % 16 * 8);
    }
    s += n;
  }
}

/* 4-bit font texels: 16 glyphs a row, texel 1 where the glyph is set. */
static uint16_t s_font_tex[48][32];
static uint16_t s_checker[32][32];
static uint16_t s_clut[16];

void gfx_upload_textures(void) {
  for (int g = 0; g < 95; ++g)
    for (int row = 0; row < 8; ++row) {
      const uint8_t bits = kOsdGlyphs[g][row];
      /* A glyph is 8 texels of 4 bits, two halfwords a line. 95 glyphs at 16 a row fill 6 rows, or
         48 lines. */
      uint16_t* line = &s_font_tex[g / 16 * 8 + row][g % 16 * 2];
      line[0] = line[1] = 0;
      for (int px = 0; px < 8; ++px)
        if (bits >> px & 1) line[px / 4] |= (uint16_t)(1u << (px % 4 * 4));
    }
  /* A checker of warm and cool squares, shaded by row. */
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      /* Runs from 16 to 31, the most a 5-bit colour channel holds. */
      const int shade = 16 + y / 2;
      s_checker[y][x] = ((x / 8 + y / 8) & 1) ? (uint16_t)(shade | (shade / 2) << 5 | 4 << 10)
                                               : (uint16_t)(4 | (shade / 2) << 5 | shade << 10);
    }
  s_clut[0] = 0; /* transparent */
  for (int i = 1; i < 16; ++i) s_clut[i] = 0x7FFF;
  gfx_upload(FONT_X, 0, 32, 48, s_font_tex);
  gfx_upload(TEX_X, 0, 32, 32, s_checker);
  gfx_upload(CLUT_X, CLUT_Y, 16, 1, s_clut);
}
