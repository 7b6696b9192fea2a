// Uploads, copies and fills of a native work commit on the compile's CPU
// VRAM images, with the ops that make the worker's VRAM follow, and the
// display operation. Masked operations and uploads go texel by texel; plain
// copies and fills move whole row chunks.
#include <stdlib.h>
#include <string.h>

#include "render/native_gpu/compile/native_bitmap.h"
#include "render/native_gpu/compile/native_compile_state.h"
#include "render/native_gpu/compile/native_compositor_views.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/compile/native_surfaces.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/compile/native_work_push.h"

namespace {

// Carries out one VRAM operation on the 32-bit and 16-bit CPU images and queues ops for the same
// change. native_compile_vram_op validates the operation, saves a copy's source, updates the
// target surfaces, then writes the images, and lastly moves recipes and coverage. The surfaces go
// before the images because they read the VRAM as it was. native_compile_display_op leaves a hash
// and a rectangle in the history, by which a later upload of the displayed frame is recognised.
constexpr uint64_t kPrime = 0x100000001B3ull;

uint32_t mask_flags(const SourceCommitNativeOperation& op) {
  return (op.check_mask ? 2u : 0u) | (op.set_mask ? 1u : 0u);
}

uint16_t upload_texel(const NativeUploadPixels& u, uint32_t c, uint32_t r) {
  uint16_t t;
  memcpy(&t, u.data + uint64_t(r) * u.pitch + 2u * c, 2);
  return t;
}

// Returns 0 with data and pitch filled in, or a blocker code. Later loops index the texels by the
// operation's size alone, so they depend on the exact size match made here.
uint32_t view_upload(NativeCompile* c, const SourceCommitNativeOperation& op, NativeUploadPixels* out) {
  NativeResourceEntry e{};
  e.ref = op.pixels;
  const uint64_t k0 = op.pixels.ref.identity_id, k1 = op.pixels.ref.generation;
  if (od_render_resource_view(k0, k1, &e.view) != 0 || !e.view.data) {
    native_blocker_set(&c->source->blocker, NATIVE_BLOCKER_VIEW_UNAVAILABLE, c->index, k0, k1);
    return NATIVE_BLOCKER_VIEW_UNAVAILABLE;
  }
  // The resource must still have the content the operation was recorded with.
  if (e.view.digest != op.pixels.digest) {
    native_blocker_set(&c->source->blocker, NATIVE_BLOCKER_DIGEST_MISMATCH, c->index, k0, k1);
    return NATIVE_BLOCKER_DIGEST_MISMATCH;
  }
  e.view_valid = 1;
  const ResourceDescriptor& d = e.view.descriptor;
  if (!native_resource_descriptor_fits(&e) || (d.kind != 4 && d.kind != 7) || d.width != op.width ||
      d.height != op.height)
    return NATIVE_BLOCKER_VRAM_OPERATION;
  out->data = e.view.data;
  out->pitch = d.pitch;
  return 0;
}

bool at_copy_target(const NativeTarget& t) { return t.x == 704 && t.y == 256; }

bool display_copy_height(uint32_t h) { return h == 216 || h == 224 || h == 240; }

// The upload's texels against the 16-bit image from (x, y), bit 15 aside.
bool upload_equals_vram(const NativeCompile* c, const NativeUploadPixels& u, const SourceCommitNativeOperation& op,
                        uint32_t x, uint32_t y) {
  // The position is a parameter because the caller also compares against (0, 0), away from the
  // upload's destination. Values 0x8001 and 0x0001 count as equal.
  for (uint32_t r = 0; r < op.height; ++r)
    for (uint32_t col = 0; col < op.width; ++col)
      if (((upload_texel(u, col, r) ^ c->vram16[((y + r) & 511u) * 1024u + ((x + col) & 1023u)]) & 0x7FFFu) != 0)
        return false;
  return true;
}

// At most one flag is set: skip_surfaces leaves the target surfaces alone, display_copy treats the
// upload as a copy from (0, 0).
struct UploadCase {
  bool skip_surfaces = false;
  bool display_copy = false;
};

// Looks for uploads that bring back a picture the surfaces already have, so that their host pixels
// and margins are not replaced by plain texels. The tests run in order: the displayed frame by
// hash, unchanged texels inside a target with nonzero state, then a match with the picture at (0,
// 0).
UploadCase upload_special_cases(NativeCompile* c, const SourceCommitNativeOperation& op, const NativeUploadPixels& u) {
  UploadCase out;
  if (op.set_mask || op.check_mask) return out;
  NativeHistory* h = c->history;
  const uint16_t* rect = h->display_rect;
  // The frame may return to where it was displayed or, if 320 wide, to (704, 256).
  if (h->display_hash_valid && h->display_hash != 0 && op.width == rect[2] && op.height == rect[3] &&
      ((op.x == rect[0] && op.y == rect[1]) || (rect[2] == 320 && op.x == 704 && op.y == 256))) {
    uint64_t hash = NATIVE_HASH_SEED;
    for (uint32_t r = 0; r < op.height; ++r)
      for (uint32_t col = 0; col < op.width; ++col) {
        const uint16_t t = upload_texel(u, col, r);
        // Hashes the low byte, then the high byte without bit 15: texel 0x8123 feeds in 0x23 and
        // then 0x01.
        hash = ((hash ^ (t & 0xFFu)) * kPrime ^ ((t >> 8) & 0x7Fu)) * kPrime;
      }
    if (hash == h->display_hash) {
      uint32_t changed = 0;
      for (uint32_t i = 0; i < h->target_count; ++i)
        if (at_copy_target(h->targets[i]) && h->targets[i].state != 0) h->targets[i].state = 1, ++changed;
      // A match uses up the hash, so another upload cannot match until a display operation stores
      // a new one.
      h->display_hash = 0;
      // With no such target there is no kept picture to rely on, and the later tests still run.
      if (changed) out.skip_surfaces = true;
    }
  }
  if (!out.skip_surfaces) {
    for (uint32_t i = 0; i < h->target_count; ++i) {
      const NativeTarget& t = h->targets[i];
      if (t.state == 0 || op.x < t.x || op.y < t.y || uint32_t(op.x) + op.width > uint32_t(t.x) + t.w ||
          uint32_t(op.y) + op.height > uint32_t(t.y) + t.h)
        continue;
      if (upload_equals_vram(c, u, op, op.x, op.y)) out.skip_surfaces = true;
      // The first target that has a nonzero state and contains the upload decides; later ones are
      // not tried.
      break;
    }
  }
  if (!out.skip_surfaces && op.x == 704 && op.y == 256 && op.width == 320 && display_copy_height(op.height) &&
      native_target_find_for_rect(h, h->target_count, 0, 0, 320, op.height < 224 ? op.height : 224) >= 0 &&
      upload_equals_vram(c, u, op, 0, 0))
    out.display_copy = true;
  return out;
}

// The copy's source as it was before the copy, from both images.
void snapshot_source(NativeCompile* c, const SourceCommitNativeOperation& op) {
  // Packs the rectangle op.width texels a row: with width 64, row 2 and column 5 land at index
  // 133. The writers read from here, so an overlapping copy does not read its own output.
  for (uint32_t r = 0; r < op.height; ++r) {
    const uint32_t sy = (op.source_y + r) & 511u;
    for (uint32_t col = 0; col < op.width; ++col) {
      const uint32_t i = sy * 1024u + ((op.source_x + col) & 1023u), o = r * uint32_t(op.width) + col;
      c->copy32[o] = c->vram32[i];
      c->copy16[o] = c->vram16[i];
    }
  }
}

// The field wave's copies: a copy of a full-width target's rows onto itself
// (the self copy, 1) or of a target's rows to where no target lies (an
// alias, 2); 0 for an ordinary copy.
int classify_wave_copy(NativeCompile* c, const SourceCommitNativeOperation& op) {
  NativeHistory* h = c->history;
  const int t = native_target_find_for_rect(h, h->target_count, op.x, op.y, op.width, op.height);
  const int s = native_target_find_for_rect(h, h->target_count, op.source_x, op.source_y, op.width, op.height);
  if (t >= 0) {
    NativeTarget& T = h->targets[t];
    const bool full = h->wide_width != 0 && uint32_t(T.w) + 2u * h->margin == h->wide_width;
    // The columns must match the target exactly, while the source and destination rows may differ
    // within it.
    if (!full || op.width != T.w || op.source_x != op.x || op.x != T.x || s != t) return 0;
    const uint16_t record[6] = {op.source_x, op.source_y, op.x, op.y, op.width, op.height};
    memcpy(T.self_copy, record, sizeof(record));
    T.self_copy_present = 1;
    return 1;
  }
  for (uint32_t i = 0; i < h->target_count; ++i) {
    const NativeTarget& o = h->targets[i];
    // Touching edges do not count as overlap; any real overlap makes this an ordinary copy.
    if (uint32_t(o.x) < uint32_t(op.x) + op.width && uint32_t(op.x) < uint32_t(o.x) + o.w &&
        uint32_t(o.y) < uint32_t(op.y) + op.height && uint32_t(op.y) < uint32_t(o.y) + o.h)
      return 0;
  }
  if (s < 0) return 0;
  NativeTarget& S = h->targets[s];
  const uint16_t entry[6] = {op.source_x, op.source_y, op.x, op.y, op.width, op.height};
  for (int32_t a = 0; a < S.alias_count; ++a)
    if (S.aliases[a][2] == op.x && S.aliases[a][3] == op.y) {
      memcpy(S.aliases[a], entry, sizeof(entry));
      return 2;
    }
  // With 15 aliases stored a new one is not recorded, but the copy still counts as an alias.
  if (S.alias_count < 15) memcpy(S.aliases[S.alias_count++], entry, sizeof(entry));
  return 2;
}

bool push_copy_to_history(NativeWorkItem* item) {
  // Without a work item there is nothing to queue, which counts as success.
  if (!item) return true;
  NativeWorkOp* op = native_work_push_op(item, NATIVE_OP_COPY_TO_HISTORY);
  if (!op) return false;
  op->target = 0;  // every target up to 64
  return true;
}

// Masked operations and uploads, texel by texel in row-major order.
bool write_texels(NativeCompile* c, const SourceCommitNativeOperation& op, const NativeUploadPixels* u) {
  // The flags travel with each op, so it is queued even where the mask check below leaves the CPU
  // texel alone.
  const uint32_t flags = mask_flags(op);
  for (uint32_t r = 0; r < op.height; ++r) {
    const uint32_t Y = (op.y + r) & 511u;
    for (uint32_t col = 0; col < op.width; ++col) {
      const uint32_t X = (op.x + col) & 1023u, i = Y * 1024u + X;
      uint16_t v16;
      uint32_t v32;
      bool pushed = true;
      if (op.kind == OD_RENDER_NATIVE_VRAM_COPY) {
        v16 = c->copy16[r * uint32_t(op.width) + col];
        v32 = c->copy32[r * uint32_t(op.width) + col];
        pushed = native_work_push_rect(c->item, 0, int32_t(X), int32_t(Y), 1, 1, float((op.source_x + col) & 1023u),
                                       float((op.source_y + r) & 511u), 1, 1, 0, 0, flags);
      } else if (op.kind == OD_RENDER_NATIVE_VRAM_FILL) {
        v16 = op.fill;
        v32 = native_colour32(v16);
        pushed = native_work_push_rect(c->item, 0, int32_t(X), int32_t(Y), 1, 1, 0, 0, 0, 0, NATIVE_WORK_SOURCE_NONE,
                                       v32, flags);
      } else {
        v16 = upload_texel(*u, col, r);
        v32 = native_colour32(v16);
        pushed = native_work_push_texel_write(c->item, 0, int32_t(X), int32_t(Y), v32, flags);
      }
      if (!pushed) return false;
      // The check reads the 32-bit image, where a nonzero top byte marks a protected texel;
      // neither image is then written or stamped.
      if (op.check_mask && (c->vram32[i] >> 24) != 0) continue;
      c->vram32[i] = op.set_mask ? (v32 | 0xFF000000u) : v32;
      // The mask must be set in both images to keep them in step: here 0x1234 becomes 0x9234,
      // while the 32-bit value gets a top byte of 0xFF.
      c->vram16[i] = op.set_mask ? uint16_t(v16 | 0x8000u) : v16;
      native_compile_stamp(c, Y, X, X);
    }
  }
  return true;
}

// Plain copies and fills by row chunks that stop at column 1024 on either
// side; each destination piece of the wrapped rectangle is walked whole, so
// its rows merge into one op.
bool write_rects(NativeCompile* c, const SourceCommitNativeOperation& op) {
  const bool copy = op.kind == OD_RENDER_NATIVE_VRAM_COPY;
  const uint32_t colour = native_colour32(op.fill);
  NativeVramRect pieces[4];
  const uint32_t n = native_rect_split(op.x, op.y, op.width, op.height, pieces);
  for (uint32_t p = 0; p < n; ++p) {
    const NativeVramRect& d = pieces[p];
    // For an operation at x 1000 of width 100, the piece starting at column 0 has c0 = (0 - 1000)
    // & 1023 = 24, its offset into the saved source.
    const uint32_t c0 = (d.x - op.x) & 1023u, r0 = (d.y - op.y) & 511u;  // offsets into the operation
    for (uint32_t r = r0; r < r0 + d.h; ++r) {
      const uint32_t Y = (op.y + r) & 511u, SY = (op.source_y + r) & 511u;
      for (uint32_t col = c0; col < c0 + d.w;) {
        const uint32_t X = (op.x + col) & 1023u, SX = (op.source_x + col) & 1023u;
        uint32_t len = c0 + d.w - col;
        // The pieces already end at the destination's edge, so only the source can still wrap: at
        // SX 1000 with 100 texels left, the first chunk is 24 long and the next starts at source
        // column 0 with 76.
        if (copy && len > 1024u - SX) len = 1024u - SX;
        uint32_t* d32 = c->vram32 + Y * 1024u + X;
        uint16_t* d16 = c->vram16 + Y * 1024u + X;
        if (copy) {
          // The saved source is a separate buffer, so memcpy is enough even if the rectangles
          // overlap in VRAM.
          memcpy(d32, c->copy32 + r * uint32_t(op.width) + col, len * 4u);
          memcpy(d16, c->copy16 + r * uint32_t(op.width) + col, len * 2u);
        } else {
          for (uint32_t k = 0; k < len; ++k) d32[k] = colour, d16[k] = op.fill;
        }
        native_compile_stamp(c, Y, X, X + len - 1);
        const bool pushed =
            copy ? native_work_push_rect(c->item, 0, int32_t(X), int32_t(Y), int32_t(len), 1, float(SX), float(SY),
                                         float(len), 1, 0, 0, 0)
                 : native_work_push_rect(c->item, 0, int32_t(X), int32_t(Y), int32_t(len), 1, 0, 0, 0, 0,
                                         NATIVE_WORK_SOURCE_NONE, colour, 0);
        if (!pushed) return false;
        col += len;
      }
    }
  }
  return true;
}

// A copy whose source meets the coverage bitmap marks its whole destination, mask check or not.
// Other writes clear it, except mask-checked ones, which may leave old texels standing.
void update_coverage(NativeCompile* c, const SourceCommitNativeOperation& op) {
  NativeDirtyBitmap* cov = &c->history->native_coverage;
  if (op.kind == OD_RENDER_NATIVE_VRAM_COPY &&
      native_rect_in_bitmap(cov, op.source_x, op.source_y, op.width, op.height))
    native_bitmap_set_wrapped(cov, op.x, op.y, op.width, op.height);
  else if (!op.check_mask)
    native_bitmap_clear_wrapped(cov, op.x, op.y, op.width, op.height);
}

}  // namespace

