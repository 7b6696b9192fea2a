// Screen commands: pictures of the current display (plain, at renderer
// scale, through the presentation path, widened), of a recent frame from the
// display ring, and of a VRAM rectangle, written as PNG files beneath the
// debug output folder; hexadecimal peeks of VRAM and of the OpenGL VRAM
// target; the present-shot handshake, the display ring's occupancy and the
// window shot (armed; nothing in this system captures the window).
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/png_writer.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/targets/gl_readback.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_readout.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/render/vk_backend.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug/output_files.h"
#include "debug/protocol/json_text.h"
#include "debug/protocol/request_args.h"
#include "host/runtime/screenshot_handshake.h"

namespace {

// The dump buffer holds this many 32-bit pixels, 16 MiB in all. The same constant is passed to
// gr_wide_dump_full as its limit, so buffer and limit must change together.
constexpr size_t kWideFullPixels = 4194304;

// The present shot handed to the presentation path: its file stays open
// until the capture was taken or the request replaced.
struct PendingShot {
  // Minus one means no file is held; settle_shot and present_shot both test for fd >= 0 before
  // closing.
  int fd = -1;
  // The value of present_shot_seq() just after the request was accepted. A different value later
  // means the request is finished.
  uint32_t seq = 0;
};
PendingShot s_shot;

// Closes the held file once the sequence number has moved on from the stored one. It runs only
// when a client asks for the sequence, so without such polling the descriptor stays open until the
// next present shot replaces it.
void settle_shot() {
  if (s_shot.fd >= 0 && present_shot_seq() != s_shot.seq) {
    close(s_shot.fd);
    s_shot.fd = -1;
  }
}

// A picture of three bytes per pixel, row after row without padding. A successful allocate has to
// come first, because the fill methods take their size from width and height and write without
// bounds checks.
struct Rgb {
  std::vector<uint8_t> bytes;
  uint32_t width = 0, height = 0;
  bool allocate(uint32_t w, uint32_t h) {
    width = w;
    height = h;
    try {
      // The cast to size_t makes the product wider than 32 bits where size_t is. A 640 by 480
      // picture takes 921600 bytes.
      bytes.assign(size_t(w) * h * 3, 0);
    } catch (...) {
      // An exception from the vector becomes a plain false, so a huge picture ends in an error
      // reply. Width and height are already set by then, so the object must not be filled.
      return false;
    }
    return true;
  }
  // The index counts pixels, not bytes: pixel 2 lands in bytes 6 to 8.
  void put(size_t i, uint8_t r, uint8_t g, uint8_t b) {
    bytes[3 * i] = r;
    bytes[3 * i + 1] = g;
    bytes[3 * i + 2] = b;
  }
  // 0x00RRGGBB pixels of the renderers.
  void from_argb(const uint32_t* px) {
    // The top byte is dropped: 0x00FF8040 gives red 0xFF, green 0x80 and blue 0x40. The source
    // rows must be packed as tightly as this picture's.
    for (size_t i = 0; i < size_t(width) * height; ++i) put(i, uint8_t(px[i] >> 16), uint8_t(px[i] >> 8), uint8_t(px[i]));
  }
  // VRAM words: each five-bit channel shifted left by 3.
  void from_vram(const uint16_t* words) {
    // Red sits in the lowest bits and bit 15 is ignored. The low three bits stay zero, so full
    // white 0x7FFF becomes 248, 248, 248 and not 255.
    for (size_t i = 0; i < size_t(width) * height; ++i)
      put(i, uint8_t((words[i] & 31) << 3), uint8_t(((words[i] >> 5) & 31) << 3), uint8_t(((words[i] >> 10) & 31) << 3));
  }
  // Runs over the picture's own size, not that of d, so a caller that allocated a smaller picture
  // gets the top left part of the display.
  void from_display(const GpuDisplayInfo& d) {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        uint8_t r, g, b;
        gpu_display_pixel_rgb(&d, int(x), int(y), &r, &g, &b);
        put(size_t(y) * width + x, r, g, b);
      }
  }
};

// Opens the output file; false after answering the error.
bool open_output(int32_t id, const char* path, FILE** f) {
  // Tells a path outside the output folder from an ordinary open failure, so that the client gets
  // the matching message.
  bool outside = false;
  *f = debug_output_fopen(path, &outside);
  if (*f) return true;
  debug_reply_error(id, outside ? DEBUG_OUTPUT_OUTSIDE : "cannot open file");
  return false;
}

