// Data shards (see data_shards.h). A capture tracks the bytes of one call in
// byte maps over 2 MiB of RAM followed by the 1 KiB scratchpad, cleared page
// by page after the call; finished shards sit in 64 hash chains by key and
// are written once each as "<dir>/<key>_<input crc>.dss".
#include "runtime/core/overlays/data_shards.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "runtime/core/util/checksum.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/memory/memory.h"

// Records what a guest call reads and writes, and replays the result when the same call comes
// again with the same inputs. psx_datashard_enter looks for a shard with the same key, arguments
// and input bytes and applies it; failing that it starts a capture. While g_ds_recording is set,
// the ds_note hooks mark the bytes touched or poison the capture, and psx_datashard_ret turns a
// clean one into a shard. There is a single capture at a time, held with the shard chains and the
// counters in s_ds.
PSX_DEFINE int32_t g_ds_recording = 0;

namespace {

constexpr uint32_t kRamSpan = 0x200000;
constexpr uint32_t kSpace = kRamSpan + PSX_SCRATCHPAD_BYTES;
// Rounded up: 512 pages of RAM and one for the scratchpad, which fills only 1 KiB of it. Loops
// over a page therefore stop at kSpace.
constexpr uint32_t kPages = (kSpace + 4095) / 4096;
constexpr uint32_t kBudget = 0x400000;
constexpr uint32_t kReplayStep = 2048;
constexpr int kChains = 64;

struct Range {
  uint32_t offset, length;
};

// The byte arrays hold the contents of all ranges one after another in range order, so they can
// only be read by walking the ranges alongside. A finished shard stays in its chain; free_shard
// serves those that could not be completed.
struct DataShard {
  DataShard* next;
  uint32_t key;
  uint32_t args[4];
  uint32_t input_crc;
  uint32_t input_count, output_count;
  Range* inputs;
  uint8_t* input_bytes;
  uint32_t input_bytes_count;
  Range* outputs;
  uint8_t* output_bytes;
  uint32_t output_bytes_count;
  uint32_t regs[19];  // r1..r15, r24, r25, HI, LO
  uint64_t cycles;
  uint64_t replays;
};

// written and read_first are flags per byte of the combined space, and saved holds the value a
// byte had when it was first read. ctx, sp and ra identify the return that ends the capture.
struct Capture {
  int poisoned;
  uint32_t key;
  PsxCpuContext* ctx;
  uint32_t sp, ra;
  uint32_t args[4];
  uint64_t entry_cycle;
  uint8_t* written;
  uint8_t* read_first;
  uint8_t* saved;
  uint8_t page_mark[kPages];
  uint32_t pages[kPages];
  uint32_t page_count;
  uint32_t tracked;
};

struct Stats {
  uint64_t enters, replays, armed, ok, poisoned, verify_fail, bytes_replayed, cycles_credited;
  uint32_t shards;
  uint32_t poison_mmio, poison_dma, poison_thread, poison_budget, poison_stale;
  uint32_t last_key, last_poison_key;
};

struct DataShards {
  int enabled;
  Capture cap;
  DataShard* chains[kChains];
  Stats stats;
  char dir[1024];
};

DataShards s_ds;

enum Cause { kMmio, kDma, kThread, kBudgetCause, kStale };

// Only the first cause counts, so the counters by cause add up to the number of poisoned captures.
// Recording stays on until the matching return, which then discards the capture.
void poison(Cause cause) {
  if (s_ds.cap.poisoned) return;
  s_ds.cap.poisoned = 1;
  ++s_ds.stats.poisoned;
  switch (cause) {
    case kMmio: ++s_ds.stats.poison_mmio; break;
    case kDma: ++s_ds.stats.poison_dma; break;
    case kThread: ++s_ds.stats.poison_thread; break;
    case kBudgetCause: ++s_ds.stats.poison_budget; break;
    case kStale: ++s_ds.stats.poison_stale; break;
  }
  s_ds.stats.last_poison_key = s_ds.cap.key;
}

// Offset of an address in the combined space, or -1 (-2 for I/O, which
// poisons; the BIOS ROM and the rest are ignored).
int64_t space_offset(uint32_t a) {
  // RAM addresses fold into 2 MiB whatever their segment or mirror: 0x80200010 gives 0x10.
  // 0x1F800010 is scratchpad and gives 0x200010, while 0x1F801070 gives -2.
  if (!(a & 0x1F800000u)) return a & (kRamSpan - 1);
  const uint32_t phys = a & 0x1FFFFFFFu;
  if (phys >= 0x1F800000u && phys < 0x1F800000u + PSX_SCRATCHPAD_BYTES) return kRamSpan + (phys - 0x1F800000u);
  if (phys < 0x1FC00000u) return -2;
  return -1;
}

uint8_t current_byte(uint32_t off) {
  if (off < kRamSpan) return g_psx_ram ? g_psx_ram[off & g_psx_ram_mask] : 0;
  const uint8_t* sp = memory_get_scratchpad_ptr();
  return sp ? sp[off - kRamSpan] : 0;
}

// The mark lets each page into the list once, so the list cannot outgrow its kPages entries.
void note_page(uint32_t off) {
  const uint32_t page = off >> 12;
  if (s_ds.cap.page_mark[page]) return;
  s_ds.cap.page_mark[page] = 1;
  s_ds.cap.pages[s_ds.cap.page_count++] = page;
}

void note(uint32_t address, uint32_t bytes, bool write) {
  Capture& c = s_ds.cap;
  if (!g_ds_recording || c.poisoned) return;
  for (uint32_t k = 0; k < bytes; ++k) {
    const int64_t o = space_offset(address + k);
    if (o == -2) return poison(kMmio);
    if (o < 0) continue;
    const uint32_t off = uint32_t(o);
    if (write) {
      c.written[off] = 1;
    } else {
      // A byte the call has already written is its own product and not an input, and a byte read
      // before keeps its first value. A byte read and then written is both input and output.
      if (c.written[off] || c.read_first[off]) continue;
      c.read_first[off] = 1;
      c.saved[off] = current_byte(off);
    }
    note_page(off);
    // Each written byte counts again on every write, but a read byte only the first time, so a
    // long loop of stores can use up the budget on a small area.
    if (++c.tracked > kBudget) return poison(kBudgetCause);
  }
}

bool allocate_maps() {
  Capture& c = s_ds.cap;
  if (c.written) return true;
  c.written = static_cast<uint8_t*>(calloc(kSpace, 1));
  c.read_first = static_cast<uint8_t*>(calloc(kSpace, 1));
  c.saved = static_cast<uint8_t*>(calloc(kSpace, 1));
  if (c.written && c.read_first && c.saved) return true;
  free(c.written);
  free(c.read_first);
  free(c.saved);
  c.written = c.read_first = c.saved = nullptr;
  return false;
}

// Needs the maps to be allocated whenever pages are listed. saved is left as it is, because it is
// read only where read_first is set.
void clear_touched() {
  Capture& c = s_ds.cap;
  for (uint32_t i = 0; i < c.page_count; ++i) {
    const uint32_t page = c.pages[i], start = page * 4096;
    const uint32_t length = std::min<uint32_t>(4096, kSpace - start);
    memset(c.written + start, 0, length);
    memset(c.read_first + start, 0, length);
    c.page_mark[page] = 0;
  }
  c.page_count = 0;
  c.tracked = 0;
  c.poisoned = 0;
}

// Runs of marked bytes over the sorted page list, as ranges.
void build_ranges(const uint8_t* map, Range** out, uint32_t* count, uint32_t* bytes) {
  Capture& c = s_ds.cap;
  uint32_t capacity = 64, n = 0, total = 0;
  Range* r = static_cast<Range*>(malloc(capacity * sizeof(Range)));
  bool open = false;
  uint32_t last_page = ~0u;
  for (uint32_t i = 0; i < c.page_count && r; ++i) {
    const uint32_t page = c.pages[i], start = page * 4096;
    if (open && page != last_page + 1) open = false;  // a run ends at a gap in the listed pages
    last_page = page;
    const uint32_t end = std::min<uint32_t>(start + 4096, kSpace);
    for (uint32_t off = start; off < end; ++off) {
      if (!map[off]) {
        open = false;
        continue;
      }
      ++total;
      if (open) {
        ++r[n - 1].length;
        continue;
      }
      if (n == capacity) {
        capacity *= 2;
        Range* grown = static_cast<Range*>(realloc(r, capacity * sizeof(Range)));
        if (!grown) {
          free(r);
          r = nullptr;
          break;
        }
        r = grown;
      }
      r[n++] = Range{off, 1};
      open = true;
    }
  }
  *out = r;
  *count = r ? n : 0;
  *bytes = r ? total : 0;
}

// Does nothing after the first failure, so write_file can chain its writes and test the flag once
// at the end.
void put(FILE* f, const void* p, size_t n, bool* ok) {
  if (*ok && n && fwrite(p, 1, n, f) != n) *ok = false;
}

void write_file(const DataShard& s) {
  if (!s_ds.dir[0]) return;
  char path[1100];
  snprintf(path, sizeof path, "%s/%08X_%08X.dss", s_ds.dir, s.key, s.input_crc);
  FILE* f = fopen(path, "wb");
  if (!f) return;
  bool ok = true;
  const uint32_t head[] = {s.key};
  put(f, "PDS1", 4, &ok);
  put(f, head, 4, &ok);
  put(f, &s.cycles, 8, &ok);
  const uint32_t counts[] = {s.input_count, s.output_count, s.input_bytes_count, s.output_bytes_count};
  put(f, counts, sizeof counts, &ok);
  put(f, s.args, sizeof s.args, &ok);
  put(f, s.regs, sizeof s.regs, &ok);
  put(f, s.inputs, s.input_count * sizeof(Range), &ok);
  put(f, s.input_bytes, s.input_bytes_count, &ok);
  put(f, s.outputs, s.output_count * sizeof(Range), &ok);
  put(f, s.output_bytes, s.output_bytes_count, &ok);
  // Buffered data may fail only at the close, so its result counts as well; an incomplete file is
  // removed.
  if (fclose(f) != 0) ok = false;
  if (!ok) remove(path);
}

void free_shard(DataShard* s) {
  if (!s) return;
  free(s->inputs);
  free(s->input_bytes);
  free(s->outputs);
  free(s->output_bytes);
  free(s);
}

// Compares every input byte with memory as it is now and does not rely on the checksum, which here
// only goes into the file name.
bool inputs_match(const DataShard& s) {
  const uint8_t* p = s.input_bytes;
  for (uint32_t i = 0; i < s.input_count; ++i) {
    for (uint32_t k = 0; k < s.inputs[i].length; ++k)
      if (current_byte(s.inputs[i].offset + k) != *p++) return false;
  }
  return true;
}

const int kRegIndex[19] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, -1, -2};

