// The renderer backend table and the gr_ front layer over it.
//
// Every drawing, VRAM transfer, display readout and render-transaction
// request of the GPU goes through the gr_ functions, which forward to the
// current backend's GrBackendOps: a name, then 61 operations in a fixed
// order. A null operation slot means the backend does not offer it; the front
// layer then answers as each function below says. Slots marked "direct" are
// called without a test: every backend fills them.
//
// Coordinates are VRAM pixels (0..1023, 0..511) unless noted; 16-bit colours
// are VRAM colours (bits 0-4 red, 5-9 green, 10-14 blue, bit 15 mask), 24-bit
// colours are bits 0-7 red, 8-15 green, 16-23 blue.
//
// Emulation thread only; no locks.
//
// Valid C and C++: compiled shards and native modules include it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

typedef struct GpuSemanticDraw GpuSemanticDraw;          // runtime/gpu/native/gpu_semantic.h
typedef struct GpuSemanticAnchor GpuSemanticAnchor;      // interpolation anchor of the native layer
typedef struct GrPresentRequest GrPresentRequest;        // what a committed transaction presents

// What a committed render transaction presents: kind 0 the VRAM display
// (1 and 2 are reserved and refused as unsupported); the source rectangle
// in VRAM pixels; the source texture's size (1024 x scale by 512 x scale);
// the filter and fit (centred 4:3) flags, 0 or 1; reserved fields 0.
struct GrPresentRequest {
  uint32_t kind;
  int32_t x, y, width, height;
  int32_t source_width, source_height;
  uint32_t reserved;
  int32_t scale;
  uint8_t filter, fit, reserved_byte;
};

// The record that accompanies a temporal-candidate draw.
typedef struct GlSemanticTemporalCandidate {
  int32_t flags;  // bit 0 positive depths, 1 bounding rectangle, 2 winding, 3 depth key; <0 phased
  int32_t x0, y0, x1, y1;  // 16.16 rectangle
  int32_t depth_min, depth_max;
  int32_t depth_mode;
  int32_t winding;
  int32_t depth_shift;  // 0..31
} GlSemanticTemporalCandidate;

typedef enum GrBackendKind {
  GR_BACKEND_SOFTWARE = 0,
  GR_BACKEND_OPENGL = 1,
  GR_BACKEND_VULKAN = 2,
} GrBackendKind;

// Results of the transaction and semantic operations.
typedef enum GrTransactionStatus {
  GR_TX_OK = 0,
  GR_TX_COMMITTED = 1,      // only gr_commit_validate succeeds with 1
  GR_TX_UNSUPPORTED = 2,    // the backend lacks the slots
  GR_TX_BAD_ARGUMENT = 3,
  GR_TX_WRONG_STATE = 4,
  GR_TX_ORDER = 5,          // draw without a barrier, or commit with a draw after the last one
  GR_TX_ID_MISMATCH = 6,
  GR_TX_BACKEND_7 = 7,      // passed through from the backend
  GR_TX_INVALID_RESULT = 8, // the backend answered outside 0..9 or with a value not allowed
  GR_TX_BACKEND_9 = 9,
} GrTransactionStatus;

// Texture page words are in the GP0 E1 layout: bits 0-3 page x (64 pixels),
// bit 4 page y (256 lines), bits 5-6 semi-transparency mode, bits 7-8
// colour depth. A sprite's page word (draw_textured_rect) also carries E1
// bits 12 and 13: its texture runs backwards along that axis, within 8
// bits. As on the console, a flipped x starts one texel on: pixel i samples
// u + 1 - i; a flipped y does not: row j samples v - j. A scaled
// rectangle's corners give its directions; it reads neither bit.
#define GR_TEXPAGE_FLIP_X 0x1000u
#define GR_TEXPAGE_FLIP_Y 0x2000u

// A sprite's texture corners: (u0, v0) where its first pixel and row sample,
// (u1, v1) w and h texels on in the directions its page word gives.
typedef struct GrSpriteTexture {
  int u0, v0, u1, v1;
} GrSpriteTexture;