// Writes and closes; false after answering the error.
bool finish_png(int32_t id, FILE* f, const Rgb& rgb) {
  const int ok = debug_write_png_rgb(f, rgb.bytes.data(), rgb.width, rgb.height);
  // Closed on success and failure alike, and before any reply, so buffered bytes are flushed by
  // the time the client reads ok.
  fclose(f);
  if (ok) return true;
  debug_reply_error(id, "png encode failed");
  return false;
}

// The && keeps finish_png away from a stream that was not opened. Whichever step fails has already
// answered, so callers just return on false and must not send a second error.
bool write_picture(int32_t id, const char* path, const Rgb& rgb) {
  FILE* f;
  return open_output(id, path, &f) && finish_png(id, f, rgb);
}

// Used as a temporary inside a send call: the escaped text lives until that full expression ends.
// A pointer to s kept beyond the statement would dangle.
struct Echo {
  explicit Echo(const char* text) { debug_json_escape(s, text); }
  char s[DEBUG_JSON_ESCAPE_BYTES];
};

bool display_on(const GpuDisplayInfo& d) { return !d.display_disabled && d.width > 0 && d.height > 0; }

// Calls both backends without asking which one is active. Callers that go on to from_display run
// it first, since that reads pixels through the gpu layer and not from a renderer.
void sync_renderers() {
  gl_renderer_sync_cpu();
  vk_renderer_sync_cpu();
}

// The path member (default when none, or required with an empty default).
[[nodiscard]] bool path_member(int32_t id, const char* line, const char* fallback, char (&path)[512]) {
  const char* why = nullptr;
  // The parameter is a reference to an array, so sizeof yields 512 here; with a plain pointer it
  // would yield the pointer's size.
  if (debug_output_path_arg(line, "path", fallback, path, sizeof path, &why)) return true;
  debug_reply_error(id, why);
  return false;
}

// The display-ring slot of a frame; null after answering the error.
const DisplayRingSlot* ring_slot(int32_t id, const char* line, int32_t* frame, char (&path)[512]) {
  *frame = debug_arg_int(line, "frame", -1);
  // An absent member reads as -1, so missing and negative frame numbers get the same answer.
  if (*frame < 0) {
    debug_reply_error(id, "missing frame");
    return nullptr;
  }
  // The null fallback makes the path mandatory for the ring commands.
  if (!path_member(id, line, nullptr, path)) return nullptr;
  // Frames share slots by remainder: with 8 slots, frames 3 and 11 would both map to slot 3. That
  // is why the stored frame number is compared below.
  const DisplayRingSlot& slot = debug_display_ring()[uint32_t(*frame) % DEBUG_DISPLAY_RING_SLOTS];
  // Tested before the frame check, so that a ring without storage is reported as such and not as a
  // missing frame.
  if (!slot.pixels) {
    debug_reply_error(id, "display ring not started");
    return nullptr;
  }
  if (!slot.valid || slot.frame != uint32_t(*frame)) {
    debug_reply_error(id, "frame not in display ring");
    return nullptr;
  }
  // Points into the ring itself; no copy is made.
  return &slot;
}

// Only the size is clamped, to 1 through 128 each way, which keeps a peek at 16384 words or fewer.
// The replies echo the clamped values, so a client asking for 200 columns sees w as 128.
void peek_region(const char* line, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  *x = debug_arg_int(line, "x", 0);
  *y = debug_arg_int(line, "y", 0);
  *w = debug_arg_int(line, "w", 8);
  *h = debug_arg_int(line, "h", 1);
  *w = *w < 1 ? 1 : *w > 128 ? 128 : *w;
  *h = *h < 1 ? 1 : *h > 128 ? 128 : *h;
}

}  // namespace

void debug_cmd_screenshot(int32_t id, const char* line) {
  // Without a path member the two branches write different files, psx_wide.png or
  // psx_screenshot.png, so the client should take the name from the reply.
  if (gr_wide_supported() && ws_nw_extra() > 0)
    debug_cmd_wide_shot(id, line);
  else
    debug_cmd_screenshot_file(id, line);
}

