/* The widescreen-kinds guest program's data, shared by the program and its
   host test: one case for every kind of widescreen site the translator
   compiles (the instruction forms a kind takes more than one of have a case
   each), and the inputs each case runs on. */
#pragma once

#include <stdint.h>

/* The cases (WKC_*: the program's wk_* labels become WK_* addresses for the
   host test). */
enum {
  WKC_BIAS, WKC_RANGE, WKC_SLTI, WKC_SLTI_LOWER, WKC_BLTZ, WKC_BGEZ, WKC_NEGSUB, WKC_VXRANGE, WKC_DEPTH_SLTI,
  WKC_DEPTH_SLTIU, WKC_PLANE_NX, WKC_XCLIP_LOAD, WKC_SCREEN_BIAS, WKC_WORLD_RANGE, WKC_LEFT_EDGE, WKC_MASKED_SCREEN_X,
  WKC_FRUSTUM_PLANE_X, WKC_SIGNED_SCREEN_X, WKC_DEPTH_BOUND_SLTI, WKC_DEPTH_BOUND_SLTIU, WKC_XCLIP_BOUND, WKC_KEEP_0,
  WKC_KEEP_1, WKC_ANGLE, WKC_BOUND_ADDIU, WKC_BOUND_ORI, WKC_BOUND_LUI, WKC_BACKDROP_ADDIU, WKC_BACKDROP_SH, WK_CASES
};

#define WK_INPUTS 13
/* Screen x values about both edges and past the range bound of 399, a depth
   past the bound and a plane coefficient of one. */
#define WK_INPUT_VALUES {-100, -54, -53, -8, 0, 9, 39, 300, 330, 373, 420, 1200, 4096}
/* The second operand of the keep-0 site's SLT. */
#define WK_KEEP_BOUND 200