static inline GrSpriteTexture gr_sprite_texture(int u, int v, int w, int h, uint16_t texpage) {
  GrSpriteTexture t;
  t.u0 = (texpage & GR_TEXPAGE_FLIP_X) ? u + 1 : u;
  t.v0 = v;
  t.u1 = (texpage & GR_TEXPAGE_FLIP_X) ? t.u0 - w : t.u0 + w;
  t.v1 = (texpage & GR_TEXPAGE_FLIP_Y) ? t.v0 - h : t.v0 + h;
  return t;
}

typedef struct GrBackendOps {
  const char* name;  // slot 0
  void (*init)(uint16_t* vram);                                                        // 1 direct
  void (*set_scale)(int scale);                                                        // 2 direct
  int (*scale)(void);                                                                  // 3 direct
  void (*set_texture_filter)(int filter);                                              // 4 direct
  int (*texture_filter)(void);                                                         // 5 direct
  void (*set_semi_transparency)(int enabled, int mode);                                // 6 direct
  void (*set_mask_bits)(int set_mask, int check_mask);                                 // 7 direct
  void (*set_texture_window)(uint32_t e2_value);                                       // 8 direct
  void (*set_color_modulation)(int r, int g, int b, int raw_texture);                  // 9 direct
  int (*set_dither)(int enabled);                                                      // 10
  int (*set_precise_triangle)(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2);                                             // 11
  int (*set_perspective_triangle)(int enabled, float w0, float w1, float w2);          // 12
  void (*fill_rect)(int x, int y, int w, int h, uint16_t color);                       // 13 direct
  void (*copy_rect)(int sx, int sy, int dx, int dy, int w, int h);                     // 14 direct
  void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color);  // 15
  void (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                uint16_t c2);                                          // 16 direct
  void (*draw_flat_triangle_rgb888)(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t color);  // 17
  void (*draw_gouraud_triangle_rgb888)(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2,
                                       int y2, uint32_t c2);                           // 18
  void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                 int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                                 uint16_t texpage);                                    // 19 direct
  void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                        int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                        uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                                        int raw_texture);                              // 20 direct
  void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t color);                  // 21 direct
  void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                             uint16_t texpage);                                        // 22 direct
  void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                    uint16_t clut_x, uint16_t clut_y, uint16_t texpage);  // 23 direct
  void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t color);                   // 24 direct
  void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);  // 25 direct
  void (*native_fill_rect)(int x, int y, int w, int h, uint16_t color);                // 26
  void (*native_copy_rect)(int sx, int sy, int dx, int dy, int w, int h);              // 27
  int (*stream_barrier)(void);                                                         // 28
  int (*draw_semantic_immediate)(const GpuSemanticDraw* draw);                         // 29
  int (*draw_semantic_temporal_candidate)(const GpuSemanticDraw* draw,
                                          const GlSemanticTemporalCandidate* temporal);  // 30
  int (*record_interpolation_anchors)(const GpuSemanticAnchor* anchors, uint32_t count);  // 31
  int (*render_display)(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h);   // 32 direct
  int (*render_display_hires)(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h);  // 33 direct
  int (*present_vram)(int x, int y, int w, int h, int antialias, int fit_4_3);         // 34
  int (*present_cpu_frame)(const uint32_t* pixels, int w, int h, int pitch_bytes, int a, int b);  // 35
  int (*present_native_cpu_frame)(const uint32_t* pixels, int w, int h, int pitch_bytes, int a,
                                  int b);                                              // 36
  int (*canonical_framebuffer_digest)(int x, int y, int w, int h, uint64_t* out_digest);  // 37
  void (*vram_write)(int x, int y, uint16_t value);                                    // 38 direct
  void (*vram_prepare_read)(int x, int y, int w, int h);                               // 39
  uint16_t (*vram_read)(int x, int y);                                                 // 40 direct
  void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t* words);         // 41 direct
  void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t* words);              // 42 direct
  void (*set_draw_area)(int left, int top, int right, int bottom);                     // 43 direct
  void (*get_draw_area)(int* left, int* top, int* right, int* bottom);                 // 44 direct
  void (*set_draw_offset)(int x, int y);                                               // 45 direct
  void (*wide_configure)(int wide_width, int margin);                                  // 46
  int (*wide_set_target)(int key);                                                     // 47
  int (*wide_disable_target)(void);                                                    // 48
  void (*wide_clear)(int key, int y, int h, uint16_t color);                           // 49
  int (*wide_clear_margins)(int key, int y, int h, uint16_t color, int sides);         // 50
  void (*native_view_clear_margins)(int key, int y, int h, uint16_t color);            // 51
  int (*render_wide_display)(uint32_t* dst, int pitch_bytes, int key, int y, int h);   // 52
  int (*wide_dump_full)(uint32_t* dst, size_t capacity, int* out_w, int* out_h, int key);  // 53
  int (*transaction_begin)(uint64_t id_a, uint64_t id_b, uint64_t vram_serial);        // 54
  int (*ordering_barrier)(uint64_t id_a, uint64_t id_b);                               // 55
  int (*draw_semantic)(uint64_t id_a, uint64_t id_b, const GpuSemanticDraw* draw);     // 56
  int (*commit_validate)(uint64_t id_a, uint64_t id_b, uint64_t vram_serial,
                         const GrPresentRequest* request);                             // 57
  int (*rollback)(uint64_t id_a, uint64_t id_b);                                       // 58
  int (*deferred_candidate_capture)(uint64_t id_a, uint64_t id_b, uint64_t* out_handle);  // 59
  int (*deferred_candidate_discard)(uint64_t handle);                                  // 60
  int (*deferred_transaction_begin)(uint64_t id_a, uint64_t id_b, uint64_t vram_serial,
                                    uint64_t handle);                                  // 61
} GrBackendOps;

