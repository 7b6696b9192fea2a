// Kernel bless (see dirty_ram.h): the BIOS copies its kernel from ROM into
// low RAM and the kernel's functions are compiled from that copy. A body may
// run compiled while its RAM bytes still equal the ROM bytes, outside the
// ranges the BIOS patches itself; the first dispatch verifies it (blessed
// or rejected) and the answer is kept until a store into the body, a range
// marked executable or a savestate load resets it.
//
// Decided on the first question after a reset: on unless PSX_KERNEL_BLESS
// begins with "0", off with more than 4,096 bodies or an empty window; the
// window, its ROM offset, the bodies and the patch ranges come from the
// active BIOS backend (PSX_KERNEL_PATCH_RANGES=0 drops the ranges). A window
// that does not fit the 512 KiB ROM is a broken build and ends the process.
//
// Stores into the kernel area are frequent (kernel data lives there), so a
// bitmap of the window's words that lie in any body sends only stores into
// code to the body scan. Guest thread only.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/core/bios_registry.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/memory_state.h"

namespace {

constexpr uint32_t kMaxBodies = 4096;
constexpr uint32_t kWindowMax = 0x10000;  // the kernel area
constexpr uint8_t kUnverified = 0, kBlessed = 1, kRejected = 2;

struct KernelBless {
  int state;  // -1 undecided, 0 off, 1 on
  uint32_t lo, len, rom_off;
  const PsxKernelPatchRange* ranges;
  uint32_t range_count;
  const PsxKernelBodyRow* bodies;
  uint32_t body_count;
  uint8_t body_state[kMaxBodies];
  uint32_t code_words[kWindowMax / 4 / 32];  // words of the window inside some body
  uint64_t native_hits, verifications, invalidations, rejections, patch_skips;
};
KernelBless s_kb = {-1, 0, 0, 0, nullptr, 0, nullptr, 0, {}, {}, 0, 0, 0, 0, 0};

int s_bless_switch = -1;   // PSX_KERNEL_BLESS, read once
int s_ranges_switch = -1;  // PSX_KERNEL_PATCH_RANGES, read once

void mark_code_words() {
  memset(s_kb.code_words, 0, sizeof s_kb.code_words);
  for (uint32_t b = 0; b < s_kb.body_count; ++b) {
    uint32_t start = s_kb.bodies[b].start, end = s_kb.bodies[b].end;
    if (end > kWindowMax) end = kWindowMax;
    for (uint32_t w = start >> 2; w < (end + 3) >> 2; ++w) s_kb.code_words[w >> 5] |= 1u << (w & 31);
  }
}

void decide() {
  if (s_bless_switch < 0) s_bless_switch = psx_env_switch_default_on("PSX_KERNEL_BLESS");
  if (s_ranges_switch < 0) s_ranges_switch = psx_env_switch_default_on("PSX_KERNEL_PATCH_RANGES");
  s_kb.state = 0;
  if (!s_bless_switch || psx_bios_kernel_body_count > kMaxBodies) return;
  const PsxBiosImage& image = psx_bios_image;
  uint32_t lo = image.kbless_ram_lo, hi = image.kbless_ram_hi;
  s_kb.lo = lo;
  s_kb.len = hi > lo ? hi - lo : 0;
  s_kb.rom_off = image.kbless_rom_off;
  s_kb.bodies = psx_bios_kernel_bodies;
  s_kb.body_count = psx_bios_kernel_bodies ? psx_bios_kernel_body_count : 0;
  bool ranges = s_ranges_switch && psx_bios_kernel_patch_ranges;
  s_kb.ranges = ranges ? psx_bios_kernel_patch_ranges : nullptr;
  s_kb.range_count = ranges ? psx_bios_kernel_patch_range_count : 0;
  if (s_kb.len == 0) return;
  if (uint64_t(s_kb.rom_off) + s_kb.len > PSX_BIOS_BYTES) {
    fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n", s_kb.rom_off,
            s_kb.len, PSX_BIOS_BYTES);
    exit(1);
  }
  mark_code_words();
  s_kb.state = 1;
}

inline bool on() {
  if (s_kb.state < 0) decide();
  return s_kb.state == 1;
}

bool overlaps_window(uint32_t a, uint32_t length) {
  uint64_t end = uint64_t(a) + length;
  if (end > 0xFFFFFFFFu) end = 0xFFFFFFFFu;
  return a < uint64_t(s_kb.lo) + s_kb.len && end > s_kb.lo;
}

void invalidate_all() {
  for (uint32_t b = 0; b < s_kb.body_count; ++b) {
    if (s_kb.body_state[b] == kUnverified) continue;
    s_kb.body_state[b] = kUnverified;
    ++s_kb.invalidations;
  }
}

