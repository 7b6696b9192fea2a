// The on-screen display and the master volume.
//
// The display shows one transient message, one persistent status line and a
// vertical volume bar for a moment after the volume changes. It draws
// nothing itself: it renders its elements into two small ARGB images (the
// text image, shared by the message and the status line, and the volume
// image) that the presenting code composites; host_osd_draw_sdl does that
// with an SDL 2D renderer. The message covers the status line while it
// shows.
//
// Times are SDL's millisecond ticks cut to 32 bits; a deadline has passed
// when (now - deadline), taken as a signed 32-bit value, is not negative, so
// the wrap of the counter does no harm. When an element expires the display
// asks for one more present, so the picture without it is shown.
//
// Pixels are 32-bit ARGB words, row-major, pitch = width x 4. Main thread
// only; no locks.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef struct SDL_Renderer SDL_Renderer;
typedef struct SDL_Texture SDL_Texture;

#define HOST_OSD_TEXT_MAX 63           // characters kept of a message or status
#define HOST_OSD_DEFAULT_MS 2000
#define HOST_OSD_TEXT_HEIGHT 24        // one line
#define HOST_OSD_TEXT_MAX_WIDTH 1032   // 64 characters
#define HOST_OSD_TEXT_LINE_HEIGHT 16   // each further line of a wrapped text
#define HOST_OSD_TEXT_MIN_COLUMNS 8    // a wrapped line holds at least this many characters
#define HOST_OSD_VOLUME_WIDTH 32
#define HOST_OSD_VOLUME_HEIGHT 240
#define HOST_OSD_BACKGROUND 0xFF202020u
#define HOST_OSD_FOREGROUND 0xFFFFFFFFu
#define HOST_OSD_BORDER 0xFFE0E0E0u

// Shows text (cut to 63 characters) for duration_ms, 2,000 ms when 0 or
// less, replacing the current message; a null or empty text is ignored.
PSX_API void host_osd_push(const char* text, int32_t duration_ms);
// Sets the status line; a null or empty text clears it.
PSX_API void host_osd_set_status(const char* text);
// Shows the volume bar at level (clamped to 0 … 100) for duration_ms.
PSX_API void host_osd_show_volume(int32_t level, int32_t duration_ms);

// The master volume, 0 … 100, that the audio pump applies.
PSX_API int32_t host_volume_get(void);
PSX_API void host_volume_set(int32_t volume);  // clamped; nothing shown
// Adds delta (clamped to 0 … 100), shows the bar for 2,000 ms and returns
// the new volume.
PSX_API int32_t host_volume_adjust(int32_t delta);

// 1 while something must be presented: the rewind browser, a message, a
// status line or the volume bar showing, or one last present to erase an
// element that just ended.
PSX_API int32_t host_osd_needs_present(void);
// The text image (the message, else the status line): 1 with the image, 0
// with null and zeros. Every output pointer may be null.
PSX_API int32_t host_osd_image(const uint32_t** pixels, int32_t* width, int32_t* height);
// The same, wrapped to lines at most max_width pixels wide (no limit when 0
// or less), so a canvas narrower than the line shows it whole: lines break
// at spaces (a word longer than a line is split) and hold at least
// HOST_OSD_TEXT_MIN_COLUMNS characters; each further line adds 16 pixels
// to the height. A text that fits is the one-line image.
PSX_API int32_t host_osd_image_fit(int32_t max_width, const uint32_t** pixels, int32_t* width, int32_t* height);
PSX_API int32_t host_osd_volume_image(const uint32_t** pixels, int32_t* width, int32_t* height);
// After a present: forgets the pending erase when nothing is active;
// returns non-zero while an element is active.
PSX_API int32_t host_osd_present_done(void);
// Renders UTF-8 text into the text image: 16n + 8 by 24 pixels for n
// characters (at most 64), each 8 x 8 glyph drawn at double size inside a
// 4-pixel margin; a character outside 32 … 126 is drawn as its nearest
// ASCII (osd_ascii.h), "?" when it has none.
PSX_API void host_osd_render_text(const char* text);

// One cached texture per element, reused while its size and renderer match.
typedef struct HostOsdTextureCache {
  SDL_Texture* texture;
  SDL_Renderer* renderer;
  int32_t width, height;
} HostOsdTextureCache;

// Draws the text image, the volume bar and the rewind strip with renderer
// (null does nothing), scaled to the renderer's logical size; the text is
// wrapped to the canvas's width.
PSX_API void host_osd_draw_sdl(SDL_Renderer* renderer);
// Uploads an image into the cache's texture (re-created when needed) and
// draws it at (x, y), draw_width x draw_height (the image's own size when
// 0 or less).
PSX_API void host_osd_blit_image(SDL_Renderer* renderer, HostOsdTextureCache* cache, const uint32_t* image,
                                 int32_t width, int32_t height, int32_t x, int32_t y, int32_t draw_width,
                                 int32_t draw_height);
// Destroys the three cached textures (before their renderer goes away).
PSX_API void host_osd_release_textures(void);

// The tick source, SDL_GetTicks by default; tests and replays may supply
// their own (null restores the default).
typedef uint32_t (*HostOsdTickFn)(void);
PSX_API void host_osd_set_tick_source(HostOsdTickFn fn);
// Now on the display's tick source, for callers that time their messages.
PSX_API uint32_t host_osd_ticks(void);
// Back to the initial state: nothing showing, volume 100.
PSX_API void host_osd_init(void);