#define GR_BACKEND_SLOTS 62
PSX_STATIC_ASSERT(sizeof(GrBackendOps) == GR_BACKEND_SLOTS * sizeof(void*), "62 pointer-sized slots");

// The VRAM observer: told after the backend changed VRAM. The fill and copy
// forwarders return the observer's result (0 without one).
typedef struct GrVramObserver {
  int (*on_upload)(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* words);
  int (*on_copy)(uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h);
  int (*on_fill)(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
} GrVramObserver;

// Selection: 1 OpenGL, 2 Vulkan, anything else software; an unavailable
// backend falls back to software with one line on standard output. While a
// render transaction is open or poisoned nothing changes and its state (1 or
// 2) is returned; otherwise 0.
PSX_API int gr_set_backend(int kind);
PSX_API int gr_backend(void);  // the current GrBackendKind

// Draw suppression: while active, precise/perspective set-up, fill, copy and
// every drawing operation (slots 15-25) return a nonzero value and reach
// neither backend nor observer. begin: 0, 2 at depth 64 (sets the fault),
// 3 once faulted. end: 0, 1 at depth 0 (sets the fault), 3 once faulted.
// The fault is never cleared.
PSX_API int gr_draw_suppression_begin(void);
PSX_API int gr_draw_suppression_end(void);
PSX_API int gr_draw_suppression_active(void);

PSX_API void gr_set_vram_observer(const GrVramObserver* observer);  // null clears all three

PSX_API void gr_init(uint16_t* vram);
PSX_API void gr_set_scale(int scale);
PSX_API int gr_scale(void);
PSX_API void gr_set_texture_filter(int filter);
PSX_API int gr_texture_filter(void);
PSX_API void gr_set_semi_transparency(int enabled, int mode);
PSX_API void gr_set_mask_bits(int set_mask, int check_mask);
PSX_API void gr_set_texture_window(uint32_t e2_value);
PSX_API void gr_set_color_modulation(int r, int g, int b, int raw_texture);
PSX_API int gr_set_dither(int enabled);
PSX_API int gr_set_precise_triangle(int enabled, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                    int32_t y2);
PSX_API int gr_set_perspective_triangle(int enabled, float w0, float w1, float w2);
PSX_API int gr_fill_rect(int x, int y, int w, int h, uint16_t color);
PSX_API int gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
PSX_API int gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color);
PSX_API int gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                     uint16_t c2);
PSX_API int gr_draw_flat_triangle_rgb888(int x0, int y0, int x1, int y1, int x2, int y2, uint32_t color);
PSX_API int gr_draw_gouraud_triangle_rgb888(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2,
                                            int y2, uint32_t c2);