// Applies the memory, then the registers, and only then the cycles, because the interrupt checks
// made along the way are given ra and must find the call complete. Registers outside kRegIndex
// keep their present values. Returns 1 on either way out.
int replay(PsxCpuContext* ctx, DataShard& s) {
  ++s.replays;
  ++s_ds.stats.replays;
  const uint8_t* p = s.output_bytes;
  for (uint32_t i = 0; i < s.output_count; ++i) {
    const Range r = s.outputs[i];
    const bool ram = r.offset < kRamSpan;
    const uint32_t base = ram ? 0x80000000u + r.offset : 0x1F800000u + (r.offset - kRamSpan);
    for (uint32_t k = 0; k < r.length; ++k) psx_write_byte(base + k, *p++);
    if (ram) dirty_ram_mark_executable_range(base, r.length);
  }
  for (int i = 0; i < 19; ++i) {
    if (kRegIndex[i] > 0) ctx->gpr[kRegIndex[i]] = s.regs[i];
    else if (kRegIndex[i] == -1) ctx->hi = s.regs[i];
    else ctx->lo = s.regs[i];
  }
  s_ds.stats.bytes_replayed += s.output_bytes_count;
  const uint32_t ra = ctx->gpr[31];
  // The time is added in steps with an interrupt check after each, so 5000 cycles go in as 2048,
  // 2048 and 904. When a check returns non-zero the loop ends there and pending_pc is not set
  // here.
  uint64_t left = s.cycles, credited = 0;
  while (left) {
    const uint32_t step = uint32_t(std::min<uint64_t>(left, kReplayStep));
    psx_cyc_add(step);
    psx_cyc_flush();
    left -= step;
    credited += step;
    if (psx_check_interrupts_at(ctx, ra)) {
      s_ds.stats.cycles_credited += credited;
      return 1;
    }
  }
  s_ds.stats.cycles_credited += credited;
  ctx->pending_pc = ra;
  return 1;
}

}  // namespace

