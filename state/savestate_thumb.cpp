// Slot thumbnails (see savestate.h): the displayed frame sampled to 128 x 96
// pixels, written beside the slot file and read back for the menus.
// Emulation thread only.
#include <stdio.h>
#include <string.h>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_readout.h"
#include "state/savestate.h"
#include "state/savestate_internal.h"

// Shrinks the current display to a small ARGB picture, stores it behind a 12-byte header of magic,
// width and height, and reads it back only when that header matches. Capture samples straight into
// its file image, so pixels lie in the file in the order the reader returns them: row by row from
// the top left.
void savestate_sample_thumb(uint32_t* pixels, uint32_t disabled_pixel) {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  // A zero dimension falls back to 320 x 240. Sampling rounds down and stays inside the frame: at
  // width 320, x = 127 reads column 317.
  const int w = d.width ? int(d.width) : 320, h = d.height ? int(d.height) : 240;
  for (int y = 0; y < SAVESTATE_THUMB_H; ++y)
    for (int x = 0; x < SAVESTATE_THUMB_W; ++x)
      pixels[y * SAVESTATE_THUMB_W + x] =
          d.display_disabled ? disabled_pixel
                             : gpu_display_pixel_argb(&d, x * w / SAVESTATE_THUMB_W, y * h / SAVESTATE_THUMB_H) |
                                   0xFF000000u;
}

int savestate_capture_thumb(int slot) {
  char path[1024];
  if (!savestate_thumb_path(slot, path, sizeof path)) return 0;
  static uint8_t file[SAVESTATE_THUMB_BYTES];
  const uint32_t head[3] = {SAVESTATE_THUMB_MAGIC, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H};
  memcpy(file, head, sizeof head);  // little-endian host
  savestate_sample_thumb(reinterpret_cast<uint32_t*>(file + 12), 0xFF000000u);
  return savestate_write_file(path, file, sizeof file, "thumb") ? 1 : 0;
}

int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height) {
  if (width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H || !pixels) return 0;
  char path[1024];
  if (!savestate_thumb_path(slot, path, sizeof path)) return 0;
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  uint32_t head[3];
  // A short file fails here with pixels possibly part filled, so only the return value tells
  // whether they count.
  const bool ok = fread(head, 1, sizeof head, f) == sizeof head && head[0] == SAVESTATE_THUMB_MAGIC &&
                  head[1] == SAVESTATE_THUMB_W && head[2] == SAVESTATE_THUMB_H &&
                  fread(pixels, 4, SAVESTATE_THUMB_W * SAVESTATE_THUMB_H, f) == SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
  fclose(f);
  return ok ? 1 : 0;
}
