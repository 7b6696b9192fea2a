/* Drawing: two 320 x 240 frame buffers side by side in VRAM, an ordering
   table per buffer cleared by DMA channel 6, primitive packets linked into
   it and sent to the GPU by DMA channel 2 in linked-list mode; textures go
   to VRAM by channel-2 block transfers. */
#pragma once

#include <stdint.h>

#define SCREEN_W 320
#define SCREEN_H 240
#define OT_LEN 256

/* VRAM places of the textures (right of the frame buffers). */
#define TEX_X 640 /* 32 x 32, 15-bit: the checker of the textured shapes */
#define TEX_PAGE 10
#define FONT_X 768 /* 128 x 48 texels, 4-bit */
#define FONT_PAGE 12
#define CLUT_X 640
#define CLUT_Y 256

static inline uint32_t xy(int x, int y) { return (uint32_t)(y & 0x7FF) << 16 | (uint32_t)(x & 0x7FF); }
static inline uint32_t rgb(int r, int g, int b) { return (uint32_t)(b & 0xFF) << 16 | (uint32_t)(g & 0xFF) << 8 | (uint32_t)(r & 0xFF); }

void gfx_init(void);
/* Sends w x h 16-bit pixels at (x, y) by a block transfer (w * h even). */
void gfx_upload(int x, int y, int w, int h, const void* pixels);
/* Starts the frame of this number: its buffer's table cleared, the drawing
   environment at the back. */
void gfx_begin(uint32_t frame);
/* Links a packet of n words (at most 255) at the front of table entry depth;
   returns its words for the caller to fill, or 0 when the pool is full. */
uint32_t* gfx_packet(int depth, uint32_t n);
/* Draws the frame's table and waits for the transfer. */
void gfx_end(void);
/* Shows the buffer drawn last. */
void gfx_show(void);

/* Primitive helpers. Colours are rgb(); positions in screen pixels. */
void gfx_flat_tri(int depth, uint32_t color, int semi, const int16_t v[6]);
void gfx_gouraud_tri(int depth, const uint32_t color[3], const int16_t v[6]);
void gfx_flat_quad(int depth, uint32_t color, const int16_t v[8]);
void gfx_gouraud_quad(int depth, const uint32_t color[4], const int16_t v[8]);
/* The checker texture on a quad (corners in GPU order: top left, top right,
   bottom left, bottom right). */
void gfx_textured_quad(int depth, uint32_t color, const int16_t v[8]);
/* A 16 x 16 sprite cut from the checker texture. */
void gfx_sprite(int depth, int x, int y, uint32_t color);
void gfx_rect(int depth, int x, int y, int w, int h, uint32_t color);
/* Text in 8 x 8 glyphs from the font texture. */
void gfx_text(int depth, int x, int y, uint32_t color, const char* s);

/* Builds the textures and uploads them with the font's palette. */
void gfx_upload_textures(void);