int psx_datashard_enter(PsxCpuContext* ctx, uint32_t key) {
  if (!s_ds.enabled || !ctx) return 0;
  Capture& c = s_ds.cap;
  ++s_ds.stats.enters;
  s_ds.stats.last_key = key;
  if (g_ds_recording) {
    // A nested call with another key simply belongs to the running capture. The same key again, or
    // another context, means the capture no longer describes a single call, so it is poisoned.
    if (key == c.key || ctx != c.ctx) poison(kStale);
    return 0;
  }
  const uint32_t* a = &ctx->gpr[4];
  // The chain comes from bits 2 to 7 of the key: 0x80012344 goes to chain 17. Several shards may
  // share key and arguments and differ in their inputs, so a mismatch moves on to the next one,
  // and verify_fail counts shards tried, not calls.
  for (DataShard* s = s_ds.chains[(key >> 2) & (kChains - 1)]; s; s = s->next) {
    if (s->key != key || memcmp(s->args, a, sizeof s->args) != 0) continue;
    if (!inputs_match(*s)) {
      ++s_ds.stats.verify_fail;
      continue;
    }
    return replay(ctx, *s);
  }
  if (!allocate_maps()) return 0;
  clear_touched();
  c.sp = ctx->gpr[29];
  c.ra = ctx->gpr[31];
  memcpy(c.args, a, sizeof c.args);
  c.ctx = ctx;
  c.key = key;
  c.entry_cycle = psx_get_cycle_count();
  ++s_ds.stats.armed;
  // Set last, once the maps are cleared and the entry state is stored, since the hooks take effect
  // as soon as it is non-zero.
  g_ds_recording = 1;
  return 0;
}

