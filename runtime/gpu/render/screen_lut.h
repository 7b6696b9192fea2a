// Screen colour tables: the console's 15-bit colours as a television would
// have shown them. A table maps every 15-bit colour (bits 0-4 red, 5-9
// green, 10-14 blue) to 8-bit red, green and blue through a colorimetric
// model of the set (phosphor primaries, gamma, gain, black lift) converted
// to the display's primaries with the sRGB transfer function; the raw kind
// is the plain 5-to-8-bit expansion (the passthrough table).
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define SCREEN_KIND_RAW 0
#define SCREEN_KIND_CRT 1
#define SCREEN_KIND_COMPOSITE 2
#define SCREEN_KIND_TRINITRON 3

#define COLOR_LUT_ENTRIES 32768
#define COLOR_LUT_GAMUT_SRGB 0
#define COLOR_LUT_GAMUT_DISPLAY_P3 1

// 98,305 bytes: three bytes per colour, then the passthrough flag.
typedef struct ColorLut {
  uint8_t rgb[COLOR_LUT_ENTRIES * 3];
  uint8_t passthrough;
} ColorLut;
PSX_STATIC_ASSERT(sizeof(ColorLut) == 98305, "ColorLut is 98,305 bytes");

typedef struct ColorLutParams {
  int32_t kind;          // SCREEN_KIND_*
  double strength;       // negative: the kind's default
  int32_t target_gamut;  // COLOR_LUT_GAMUT_DISPLAY_P3, anything else sRGB
} ColorLutParams;

// "raw", "crt", "composite", "trinitron" (whole string, case-sensitive):
// 1 and the kind; else 0 and kind untouched.
PSX_API int screen_kind_from_name(const char* name, int* kind);
// A new table (null when out of memory); null parameters or kind 0 give
// the passthrough table. Released with color_lut_destroy.
PSX_API ColorLut* color_lut_create(const ColorLutParams* params);
PSX_API void color_lut_destroy(ColorLut* lut);
PSX_API int color_lut_is_passthrough(const ColorLut* lut);
PSX_API void color_lut_map555(const ColorLut* lut, uint16_t color, uint8_t* r, uint8_t* g, uint8_t* b);
PSX_API const uint8_t* color_lut_table_rgb(const ColorLut* lut);

// The GPU's screen kind (values of 4 and above select raw). A change
// advances the generation and marks the table stale.
PSX_API void gpu_set_screen_kind(int kind);
// Refreshes a stale table (PSX_SCREEN, when it names a kind, overrides the
// screen kind) and gives its entry bytes, or null for raw; returns the
// generation, which renderers compare to know when to upload again.
PSX_API uint32_t gpu_screen_lut_snapshot(const uint8_t** table);

#ifdef __cplusplus
namespace psx_screen {
// The GPU's current table after a refresh when stale; null for raw.
const ColorLut* current_table();
}  // namespace psx_screen
#endif
