// The VRAM journal (see vram_journal.h): transfer slots, completion into the
// shadow and bitmaps, published digests, the ring and its copies, and the
// rectangle queries. Rectangles are walked row by row in at most two column
// runs (the wrap at column 1024), so the bitmaps are set a byte at a time
// where the run covers whole bytes. The host is little-endian, like the
// guest, so texels move as bytes.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/vram/vram_journal_internal.h"

namespace od_render_vram {

Journal g_journal;  // zero: slot generations start at 1 on first use

namespace {

// Indexed by transfer kind. descriptor_valid holds the kind to 0..7, which keeps the lookup in
// append_record inside the table.
constexpr uint32_t kClass[8] = {0, 1, 2, 3, 3, 3, 0, 4};

// Readbacks and movie frames still get a record and a serial, but leave the generation, shadow and
// bitmaps alone.
bool mutates(uint32_t kind) { return kind != OD_RENDER_VRAM_READBACK && kind != OD_RENDER_VRAM_MOVIE_FRAME; }

// Calls f(row, first column, count, offset of the run in the rectangle) for
// the runs of a wrap-aware rectangle.
template <typename F>
void for_runs(uint32_t x, uint32_t y, uint32_t width, uint32_t height, F f) {
  // The corner is reduced first, so a rectangle may start outside the VRAM and still lands on the
  // wrapped texels.
  x %= kWidth;
  y %= kHeight;
  // Texels before the right edge. With x = 1000 and width = 100, the first run is 24 texels from
  // column 1000 and the second 76 from column 0.
  const uint32_t first = std::min(width, kWidth - x);
  for (uint32_t i = 0; i < height; ++i) {
    const uint32_t row = (y + i) % kHeight;
    // A callback that returns false ends the whole walk, which lets the queries stop at the first
    // run that fails.
    if (!f(row, x, first, i * width)) return;
    if (first < width && !f(row, 0u, width - first, i * width + first)) return;
  }
}

void set_bit(uint8_t* bitmap, uint32_t i, bool value) {
  const uint8_t bit = uint8_t(1u << (i % 8));
  bitmap[i / 8] = value ? uint8_t(bitmap[i / 8] | bit) : uint8_t(bitmap[i / 8] & ~bit);
}

// Bits [start, start + count) of one row; whole bytes at once.
void set_bits(uint8_t* bitmap, uint32_t start, uint32_t count, bool value) {
  // Single bits up to a byte boundary, then whole bytes, then the rest. For start 5 and count 20:
  // bits 5 to 7 singly, 8 to 23 as two bytes, bit 24 singly.
  uint32_t i = start;
  const uint32_t end = start + count;
  for (; i < end && i % 8; ++i) set_bit(bitmap, i, value);
  if (end - i >= 8) {
    std::memset(bitmap + i / 8, value ? 0xFF : 0, (end - i) / 8);
    i += (end - i) / 8 * 8;
  }
  for (; i < end; ++i) set_bit(bitmap, i, value);
}

// Same three stages as set_bits, stopping at the first clear bit. An empty range counts as all
// set.
bool all_bits(const uint8_t* bitmap, uint32_t start, uint32_t count) {
  uint32_t i = start;
  const uint32_t end = start + count;
  for (; i < end && i % 8; ++i)
    if (!(bitmap[i / 8] >> (i % 8) & 1)) return false;
  for (; end - i >= 8; i += 8)
    if (bitmap[i / 8] != 0xFF) return false;
  for (; i < end; ++i)
    if (!(bitmap[i / 8] >> (i % 8) & 1)) return false;
  return true;
}

// Forgets what the rectangle holds.
void clear_rect(const VramTransferDescriptor& d) {
  Journal& j = g_journal;
  for_runs(d.x, d.y, d.width, d.height, [&](uint32_t row, uint32_t col, uint32_t n, uint32_t) {
    set_bits(j.written, row * kWidth + col, n, false);
    set_bits(j.authoritative, row * kWidth + col, n, false);
    return true;
  });
}

bool descriptor_valid(const VramTransferDescriptor* d) {
  return d && d->width && d->height && d->size && d->kind <= OD_RENDER_VRAM_MOVIE_FRAME;
}

// Whether any mask bit of [offset, offset + length) is set; set them.
bool any_written(const uint64_t* mask, uint64_t offset, uint64_t length) {
  // The slot mask has one bit per byte of transfer data, so whole 64-bit words can be tested once
  // i is aligned.
  uint64_t i = offset;
  const uint64_t end = offset + length;
  for (; i < end && i % 64; ++i)
    if (mask[i / 64] >> (i % 64) & 1) return true;
  for (; end - i >= 64; i += 64)
    if (mask[i / 64]) return true;
  for (; i < end; ++i)
    if (mask[i / 64] >> (i % 64) & 1) return true;
  return false;
}

// Call only after any_written has found the range clear: Slot::written adds up lengths, and a byte
// marked twice would be counted twice.
void mark_written(uint64_t* mask, uint64_t offset, uint64_t length) {
  uint64_t i = offset;
  const uint64_t end = offset + length;
  for (; i < end && i % 64; ++i) mask[i / 64] |= 1ull << (i % 64);
  for (; end - i >= 64; i += 64) mask[i / 64] = ~0ull;
  for (; i < end; ++i) mask[i / 64] |= 1ull << (i % 64);
}

Slot* open_slot(uint64_t handle) {
  // A handle is the slot index in the low 32 bits and the slot's generation in the high 32. Slot 2
  // at generation 5 gives 0x500000002. Closing the slot moves its generation on, so older handles
  // stop matching.
  const uint32_t index = uint32_t(handle);
  if (index >= OD_RENDER_VRAM_TRANSFER_SLOTS) return nullptr;
  Slot& s = g_journal.slots[index];
  return s.open && s.generation == uint32_t(handle >> 32) ? &s : nullptr;
}

}  // namespace

// Keeps the buffers for the next transfer in this slot and leaves open_transfers to the caller.
// The generation skips 0, which begin treats as a slot never used.
void close_slot(Slot& s) {
  s.written = 0;
  s.open = false;
  s.generation = s.generation == UINT32_MAX ? 1 : s.generation + 1;
}

// Also fits a half-failed allocation, since free accepts null. Capacity 0 makes the next begin
// allocate again.
void free_slot_buffers(Slot& s) {
  std::free(s.data);
  std::free(s.mask);
  s.data = nullptr;
  s.mask = nullptr;
  s.capacity = 0;
}

uint64_t count_bits(const uint8_t* bitmap) {
  uint64_t n = 0;
  for (uint32_t i = 0; i < kBitmapBytes; i += 8) {
    uint64_t w;
    // Reads eight bytes at a time through memcpy, which needs no alignment of the bitmap.
    std::memcpy(&w, bitmap + i, sizeof w);
    n += uint64_t(std::popcount(w));
  }
  return n;
}

VramMutationRecord append_record(const VramTransferDescriptor& d, uint64_t payload_digest) {
  Journal& j = g_journal;
  // Taken before the generation advances. For a kind that does not mutate, generation_before and
  // generation_after come out equal.
  const uint64_t before = j.generation;
  j.serial = advance(j.serial);
  if (mutates(d.kind)) j.generation = advance(j.generation);
  VramMutationRecord r{};
  r.serial = j.serial;
  r.generation_after = j.generation;
  r.generation_before = before;
  r.cycle_count = d.cycle_count;
  r.vblank_count = d.vblank_count;
  r.source_ref = d.source_ref;
  r.payload_digest = payload_digest;
  r.kind = d.kind;
  r.mutation_class = kClass[d.kind];
  r.source_x = d.source_x;
  r.source_y = d.source_y;
  r.x = d.x;
  r.y = d.y;
  r.width = d.width;
  r.height = d.height;
  r.size = d.size;
  r.upload_serial = d.upload_serial;
  r.upload_origin = d.upload_origin;
  r.upload_depth = d.upload_depth;
  r.source_address = d.source_address;
  r.store_pc = d.store_pc;
  r.function = d.function;
  r.return_address = d.return_address;
  r.producer = d.producer;
  std::memcpy(r.params, d.params, sizeof r.params);
  r.opcode = d.opcode;
  r.param_count = d.param_count;
  r.attributed = d.attributed;
  r.authoritative = d.authoritative;
  ++j.records_appended;
  if (d.kind == OD_RENDER_VRAM_READBACK) ++j.readbacks;
  if (d.kind == OD_RENDER_VRAM_MOVIE_FRAME) ++j.movie_frames;
  if (d.kind == OD_RENDER_VRAM_REPLACEMENT) ++j.replacements;
  // Serials start at 1 and skip 0, so the subtraction cannot wrap. Serial 1 goes to entry 0, and
  // serial 8193 overwrites it.
  j.ring[(r.serial - 1) % OD_RENDER_VRAM_JOURNAL_RING] = r;
  return r;
}

}  // namespace od_render_vram