void psx_datashard_ret(PsxCpuContext* ctx) {
  Capture& c = s_ds.cap;
  // Returns of nested calls come through here too; only the one with the context, stack pointer
  // and return address seen at entry ends the capture.
  if (!g_ds_recording || ctx != c.ctx || ctx->gpr[29] != c.sp || ctx->gpr[31] != c.ra) return;
  g_ds_recording = 0;
  if (!c.poisoned) {
    // Pages were listed in the order they were touched, and build_ranges needs them sorted.
    std::sort(c.pages, c.pages + c.page_count);
    DataShard* s = static_cast<DataShard*>(calloc(1, sizeof(DataShard)));
    if (s) {
      build_ranges(c.read_first, &s->inputs, &s->input_count, &s->input_bytes_count);
      build_ranges(c.written, &s->outputs, &s->output_count, &s->output_bytes_count);
      // The extra byte keeps the request above zero, so a call without inputs or outputs still
      // gets a pointer and is not taken for a failed allocation.
      s->input_bytes = static_cast<uint8_t*>(malloc(s->input_bytes_count + 1));
      s->output_bytes = static_cast<uint8_t*>(malloc(s->output_bytes_count + 1));
    }
    if (s && s->inputs && s->outputs && s->input_bytes && s->output_bytes) {
      uint8_t* p = s->input_bytes;
      for (uint32_t i = 0; i < s->input_count; ++i)
        for (uint32_t k = 0; k < s->inputs[i].length; ++k) *p++ = c.saved[s->inputs[i].offset + k];
      // Inputs come from the values saved at first read, but outputs are read from memory now,
      // which gives the final value of bytes written more than once.
      p = s->output_bytes;
      for (uint32_t i = 0; i < s->output_count; ++i)
        for (uint32_t k = 0; k < s->outputs[i].length; ++k) *p++ = current_byte(s->outputs[i].offset + k);
      s->input_crc = crc32_compute(s->input_bytes, s->input_bytes_count);
      s->key = c.key;
      memcpy(s->args, c.args, sizeof s->args);
      for (int i = 0; i < 19; ++i)
        s->regs[i] = kRegIndex[i] > 0 ? ctx->gpr[kRegIndex[i]] : kRegIndex[i] == -1 ? ctx->hi : ctx->lo;
      s->cycles = psx_get_cycle_count() - c.entry_cycle;
      ++s_ds.stats.ok;
      ++s_ds.stats.shards;
      DataShard*& head = s_ds.chains[(s->key >> 2) & (kChains - 1)];
      s->next = head;
      head = s;
      write_file(*s);
    } else {
      free_shard(s);
    }
  }
  clear_touched();
}

