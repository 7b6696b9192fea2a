// The flag sheet and the back-end probe. The sheet is 26 x 26 cells, row
// and column the flag's first and second letter; a cell is present when any
// of its pixels is not fully transparent. Flags are scaled by averaging the
// source box under each output pixel, colours weighted by alpha, in 32-bit
// float throughout. The sheet decodes through the launcher's image loader
// (stb_image, 8-bit RGBA).
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/core/window/launcher_platform.h"
#include "launcher/core/util/emoji.h"

namespace {

// Keeps one decoded flag sheet in g_sheet and cuts single flags out of it into bitmaps the caller
// owns. valeth_emoji_flags_load must succeed before a flag can be drawn; it also records which
// cells hold a picture. valeth_emoji_render turns the text into two letters, asks
// valeth_emoji_flags_has for that cell and passes the scaling to valeth_emoji_flags_render. A
// sheet is replaced only once the new one has passed its size check.
struct FlagSheet {
  unsigned char* rgba;  // from launcher_image_load_rgba, null when no sheet is loaded
  int width, height;
  int cell_width, cell_height;
  // Indexed by first letter, then second. Filled once at load, so later lookups need not walk the
  // pixels.
  unsigned char present[26][26];
};

FlagSheet g_sheet;

struct Backend {
  bool initialised;
  int id;  // 0 none, 1 directwrite (another platform's)
};

Backend g_backend;

// The first call settles the id at 0 and later calls return the stored value, so the probe reports
// "none" and not available.
int backend_id() {
  if (!g_backend.initialised) {
    g_backend.initialised = true;
    g_backend.id = 0;
  }
  return g_backend.id;
}

// Gives 0 to 25, or -1 for any other character; callers must rule out -1 before indexing the cell
// table.
int letter_index(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

bool cell_present(const FlagSheet& sheet, int row, int col) {
  for (int y = 0; y < sheet.cell_height; y++) {
    // The cell's own row inside the whole image, 4 bytes per pixel. In a 52 x 52 sheet with 2 x 2
    // cells, row 1, column 3, y 1 starts at (3 * 52 + 6) * 4 = 648.
    const unsigned char* px = sheet.rgba + ((size_t)(row * sheet.cell_height + y) * sheet.width +
                                            (size_t)col * sheet.cell_width) * 4;
    for (int x = 0; x < sheet.cell_width; x++)
      if (px[x * 4 + 3]) return true;
  }
  return false;
}

// Resets the fields without freeing, so pixels from an earlier render must go through
// valeth_emoji_free before the bitmap is used again.
void clear(ValethEmojiBitmap* bitmap) {
  bitmap->width = bitmap->height = 0;
  bitmap->pixels = nullptr;
}

// The source span [lo, hi) under output index i of `out` over `cells`
// source pixels: at least one pixel, inside the cell.
void box(int i, int out, int cells, int* lo, int* hi) {
  *lo = (int)floorf((float)i * (float)cells / (float)out);
  *hi = (int)floorf((float)(i + 1) * (float)cells / (float)out);
  if (*lo > cells - 1) *lo = cells - 1;
  // When enlarging, both ends can fall on the same source pixel: 2 source pixels over 8 outputs
  // give index 1 the span 0 to 0, widened here to 0 to 1. An empty span would leave nothing to
  // average.
  if (*hi <= *lo) *hi = *lo + 1;
  if (*hi > cells) *hi = cells;
}

}  // namespace

const char* valeth_emoji_backend_name() { return backend_id() == 1 ? "directwrite" : "none"; }

int valeth_emoji_backend_available() { return backend_id() != 0; }

int valeth_emoji_render(const char* text, size_t length, int pixel_height, ValethEmojiBitmap* bitmap) {
  backend_id();
  // Cleared ahead of the argument checks, so a refused call still leaves a bitmap that can be
  // passed to valeth_emoji_free.
  if (bitmap) clear(bitmap);
  if (!text || length == 0 || pixel_height <= 0 || !bitmap) return 0;
  char first, second;
  if (valeth_emoji_flags_code(text, length, &first, &second) && valeth_emoji_flags_has(first, second))
    return valeth_emoji_flags_render(first, second, pixel_height, bitmap);
  return 0;
}

void valeth_emoji_free(ValethEmojiBitmap* bitmap) {
  if (!bitmap) return;
  free(bitmap->pixels);
  clear(bitmap);
}

int valeth_emoji_render_win32(const char*, size_t, int, ValethEmojiBitmap*) { return 0; }
int valeth_emoji_render_freetype(const char*, size_t, int, ValethEmojiBitmap*) { return 0; }
const char* valeth_emoji_freetype_name() { return "none"; }

int valeth_emoji_flags_load(const char* path) {
  if (!path) return 0;
  int w = 0, h = 0;
  unsigned char* rgba = launcher_image_load_rgba(path, &w, &h);
  if (!rgba) return 0;
  // Every cell must have the same whole size, as the cell size comes from a plain division by 26.
  // On refusal the new image is released and g_sheet is untouched.
  if (w < 26 || h < 26 || w % 26 || h % 26) {
    launcher_image_free(rgba);
    return 0;
  }
  launcher_image_free(g_sheet.rgba);
  g_sheet.rgba = rgba;
  g_sheet.width = w;
  g_sheet.height = h;
  g_sheet.cell_width = w / 26;
  g_sheet.cell_height = h / 26;
  // Must follow the assignments above: cell_present reads the pixels and cell sizes from g_sheet.
  for (int r = 0; r < 26; r++)
    for (int c = 0; c < 26; c++) g_sheet.present[r][c] = cell_present(g_sheet, r, c);
  return 1;
}

int valeth_emoji_flags_available() { return g_sheet.rgba != nullptr; }

int valeth_emoji_flags_has(char first, char second) {
  int r = letter_index(first), c = letter_index(second);
  return g_sheet.rgba && r >= 0 && c >= 0 && g_sheet.present[r][c];
}

int valeth_emoji_flags_code(const char* text, size_t length, char* first, char* second) {
  // A regional indicator takes four bytes in UTF-8, so two take exactly 8; a flag with anything
  // before or after it is refused.
  if (!text || length != 8) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  char letters[2];
  for (int i = 0; i < 2; i++) {
    // U+1F1E6..U+1F1FF is F0 9F 87 A6..BF.
    const unsigned char* p = s + i * 4;
    if (p[0] != 0xF0 || p[1] != 0x9F || p[2] != 0x87 || p[3] < 0xA6 || p[3] > 0xBF) return 0;
    // The last byte alone tells the letters apart: 0xAB - 0xA6 = 5 gives 'F'.
    letters[i] = (char)('A' + (p[3] - 0xA6));
  }
  if (first) *first = letters[0];
  if (second) *second = letters[1];
  return 1;
}

int valeth_emoji_flags_render(char first, char second, int pixel_height, ValethEmojiBitmap* bitmap) {
  if (!bitmap) return 0;
  clear(bitmap);
  int row = letter_index(first), col = letter_index(second);
  if (!g_sheet.rgba || row < 0 || col < 0 || !g_sheet.present[row][col] || pixel_height <= 0) return 0;
  const int cw = g_sheet.cell_width, ch = g_sheet.cell_height;
  // Keeps the cell's proportions, rounded to the nearest pixel: a 25 x 20 cell at height 15 gives
  // 18.75, so 19. A very narrow cell can round to 0, which is refused below.
  int out_w = (int)((float)cw * (float)pixel_height / (float)ch + 0.5f);
  if (out_w <= 0) return 0;
  auto* pixels = static_cast<uint32_t*>(malloc((size_t)out_w * (size_t)pixel_height * 4));
  if (!pixels) return 0;
  const unsigned char* cell = g_sheet.rgba + ((size_t)row * ch * g_sheet.width + (size_t)col * cw) * 4;
  for (int i = 0; i < pixel_height; i++) {
    int y0, y1;
    box(i, pixel_height, ch, &y0, &y1);
    for (int j = 0; j < out_w; j++) {
      int x0, x1;
      box(j, out_w, cw, &x0, &x1);
      float sum[3] = {0, 0, 0}, sum_a = 0;
      for (int y = y0; y < y1; y++) {
        const unsigned char* px = cell + (size_t)y * g_sheet.width * 4;
        for (int x = x0; x < x1; x++) {
          float a = (float)px[x * 4 + 3] / 255.0f;
          // Weighting by alpha keeps the colour stored in transparent pixels from tinting the
          // flag's edges.
          for (int k = 0; k < 3; k++) sum[k] += (float)px[x * 4 + k] * a;
          sum_a += a;
        }
      }
      uint32_t value = 0;
      // A fully transparent box stays 0, which also avoids dividing by a zero alpha sum. One
      // opaque pixel of red 200 beside one transparent pixel gives red 200 / 1 = 200 and alpha 255
      // * 1 / 2, rounded to 128.
      if (sum_a > 0.0f) {
        float count = (float)((y1 - y0) * (x1 - x0));
        for (int k = 0; k < 3; k++) value |= (uint32_t)(sum[k] / sum_a + 0.5f) << (8 * k);
        value |= (uint32_t)(255.0f * sum_a / count + 0.5f) << 24;
      }
      pixels[(size_t)i * out_w + j] = value;
    }
  }
  // The bitmap is filled in last, so each earlier return leaves it cleared.
  bitmap->width = out_w;
  bitmap->height = pixel_height;
  bitmap->pixels = pixels;
  return 1;
}
