// The on-screen display's state, its deadlines and its two images. See
// osd.h. Images are rendered lazily: only while their element shows and
// its dirty flag is set.
#include "host/osd/osd.h"

#include <SDL3/SDL.h>
#include <string.h>

#include "host/osd/osd_ascii.h"
#include "host/osd/osd_font.h"  // generated: kOsdGlyphs, 95 glyphs for 32 … 126
#include "state/rewind/rewind.h"

// Rewind lives with the savestates; a program without them has no strip.
extern "C" int psx_rewind_needs_present(void) __attribute__((weak));

namespace {

// Holds a timed message, a lasting status and a timed volume bar, and renders them into two pixel
// buffers on demand. Setters store the content, set a deadline where there is one and mark the
// image dirty; the image calls end what has expired, redraw if dirty and hand out pointers into
// g_osd. Message and status share the text image, and the message wins. host_osd_needs_present
// comes before a present and host_osd_present_done after it; between them needs_clear carries the
// request for one more present that erases a vanished element.
constexpr int32_t kMaxColumns = 64;
// Wrapped at 8 columns or more, 64 characters take at most 16 lines (two
// lines hold a line's length or more), and no layout of them needs more
// pixels than four lines of the widest image.
constexpr int32_t kMaxLines = 16;
constexpr int32_t kTextPixels = HOST_OSD_TEXT_MAX_WIDTH * (HOST_OSD_TEXT_HEIGHT + 3 * HOST_OSD_TEXT_LINE_HEIGHT);

// The message and the status are stored apart, so a status returns once the message over it ends.
// volume is the setting and volume_level what the bar shows; showing a level does not change the
// setting.
struct OsdState {
  char message[HOST_OSD_TEXT_MAX + 1];
  int32_t message_active;
  uint32_t message_until;
  char status[HOST_OSD_TEXT_MAX + 1];
  int32_t status_active;
  int32_t volume_active;
  uint32_t volume_until;
  int32_t volume_level;
  int32_t volume;
  int32_t needs_clear;
  int32_t text_dirty, status_dirty, volume_dirty;
  uint32_t text[kTextPixels];
  int32_t text_width, text_height;
  int32_t text_columns;  // the line length the text image was wrapped to
  uint32_t bar[HOST_OSD_VOLUME_WIDTH * HOST_OSD_VOLUME_HEIGHT];
  HostOsdTickFn ticks;
};
OsdState g_osd;

void reset_state() {
  // The tick source has to outlive the reset, so it is carried across the memset.
  HostOsdTickFn ticks = g_osd.ticks;
  memset(&g_osd, 0, sizeof g_osd);
  g_osd.ticks = ticks;
  g_osd.volume_level = 100;
  g_osd.volume = 100;
  g_osd.text_dirty = g_osd.status_dirty = g_osd.volume_dirty = 1;
}
// The initial state is the reset one (a volume of 100).
[[maybe_unused]] const bool g_osd_ready = (reset_state(), true);

uint32_t now_ms() { return g_osd.ticks ? g_osd.ticks() : uint32_t(SDL_GetTicks()); }
// The signed difference stays right when the 32-bit counter wraps: deadline 0x10 and now
// 0xFFFFFFF0 give -32, not yet passed. A deadline must lie less than 2^31 ms ahead.
bool passed(uint32_t deadline) { return int32_t(now_ms() - deadline) >= 0; }
uint32_t deadline_in(int32_t duration_ms) {
  return now_ms() + uint32_t(duration_ms > 0 ? duration_ms : HOST_OSD_DEFAULT_MS);
}
int32_t clamp_level(int32_t v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

void copy_text(char* dst, const char* src) {
  size_t n = strnlen(src, HOST_OSD_TEXT_MAX);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

void end_message() {
  g_osd.message_active = 0;
  g_osd.message[0] = '\0';
  g_osd.needs_clear = 1;
  // The status uses the same image, so it has to be drawn again over the ended message.
  g_osd.text_dirty = 1;
}

void end_volume() {
  g_osd.volume_active = 0;
  g_osd.needs_clear = 1;
  g_osd.volume_dirty = 1;
}

void render_volume() {
  uint32_t* px = g_osd.bar;
  const int32_t w = HOST_OSD_VOLUME_WIDTH, h = HOST_OSD_VOLUME_HEIGHT;
  // Rounded share of the 232 rows inside the border: level 50 gives 11650 / 100 = 116, which fills
  // rows 120 to 235.
  int32_t filled = (clamp_level(g_osd.volume_level) * 232 + 50) / 100;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t c = HOST_OSD_BACKGROUND;
      if (x < 4 || x > 27 || y < 4 || y > 235) c = HOST_OSD_BORDER;
      else if (y >= 236 - filled) c = HOST_OSD_FOREGROUND;
      px[y * w + x] = c;
    }
  }
  g_osd.volume_dirty = 0;
}

// The line length for an image at most max_width pixels wide.
int32_t columns_for(int32_t max_width) {
  if (max_width <= 0) return kMaxColumns;
  // A character takes 16 pixels and the two margins 8 together, so 320 gives 312 / 16 = 19 before
  // the limits. The minimum column count wins over a narrower max_width.
  const int32_t columns = (max_width - 8) / 16;
  return columns < HOST_OSD_TEXT_MIN_COLUMNS ? HOST_OSD_TEXT_MIN_COLUMNS
                                             : columns > kMaxColumns ? kMaxColumns : columns;
}

struct Line {
  int32_t at, length;
};

// Breaks text[0, n) into lines of at most columns characters, at spaces
// (the spaces at a break are dropped); a word longer than a line is split.
// A text that fits stays one line, as it is. Returns the number of lines.
int32_t wrap(const char* text, int32_t n, int32_t columns, Line* lines) {
  int32_t count = 0;
  for (int32_t at = 0; at < n && count < kMaxLines;) {
    // Spaces are dropped only after a break; those that open the text itself stay.
    if (count > 0)
      while (at < n && text[at] == ' ') ++at;
    if (at == n) break;
    int32_t end = at + columns;
    if (end >= n) {
      lines[count++] = {at, n - at};
      break;
    }
    // Starts at the character just past the line, so a word ending exactly at the limit stays
    // whole. With 10 columns, "hello big world" steps back from index 10 to the space at 9 and
    // gives {0, 9}, then {10, 5}.
    int32_t next = end;
    while (next > at && text[next] != ' ') --next;
    // No space was found: cutting at the limit also guarantees that the loop moves forward.
    if (next == at) next = end;
    int32_t length = next - at;
    while (length > 1 && text[at + length - 1] == ' ') --length;
    lines[count++] = {at, length};
    at = next;
  }
  return count;
}

// Draws an 8 by 8 glyph at double size, bit 0 of each row leftmost. Only the right edge is
// clipped, so the caller must keep the 16 rows from y0 inside the image.
void draw_glyph(uint32_t* px, int32_t w, unsigned char c, int32_t x0, int32_t y0) {
  if (c < 32 || c > 126) c = '?';
  const uint8_t* glyph = kOsdGlyphs[c - 32];
  for (int32_t r = 0; r < 8; ++r) {
    for (int32_t b = 0; b < 8; ++b) {
      if (!(glyph[r] >> b & 1)) continue;
      const int32_t x = x0 + 2 * b, y = y0 + 2 * r;
      for (int32_t dy = 0; dy < 2; ++dy)
        for (int32_t dx = 0; dx < 2; ++dx)
          if (x + dx < w) px[(y + dy) * w + x + dx] = HOST_OSD_FOREGROUND;
    }
  }
}

// Renders the text into the text image, wrapped to columns characters.
void render_text(const char* utf8, int32_t columns) {
  char text[kMaxColumns + 1];
  const int32_t n = int32_t(host_osd_ascii(utf8, text, sizeof text));
  Line lines[kMaxLines];
  int32_t count = wrap(text, n, columns, lines), longest = 0;
  for (int32_t i = 0; i < count; ++i) longest = lines[i].length > longest ? lines[i].length : longest;
  // The 8 is a margin of 4 pixels on either side. With no lines at all, the image is still 8
  // pixels wide and one line high.
  const int32_t w = 16 * longest + 8;
  while (count > 1 && w * (HOST_OSD_TEXT_HEIGHT + (count - 1) * HOST_OSD_TEXT_LINE_HEIGHT) > kTextPixels) --count;
  // count is now cut to what kTextPixels can hold. The fill and glyph loops rely on that, as
  // neither checks the buffer size.
  const int32_t h = HOST_OSD_TEXT_HEIGHT + (count > 1 ? count - 1 : 0) * HOST_OSD_TEXT_LINE_HEIGHT;
  uint32_t* px = g_osd.text;
  for (int32_t i = 0; i < w * h; ++i) px[i] = HOST_OSD_BACKGROUND;
  for (int32_t l = 0; l < count; ++l)
    for (int32_t i = 0; i < lines[l].length; ++i)
      draw_glyph(px, w, static_cast<unsigned char>(text[lines[l].at + i]), 4 + 16 * i,
                 4 + HOST_OSD_TEXT_LINE_HEIGHT * l);
  g_osd.text_width = w;
  g_osd.text_height = h;
  // host_osd_image_fit compares this with the wanted line length to notice a changed width.
  g_osd.text_columns = columns;
  g_osd.text_dirty = 0;
}

}  // namespace

