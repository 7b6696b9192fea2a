// Slot thumbnails (see savestate.h): the displayed frame sampled to 128 x 96
// pixels beside the slot file, paired with the state it was taken with.
//
// A save writes the slot file first and its thumbnail after it, each
// through its own temporary, so a kill between the two, or a second program
// saving the same slot, can leave a thumbnail beside a state it was not
// taken with. The thumbnail therefore names the image check of its state,
// and is read only while the slot file ends with that check. A version 10
// state has no check: its thumbnail has no pairing either and is read as
// before. Emulation thread only.
#include <stdio.h>
#include <string.h>

#include "config/input_file.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_readout.h"
#include "state/savestate/boot_state.h"
#include "state/savestate/savestate.h"
#include "state/savestate/savestate_internal.h"

namespace {

constexpr size_t kTail = BOOT_STATE_CHECK_SECTION_BYTES;

enum class Pairing { missing, unchecked, checked };

// The state in the slot file: missing or unreadable, without an image check
// (version 10), or with one, given in *check.
Pairing slot_state(int slot, uint32_t* check) {
  char path[1024];
  if (!savestate_slot_path(slot, path, sizeof path)) return Pairing::missing;
  FILE* f = CorvaneV4::open_input_stream(path);
  if (!f) return Pairing::missing;
  BootStateHeader h;
  uint8_t tail[kTail];
  bool ok = fread(&h, 1, sizeof h, f) == sizeof h && h.magic == BOOT_STATE_MAGIC;
  const bool checked = ok && h.version >= BOOT_STATE_VERSION_CHECKED;
  if (checked)
    ok = fseek(f, -long(kTail), SEEK_END) == 0 && fread(tail, 1, kTail, f) == kTail;
  fclose(f);
  if (!ok) return Pairing::missing;
  if (!checked) return Pairing::unchecked;
  uint32_t id, flags;
  uint64_t length;
  memcpy(&id, tail, 4);
  memcpy(&flags, tail + 4, 4);
  memcpy(&length, tail + 8, 8);
  if (id != BOOT_STATE_SECTION_IMAGE_CHECK || flags != 0 || length != 4) return Pairing::missing;
  memcpy(check, tail + BOOT_STATE_SECTION_HEADER_BYTES, 4);
  return Pairing::checked;
}

}  // namespace

void savestate_sample_thumb(uint32_t* pixels, uint32_t disabled_pixel) {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  const int w = d.width ? int(d.width) : 320, h = d.height ? int(d.height) : 240;
  for (int y = 0; y < SAVESTATE_THUMB_H; ++y)
    for (int x = 0; x < SAVESTATE_THUMB_W; ++x)
      pixels[y * SAVESTATE_THUMB_W + x] =
          d.display_disabled ? disabled_pixel
                             : gpu_display_pixel_argb(&d, x * w / SAVESTATE_THUMB_W, y * h / SAVESTATE_THUMB_H) |
                                   0xFF000000u;
}

int savestate_write_thumb(int slot, const uint32_t* check) {
  char path[1024];
  if (!savestate_thumb_path(slot, path, sizeof path)) return 0;
  static uint8_t file[SAVESTATE_THUMB_PAIRED_BYTES];
  const uint32_t head[3] = {SAVESTATE_THUMB_MAGIC, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H};
  memcpy(file, head, sizeof head);  // little-endian host
  savestate_sample_thumb(reinterpret_cast<uint32_t*>(file + 12), 0xFF000000u);
  if (check) {
    const uint32_t pairing[2] = {SAVESTATE_THUMB_STATE_TAG, *check};
    memcpy(file + SAVESTATE_THUMB_BYTES, pairing, sizeof pairing);
  }
  const size_t size = check ? SAVESTATE_THUMB_PAIRED_BYTES : SAVESTATE_THUMB_BYTES;
  return savestate_write_file(path, file, size, "thumb") ? 1 : 0;
}

int savestate_capture_thumb(int slot) {
  uint32_t check = 0;
  const Pairing state = slot_state(slot, &check);
  return savestate_write_thumb(slot, state == Pairing::checked ? &check : nullptr);
}

int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height) {
  if (width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H || !pixels) return 0;
  char path[1024];
  if (!savestate_thumb_path(slot, path, sizeof path)) return 0;
  FILE* f = CorvaneV4::open_input_stream(path);
  if (!f) return 0;
  uint32_t head[3], pairing[3];  // a third word only shows a file that runs on
  const size_t count = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
  bool ok = fread(head, 1, sizeof head, f) == sizeof head && head[0] == SAVESTATE_THUMB_MAGIC &&
            head[1] == SAVESTATE_THUMB_W && head[2] == SAVESTATE_THUMB_H && fread(pixels, 4, count, f) == count;
  const size_t extra = ok ? fread(pairing, 1, sizeof pairing, f) : 0;
  fclose(f);
  if (!ok || (extra != 0 && extra != 8)) return 0;
  uint32_t check = 0;
  switch (slot_state(slot, &check)) {
    case Pairing::missing: return 0;
    case Pairing::unchecked: return extra == 0 ? 1 : 0;
    case Pairing::checked: return extra == 8 && pairing[0] == SAVESTATE_THUMB_STATE_TAG && pairing[1] == check;
  }
  return 0;
}