// Marks columns x0 to x1, both inclusive, in spans of 64 and rows in bands of 256. Columns 60 to
// 130 on row 300 touch spans 0 to 2, giving bits 7, in band 1. Columns must stay below 1024 and
// rows below 512.
void native_compile_stamp(NativeCompile* c, uint32_t y, uint32_t x0, uint32_t x1) {
  NativeHistory* h = c->history;
  uint16_t bits = 0;
  for (uint32_t s = x0 >> 6; s <= (x1 >> 6); ++s) {
    h->span_version[y][s] = c->version;
    h->band_version[y >> 8][s] = c->version;
    bits = uint16_t(bits | 1u << s);
  }
  if (NativeWorkItem* item = c->item) {
    item->row_marks[y] = uint16_t(item->row_marks[y] | bits);
    item->band_marks[y >> 8] = uint16_t(item->band_marks[y >> 8] | bits);
  }
}

void native_compile_stamp_rows(NativeCompile* c, uint32_t y0, uint32_t y1, uint32_t x0, uint32_t x1) {
  NativeHistory* h = c->history;
  const uint32_t s0 = x0 >> 6, s1 = x1 >> 6;
  // Builds a run of bits from s0 to s1: spans 1 to 3 give 15 & ~1 = 14. At s1 15 the shift reaches
  // 65536, which still fits the 32-bit value before narrowing.
  const uint16_t bits = uint16_t(((2u << s1) - 1u) & ~((1u << s0) - 1u));
  for (uint32_t y = y0; y <= y1; ++y)
    for (uint32_t s = s0; s <= s1; ++s) h->span_version[y][s] = c->version;
  for (uint32_t band = y0 >> 8; band <= y1 >> 8; ++band)
    for (uint32_t s = s0; s <= s1; ++s) h->band_version[band][s] = c->version;
  if (NativeWorkItem* item = c->item) {
    for (uint32_t y = y0; y <= y1; ++y) item->row_marks[y] = uint16_t(item->row_marks[y] | bits);
    for (uint32_t band = y0 >> 8; band <= y1 >> 8; ++band)
      item->band_marks[band] = uint16_t(item->band_marks[band] | bits);
  }
}

