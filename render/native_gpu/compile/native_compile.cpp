// The native work compile walk: header checks, the VRAM images, staging, the
// operation walk with temporal coverage, and the endpoint image (see
// native_compile.h).
#include "render/native_gpu/compile/native_compile.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>

#include "game/native_render/commits/temporal_coverage.h"
#include "render/native_gpu/compile/native_compile_state.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/compile/native_surfaces.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/raster/native_reference_pool.h"
#include "render/native_gpu/worker/native_gpu_worker.h"

namespace {

// Replays a commit's native operations in order over working copies of the 32-bit and 15-bit VRAM
// images, while recording GPU work in the work item when there is one. The walk carries the
// previous history forward, checks the header, prepares the images, stages the item, then
// alternates temporal coverage with dispatch by operation kind, and ends with the endpoint image
// at a source boundary. NativeCompile carries the images, history and item between these steps.
// The module state outlives a compile: it holds a spare image pair with its span versions, the
// retained history and the cached reference mode.
struct Module {
  const NativeHistory* retained = nullptr;
  uint32_t* spare32 = nullptr;
  uint16_t* spare16 = nullptr;
  uint64_t spare_stamps[512][16];
  int reference_mode = -1;  // -1: not read yet
};
Module s_module;

constexpr size_t kImage32 = 1024u * 512u * 4u, kImage16 = 1024u * 512u * 2u;

// Reads the environment once and caches the answer. A mode set through
// native_compile_set_reference_mode takes its place, and native_compile_release makes the next
// call read it again.
bool visual_truth() {
  if (s_module.reference_mode < 0) {
    const char* v = getenv("PSX_NATIVE_VISUAL_TRUTH");
    s_module.reference_mode = v && v[0] == '1';
  }
  return s_module.reference_mode == 1;
}

void spare_free() {
  free(s_module.spare32);
  free(s_module.spare16);
  s_module.spare32 = nullptr, s_module.spare16 = nullptr;
}

// Step 1: the previous history carried forward by reference.
void copy_history(NativeHistory* h, NativeHistory* prev, NativeWorkItem* item) {
  // Copies the fields ahead of the target array in one block, then just the used targets and
  // surfaces, so slots past the two counts are not filled here.
  memcpy(h, prev, offsetof(NativeHistory, targets));
  memcpy(h->targets, prev->targets, sizeof(NativeTarget) * prev->target_count);
  memcpy(h->surfaces, prev->surfaces, sizeof(NativeTargetSurface) * prev->surface_count);
  // The registry and the recipes are now shared with the previous history, so this one takes its
  // own reference on each. apply_temporal reads a count above 1 as a sign to copy before writing.
  if (h->temporal_registry) ++h->temporal_registry->references;
  for (uint32_t i = 0; i < h->target_count; ++i) native_recipe_retain(h->targets[i].recipe);
  // The surface pixels are still those of the previous history, so none counts as private yet.
  h->private_surfaces = 0;
  h->work_item = item;
  // A cut the published history carried has been shown; one in a history
  // still queued ahead of this compile has not, and carries on.
  if (prev == s_module.retained) h->discontinuity = 0;
}

// Orders identities by epoch, then by sequence within an epoch. After epoch 3, sequence 10, epoch
// 4 with sequence 1 is newer, while a repeat of 3 and 10 is refused. A zero epoch or sequence is
// never accepted.
bool identity_newer(const SourceCommitIdentity& id, const SourceCommitIdentity* last) {
  if (!id.epoch || !id.source_sequence) return false;
  if (!last || !last->source_sequence) return true;
  return id.epoch > last->epoch || (id.epoch == last->epoch && id.source_sequence > last->source_sequence);
}

// Returns 0 or a blocker code. It also brings the history in line with the header's wide layout,
// so it has to run before anything uses the targets or surfaces.
uint32_t validate_header(NativeCompile* c) {
  const SourceCommitHeader& hd = c->source->header;
  const SemanticDisplayDescriptor& d = hd.display;
  NativeHistory* h = c->history;
  if (d.resolution_scale > 8) return NATIVE_BLOCKER_INVALID_DISPLAY;
  // Without a wide width the other wide fields must be zero too. With one, the two margins must
  // leave at least one column between them: width 400 allows a margin of 199 but not 200.
  if (d.wide_width == 0 ? (d.wide_height != 0 || d.side_margin != 0)
                        : (d.wide_height == 0 || d.wide_width > 1024 || 2u * d.side_margin >= d.wide_width))
    return NATIVE_BLOCKER_VRAM_OPERATION;
  // Surface rows are laid out by the wide width, with the depth plane behind them, so pixels kept
  // under another layout cannot be read. Every target is retired, the surface list is emptied and
  // the change is marked as a discontinuity.
  if (d.wide_width != h->wide_width || d.wide_height != h->wide_height || d.side_margin != h->margin ||
      d.depth_plane != h->depth_plane) {
    for (uint32_t i = 0; i < h->target_count; ++i) {
      NativeTarget& t = h->targets[i];
      native_slot_retire_commit(&t, __LINE__, "native_compile_native_work");
      t.state = 0;
      t.pixels = nullptr;
      native_target_clear_wave(&t);
    }
    h->surface_count = 0;
    h->private_surfaces = 0;
    h->display_hash = 0;
    h->discontinuity = 1;
    h->wide_width = d.wide_width, h->wide_height = d.wide_height, h->margin = d.side_margin;
    h->depth_plane = d.depth_plane;
  }
  // The header can raise the flag but not lower it, so a cut carried over from a queued history
  // stays.
  if (hd.discontinuity) h->discontinuity = 1;
  if (!identity_newer(hd.identity, c->last_identity)) return NATIVE_BLOCKER_VRAM_OPERATION;
  // Checked where an endpoint of a shown display will be built: build_endpoint has room for 512
  // row entries and needs vram_x below 1024 for its split at the right edge.
  if (hd.source_boundary && !d.display_disabled &&
      (d.vram_x > 1023 || d.vram_y > 511 || d.width == 0 || d.width > 1024 || d.height == 0 || d.height > 512 ||
       d.aspect_x == 0 || d.aspect_y == 0))
    return NATIVE_BLOCKER_INVALID_DISPLAY;
  return 0;
}

// Step 4: the images this compile writes.
bool images(NativeCompile* c, NativeHistory* prev, const uint32_t* p32, const uint16_t* p16) {
  // The spare pair differs from the retained images just in the 64-texel spans whose versions
  // differ, so copying those spans brings it up to date without a full copy.
  if (prev == s_module.retained && p32 && p16 && s_module.spare32) {
    // Ownership moves to the compile, and clearing the module pointers keeps the pair from being
    // used or freed twice.
    c->vram32 = s_module.spare32, c->vram16 = s_module.spare16;
    s_module.spare32 = nullptr, s_module.spare16 = nullptr;
    for (uint32_t y = 0; y < 512; ++y)
      for (uint32_t s = 0; s < 16;) {
        if (prev->span_version[y][s] == s_module.spare_stamps[y][s]) {
          ++s;
          continue;
        }
        // Neighbouring stale spans are joined into one copy: spans 3 to 5 give 192 texels starting
        // at column 192.
        uint32_t e = s + 1;
        while (e < 16 && prev->span_version[y][e] != s_module.spare_stamps[y][e]) ++e;
        const size_t at = size_t(y) * 1024u + s * 64u, n = (e - s) * 64u;
        memcpy(c->vram32 + at, p32 + at, n * 4u);
        memcpy(c->vram16 + at, p16 + at, n * 2u);
        s = e;
      }
    return true;
  }
  // Zeroed only where no previous image is copied over them.
  c->vram32 = static_cast<uint32_t*>(p32 ? malloc(kImage32) : calloc(1, kImage32));
  c->vram16 = static_cast<uint16_t*>(p16 ? malloc(kImage16) : calloc(1, kImage16));
  // One allocation may have succeeded; the caller's failure path frees whichever pointer is set.
  if (!c->vram32 || !c->vram16) return false;
  if (p32) memcpy(c->vram32, p32, kImage32);
  if (p16) memcpy(c->vram16, p16, kImage16);
  return true;
}

// Gives the item the starting contents its operations build on: the 15-bit base image, the VRAM
// picture as target 0 and each surface as a further pass target. Without an item there is nothing
// to stage.
uint32_t stage_work_item(NativeCompile* c) {
  NativeWorkItem* item = c->item;
  if (!item) return 0;
  uint32_t offset = 0;
  if (!native_byte_buffer_append(item, c->vram16, kImage16, &offset)) return NATIVE_BLOCKER_ALLOCATION;
  item->base_image_offset = offset;
  item->base_image_present = 1;
  if (item->vram_copy) memcpy(item->vram_copy, c->vram16, kImage16);
  // A width of zero means target 0 is not yet set up in this item. The full 32-bit image is
  // written unless the item reports that it already holds one of this size.
  if (item->native_width[0] == 0) {
    item->native_width[0] = 1024;
    item->native_rows[0] = 512;
    if (!native_work_item_holds(item, 0, 1024, 512)) {
      NativeWorkOp* op = native_work_push_op(item, NATIVE_OP_WRITE_IMAGE);
      if (!op) return NATIVE_BLOCKER_ALLOCATION;
      op->target = 0, op->w = 1024, op->h = 512;
      if (!native_byte_buffer_append(item, c->vram32, kImage32, &op->byte_offset)) return NATIVE_BLOCKER_ALLOCATION;
    }
  }
  NativeHistory* h = c->history;
  for (uint32_t s = 0; s < h->surface_count; ++s) {
    NativeTargetSurface& surface = h->surfaces[s];
    if (!surface.pixels) continue;
    // Target 0 is the VRAM picture, so surface s becomes pass target s + 1. build_endpoint uses
    // the same numbering for its display rows.
    const uint32_t pass = s + 1;
    const bool held = native_work_item_holds(item, pass, h->wide_width, 512);
    if (item->native_width[pass] == 0 && !held) {
      // The pixels may still be shared with the previous history, so the surface is made private
      // before the rows below are written into it.
      if ((h->depth_plane || !c->reference_mode) && !native_vram_bank_make_private(h, s, nullptr))
        return NATIVE_BLOCKER_ALLOCATION;
      // Outside reference mode the surface's present rows are refreshed from the VRAM picture. The
      // copied columns land after the left margin; the margins themselves are left as they were.
      if (!c->reference_mode)
        for (uint32_t r = 0; r < 512; ++r)
          if (surface.row_present[r])
            memcpy(surface.pixels + uint64_t(r) * h->wide_width + h->margin, c->vram32 + r * 1024u + surface.x,
                   uint64_t(surface.w) * 4u);
    }
    // The depth plane follows the 512 colour rows in the same allocation.
    uint32_t* depth = h->depth_plane ? surface.pixels + uint64_t(h->wide_width) * 512u : nullptr;
    if (!native_work_stage_vram_rows(item, pass, h->wide_width, surface.pixels, depth))
      return NATIVE_BLOCKER_ALLOCATION;
  }
  return 0;
}

// The first component's id stands for the whole coverage and is the key of its registry entry; a
// coverage without components gets 0.
uint32_t coverage_component(const TemporalCoverageView& v) {
  return v.header && v.header->component_count && v.components ? uint32_t(v.components[0].component_id) : 0;
}

// Applies the coverage published before operation `i`.
uint32_t apply_temporal(NativeCompile* c, uint32_t i) {
  // The walk calls this with every index from 0 to the operation count inclusive, so coverage
  // published after the last operation is applied too.
  NativeSourceCopy* s = c->source;
  NativeHistory* h = c->history;
  for (uint32_t k = 0; k < s->publications; ++k) {
    const TemporalPublication& p = s->publication[k];
    if (p.operation_index != i) continue;
    TemporalCoverageView view{};
    if (!od_render_temporal_coverage_view(&view, p.coverage)) return NATIVE_BLOCKER_ALLOCATION;
    const uint64_t component = coverage_component(view);
    NativeTemporalRegistry* r = h->temporal_registry;
    NativeTemporalEntry* entry = nullptr;
    for (uint32_t e = 0; r && e < r->count && !entry; ++e)
      if (r->entries[e].current.view[0] == component) entry = &r->entries[e];
    const uint64_t ref[2] = {p.coverage.ref.identity_id, p.coverage.ref.generation};
    // The same coverage is already current. It is counted as applied but not shifted in again,
    // which would overwrite the previous half with a copy of the current one.
    if (entry && entry->current.ref[0] == ref[0] && entry->current.ref[1] == ref[1] &&
        entry->current.word == p.coverage.digest) {
      ++s->coverage_applied;
      continue;
    }
    // Copy on write: a registry that other histories still refer to must not change under them.
    // Each filled half in the copy needs its own hold on the coverage resource.
    if (!r || r->references > 1) {
      auto* copy = static_cast<NativeTemporalRegistry*>(calloc(1, sizeof(NativeTemporalRegistry)));
      if (!copy) return NATIVE_BLOCKER_ALLOCATION;
      copy->references = 1;
      if (r && r->count) {
        copy->entries = static_cast<NativeTemporalEntry*>(calloc(r->capacity, sizeof(NativeTemporalEntry)));
        if (!copy->entries) return free(copy), NATIVE_BLOCKER_ALLOCATION;
        copy->capacity = r->capacity;
        for (uint32_t e = 0; e < r->count; ++e) {
          const NativeTemporalEntry& src = r->entries[e];
          for (const NativeTemporalHalf* half : {&src.current, &src.previous})
            if (half->ref[0] && od_render_resource_acquire_snapshot(half->ref[0], half->ref[1], half->word) != 0) {
              native_temporal_registry_release(copy);
              return NATIVE_BLOCKER_ALLOCATION;
            }
          copy->entries[copy->count++] = src;
        }
        // Moves the found entry to the same index in the copy. This must come before the old
        // registry is released, since the index is worked out from its array.
        if (entry) entry = copy->entries + (entry - r->entries);
      }
      native_temporal_registry_release(r);
      h->temporal_registry = r = copy;
    }
    if (!entry) {
      // Capacity goes from 0 to 16 and then doubles. The new tail is zeroed because a zero
      // reference marks a half as empty, and the release below relies on that.
      if (r->count == r->capacity) {
        const uint32_t cap = r->capacity ? r->capacity * 2 : 16;
        auto* grown = static_cast<NativeTemporalEntry*>(realloc(r->entries, cap * sizeof(NativeTemporalEntry)));
        if (!grown) return NATIVE_BLOCKER_ALLOCATION;
        memset(grown + r->capacity, 0, (cap - r->capacity) * sizeof(NativeTemporalEntry));
        r->entries = grown, r->capacity = cap;
      }
      entry = &r->entries[r->count++];
    }
    // The new coverage is held before the old previous one is let go, so a failure here leaves
    // both halves unchanged. With A previous and B current, publishing C releases A, moves B with
    // its hold to previous and makes C current.
    if (od_render_resource_acquire_snapshot(ref[0], ref[1], p.coverage.digest) != 0) return NATIVE_BLOCKER_ALLOCATION;
    if (entry->previous.ref[0]) od_render_resource_release(entry->previous.ref[0], entry->previous.ref[1]);
    entry->previous = entry->current;
    entry->current = NativeTemporalHalf{{ref[0], ref[1]}, p.coverage.digest, {component}};
    ++s->coverage_applied;
  }
  return 0;
}

// Folds the operation into the running digest in 8-byte words, low byte first: XOR the byte, then
// multiply. Bytes past the last whole word are not folded.
void fold_digest(uint64_t* h, const SourceCommitNativeOperation& op) {
  const auto* words = reinterpret_cast<const uint8_t*>(&op);
  for (size_t at = 0; at + 8 <= sizeof(op); at += 8) {
    uint64_t w;
    memcpy(&w, words + at, 8);
    // XOR with a zero byte changes nothing, so a zero word amounts to eight multiplies by
    // 0x100000001B3. The constant is that factor's eighth power modulo 2^64 and gives the same
    // digest in one step.
    if (!w) {
      *h *= 0x1EFAC7090AEF4A21ull;
      continue;
    }
    for (int b = 0; b < 8; ++b) *h = (*h ^ ((w >> (8 * b)) & 0xFF)) * 0x100000001B3ull;
  }
}

// Hands the operation to the code for its kind and passes its blocker code back, 0 for success. A
// kind not listed stops the compile.
uint32_t dispatch(NativeCompile* c, const SourceCommitNativeOperation& op) {
  switch (op.kind) {
    case OD_RENDER_NATIVE_SEMANTIC_DRAW:
    case OD_RENDER_NATIVE_MESH_DRAW: return native_compile_draw(c, op);
    case OD_RENDER_NATIVE_VRAM_UPLOAD:
    case OD_RENDER_NATIVE_VRAM_COPY:
    case OD_RENDER_NATIVE_VRAM_FILL: return native_compile_vram_op(c, op);
    case OD_RENDER_NATIVE_VRAM_REGION: return native_compile_target_begin(c, op);
    case OD_RENDER_NATIVE_HOST_VRAM: return native_compile_display_op(c, op);
    default: return NATIVE_BLOCKER_VRAM_OPERATION;
  }
}

// Needs s between 1 and 63, because a shift by 64 is undefined.
uint64_t rotl(uint64_t v, int s) { return v << s | v >> (64 - s); }

// n 15-bit texels as opaque colour32 pixels.
void colour32_run(const uint16_t* from, uint32_t* to, uint32_t n) {
  for (uint32_t x = 0; x < n; ++x) {
    const uint32_t t = from[x];
    // Each 5-bit channel goes to the top of its byte with the low three bits zero, so 31 becomes
    // 248 and 0x7FFF becomes 0xFFF8F8F8. Bit 15 of the texel is dropped.
    to[x] = (t & 31u) << 3 | ((t >> 5) & 31u) << 11 | ((t >> 10) & 31u) << 19 | 0xFF000000u;
  }
}

// The endpoint the worker composes, from the display just recorded: rows
// with a surface come whole from its pass target, the others from the VRAM
// picture in pass target 0, placed after the margin. Outside reference mode
// the CPU picture lacks what only the GPU draws, so the item composes and
// reads back its own; a disabled display stays black.
void describe_endpoint(NativeWorkItem* item, bool reference_mode) {
  NativeEndpoint& e = item->endpoint;
  e.source_x = item->display[0], e.source_row = item->display[1];
  e.width = item->display[2], e.height = item->display[3];
  e.target0_width = item->display[4], e.target0_column = item->display[5];
  for (uint32_t r = 0; r < e.height; ++r) e.rows[r] = item->display_rows[r];
  e.blank = item->display_disabled;
  e.read_back = !reference_mode;
}

// Chooses a source for each display row, fills the image, records the display in the item, then
// takes digest and coverage from the finished pixels.
uint32_t build_endpoint(NativeCompile* c, uint32_t** out) {
  const SourceCommitHeader& hd = c->source->header;
  const SemanticDisplayDescriptor& d = hd.display;
  NativeHistory* h = c->history;
  const uint32_t W = d.width, H = d.height, X = d.vram_x, Y = d.vram_y;
  // Rows go through targets if the wide picture without its margins is as wide as the display and
  // is tall enough for the aspect. A 320-wide display at 4:3 needs a wide height of at least 240.
  const bool through_targets = !d.is_24bit && h->wide_width != 0 && h->wide_width - 2u * h->margin == W &&
                               uint64_t(h->wide_height) * d.aspect_x >= uint64_t(W) * d.aspect_y;
  int row_target[512];
  for (uint32_t r = 0; r < H; ++r) {
    row_target[r] = -1;
    if (!through_targets) continue;
    // Each row is looked up by itself, since rows may lie in different targets or in none, and the
    // row number wraps at 512.
    row_target[r] = native_target_find_for_rect(h, h->target_count, X, (Y + r) & 511u, W, 1);
    if (row_target[r] >= 0 && !native_texture_rows_acquire(h, uint32_t(row_target[r]), c->vram32))
      return NATIVE_BLOCKER_ALLOCATION;
  }
  const uint32_t EW = through_targets ? h->wide_width : W, margin = through_targets ? h->margin : 0;
  c->source->endpoint_width = EW;
  // A shown display writes every pixel of every row below; only a blanked
  // one, and the spare word past the last row, need zeroing.
  const uint64_t pixels = uint64_t(H) * EW;
  auto* img = static_cast<uint32_t*>(d.display_disabled ? calloc(pixels + 1, 4) : malloc((pixels + 1) * 4));
  if (!img) return NATIVE_BLOCKER_ALLOCATION;
  img[pixels] = 0;
  for (uint32_t r = 0; r < H && !d.display_disabled; ++r) {
    uint32_t* row = img + uint64_t(r) * EW;
    const uint32_t vy = (Y + r) & 511u;
    const int t = row_target[r];
    // The CPU copy of a target is used in reference mode alone; otherwise the row comes from the
    // VRAM picture here, and the item still names its surface below.
    if (t >= 0 && c->reference_mode && h->targets[t].pixels) {
      const NativeTarget& T = h->targets[t];
      const uint32_t* src = T.pixels + uint64_t(vy - T.y) * h->wide_width;
      for (uint32_t x = 0; x < EW; ++x) row[x] = src[x] | 0xFF000000u;
    } else if (d.is_24bit) {
      const uint16_t* vrow = c->vram16 + vy * 1024u;
      for (uint32_t x = 0; x < W; ++x) {
        uint8_t rgb[3];
        for (uint32_t k = 0; k < 3; ++k) {
          // Three bytes per pixel are packed two to a texel, low byte first. Pixel 1 uses bytes 3
          // to 5: the high byte of texel X + 1, then both bytes of texel X + 2.
          const uint32_t byte = 3 * x + k;
          const uint16_t texel = vrow[(X + byte / 2) & 1023u];
          rgb[k] = uint8_t(byte & 1 ? texel >> 8 : texel);
        }
        row[x] = rgb[0] | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16 | 0xFF000000u;
      }
    } else {
      for (uint32_t x = 0; x < margin; ++x) row[x] = 0xFF000000u;
      // Texels X .. 1023 of the row, then the columns that wrap to 0: two
      // plain runs the compiler turns into vector code.
      const uint16_t* vrow = c->vram16 + vy * 1024u;
      // With X 960 and W 128, 64 texels come from columns 960 to 1023 and 64 from column 0 on.
      const uint32_t first = std::min(W, 1024u - X);
      colour32_run(vrow + X, row + margin, first);
      colour32_run(vrow, row + margin + first, W - first);
      for (uint32_t x = margin + W; x < EW; ++x) row[x] = 0xFF000000u;
    }
  }
  if (NativeWorkItem* item = c->item) {
    item->display[0] = uint16_t(X), item->display[1] = uint16_t(Y), item->display[2] = uint16_t(EW);
    item->display[3] = uint16_t(H), item->display[4] = uint16_t(W), item->display[5] = uint16_t(margin);
    item->display_24bit = d.is_24bit, item->display_15bit = !d.is_24bit, item->display_disabled = d.display_disabled;
    for (uint32_t r = 0; r < H; ++r) {
      item->display_rows[r] = 0;
      const int t = row_target[r];
      if (t < 0) continue;
      const NativeTarget& T = h->targets[t];
      const int s = native_surface_find_or_add(h, T.x, T.w);
      // 0 stands for the VRAM picture, so a row whose surface cannot be found or added falls back
      // to it.
      item->display_rows[r] = s < 0 ? 0 : uint8_t(s + 1);
    }
    describe_endpoint(item, c->reference_mode);
  }
  const uint64_t n = uint64_t(H) * EW;
  uint64_t hash = NATIVE_HASH_SEED, coverage = 0;
  // The coverage count rides along the digest's chain of multiplies, which
  // sets the pace of this loop.
  for (uint64_t k = 0; k + 2 <= n; k += 2) {
    // Two pixels are hashed per step as one 64-bit value, and an odd last pixel is folded byte by
    // byte after the loop.
    const uint64_t v = uint64_t(img[k]) | uint64_t(img[k + 1]) << 32;
    hash = rotl((hash ^ v) * 0x100000001B3ull, 27);
    // Counts pixels that are not black, leaving out alpha, which is set on every shown pixel.
    coverage += uint64_t((img[k] & 0xFFFFFFu) != 0) + uint64_t((img[k + 1] & 0xFFFFFFu) != 0);
  }
  if (n & 1) {
    for (int b = 0; b < 4; ++b) hash = (hash ^ ((img[n - 1] >> (8 * b)) & 0xFF)) * 0x100000001B3ull;
    coverage += (img[n - 1] & 0xFFFFFFu) != 0;
  }
  c->source->endpoint_coverage += coverage;
  c->source->endpoint_digest = hash;
  *out = img;
  return 0;
}

// Common exit for a failed compile. The pool is drained first because queued draws may still be
// using the images freed here; buffers not yet allocated are null, which free accepts.
int fail(NativeCompile* c, uint32_t code, uint32_t index) {
  native_reference_pool_drain(&c->reference);
  native_blocker_set(&c->source->blocker, code, index);
  free(c->vram32), free(c->vram16), free(c->copy32), free(c->copy16);
  return 0;
}

}  // namespace

