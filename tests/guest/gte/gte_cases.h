/* Cases of the guest GTE program and of its host twin: each loads a
   rotation, translation, screen offset, projection distance, depth cue and
   depth scale, then runs RTPT on three vertices, NCLIP on the projected
   triangle and AVSZ3 on its depths. The expected register values were
   computed on the host by a reference model of the console's arithmetic and
   are checked against the runtime's GTE by the host test, so the guest run
   (translated or interpreted) only has to reproduce them.

   Valid C for the guest compiler and C++ for the host test. */
#pragma once

#include <stdint.h>

/* The command words, with the sf bit set. */
#define GTE_CASE_RTPT 0x0280030
#define GTE_CASE_NCLIP 0x1400006
#define GTE_CASE_AVSZ3 0x158002D

/* Control registers a case loads, in this order. */
#define GTE_CASE_CTRL_COUNT 14
#define GTE_CASE_CTRL_REGS {0, 1, 2, 3, 4, 5, 6, 7, 24, 25, 26, 27, 28, 29}

/* Indices of the expected values. */
enum {
  GTE_EXPECT_SXY0, GTE_EXPECT_SXY1, GTE_EXPECT_SXY2,      /* after RTPT */
  GTE_EXPECT_SZ0, GTE_EXPECT_SZ1, GTE_EXPECT_SZ2, GTE_EXPECT_SZ3,
  GTE_EXPECT_RTPT_MAC0, GTE_EXPECT_RTPT_IR0, GTE_EXPECT_RTPT_FLAG,
  GTE_EXPECT_NCLIP_MAC0, GTE_EXPECT_NCLIP_FLAG,          /* after NCLIP */
  GTE_EXPECT_OTZ, GTE_EXPECT_AVSZ3_MAC0, GTE_EXPECT_AVSZ3_FLAG, /* after AVSZ3 */
  GTE_EXPECT_COUNT
};

typedef struct GteCase {
  const char* name;
  uint32_t ctrl[GTE_CASE_CTRL_COUNT]; /* RT (5 words), TRX-TRZ, OFX, OFY, H, DQA, DQB, ZSF3 */
  uint32_t vertex[6];                 /* VXY0, VZ0, VXY1, VZ1, VXY2, VZ2 */
  uint32_t sz3_before;                /* SZ3 before RTPT: becomes SZ0 */
  uint32_t expect[GTE_EXPECT_COUNT];
} GteCase;

static const GteCase kGteCases[] = {
    {"front-facing triangle",
     {0x00001000, 0x00000000, 0x00001000, 0x00000000, 0x00001000, 0x00000000, 0x00000000,
      0x000003E8, 0x00A00000, 0x00780000, 0x0000012C, 0xFFFFFE00, 0x01400000, 0x00000155},
     {0xFFCEFF9C, 0x00000000, 0xFFCE0064, 0x00000000, 0x00500000, 0x00000000},
     0x00001234,
     {0x00680081, 0x006800BE, 0x009000A0, 0x00001234, 0x000003E8,
      0x000003E8, 0x000003E8, 0x00A66600, 0x00000A66, 0x00000000,
      0x00000988, 0x00000000, 0x000000F9, 0x000F9C18, 0x00000000}},
    {"rotated back-facing triangle",
     {0x00000EC8, 0x00000620, 0x00001000, 0x0000F9E0, 0x00000EC8, 0x0000000A, 0xFFFFFFEC,
      0x00000320, 0x00A00000, 0x00700000, 0x00000140, 0xFFFFFD00, 0x01800000, 0x00000200},
     {0x00320064, 0xFFFFFF38, 0xFF880000, 0x00000096, 0x0014FED4, 0x00000028},
     0x00000000,
     {0x008000AD, 0x004000B6, 0x0070004B, 0x00000000, 0x00000240,
      0x000003AA, 0x000003B7, 0x007D9400, 0x000007D9, 0x00000000,
      0xFFFFE6F0, 0x00000000, 0x00000134, 0x00134200, 0x00000000}},
    {"general matrix, depths apart",
     {0x01000EC8, 0xFF800620, 0x00400FF0, 0x0090F9E0, 0x00000EC8, 0xFFFFFE70, 0x000000FA,
      0x00000BB8, 0x01008000, 0x00784000, 0x00000200, 0xFFFFE000, 0x01000000, 0x00000555},
     {0xFCE003E8, 0x000007D0, 0x0258FA24, 0xFFFFF63C, 0x012C012C, 0x00007530},
     0x0000FFFF,
     {0x0039018F, 0x01CCFCCA, 0x008901BE, 0x0000FFFF, 0x00001154,
      0x00000505, 0x00007792, 0x00770000, 0x00000770, 0x00000000,
      0xFFFE3873, 0x00000000, 0x00002F4B, 0x02F4B607, 0x00000000}},
    {"vertex behind the eye, screen clamps",
     {0x00001000, 0x00000000, 0x00001000, 0x00000000, 0x00001000, 0x00000000, 0x00000000,
      0x00000064, 0x00A00000, 0x00780000, 0x0000012C, 0x00000100, 0x00000000, 0x00000400},
     {0x01F401F4, 0xFFFFFF38, 0x4E208AD0, 0x00000032, 0x00000000, 0xFFFFFF9C},
     0x00000007,
     {0x03FF03FF, 0x03FFFC00, 0x007800A0, 0x00000007, 0x00000000,
      0x00000096, 0x00000000, 0x01FFFF00, 0x00001000, 0x8007F000,
      0x001C3479, 0x00000000, 0x00000025, 0x00025800, 0x00000000}},
    {"far plane and big offsets",
     {0x00001000, 0x00000000, 0x00001000, 0x00000000, 0x00001000, 0x0007FFF0, 0xFFF80010,
      0x0007FFFF, 0x7FFF0000, 0x80010000, 0xFFFFFFFF, 0x00007FFF, 0x7FFFFFFF, 0x00007FFF},
     {0x7FFF7FFF, 0x00007FFF, 0x80008000, 0xFFFF8000, 0x00020001, 0x00000003},
     0x00008000,
     {0xFC0003FF, 0xFC0003FF, 0xFC0003FF, 0x00008000, 0x0000FFFF,
      0x0000FFFF, 0x0000FFFF, 0xFFFE8000, 0x00001000, 0x81C5F000,
      0x00000000, 0x00000000, 0x0000FFFF, 0x7FFB8003, 0x80050000}},
};

#define GTE_CASE_COUNT ((int)(sizeof kGteCases / sizeof kGteCases[0]))