uint32_t native_compile_vram_op(NativeCompile* c, const SourceCommitNativeOperation& op) {
  // Only the start and the size are bounded. A rectangle may run past the right or bottom edge and
  // wraps there.
  if (op.width == 0 || op.width > 1024 || op.height == 0 || op.height > 512 || op.x > 1023 || op.y > 511)
    return NATIVE_BLOCKER_VRAM_OPERATION;
  const bool copy = op.kind == OD_RENDER_NATIVE_VRAM_COPY, upload = op.kind == OD_RENDER_NATIVE_VRAM_UPLOAD;
  if (copy && (op.source_x > 1023 || op.source_y > 511)) return NATIVE_BLOCKER_VRAM_OPERATION;
  NativeUploadPixels pixels{};
  UploadCase special;
  if (upload) {
    if (const uint32_t code = view_upload(c, op, &pixels)) return code;
    special = upload_special_cases(c, op, pixels);
  }
  if (copy || special.display_copy) {
    if (!c->copy32) {
      // Sized for all of VRAM, the largest operation accepted above, so the buffers can be reused
      // by later operations without growing.
      c->copy32 = static_cast<uint32_t*>(malloc(1024u * 512u * 4u));
      c->copy16 = static_cast<uint16_t*>(malloc(1024u * 512u * 2u));
      if (!c->copy32 || !c->copy16) return NATIVE_BLOCKER_ALLOCATION;
    }
  }
  // Must precede the surface update and the image writes, which both take source texels from this
  // snapshot.
  if (copy) snapshot_source(c, op);
  int wave = 0;
  if (copy && op.semantic.field_wave && !c->reference_mode && !op.set_mask && !op.check_mask) {
    // A nonzero result keeps the copy away from the surfaces below: the rectangles recorded on the
    // target stand for it instead. The CPU images are still written.
    wave = classify_wave_copy(c, op);
    if (wave && !push_copy_to_history(c->item)) return NATIVE_BLOCKER_ALLOCATION;
  }
  NativeRecipeSaved saved;
  // References are taken now because the transfer retires recipes of overwritten targets before it
  // looks for the source's recipe.
  if (copy && !native_recipe_transfer_save(c->history, &saved)) return NATIVE_BLOCKER_ALLOCATION;
  bool ok = true;
  if (!wave && !special.skip_surfaces) {
    if (special.display_copy) {
      // The surfaces take the targets' host picture of the frame the upload
      // merely brings back.
      SourceCommitNativeOperation as_copy = op;
      as_copy.kind = OD_RENDER_NATIVE_VRAM_COPY;
      as_copy.source_x = 0, as_copy.source_y = 0;
      // Rows are packed 320 wide because the surface code indexes the saved source by the
      // operation's width, which is 320 in this case.
      for (uint32_t r = 0; r < op.height; ++r)
        memcpy(c->copy32 + r * 320u, c->vram32 + r * 1024u, 320u * 4u);
      ok = native_surface_apply_vram_op(c->history, as_copy, nullptr, c->vram32, c->copy32, c->source);
    } else {
      ok = native_surface_apply_vram_op(c->history, op, upload ? &pixels : nullptr, c->vram32,
                                        copy ? c->copy32 : nullptr, c->source);
    }
  }
  // Comes after the surface update, which fills missing target rows from the image as it was
  // before the operation.
  if (ok) ok = (op.set_mask || op.check_mask || upload) ? write_texels(c, op, &pixels) : write_rects(c, op);
  // A self copy (1) leaves recipes and their marks alone; an alias copy (2) goes through the
  // transfer like any other.
  if (ok && wave != 1) native_recipe_transfer(c->history, op, copy ? &saved : nullptr);
  if (ok) update_coverage(c, op);
  native_recipe_transfer_release(&saved);
  return ok ? 0 : NATIVE_BLOCKER_ALLOCATION;
}