using namespace od_render_vram;

void od_render_vram_journal_reset(void) {
  Journal& j = g_journal;
  for (Slot& s : j.slots) {
    if (s.open) close_slot(s);
    // Done for closed slots too, because they keep their buffers after a transfer ends.
    free_slot_buffers(s);
  }
  j.records_appended = j.readbacks = j.movie_frames = j.replacements = 0;
  j.cancelled = j.incomplete = j.conflicts = 0;
  j.open_transfers = 0;
  std::memset(j.shadow, 0, sizeof j.shadow);
  std::memset(j.written, 0, sizeof j.written);
  std::memset(j.authoritative, 0, sizeof j.authoritative);
}

// Every outstanding handle becomes stale, while the slots' buffers stay allocated for reuse.
void od_render_vram_journal_cancel_transfers(void) {
  Journal& j = g_journal;
  for (Slot& s : j.slots)
    if (s.open) {
      close_slot(s);
      ++j.cancelled;
    }
  j.open_transfers = 0;
}

int od_render_vram_transfer_begin(const VramTransferDescriptor* d, uint64_t* out) {
  if (!descriptor_valid(d) || !out) return OD_RENDER_VRAM_BAD_ARGUMENT;
  Journal& j = g_journal;
  uint32_t index = 0;
  while (index < OD_RENDER_VRAM_TRANSFER_SLOTS && j.slots[index].open) ++index;
  if (index == OD_RENDER_VRAM_TRANSFER_SLOTS) return OD_RENDER_VRAM_SLOTS_BUSY;
  Slot& s = j.slots[index];
  if (s.generation == 0) s.generation = 1;
  // One mask bit per data byte, rounded up to whole words: 65 bytes need two words.
  const uint64_t mask_words = (d->size + 63) / 64;
  // Capacity counts data bytes, and the mask was allocated for that same size, so a smaller
  // transfer can reuse both buffers.
  if (d->size > s.capacity) {
    free_slot_buffers(s);
    s.data = static_cast<uint8_t*>(std::malloc(d->size));
    s.mask = static_cast<uint64_t*>(std::malloc(mask_words * 8));
    // The slot is not yet marked open, so a failed allocation leaves it free for a later begin.
    if (!s.data || !s.mask) {
      free_slot_buffers(s);
      return OD_RENDER_VRAM_NO_MEMORY;
    }
    s.capacity = d->size;
  }
  // A reused mask still has the previous transfer's bits. The data buffer needs no clearing,
  // because completion requires every byte to have been written.
  std::memset(s.mask, 0, mask_words * 8);
  // A copy, so the caller's descriptor need not outlive this call.
  s.descriptor = *d;
  s.written = 0;
  s.open = true;
  ++j.open_transfers;
  *out = uint64_t(s.generation) << 32 | index;
  return OD_RENDER_VRAM_OK;
}