void debug_cmd_screenshot_file(int32_t id, const char* line) {
  char path[512];
  if (!path_member(id, line, "psx_screenshot.png", path)) return;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  if (!display_on(d)) return debug_reply_error(id, "display disabled");
  // Has to come before from_display reads the pixels. A 24-bit scanout is read without the sync.
  if (!d.is_24bit) sync_renderers();
  // Crops to 640 by 512 from the top left: a 700 by 480 display gives 640 by 480, and the reply
  // carries the cropped size.
  const uint32_t w = d.width < 640 ? uint32_t(d.width) : 640, h = d.height < 512 ? uint32_t(d.height) : 512;
  FILE* f;
  if (!open_output(id, path, &f)) return;
  Rgb rgb;
  if (!rgb.allocate(w, h)) {
    // The file is open by now and finish_png, which would close it, is not reached.
    fclose(f);
    return debug_reply_error(id, "alloc failed");
  }
  rgb.from_display(d);
  if (!finish_png(id, f, rgb)) return;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, Echo(path).s, w, h);
}

void debug_cmd_screenshot_hires(int32_t id, const char* line) {
  char path[512];
  if (!path_member(id, line, "psx_screenshot_hires.png", path)) return;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  if (!display_on(d)) return debug_reply_error(id, "display disabled");
  if (d.is_24bit) return debug_reply_error(id, "24bpp scanout (unsupported)");
  // A scale below 1 counts as 1, so the buffer is not sized to zero.
  int scale = gr_scale() < 1 ? 1 : gr_scale();
  const int w = d.width < 640 ? d.width : 640, h = d.height < 512 ? d.height : 512;
  std::vector<uint32_t> px;
  try {
    // Sized for the scaled picture: 320 by 240 at scale 4 needs 1280 by 960, or 1228800 pixels.
    // The unscaled fallback fits in the same buffer.
    px.assign(size_t(w) * scale * size_t(h) * scale, 0);
  } catch (...) {
    return debug_reply_error(id, "alloc failed");
  }
  // A result smaller than the full pixel count means the scaled picture is incomplete. The row
  // pitch is given in bytes, hence the factor 4.
  if (gr_render_display_hires(px.data(), w * scale * 4, d.vram_x, d.vram_y, w, h) < w * scale * h * scale) {
    // Changing scale itself, and not just the call, makes the picture size and the reply below
    // describe the unscaled result.
    scale = 1;
    if (gr_render_display(px.data(), w * 4, d.vram_x, d.vram_y, w, h) < w * h)
      return debug_reply_error(id, "no display surface");
  }
  Rgb rgb;
  if (!rgb.allocate(uint32_t(w * scale), uint32_t(h * scale))) return debug_reply_error(id, "alloc failed");
  rgb.from_argb(px.data());
  if (!write_picture(id, path, rgb)) return;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"scale\":%d}", id,
                        Echo(path).s, rgb.width, rgb.height, scale);
}

void debug_cmd_present_shot(int32_t id, const char* line) {
  char path[512];
  if (!path_member(id, line, "psx_present_shot.png", path)) return;
  bool outside = false, created = false;
  const int fd = debug_output_open_for_owner(path, &outside, &created);
  if (fd < 0) return debug_reply_error(id, outside ? DEBUG_OUTPUT_OUTSIDE : "cannot open file");
  char proc[32];
  // The presentation path gets a name made from the descriptor, not the client's path, so fd has
  // to stay open until the capture is done.
  debug_output_proc_path(fd, proc);
  if (!present_shot_request(proc)) {
    close(fd);
    // Removes only a file this call created; one that was there before is left in place.
    if (created) debug_output_remove(path);
    return debug_reply_error(id, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
  }
  if (s_shot.fd >= 0) close(s_shot.fd);  // its request was replaced
  // Stored after the request succeeded, so a refused request leaves the earlier shot's file and
  // number untouched.
  s_shot = PendingShot{fd, present_shot_seq()};
  // The ok means the request is staged, not that the picture exists. The client keeps seq and
  // polls debug_cmd_present_shot_seq until the number changes.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%d}", id, Echo(path).s,
                        int(present_shot_seq()));
}