void host_osd_init(void) { reset_state(); }

void host_osd_set_tick_source(HostOsdTickFn fn) { g_osd.ticks = fn; }

uint32_t host_osd_ticks(void) { return now_ms(); }

// A new message replaces the running one and its deadline; there is no queue. Null or empty text
// is ignored and does not end the current message.
void host_osd_push(const char* text, int32_t duration_ms) {
  if (!text || !text[0]) return;
  copy_text(g_osd.message, text);
  g_osd.message_active = 1;
  g_osd.message_until = deadline_in(duration_ms);
  g_osd.needs_clear = 0;
  g_osd.text_dirty = 1;
}

void host_osd_set_status(const char* text) {
  if (text && text[0]) {
    copy_text(g_osd.status, text);
    g_osd.status_active = 1;
    g_osd.status_dirty = 1;
    g_osd.needs_clear = 0;
    return;
  }
  // Only a status that was showing leaves something to erase.
  if (g_osd.status_active) g_osd.needs_clear = 1;
  g_osd.status[0] = '\0';
  g_osd.status_active = 0;
  g_osd.status_dirty = 1;
}

void host_osd_show_volume(int32_t level, int32_t duration_ms) {
  g_osd.volume_level = clamp_level(level);
  g_osd.volume_active = 1;
  g_osd.needs_clear = 0;
  g_osd.volume_until = deadline_in(duration_ms);
  g_osd.volume_dirty = 1;
}