int od_render_vram_transfer_write(uint64_t handle, uint64_t offset, const void* data, uint64_t length) {
  Slot* s = open_slot(handle);
  if (!s) return OD_RENDER_VRAM_BAD_HANDLE;
  const uint64_t size = s->descriptor.size;
  // The offset is checked first so that size - offset cannot wrap. With size 100 and offset 90, a
  // length of 10 is accepted and 11 refused.
  if (!data || !length || offset > size || length > size - offset) return OD_RENDER_VRAM_BAD_ARGUMENT;
  // Tested over the whole range before anything is copied, so an overlapping write alters no byte.
  if (any_written(s->mask, offset, length)) return OD_RENDER_VRAM_WRITTEN_TWICE;
  std::memcpy(s->data + offset, data, length);
  mark_written(s->mask, offset, length);
  s->written += length;
  return OD_RENDER_VRAM_OK;
}

int od_render_vram_transfer_complete(uint64_t handle, VramMutationRecord* out) {
  Slot* s = open_slot(handle);
  if (!s) return OD_RENDER_VRAM_BAD_HANDLE;
  if (!out) return OD_RENDER_VRAM_BAD_ARGUMENT;
  Journal& j = g_journal;
  const VramTransferDescriptor& d = s->descriptor;
  // Writes never overlap, so an equal total means every byte has arrived. On a shortfall the slot
  // stays open, and the missing writes can follow before another attempt.
  if (s->written != d.size) {
    ++j.incomplete;
    return OD_RENDER_VRAM_INCOMPLETE;
  }
  const uint64_t digest = od_render_resource_digest(s->data, d.size);
  if (!descriptor_valid(&d)) return OD_RENDER_VRAM_BAD_ARGUMENT;
  // Compared with the generation at completion, not at begin, so a mutation recorded in between is
  // caught. The slot stays open after a conflict.
  if (d.expected_generation && d.expected_generation != j.generation) {
    ++j.conflicts;
    return OD_RENDER_VRAM_GENERATION_CONFLICT;
  }
  *out = append_record(d, digest);
  if (mutates(d.kind)) {
    // The shadow takes data only at exactly two bytes per texel: a 16 x 8 rectangle needs 256
    // bytes. At any other size the texels cannot be placed, so the rectangle becomes unknown.
    if (d.size == uint64_t(d.width) * d.height * 2) {
      for_runs(d.x, d.y, d.width, d.height, [&](uint32_t row, uint32_t col, uint32_t n, uint32_t at) {
        const uint32_t start = row * kWidth + col;
        std::memcpy(j.shadow + start, s->data + 2 * uint64_t(at), 2 * size_t(n));
        set_bits(j.written, start, n, true);
        // Also clears the bit when the data is unverified, so new texels do not inherit the
        // authority of those they replace.
        set_bits(j.authoritative, start, n, d.authoritative != 0);
        return true;
      });
    } else {
      clear_rect(d);
    }
  }
  close_slot(*s);
  --j.open_transfers;
  return OD_RENDER_VRAM_OK;
}