void debug_cmd_wide_shot(int32_t id, const char* line) {
  char path[512];
  if (!path_member(id, line, "psx_wide.png", path)) return;
  gl_renderer_sync_cpu();
  // Checked here too, since this command can be called directly and not just through
  // debug_cmd_screenshot.
  if (!gr_wide_supported()) return debug_reply_error(id, "active backend has no wide compositor");
  const int extra = ws_nw_extra();
  if (extra <= 0) return debug_reply_error(id, "native-wide not engaged (extra=0; need a wide game frame)");
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  if (!display_on(d)) return debug_reply_error(id, "display disabled");
  const int scale = gr_scale() < 1 ? 1 : gr_scale();
  // The extra columns are added before scaling: extra 106, width 320 and scale 2 give 852 pixels.
  // Nothing is cropped here, unlike in the plain screenshot.
  const int w = scale * (extra + d.width), h = scale * d.height;
  std::vector<uint32_t> px;
  Rgb rgb;
  try {
    px.assign(size_t(w) * size_t(h), 0);
  } catch (...) {
    return debug_reply_error(id, "alloc failed");
  }
  if (gr_render_wide_display(px.data(), w * 4, d.vram_x, d.vram_y, d.height) <= 0)
    return debug_reply_error(id, "no wide surface for displayed buffer");
  if (!rgb.allocate(uint32_t(w), uint32_t(h))) return debug_reply_error(id, "alloc failed");
  rgb.from_argb(px.data());
  if (!write_picture(id, path, rgb)) return;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, Echo(path).s, w, h);
}

void debug_cmd_wide_full(int32_t id, const char* line) {
  char path[512];
  if (!path_member(id, line, "psx_wide_full.png", path)) return;
  const int32_t base_x = debug_arg_int(line, "base_x", 0);
  gl_renderer_sync_cpu();
  std::vector<uint32_t> px;
  try {
    // The size of the surface is known only after the dump has filled w and h, so the buffer is
    // allocated at the fixed limit beforehand.
    px.assign(kWideFullPixels, 0);
  } catch (...) {
    return debug_reply_error(id, "alloc failed");
  }
  int w = 0, h = 0;
  if (gr_wide_dump_full(px.data(), kWideFullPixels, &w, &h, base_x) <= 0 || w <= 0 || h <= 0)
    return debug_reply_error(id, "no wide surface (SW backend? native-wide engaged?)");
  Rgb rgb;
  if (!rgb.allocate(uint32_t(w), uint32_t(h))) return debug_reply_error(id, "alloc failed");
  rgb.from_argb(px.data());
  if (!write_picture(id, path, rgb)) return;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, Echo(path).s, w, h);
}

namespace {

// A picture of the display ring written as PNG, with the ring's reply.
void write_ring_picture(int32_t id, int32_t frame, const char* path, const uint16_t* words, uint32_t w, uint32_t h) {
  Rgb rgb;
  if (!rgb.allocate(w, h)) return debug_reply_error(id, "alloc failed");
  rgb.from_vram(words);
  if (!write_picture(id, path, rgb)) return;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, frame,
                        Echo(path).s, w, h);
}

}  // namespace

void debug_cmd_display_ring_get(int32_t id, const char* line) {
  int32_t frame;
  char path[512];
  const DisplayRingSlot* slot = ring_slot(id, line, &frame, path);
  if (!slot) return;
  // The ring picture is decoded as 15-bit words by from_vram, which would garble packed 24-bit
  // pixels.
  if (slot->is_24bit) return debug_reply_error(id, "frame is 24bpp scanout (unsupported)");
  write_ring_picture(id, frame, path, slot->pixels, slot->width, slot->height);
}

void debug_cmd_native_display_ring_get(int32_t id, const char* line) {
  int32_t frame;
  char path[512];
  const DisplayRingSlot* slot = ring_slot(id, line, &frame, path);
  if (!slot) return;
  // The native picture has its own flag, buffer and size, so a slot can hold the frame and still
  // lack this one.
  if (!slot->native_valid) return debug_reply_error(id, "native phase not in display ring");
  write_ring_picture(id, frame, path, slot->native_pixels, slot->native_width, slot->native_height);
}

void debug_cmd_display_ring_aux(int32_t id, const char* line) {
  int32_t frame;
  char path[512];
  const DisplayRingSlot* slot = ring_slot(id, line, &frame, path);
  if (!slot) return;
  FILE* f;
  if (!open_output(id, path, &f)) return;
  // Raw words in host byte order without a header: a full file is 1048576 bytes. The reply gives
  // the number of words written, so 524288 means complete.
  const size_t words = fwrite(slot->vram, 2, 1024 * 512, f);
  fclose(f);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}", id, frame,
                        Echo(path).s, unsigned(words));
}