int32_t host_volume_get(void) { return g_osd.volume; }
void host_volume_set(int32_t volume) { g_osd.volume = clamp_level(volume); }

int32_t host_volume_adjust(int32_t delta) {
  // Clamped after adding, so 95 plus 10 gives 100, and the bar shows the clamped value.
  g_osd.volume = clamp_level(g_osd.volume + delta);
  host_osd_show_volume(g_osd.volume, HOST_OSD_DEFAULT_MS);
  return g_osd.volume;
}

int32_t host_osd_needs_present(void) {
  // The weak symbol's address is null when rewind is not linked in, so it must be tested before
  // the call.
  if (&psx_rewind_needs_present && psx_rewind_needs_present()) return 1;
  if (g_osd.message_active) {
    if (!passed(g_osd.message_until)) return 1;
    // Goes on to the other elements; if none is active, the needs_clear set here still makes the
    // result 1.
    end_message();
  }
  if (g_osd.status_active) return 1;
  if (g_osd.volume_active) {
    // The call that finds the bar expired also returns 1, because the bar has to be erased.
    if (passed(g_osd.volume_until)) end_volume();
    return 1;
  }
  return g_osd.needs_clear;
}

int32_t host_osd_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
  return host_osd_image_fit(0, pixels, width, height);
}

int32_t host_osd_image_fit(int32_t max_width, const uint32_t** pixels, int32_t* width, int32_t* height) {
  const int32_t columns = columns_for(max_width);
  if (columns != g_osd.text_columns) g_osd.text_dirty = 1;
  bool show = false;
  // Expiry comes first, so a status underneath appears in this same call.
  if (g_osd.message_active && passed(g_osd.message_until)) end_message();
  if (g_osd.message_active) {
    if (g_osd.text_dirty) render_text(g_osd.message, columns);
    show = true;
  } else if (g_osd.status_active) {
    // Either flag is enough: status_dirty marks new status text, text_dirty an image last used by
    // a message or wrapped to another length.
    if (g_osd.status_dirty || g_osd.text_dirty) render_text(g_osd.status, columns);
    g_osd.status_dirty = 0;
    show = true;
  }
  // The pointer leads into g_osd, so the pixels hold only until the next render.
  if (pixels) *pixels = show ? g_osd.text : nullptr;
  if (width) *width = show ? g_osd.text_width : 0;
  if (height) *height = show ? g_osd.text_height : 0;
  return show ? 1 : 0;
}

int32_t host_osd_volume_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
  bool show = g_osd.volume_active != 0;
  if (show && passed(g_osd.volume_until)) {
    end_volume();
    show = false;
  }
  if (show && g_osd.volume_dirty) render_volume();
  if (pixels) *pixels = show ? g_osd.bar : nullptr;
  if (width) *width = show ? HOST_OSD_VOLUME_WIDTH : 0;
  if (height) *height = show ? HOST_OSD_VOLUME_HEIGHT : 0;
  return show ? 1 : 0;
}

int32_t host_osd_present_done(void) {
  int32_t active = g_osd.message_active || g_osd.status_active || g_osd.volume_active;
  // While an element is active the flag is left alone.
  if (!active) g_osd.needs_clear = 0;
  return active;
}

// Draws straight into the shared text image at the full line length, without activating a message
// or setting a deadline.
void host_osd_render_text(const char* utf8) { render_text(utf8, kMaxColumns); }