PSX_API int gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                      int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage);
PSX_API int gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                             int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                             uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                                             int raw_texture);
PSX_API int gr_draw_flat_rect(int x, int y, int w, int h, uint16_t color);
PSX_API int gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                                  uint16_t texpage);
PSX_API int gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                         uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
PSX_API int gr_draw_line(int x0, int y0, int x1, int y1, uint16_t color);
PSX_API int gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
// Never suppressed: the native layer's own fills, copies and lines.
PSX_API int gr_native_fill_rect(int x, int y, int w, int h, uint16_t color);
PSX_API int gr_native_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
PSX_API void gr_native_draw_line(int x0, int y0, int x1, int y1, uint16_t color);
PSX_API void gr_native_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
PSX_API int gr_stream_barrier(void);
PSX_API int gr_draw_semantic_immediate(const GpuSemanticDraw* draw);
PSX_API int gr_draw_semantic_temporal_candidate(const GpuSemanticDraw* draw,
                                                const GlSemanticTemporalCandidate* temporal);
PSX_API int gr_record_interpolation_anchors(const GpuSemanticAnchor* anchors, uint32_t count);
PSX_API int gr_render_display(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h);
PSX_API int gr_render_display_hires(uint32_t* dst, int pitch_bytes, int x, int y, int w, int h);
PSX_API int gr_present_vram(int x, int y, int w, int h, int antialias, int fit_4_3);
PSX_API int gr_present_cpu_frame(const uint32_t* pixels, int w, int h, int pitch_bytes, int a, int b);
PSX_API int gr_present_native_cpu_frame(const uint32_t* pixels, int w, int h, int pitch_bytes, int a, int b);
PSX_API int gr_canonical_framebuffer_digest(int x, int y, int w, int h, uint64_t* out_digest);
PSX_API void gr_vram_write(int x, int y, uint16_t value);
PSX_API void gr_vram_prepare_read(int x, int y, int w, int h);
PSX_API uint16_t gr_vram_read(int x, int y);
PSX_API void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* words);
PSX_API void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* words);
PSX_API void gr_set_draw_area(int left, int top, int right, int bottom);
PSX_API void gr_get_draw_area(int* left, int* top, int* right, int* bottom);
PSX_API void gr_set_draw_offset(int x, int y);
PSX_API void gr_wide_configure(int wide_width, int margin);
PSX_API int gr_wide_set_target(int key);
PSX_API int gr_wide_disable_target(void);
PSX_API void gr_wide_clear(int key, int y, int h, uint16_t color);
PSX_API int gr_wide_clear_margins(int key, int y, int h, uint16_t color, int sides);
PSX_API void gr_native_view_clear_margins(int key, int y, int h, uint16_t color);
PSX_API int gr_render_wide_display(uint32_t* dst, int pitch_bytes, int key, int y, int h);
PSX_API int gr_wide_dump_full(uint32_t* dst, size_t capacity, int* out_w, int* out_h, int key);
PSX_API int gr_wide_supported(void);  // 1 when the current table has render_wide_display

// Render transactions (GrTransactionStatus results). An error inside an open
// transaction poisons it; only gr_rollback leads back to none from there.
PSX_API int gr_transaction_begin(uint64_t id_a, uint64_t id_b, uint64_t vram_serial);
PSX_API int gr_ordering_barrier(uint64_t id_a, uint64_t id_b);
PSX_API int gr_draw_semantic(uint64_t id_a, uint64_t id_b, const GpuSemanticDraw* draw);
PSX_API int gr_commit_validate(uint64_t id_a, uint64_t id_b, uint64_t vram_serial,
                               const GrPresentRequest* request);
PSX_API int gr_rollback(uint64_t id_a, uint64_t id_b);
PSX_API int gr_deferred_candidate_capture(uint64_t id_a, uint64_t id_b, uint64_t* out_handle);
PSX_API int gr_deferred_candidate_discard(uint64_t handle);
PSX_API int gr_deferred_transaction_begin(uint64_t id_a, uint64_t id_b, uint64_t vram_serial, uint64_t handle);