// Returns 1 with the two images, and at a source boundary the endpoint, handed to the caller; on 0
// all three outputs stay null. The history has been filled and holds its references in either
// case.
int native_compile_native_work(uint64_t source_handle, NativeSourceCopy* source, uint32_t** out_vram32,
                               uint16_t** out_vram16, uint32_t** out_endpoint, NativeHistory* history,
                               NativeWorkItem* work_item, NativeHistory* previous_history,
                               const uint32_t* previous_vram32, const uint16_t* previous_vram16,
                               const SourceCommitIdentity* last_identity) {
  *out_vram32 = nullptr, *out_vram16 = nullptr, *out_endpoint = nullptr;
  copy_history(history, previous_history, work_item);
  if (source->blocker.code != NATIVE_BLOCKER_NONE) return 0;
  NativeCompile c{};
  c.source_handle = source_handle;
  c.source = source;
  c.history = history;
  c.item = work_item;
  c.last_identity = last_identity;
  // Cleared up front and set after the last step, so a compile that stops midway is not taken for
  // complete.
  source->complete = 0;
  source->work_complete = 0;
  source->operations_seen = source->coverage_applied = source->wave_rows = source->wave_tables_dropped = 0;
  source->surface_copies = 0;
  if (const uint32_t code = validate_header(&c)) return fail(&c, code, 0);
  if (!images(&c, previous_history, previous_vram32, previous_vram16))
    return fail(&c, NATIVE_BLOCKER_ALLOCATION, 0);
  // Reference mode keeps the CPU pixels complete. It is needed without an item to draw from, for
  // 24-bit displays, which are read from the CPU image, and when audit or visual truth asks for
  // it. Staging reads the flag, so it is set first.
  c.reference_mode = !work_item || source->header.display.is_24bit || native_compile_recipe_audit() || visual_truth();
  native_reference_target_init(&c.vram_target, c.vram32, c.vram16, nullptr, 1024, 512);
  native_reference_init(&c.reference, source, &c.vram_target, c.vram16);
  c.reference.work_item = work_item;
  c.reference.history = history;
  if (const uint32_t code = stage_work_item(&c)) return fail(&c, code, 0);
  if (work_item) work_item->staging_ops = work_item->op_count;
  const bool audit = native_compile_record_audit() || native_compile_recipe_audit();
  const uint32_t count = source->header.native_operation_count;
  auto* op = static_cast<SourceCommitNativeOperation*>(malloc(sizeof(SourceCommitNativeOperation)));
  if (!op) return fail(&c, NATIVE_BLOCKER_ALLOCATION, 0);
  for (uint32_t i = 0;; ++i) {
    if (const uint32_t code = apply_temporal(&c, i)) return free(op), fail(&c, code, i);
    if (i == count) break;
    // The worker starts on what is gathered while the walk goes on.
    native_work_item_publish_progress(work_item, 0);
    if (od_render_source_commit_copy_native_operation(source_handle, i, op) != 0)
      return free(op), fail(&c, NATIVE_BLOCKER_VRAM_OPERATION, i);
    if (audit) fold_digest(&source->running_digest, *op);
    ++source->operations_seen;
    // Versions must keep rising, so the walk stops before the counter would wrap to zero.
    if (history->op_counter == ~0ull) return free(op), fail(&c, NATIVE_BLOCKER_VRAM_OPERATION, i);
    c.version = ++history->op_counter;
    c.index = i;
    // Queued surface draws finish before anything but a draw writes.
    if (op->kind != OD_RENDER_NATIVE_SEMANTIC_DRAW && op->kind != OD_RENDER_NATIVE_MESH_DRAW &&
        !native_reference_pool_drain(&c.reference))
      return free(op), fail(&c, NATIVE_BLOCKER_VRAM_OPERATION, i);
    // Gives the number of operations left, this one included, as the bound on recipe appends. It
    // is reset right after dispatch, before the code is tested, so no exit leaves it set.
    native_recipe_set_append_bound(count - i);
    const uint32_t code = dispatch(&c, *op);
    native_recipe_set_append_bound(0);
    if (code) return free(op), fail(&c, code, i);
  }
  free(op);
  // The last draws have to finish before the endpoint reads the pixels.
  if (!native_reference_pool_drain(&c.reference)) return fail(&c, NATIVE_BLOCKER_VRAM_OPERATION, count);
  if (source->header.source_boundary) {
    if (const uint32_t code = build_endpoint(&c, out_endpoint)) return fail(&c, code, 0);
  }
  source->complete = 1;
  source->work_complete = 1;
  source->display_24bit = source->header.display.is_24bit;
  free(c.copy32), free(c.copy16);
  *out_vram32 = c.vram32, *out_vram16 = c.vram16;
  return 1;
}

// The pointer is compared with the previous history and not owned. It decides whether a
// discontinuity has been shown and whether the spare pair can be used.
void native_compile_set_retained_history(const NativeHistory* h) { s_module.retained = h; }

// Takes ownership of both images and frees an older spare pair. The stamps must be the span
// versions these images hold, because images() skips every span whose stamp matches.
void native_compile_give_spare(uint32_t* vram32, uint16_t* vram16, const uint64_t (*stamps)[16]) {
  spare_free();
  s_module.spare32 = vram32, s_module.spare16 = vram16;
  memcpy(s_module.spare_stamps, stamps, sizeof(s_module.spare_stamps));
}

bool native_compile_has_spare(void) { return s_module.spare32 != nullptr; }

void native_compile_set_reference_mode(bool on) { s_module.reference_mode = on ? 1 : 0; }

// Without a spare or retained history, the next compile prepares its images by full copy or
// zeroing.
void native_compile_reset(void) {
  spare_free();
  s_module.retained = nullptr;
  native_recipe_thread_release();
}

void native_compile_release(void) {
  native_compile_reset();
  native_work_item_release_spares();
  s_module.reference_mode = -1;
}