// Index of the body whose entry is pc, or -1.
int64_t find_body(uint32_t pc) {
  uint32_t lo = 0, hi = s_kb.body_count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (s_kb.bodies[mid].entry < pc) lo = mid + 1;
    else hi = mid;
  }
  return lo < s_kb.body_count && s_kb.bodies[lo].entry == pc ? int64_t(lo) : -1;
}

bool body_matches_rom(const PsxKernelBodyRow& body) {
  // A body outside the window has no ROM copy to compare with.
  if (body.start < s_kb.lo || body.end > s_kb.lo + s_kb.len || body.end > g_psx_ram_size) return false;
  return !psx_kernel_patch_cmp(s_kb.ranges, s_kb.range_count, g_psx_ram, psx_memory::g_mem.rom, s_kb.lo,
                               s_kb.rom_off, body.start, body.end, &s_kb.patch_skips);
}

}  // namespace

int psx_kernel_bless_dispatchable(uint32_t pc) {
  if (!on() || pc - s_kb.lo >= s_kb.len) return 0;
  int64_t b = find_body(pc);
  if (b < 0) return 0;
  uint8_t& state = s_kb.body_state[b];
  if (state == kRejected) return 0;
  if (state == kUnverified) {
    ++s_kb.verifications;
    if (!body_matches_rom(s_kb.bodies[b])) {
      state = kRejected;
      ++s_kb.rejections;
      return 0;
    }
    state = kBlessed;
  }
  ++s_kb.native_hits;
  return 1;
}

void psx_kernel_bless_note_range(uint32_t a, uint32_t length) {
  if (s_kb.state != 1 || length == 0 || !overlaps_window(a, length)) return;
  invalidate_all();
}

void psx_kernel_bless_note_store(uint32_t a) {
  if (s_kb.state != 1 || a - s_kb.lo >= s_kb.len || a >= kWindowMax) return;
  uint32_t w = a >> 2;
  if (!((s_kb.code_words[w >> 5] >> (w & 31)) & 1)) return;
  for (uint32_t b = 0; b < s_kb.body_count; ++b) {
    const PsxKernelBodyRow& body = s_kb.bodies[b];
    if (a < body.start || a >= body.end || s_kb.body_state[b] == kUnverified) continue;
    s_kb.body_state[b] = kUnverified;
    ++s_kb.invalidations;
  }
}

void psx_kernel_bless_stats(PsxKernelBlessStats* out) {
  if (!out) return;
  uint64_t blessed = 0;
  for (uint32_t b = 0; b < s_kb.body_count; ++b) blessed += s_kb.body_state[b] == kBlessed;
  *out = {s_kb.body_count, blessed, s_kb.rejections, s_kb.native_hits, s_kb.verifications, s_kb.invalidations,
          s_kb.range_count, s_kb.patch_skips};
}

void psx_kernel_bless_resync_after_restore(void) { memset(s_kb.body_state, 0, sizeof s_kb.body_state); }

void psx_kernel_bless_reset_for_boot(void) {
  s_kb.state = -1;
  s_kb.lo = s_kb.len = s_kb.rom_off = 0;
  s_kb.ranges = nullptr;
  s_kb.range_count = 0;
  s_kb.bodies = nullptr;
  s_kb.body_count = 0;
  memset(s_kb.body_state, 0, sizeof s_kb.body_state);
}

int psx_kernel_patch_cmp(const PsxKernelPatchRange* ranges, uint32_t count, const uint8_t* ram, const uint8_t* rom,
                         uint32_t window_start, uint32_t rom_off, uint32_t start, uint32_t end, uint64_t* skips) {
  if (start >= end) return 0;
  auto differs = [&](uint32_t from, uint32_t to) {
    return from < to && memcmp(ram + from, rom + rom_off + (from - window_start), to - from) != 0;
  };
  uint32_t cursor = start;
  for (uint32_t i = 0; ranges && i < count && cursor < end; ++i) {
    const PsxKernelPatchRange& r = ranges[i];
    if (r.end <= cursor) continue;
    if (r.start >= end) break;
    if (differs(cursor, r.start)) return 1;
    if (skips) ++*skips;
    cursor = r.end < end ? r.end : end;
  }
  return differs(cursor, end) ? 1 : 0;
}

int psx_kernel_patch_ends_at(const PsxKernelPatchRange* ranges, uint32_t count, uint32_t a) {
  for (uint32_t i = 0; ranges && i < count; ++i)
    if (ranges[i].end == a) return 1;
  return 0;
}

int psx_kernel_patch_range_ends_at(uint32_t a) {
  on();
  return psx_kernel_patch_ends_at(s_kb.ranges, s_kb.range_count, a);
}
