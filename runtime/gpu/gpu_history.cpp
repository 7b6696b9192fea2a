// The GP0 transfer histories (see gpu_history.h).
//
// The write in progress counts its data words in g_gpu.upload_words; its
// entry takes the final count when the next write begins. The guest context
// comes from the CPU record registered with the debug server (zero without
// one) and the stack words from guest RAM.
#include "runtime/gpu/gpu_history.h"

#include <string.h>

#include "debug/debug_server.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/gpu_state.h"

namespace psx_gpu {
namespace {

// Records what started each GP0 transfer and its first four data words, in fixed arrays inside one
// static History. A write goes through gpu_history_upload_begin, which opens an entry, and
// gpu_history_upload_word, which fills it; a read goes begin, word, end. upload_current and
// read_current name the open entry, or -1 for none, and the word functions ignore data while
// theirs is -1. Writes keep the newest entries by shifting the array, reads keep the earliest by
// refusing more. The gpu_get functions copy entries out by index, oldest first.
constexpr int kUploads = 128, kReads = 32, kStackWords = 10;

struct UploadEntry {
  uint16_t x, y, w, h;
  uint32_t first[4];
  int32_t words;
  uint32_t function;
  uint32_t sp, ra, s1, s2, a0, a1;
  int32_t frame;
  uint32_t stack[kStackWords];
};
// 8 bytes of rectangle, 16 of first words, 4 each for words, function and frame, 24 of registers
// and 40 of stack make 100, so there is no padding.
static_assert(sizeof(UploadEntry) == 100, "an upload entry is 100 bytes");

struct ReadEntry {
  uint16_t x, y, w, h;
  uint32_t function, sp, s1;
  uint32_t first[4];
  int32_t words;
};
static_assert(sizeof(ReadEntry) == 40, "a read entry is 40 bytes");

struct History {
  UploadEntry uploads[kUploads];
  // The count is the number of valid entries and stops at kUploads. The current index stays on the
  // newest write even after its last data word, because no call marks the end of a write.
  int32_t upload_count, upload_current;
  ReadEntry reads[kReads];
  int32_t read_count, read_current;
};
History s_history = {{}, 0, -1, {}, 0, -1};
History s_checkpoint_history = {{}, 0, -1, {}, 0, -1};

uint32_t reg(const PsxCpuContext* c, int r) { return c ? c->gpr[r] : 0; }

// The newest write has no stored count yet, so its words are read live from g_gpu; older entries
// hold the count saved when their successor began.
int32_t upload_words(int32_t index) {
  return index == s_history.upload_current ? int32_t(g_gpu.upload_words) : s_history.uploads[index].words;
}

}  // namespace

void gpu_history_reset() { s_history = History{{}, 0, -1, {}, 0, -1}; }

// Copies the whole struct, open-entry indexes included. A second take overwrites the first, and
// one copy can be put back repeatedly.
void gpu_history_checkpoint_take() { s_checkpoint_history = s_history; }
void gpu_history_checkpoint_put_back() { s_history = s_checkpoint_history; }

void gpu_history_upload_begin(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  History& hs = s_history;
  // Must run before the array shifts, while upload_current still points at the finished write, and
  // before g_gpu.upload_words is zeroed, or that write's count is lost.
  if (hs.upload_current >= 0) hs.uploads[hs.upload_current].words = int32_t(g_gpu.upload_words);
  hs.upload_current = -1;
  int32_t i;
  if (hs.upload_count < kUploads) {
    i = hs.upload_count++;
  } else {
    // With all 128 slots used, entries 1..127 move down to 0..126 and slot 127 is reused, so an
    // index a caller kept now names the next newer write.
    memmove(&hs.uploads[0], &hs.uploads[1], sizeof(UploadEntry) * (kUploads - 1));
    i = kUploads - 1;
  }
  UploadEntry& e = hs.uploads[i];
  // Clears what the reused slot held, so data or stack words that never arrive read as 0.
  e = UploadEntry{};
  e.x = uint16_t(x), e.y = uint16_t(y), e.w = uint16_t(w), e.h = uint16_t(h);
  e.function = g_debug_current_func_addr;
  const PsxCpuContext* c = debug_cpu_ptr;
  e.sp = reg(c, 29), e.ra = reg(c, 31), e.s1 = reg(c, 17), e.s2 = reg(c, 18), e.a0 = reg(c, 4), e.a1 = reg(c, 5);
  e.frame = int32_t(host_frame());
  for (int k = 0; c && k < kStackWords; ++k) {
    uint32_t a = e.sp + 4u * uint32_t(k);
    // Stops at the end of the 2 MB of RAM. With sp 0x801FFFF0 the words at offsets 0, 4, 8 and 12
    // are read; the fifth would start at 0x200000, so it and the rest stay 0.
    if ((a & 0x1FFFFFFF) + 4 > 0x200000) break;
    e.stack[k] = psx_read_word(a);
  }
  hs.upload_current = i;
}

void gpu_history_upload_word(uint32_t index, uint32_t word) {
  if (s_history.upload_current >= 0 && index < 4) s_history.uploads[s_history.upload_current].first[index] = word;
}

void gpu_history_read_begin(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  History& hs = s_history;
  // Once 32 reads are stored the list is frozen until a reset or a checkpoint put back.
  if (hs.read_count >= kReads) return;
  ReadEntry& e = hs.reads[hs.read_count];
  e = ReadEntry{};
  e.x = uint16_t(x), e.y = uint16_t(y), e.w = uint16_t(w), e.h = uint16_t(h);
  e.function = g_debug_current_func_addr;
  e.sp = reg(debug_cpu_ptr, 29);
  e.s1 = reg(debug_cpu_ptr, 17);
  hs.read_current = hs.read_count++;
}

void gpu_history_read_word(uint32_t word) {
  if (s_history.read_current < 0) return;
  ReadEntry& e = s_history.reads[s_history.read_current];
  // The entry counts its own words and keeps counting past the four it stores: a six-word read
  // leaves words at 6 and first holding words 0 to 3.
  if (e.words < 4) e.first[e.words] = word;
  ++e.words;
}

void gpu_history_read_end() { s_history.read_current = -1; }

}  // namespace psx_gpu