int od_render_vram_transfer_cancel(uint64_t handle) {
  Slot* s = open_slot(handle);
  if (!s) return OD_RENDER_VRAM_BAD_HANDLE;
  close_slot(*s);
  ++g_journal.cancelled;
  --g_journal.open_transfers;
  return OD_RENDER_VRAM_OK;
}

int od_render_vram_publish_digest(const VramTransferDescriptor* d, uint64_t digest, VramMutationRecord* out) {
  if (!descriptor_valid(d) || !out) return OD_RENDER_VRAM_BAD_ARGUMENT;
  Journal& j = g_journal;
  // The same generation check as in complete, made before append_record so that a refusal uses up
  // no serial.
  if (d->expected_generation && d->expected_generation != j.generation) {
    ++j.conflicts;
    return OD_RENDER_VRAM_GENERATION_CONFLICT;
  }
  *out = append_record(*d, digest);
  if (mutates(d->kind)) clear_rect(*d);
  return OD_RENDER_VRAM_OK;
}

void od_render_vram_journal_snapshot(VramJournalSnapshot* out) {
  if (!out) return;
  // Both bitmaps are counted in full on each call, so a snapshot costs far more than reading
  // counters.
  const Journal& j = g_journal;
  *out = VramJournalSnapshot{j.serial,     j.generation, j.records_appended,         j.readbacks,
                             j.movie_frames, j.replacements, j.cancelled,            j.incomplete,
                             j.conflicts,  count_bits(j.written), count_bits(j.authoritative), j.open_transfers};
}