void debug_cmd_dump_buffer(int32_t id, const char* line) {
  const int32_t x = debug_arg_int(line, "x", 0), y = debug_arg_int(line, "y", 0);
  const int32_t w = debug_arg_int(line, "width", 512), h = debug_arg_int(line, "height", 240);
  char path[512];
  if (!path_member(id, line, "psx_buffer.png", path)) return;
  sync_renderers();
  if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > 1024 || y + h > 512)
    return debug_reply_error(id, "VRAM region is out of bounds");
  FILE* f;
  if (!open_output(id, path, &f)) return;
  Rgb rgb;
  if (!rgb.allocate(uint32_t(w), uint32_t(h))) {
    fclose(f);
    return debug_reply_error(id, "alloc failed");
  }
  // A made-up display that describes the requested rectangle, so that from_display can be reused.
  // The braces clear the fields not set below.
  GpuDisplayInfo d{};
  d.vram_x = x;
  d.vram_y = y;
  d.width = w;
  d.height = h;
  rgb.from_display(d);
  if (!finish_png(id, f, rgb)) return;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"x\":%d,\"y\":%d,\"width\":%u,\"height\":%u}", id,
                        Echo(path).s, x, y, unsigned(w), unsigned(h));
}

void debug_cmd_vram_peek(int32_t id, const char* line) {
  int32_t x, y, w, h;
  peek_region(line, &x, &y, &w, &h);
  // Four hex digits per word and one byte for the terminator: the default 8 by 1 peek needs 33
  // bytes.
  DebugTextBlock hex(size_t(w) * size_t(h) * 4 + 1);
  if (!hex.text) return debug_reply_error(id, "alloc failed");
  // Rows follow each other without separators, so the word at column c of row r starts at digit 4
  // * (r * w + c). No renderer sync runs before this read, unlike in debug_cmd_dump_buffer.
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) hex.add("%04x", unsigned(gpu_vram_peek(uint32_t(x + c), uint32_t(y + r))));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"%s\"}", id, x, y, w, h,
                        hex.text);
}

void debug_cmd_gl_fbo_peek(int32_t id, const char* line) {
  int32_t x, y, w, h;
  peek_region(line, &x, &y, &w, &h);
  std::vector<uint16_t> words(size_t(w) * size_t(h));
  if (!gl_renderer_fbo_peek(x, y, w, h, words.data()))
    return debug_reply_error(id, "GL pipeline inactive or rect out of range");
  int dirty = 0, pending[5], pack[5];
  // Read after the peek, so the values describe the state the peek left behind.
  gl_renderer_diag(&dirty, pending, pack);
  DebugTextBlock hex(words.size() * 4 + 1);
  if (!hex.text) return debug_reply_error(id, "alloc failed");
  for (uint16_t word : words) hex.add("%04x", unsigned(word));
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,\"pending\":[%d,%d,%d,%d,%d],"
      "\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"%s\"}",
      id, x, y, w, h, dirty, pending[0], pending[1], pending[2], pending[3], pending[4], pack[0], pack[1], pack[2], pack[3],
      pack[4], hex.text);
}

void debug_cmd_present_shot_seq(int32_t id, const char*) {
  // Settling first ties the release of the shot's file to the client's polling.
  settle_shot();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id, int(present_shot_seq()),
                        int(present_shot_ok()));
}

void debug_cmd_display_ring_stats(int32_t id, const char*) {
  int valid = 0;
  uint32_t oldest = 0, newest = 0;
  const DisplayRingSlot* ring = debug_display_ring();
  for (int i = 0; i < DEBUG_DISPLAY_RING_SLOTS; ++i) {
    if (!ring[i].pixels || !ring[i].valid) continue;
    // The first live slot seeds both ends; without the !valid test oldest would stay at 0. Frames
    // 120, 118 and 121 give 118 and 121, and an empty ring reports 0 for both.
    if (!valid || ring[i].frame < oldest) oldest = ring[i].frame;
    if (!valid || ring[i].frame > newest) newest = ring[i].frame;
    ++valid;
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":%d,\"valid\":%d,\"oldest_frame\":%u,\"newest_frame\":%u}",
                        id, DEBUG_DISPLAY_RING_SLOTS, valid, oldest, newest);
}

void debug_cmd_window_shot(int32_t id, const char* line) {
  char path[512];
  if (!path_member(id, line, "window_shot.png", path)) return;
  // No file is opened here, so the folder rule that opening would apply has to be checked by
  // itself.
  if (!debug_output_path_allowed(path)) return debug_reply_error(id, DEBUG_OUTPUT_OUTSIDE);
  char echo[DEBUG_JSON_ESCAPE_BYTES];
  debug_json_escape(echo, path);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"armed\":true}\n", id, echo);
}
