/* The GTE cube (see cube.h): the rotation matrix and translation go to the
   control registers, each face's corners through RTPT and RTPS; NCLIP drops
   the faces turned away and AVSZ4 gives the table entry. */
#include "cube.h"

#include "gfx.h"
#include "trig.h"

#define CTC2(reg, v) __asm__ volatile("ctc2 %0, $" #reg : : "r"(v))
#define MTC2(reg, v) __asm__ volatile("mtc2 %0, $" #reg : : "r"(v))
#define MFC2(reg, out) __asm__ volatile("mfc2 %0, $" #reg : "=r"(out))
/* Two instructions between the last move and a command. */
#define COP2(word) __asm__ volatile("nop\n\tnop\n\tc2 " #word ::: "memory")
#define RTPS COP2(0x0180001)
#define RTPT COP2(0x0280030)
#define NCLIP COP2(0x1400006)
#define AVSZ4 COP2(0x168002E)

#define HALF 120
#define DISTANCE 900

static const int16_t kCorner[8][3] = {
    {-HALF, -HALF, -HALF}, {HALF, -HALF, -HALF}, {-HALF, HALF, -HALF}, {HALF, HALF, -HALF},
    {-HALF, -HALF, HALF},  {HALF, -HALF, HALF},  {-HALF, HALF, HALF},  {HALF, HALF, HALF},
};
/* Corners of each face in the GPU's quad order, seen from outside. */
static const uint8_t kFace[6][4] = {
    {0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 6, 2}, {1, 5, 3, 7}, {4, 5, 0, 1}, {2, 3, 6, 7},
};
static const uint32_t kFaceColor[6] = {0xE04020, 0x20C040, 0x2060E0, 0xE0C020, 0xC040C0, 0x20C0C0};

void cube_init(void) {
  uint32_t sr;
  __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
  sr |= 0x40000000; /* coprocessor 2 usable */
  __asm__ volatile("mtc0 %0, $12" : : "r"(sr));
  CTC2(26, 320);   /* projection plane distance */
  CTC2(30, 0x80);  /* ZSF4: OTZ = average depth / 8 */
}

static uint32_t pack(int lo, int hi) { return (uint32_t)(lo & 0xFFFF) | (uint32_t)hi << 16; }

/* Rotation about Y by a, then about X by b, in 4.12 fixed point. */
static void set_rotation(int a, int b) {
  const int sa = isin(a), ca = icos(a), sb = isin(b), cb = icos(b);
  const int m[3][3] = {
      {ca, 0, sa},
      {(sb * sa) >> 12, cb, (-sb * ca) >> 12},
      {(-cb * sa) >> 12, sb, (cb * ca) >> 12},
  };
  CTC2(0, pack(m[0][0], m[0][1]));
  CTC2(1, pack(m[0][2], m[1][0]));
  CTC2(2, pack(m[1][1], m[1][2]));
  CTC2(3, pack(m[2][0], m[2][1]));
  CTC2(4, (uint32_t)(m[2][2] & 0xFFFF));
}

static void load_vertex(int slot, const int16_t* c) {
  const uint32_t xy_word = pack(c[0], c[1]), z = (uint32_t)(c[2] & 0xFFFF);
  switch (slot) {
    case 0: MTC2(0, xy_word); MTC2(1, z); break;
    case 1: MTC2(2, xy_word); MTC2(3, z); break;
    default: MTC2(4, xy_word); MTC2(5, z); break;
  }
}

static uint32_t shade(uint32_t c, int k) {
  const int r = (int)(c & 0xFF) * k >> 8, g = (int)(c >> 8 & 0xFF) * k >> 8, b = (int)(c >> 16 & 0xFF) * k >> 8;
  return rgb(r, g, b);
}

void cube_draw(uint32_t frame, int cx, int cy) {
  set_rotation((int)(frame * 2), (int)(frame * 3 / 2) + 32);
  CTC2(5, 0);
  CTC2(6, 0);
  CTC2(7, DISTANCE);
  CTC2(24, (uint32_t)cx << 16);
  CTC2(25, (uint32_t)cy << 16);
  for (int f = 0; f < 6; ++f) {
    const uint8_t* k = kFace[f];
    load_vertex(0, kCorner[k[0]]);
    load_vertex(1, kCorner[k[1]]);
    load_vertex(2, kCorner[k[2]]);
    RTPT;
    NCLIP;
    int32_t area;
    MFC2(24, area);
    if (area <= 0) continue;
    uint32_t s[4];
    MFC2(12, s[0]);
    load_vertex(0, kCorner[k[3]]);
    RTPS;
    MFC2(12, s[1]);
    MFC2(13, s[2]);
    MFC2(14, s[3]);
    AVSZ4;
    uint32_t otz;
    MFC2(7, otz);
    /* Brighter the more of the face is turned to the viewer. */
    int light = 128 + (int)(area >> 6);
    if (light > 256) light = 256;
    const uint32_t base = kFaceColor[f];
    const uint32_t colors[4] = {shade(base, light), shade(base, light * 3 / 4), shade(base, light * 3 / 4),
                                shade(base, light / 2)};
    const int16_t v[8] = {(int16_t)s[0], (int16_t)(s[0] >> 16), (int16_t)s[1], (int16_t)(s[1] >> 16),
                          (int16_t)s[2], (int16_t)(s[2] >> 16), (int16_t)s[3], (int16_t)(s[3] >> 16)};
    gfx_gouraud_quad(16 + (int)otz, colors, v);
  }
}
