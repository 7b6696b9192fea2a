// VRAM upload tracking of an HD texture pack: which guest uploads carry one of
// the pack's textures, and which part of VRAM still holds each of them.
// Uploads, copies and fills cut pieces away from (or move pieces of) the
// tracked uploads; a 32 x 32 grid of 32-word cells keeps every event and
// every draw match near the uploads it can touch. Coordinates are VRAM words
// (x 0..1023, y 0..511), rectangles half-open. Main thread only: nothing here
// takes a lock.
//
// The tracking state travels in savestates as "HDT1" bytes (little-endian):
// a 24-byte header (magic, version 1, next upload id, record count, 0) and
// per upload a 20-byte record (id, hash, width, height, piece count) followed
// by 12 bytes per piece (x, y, w, h, src_x, src_y as u16).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "runtime/core/export.h"

struct HdTexturePack;

struct HdVramRect {
  uint32_t x, y, w, h;
};

// A part of VRAM that still holds a tracked upload's words; src is the
// position inside the uploaded image of the piece's top-left word.
struct HdUploadPiece {
  uint32_t x, y, w, h;
  uint32_t src_x, src_y;
};

struct HdTrackedUpload {
  uint64_t id;
  uint32_t texture_hash;
  uint16_t width, height;  // as the guest sent it
  HdVramRect bounds;       // encloses the pieces
  std::vector<HdUploadPiece> pieces;  // never overlapping
  std::vector<uint16_t> cells;        // cells registered in, row by row
};

constexpr uint32_t kHdCellColumns = 32, kHdCellRows = 16, kHdCellCount = kHdCellColumns * kHdCellRows;
constexpr uint32_t kHdStateMaxRecords = 8192, kHdStateMaxPieces = 0x40000, kHdStateMaxBytes = 0x800000;

// The wrapped parts of a rectangle that may cross VRAM's right or bottom edge
// (empty for w or h of 0 or beyond VRAM), with their source offsets.
std::vector<HdUploadPiece> vram_rect_split(uint16_t x, uint16_t y, uint16_t w, uint16_t h);
HdVramRect vram_rect_union(const std::vector<HdUploadPiece>& pieces);
bool vram_rect_meet(const HdVramRect& a, const HdVramRect& b);
// The parts of p outside r, top, bottom, left, right.
void upload_piece_subtract(const HdUploadPiece& p, const HdVramRect& r, std::vector<HdUploadPiece>& out);
inline uint32_t upload_index_cell(uint32_t bx, uint32_t by) { return bx + by * kHdCellColumns; }
void upload_index_clear(HdTexturePack* pack);
void upload_index_rebuild(HdTexturePack* pack);
// Sorted ids, without repeats, of the uploads registered in the cells the
// rectangles touch.
void upload_index_collect(const HdTexturePack* pack, const std::vector<HdUploadPiece>& rects,
                          std::vector<uint64_t>& ids);

// Parses "HDT1" bytes; with `out` given the records are built there. 0 when
// the bytes break any limit.
int hd_texture_pack_tracking_state_parse(const void* bytes, uint64_t size, uint64_t* next_id,
                                         std::vector<HdTrackedUpload>* out);

PSX_API int hd_texture_pack_track_upload(HdTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                         const uint16_t* words, uint64_t count, uint32_t* out_hash);
PSX_API void hd_texture_pack_track_copy(HdTexturePack* pack, uint16_t src_x, uint16_t src_y, uint16_t dst_x,
                                        uint16_t dst_y, uint16_t w, uint16_t h);
PSX_API void hd_texture_pack_invalidate(HdTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h);
PSX_API void hd_texture_pack_reset_tracking(HdTexturePack* pack);
PSX_API uint64_t hd_texture_pack_tracking_upload_count(HdTexturePack* pack);
// A malloc'd block the caller frees.
PSX_API int hd_texture_pack_tracking_state_save(HdTexturePack* pack, void** out_bytes, uint64_t* out_size);
PSX_API int hd_texture_pack_tracking_state_check(const void* bytes, uint64_t size);
PSX_API int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const void* bytes, uint64_t size);