void ds_note_read(uint32_t address, uint32_t bytes) { note(address, bytes, false); }
void ds_note_write(uint32_t address, uint32_t bytes) { note(address, bytes, true); }

void ds_note_dma_write(void) {
  if (g_ds_recording) poison(kDma);
}
void ds_note_mmio(void) {
  if (g_ds_recording) poison(kMmio);
}
void ds_note_thread_switch(void) {
  if (g_ds_recording) poison(kThread);
}

// Switching off in the middle of a call drops the capture. Finished shards stay in their chains
// and are used again once enabled.
void ds_set_enabled(int enabled) {
  s_ds.enabled = enabled != 0;
  if (!s_ds.enabled && g_ds_recording) {
    g_ds_recording = 0;
    if (s_ds.cap.written) clear_touched();
  }
}

void ds_init(const char* root, const char* name) {
  s_ds.dir[0] = '\0';
  if (!root || !name) return;
  char dir[1024];
  const int n = snprintf(dir, sizeof dir, "%s/%s/datashards", root, name);
  // A path that does not fit leaves the directory empty: shards are then kept in memory only and
  // write_file does nothing.
  if (n < 0 || n > 1023) return;
  memcpy(s_ds.dir, dir, size_t(n) + 1);
}

// Writes the members without surrounding braces, so the caller has to place them inside an object.
int ds_stats_json(char* buffer, size_t size) {
  if (!buffer || !size) return 0;
  const Stats& t = s_ds.stats;
  const int n = snprintf(
      buffer, size,
      "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
      "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,"
      "\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\","
      "\"poison_mmio\":%u,\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
      s_ds.enabled, (unsigned long long)t.enters, (unsigned long long)t.replays, (unsigned long long)t.armed,
      (unsigned long long)t.ok, (unsigned long long)t.poisoned, (unsigned long long)t.verify_fail, t.shards,
      (unsigned long long)t.bytes_replayed, (unsigned long long)t.cycles_credited, g_ds_recording, t.last_key,
      t.last_poison_key, t.poison_mmio, t.poison_dma, t.poison_thread, t.poison_budget, t.poison_stale);
  return n < 0 ? 0 : (size_t(n) < size ? n : int(size - 1));
}
