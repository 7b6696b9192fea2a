// Emoji in the launcher's text: where emoji sequences lie in UTF-8, the
// colour-emoji back-end probe (there is none on this platform, so emoji
// other than flags are left to the front-end's emoji font), and country
// flags drawn from a sheet of 26 x 26 cells (assets/img/flags.png), row and
// column being the flag's two regional-indicator letters.
// User-interface thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

// Pixels are width x height values, rows top to bottom; byte 0 red, 1 green,
// 2 blue, 3 alpha (straight). Owned by the bitmap until valeth_emoji_free.
struct ValethEmojiBitmap {
  int32_t width;
  int32_t height;
  uint32_t* pixels;
};

// 1 with the byte offset and length of the first emoji sequence at or after
// `start` (joined parts included); 0 when there is none.
PSX_API int valeth_emoji_scan(const char* text, size_t length, size_t start, size_t* out_offset,
                              size_t* out_length);

PSX_API const char* valeth_emoji_backend_name();
PSX_API int valeth_emoji_backend_available();
// Clears the bitmap; 1 only for exactly one flag whose cell the sheet holds.
PSX_API int valeth_emoji_render(const char* text, size_t length, int pixel_height, ValethEmojiBitmap* bitmap);
PSX_API void valeth_emoji_free(ValethEmojiBitmap* bitmap);
// Back-ends of other platforms: always 0 here.
PSX_API int valeth_emoji_render_win32(const char* text, size_t length, int pixel_height, ValethEmojiBitmap* bitmap);
PSX_API int valeth_emoji_render_freetype(const char* text, size_t length, int pixel_height,
                                         ValethEmojiBitmap* bitmap);
PSX_API const char* valeth_emoji_freetype_name();

// 1 when the PNG loads with both sides multiples of 26 (at least 26); a
// failed load keeps the sheet loaded before.
PSX_API int valeth_emoji_flags_load(const char* path);
PSX_API int valeth_emoji_flags_available();
// Letters a to z in either case.
PSX_API int valeth_emoji_flags_has(char first, char second);
// 1 when the text is exactly two regional indicators; their letters in upper
// case go to the out bytes (either may be null).
PSX_API int valeth_emoji_flags_code(const char* text, size_t length, char* first, char* second);
// The flag scaled to `pixel_height` by averaging the source box under each
// output pixel, weighted by alpha.
PSX_API int valeth_emoji_flags_render(char first, char second, int pixel_height, ValethEmojiBitmap* bitmap);