using namespace psx_gpu;

namespace {
// T is deduced from both arguments, so the value's type must match the pointer's exactly; that is
// why the uint32_t outputs below are given 0u and not 0.
template <class T>
void out(T* p, T v) {
  if (p) *p = v;
}
}  // namespace

int gpu_get_a0_count(void) { return s_history.upload_count; }

int gpu_get_a0_history(int index, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* word0,
                       uint32_t* word1, int32_t* words) {
  if (index < 0 || index >= s_history.upload_count) return 0;
  const UploadEntry& e = s_history.uploads[index];
  out(x, e.x), out(y, e.y), out(w, e.w), out(h, e.h);
  out(word0, e.first[0]), out(word1, e.first[1]), out(words, upload_words(index));
  return 1;
}

int gpu_get_a0_extra(int index, uint32_t* function, uint32_t* sp, uint32_t* ra, uint32_t* s1, uint32_t* stack) {
  if (index < 0 || index >= s_history.upload_count) return 0;
  const UploadEntry& e = s_history.uploads[index];
  out(function, e.function), out(sp, e.sp), out(ra, e.ra), out(s1, e.s1);
  // Copies all ten words whatever was readable, so the caller's buffer needs 40 bytes; words
  // beyond the end of RAM are 0.
  if (stack) memcpy(stack, e.stack, sizeof e.stack);
  return 1;
}

int gpu_get_a0_src(int index, uint32_t* s2, uint32_t* a0, uint32_t* a1, int32_t* frame) {
  if (index < 0 || index >= s_history.upload_count) return 0;
  const UploadEntry& e = s_history.uploads[index];
  out(s2, e.s2), out(a0, e.a0), out(a1, e.a1), out(frame, e.frame);
  return 1;
}

int gpu_get_c0_count(void) { return s_history.read_count; }

int gpu_get_c0_history(int index, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* function,
                       uint32_t* sp, uint32_t* s1, uint32_t* word0, uint32_t* word1, int32_t* words) {
  if (index < 0 || index >= s_history.read_count) return 0;
  const ReadEntry& e = s_history.reads[index];
  out(x, e.x), out(y, e.y), out(w, e.w), out(h, e.h);
  out(function, e.function), out(sp, e.sp), out(s1, e.s1);
  out(word0, e.first[0]), out(word1, e.first[1]), out(words, e.words);
  return 1;
}

uint64_t gpu_gp0_ring_total(void) { return 0; }
uint32_t gpu_gp0_ring_capacity(void) { return 0x100000; }
uint32_t gpu_gp0_ring_max_words(void) { return 12; }
int gpu_gp0_ring_dump_frame(uint32_t, GpuGp0RingRecord*, int) { return 0; }
void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last) {
  out(first, 0u);
  out(last, 0u);
}