uint32_t od_render_vram_journal_copy_mutations(VramMutationRecord* out, uint32_t capacity, uint64_t* out_total) {
  const Journal& j = g_journal;
  // The serial survives a reset whereas records_appended does not, so the two can differ.
  if (out_total) *out_total = j.serial;
  if (!out) return 0;
  const uint64_t n = std::min<uint64_t>({j.serial, OD_RENDER_VRAM_JOURNAL_RING, capacity});
  for (uint64_t k = 0; k < n; ++k) {
    // Serial of the k-th copied record. At serial 10,000 with capacity 100 the copy starts at
    // serial 9,901, ring entry 1,708.
    const uint64_t serial = j.serial - n + 1 + k;
    out[k] = j.ring[(serial - 1) % OD_RENDER_VRAM_JOURNAL_RING];
  }
  return uint32_t(n);
}

int od_render_vram_journal_copy_authoritative_rect(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                                   uint16_t* out, uint64_t capacity, uint64_t* out_generation) {
  // Capacity counts texels, not bytes.
  if (!out || !out_generation || width < 1 || width > kWidth || height < 1 || height > kHeight ||
      capacity < uint64_t(width) * height)
    return 0;
  const Journal& j = g_journal;
  bool all = true;
  // The first pass only checks, so out and out_generation stay untouched when any texel fails. The
  // assignment inside the return both keeps the result and stops the walk.
  for_runs(x, y, width, height, [&](uint32_t row, uint32_t col, uint32_t n, uint32_t) {
    return all = all_bits(j.authoritative, row * kWidth + col, n);
  });
  if (!all) return 0;
  for_runs(x, y, width, height, [&](uint32_t row, uint32_t col, uint32_t n, uint32_t at) {
    // The offset is the texel's place in the rectangle, so a wrapped rectangle still comes out as
    // contiguous rows.
    std::memcpy(out + at, j.shadow + row * kWidth + col, 2 * size_t(n));
    return true;
  });
  *out_generation = j.generation;
  return 1;
}

int od_render_vram_journal_authenticate_rect(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                             const void* bytes, uint64_t size) {
  if (!bytes || width < 1 || width > kWidth || height < 1 || height > kHeight ||
      size != uint64_t(width) * height * 2)
    return 0;
  Journal& j = g_journal;
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  bool same = true;
  for_runs(x, y, width, height, [&](uint32_t row, uint32_t col, uint32_t n, uint32_t at) {
    const uint32_t start = row * kWidth + col;
    // The written bits are tested first, because the shadow of an unwritten texel says nothing
    // about the VRAM and could match by chance.
    return same = all_bits(j.written, start, n) && std::memcmp(j.shadow + start, b + 2 * uint64_t(at), 2 * size_t(n)) == 0;
  });
  if (!same) return 0;
  // Runs only after the whole rectangle has matched, so a partial match marks nothing. No texel
  // changes, so there is no record and no new generation.
  for_runs(x, y, width, height, [&](uint32_t row, uint32_t col, uint32_t n, uint32_t) {
    set_bits(j.authoritative, row * kWidth + col, n, true);
    return true;
  });
  return 1;
}