// Keeps the displayed picture in the target at (704, 256) by applying a made-up copy to the
// surfaces. The CPU images are not written, so the VRAM contents stay as they were.
uint32_t native_compile_display_op(NativeCompile* c, const SourceCommitNativeOperation& op) {
  NativeHistory* h = c->history;
  // Cleared first, so a return without a kept picture leaves the hash unusable for later uploads.
  h->display_hash_valid = 0;
  h->display_hash = op.host_value;
  h->display_rect[0] = op.x, h->display_rect[1] = op.y, h->display_rect[2] = op.width, h->display_rect[3] = op.height;
  const int t = native_target_find_for_rect(h, h->target_count, op.x, op.y, op.width, op.height);
  // State 1 means a copy or a recognised upload already put this exact picture here, so no further
  // copy is needed.
  if (t >= 0 && h->targets[t].state == 1) {
    h->display_hash_valid = 1;
    return 0;
  }
  // Still a success: the frame just has no target to take host pixels from, and its hash stays
  // invalid.
  if (op.width != 320 || !display_copy_height(op.height) ||
      native_target_find_for_rect(h, h->target_count, op.x, op.y, 320, op.height < 224 ? op.height : 224) < 0)
    return 0;
  if (!c->copy32) {
    c->copy32 = static_cast<uint32_t*>(malloc(1024u * 512u * 4u));
    c->copy16 = static_cast<uint16_t*>(malloc(1024u * 512u * 2u));
    if (!c->copy32 || !c->copy16) return NATIVE_BLOCKER_ALLOCATION;
  }
  // Zero initialisation leaves both mask options off, which display_copy_of requires.
  SourceCommitNativeOperation copy{};
  copy.kind = OD_RENDER_NATIVE_VRAM_COPY;
  copy.source_x = op.x, copy.source_y = op.y, copy.x = 704, copy.y = 256, copy.width = 320, copy.height = op.height;
  for (uint32_t r = 0; r < op.height; ++r)
    for (uint32_t col = 0; col < 320; ++col)
      c->copy32[r * 320u + col] = c->vram32[((op.y + r) & 511u) * 1024u + ((op.x + col) & 1023u)];
  if (!native_surface_apply_vram_op(h, copy, nullptr, c->vram32, c->copy32, c->source)) return NATIVE_BLOCKER_ALLOCATION;
  // State 2 marks a picture placed by this display copy and not by a VRAM operation. A later
  // upload with the same hash turns it into 1.
  for (uint32_t i = 0; i < h->target_count; ++i)
    if (at_copy_target(h->targets[i]) && h->targets[i].state != 0) h->targets[i].state = 2;
  h->display_hash_valid = 1;
  return 0;
}
