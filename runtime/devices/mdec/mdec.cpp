// The MDEC's registers, command and parameter buffer, output buffer and DMA
// ports.
//
// A command word names its parameter count (two 16-bit entries per word);
// it is busy until the last entry arrives and executes in that call. Input
// is refused while decoded output remains unread, which is what paces a
// movie: the output must be drained (DMA channel 1) before the next command
// goes in (channel 0). Buffers only grow, by doubling, so steady playback
// allocates nothing.
#include <stdlib.h>
#include <string.h>

#include <bit>

#include "runtime/devices/mdec/mdec_internal.h"

// Parameter entries and output words are copied as host bytes.
static_assert(std::endian::native == std::endian::little, "the MDEC buffers assume a little-endian host");

namespace psx_mdec {

MdecState g_mdec;
// Kept apart from g_mdec, so a reset through the control register leaves it alone.
MdecLife g_life = {0, kNeverDecoded, nullptr, 0, 0, 0, 0, 0};

namespace {

constexpr uint32_t kParamsFirst = 256;
constexpr uint32_t kOutputFirst = 4096;

bool output_unread() { return g_mdec.out_pos < g_mdec.out_len; }
bool collecting() { return g_mdec.busy && g_mdec.param_count < g_mdec.capacity; }

void set_status_bytes() {
  g_mdec.depth = 3;
  g_mdec.block = 4;
}

// Returns to the idle state, in which collecting() is false and the next input word is taken as a
// command. Depth, sign and bit 15 keep the values of the last command.
void finish_command() {
  g_mdec.busy = 0;
  g_mdec.param_count = 0;
  g_mdec.capacity = 0;
}

void execute() {
  MdecState& m = g_mdec;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(m.params);  // little-endian entries
  switch (m.command >> 29) {
    case 1:
      decode_command();
      break;
    case 2:
      memcpy(m.luma_q, bytes, 64);
      // Without bit 0 only 32 entries (64 bytes) were collected, so the one table serves both luma
      // and chroma.
      memcpy(m.chroma_q, (m.command & 1) ? bytes + 64 : bytes, 64);
      break;
    case 3:
      // Stores the matrix transposed: entry 1 goes to slot 8 and entry 8 to slot 1. The cast to
      // int16_t comes first so that the shift keeps the sign.
      for (int i = 0; i < 64; ++i) m.scale[(i % 8) * 8 + i / 8] = int16_t(int16_t(m.params[i]) >> 3);
      scale_changed();
      break;
    default:
      break;
  }
  finish_command();
}

void begin_command(uint32_t word) {
  MdecState& m = g_mdec;
  m.command = word;
  m.block = 4;
  m.bit15 = (word >> 25) & 1;
  m.is_signed = (word >> 26) & 1;
  m.depth = (word >> 27) & 3;
  m.busy = 1;
  m.param_count = 0;
  uint32_t need = 0;
  switch (word >> 29) {
    // The low half counts words, so 0x20 asks for 64 entries.
    case 1: need = 2 * (word & 0xFFFF); break;
    case 2: need = (word & 1) ? 64 : 32; break;
    case 3: need = 64; break;
    default: break;
  }
  m.capacity = need;
  // A command with no parameters, or whose buffer cannot grow, is dropped here, and the word after
  // it is read as a new command.
  if (need == 0 || !grow_params(need)) finish_command();
}

void command_input(uint32_t word) {
  MdecState& m = g_mdec;
  if (!collecting()) {
    begin_command(word);
    return;
  }
  m.params[m.param_count++] = uint16_t(word);
  if (m.param_count < m.capacity) m.params[m.param_count++] = uint16_t(word >> 16);
  if (m.param_count >= m.capacity) execute();
}

uint32_t status_word() {
  const MdecState& m = g_mdec;
  bool unread = output_unread();
  bool complete = m.busy && m.param_count >= m.capacity;
  // The low half is the number of words still due, less one: 64 missing entries are 32 words and
  // read as 31. It reads 0xFFFF when no parameters are awaited.
  uint32_t s = collecting() ? ((m.capacity - m.param_count + 1) / 2 - 1) & 0xFFFF : 0xFFFF;
  s |= uint32_t(m.block & 7) << 16;
  s |= uint32_t(m.bit15 & 1) << 23;
  s |= uint32_t(m.is_signed & 1) << 24;
  s |= uint32_t(m.depth & 3) << 25;
  if (!unread) s |= 1u << 31;
  if (unread || complete) s |= 1u << 30;
  if (m.busy) s |= 1u << 29;
  if (!unread && m.dma_in && !complete) s |= 1u << 28;
  if (unread && m.dma_out) s |= 1u << 27;
  return s;
}

void control(uint32_t value) {
  MdecState& m = g_mdec;
  if (value & 0x80000000u) {
    // The reset discards any partial command and unread output, but the buffers and their sizes
    // must be carried over or the allocations would be lost. The quantisation and scale tables
    // survive too.
    MdecState keep = m;
    m = MdecState{};
    m.params = keep.params;
    m.param_alloc = keep.param_alloc;
    m.out = keep.out;
    m.out_alloc = keep.out_alloc;
    memcpy(m.luma_q, keep.luma_q, 64);
    memcpy(m.chroma_q, keep.chroma_q, 64);
    memcpy(m.scale, keep.scale, sizeof m.scale);
    set_status_bytes();
  }
  // Applied after the reset, so one write can do both: 0xE0000000 resets and then enables both DMA
  // directions, while 0x80000000 leaves them off.
  m.dma_in = (value >> 30) & 1;
  m.dma_out = (value >> 29) & 1;
}

template <typename T>
bool grow(T*& buf, uint32_t& alloc, uint32_t need, uint32_t first) {
  if (need <= alloc) return true;
  // 64-bit, so doubling cannot wrap to 0 and loop forever. A first output request for 5000 bytes
  // goes from 4096 to 8192.
  uint64_t size = alloc ? alloc : first;
  while (size < need) size *= 2;
  if (size > UINT32_MAX) return false;
  void* p = realloc(buf, size_t(size) * sizeof(T));
  // On failure the old buffer and its size are untouched and still valid.
  if (!p) return false;
  buf = static_cast<T*>(p);
  alloc = uint32_t(size);
  return true;
}

}  // namespace

bool grow_params(uint32_t entries) { return grow(g_mdec.params, g_mdec.param_alloc, entries, kParamsFirst); }
bool grow_output(uint32_t bytes) { return grow(g_mdec.out, g_mdec.out_alloc, bytes, kOutputFirst); }

}  // namespace psx_mdec

using namespace psx_mdec;

void mdec_init(void) {
  free(g_mdec.params);
  free(g_mdec.out);
  free(g_life.frame);
  g_mdec = MdecState{};
  // The decode count runs for the life of the process, so it is carried across the clearing of
  // g_life.
  uint32_t decodes = g_life.decode_count;
  g_life = MdecLife{};
  g_life.decode_count = decodes;
  g_life.last_color_cycle = kNeverDecoded;
  mdec_debug_clear();
  memset(g_mdec.luma_q, 1, 64);
  memset(g_mdec.chroma_q, 1, 64);
  g_mdec.block = 4;
  g_mdec.depth = 3;
  // Runs before the scale table is cleared, so nothing it may leave there outlives start-up.
  self_test();
  memset(g_mdec.scale, 0, sizeof g_mdec.scale);
  scale_changed();
}

void mdec_write(uint32_t address, uint32_t value) {
  if ((address & 7) == 0) command_input(value);
  else control(value);
}

uint32_t mdec_read(uint32_t address) {
  if ((address & 7) == 0) return mdec_dma_read_word();
  g_mdec.last_status = status_word();
  return g_mdec.last_status;
}

int mdec_dma_write_ready(void) {
  if (output_unread()) return 0;
  return !g_mdec.busy || g_mdec.param_count < g_mdec.capacity;
}

int mdec_dma_read_ready(void) { return output_unread(); }

void mdec_dma_write_word(uint32_t word) { command_input(word); }

uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) {
  MdecState& m = g_mdec;
  uint32_t taken = 0;
  // Output is tested on every pass because a command completed inside the loop may produce some;
  // the remaining words then stay with the caller.
  while (taken < count && !output_unread()) {
    if (!collecting()) {
      if (m.busy) break;  // a command with all its parameters (cannot linger, but never feed it)
      begin_command(words[taken++]);
      continue;
    }
    // Parameter words go straight in: the entries are the words' halves in
    // little-endian order, exactly the host bytes.
    uint32_t words_needed = (m.capacity - m.param_count + 1) / 2;
    // With 10 of 64 entries held, 27 words are needed; a shorter transfer takes what it has and
    // the next call carries on from param_count.
    uint32_t n = count - taken < words_needed ? count - taken : words_needed;
    uint32_t entries = 2 * n;
    // If an odd number of entries is missing, the upper half of the last word is dropped, though
    // the word still counts as taken.
    if (m.param_count + entries > m.capacity) entries = m.capacity - m.param_count;
    memcpy(m.params + m.param_count, words + taken, size_t(entries) * 2);
    m.param_count += entries;
    taken += n;
    if (m.param_count >= m.capacity) execute();
  }
  return taken;
}

uint32_t mdec_dma_read_word(void) {
  MdecState& m = g_mdec;
  if (!output_unread()) {
    ++m.underflows;
    return 0;
  }
  uint32_t left = m.out_len - m.out_pos;
  uint32_t word = 0;
  if (left >= 4) {
    memcpy(&word, m.out + m.out_pos, 4);
  } else {
    // A tail of one to three bytes is padded with zeros at the top: bytes 11 22 read as
    // 0x00002211.
    for (uint32_t i = 0; i < left; ++i) word |= uint32_t(m.out[m.out_pos + i]) << (8 * i);
  }
  m.out_pos += left >= 4 ? 4 : left;
  ++m.output_words;
  // Rewinding both positions once drained makes output_unread() false, which lets input in again.
  if (m.out_pos >= m.out_len) m.out_pos = m.out_len = 0;
  return word;
}

uint32_t mdec_dma_read_words(uint32_t* out, uint32_t count) {
  MdecState& m = g_mdec;
  uint32_t whole = (m.out_len - m.out_pos) / 4;
  // Whole words are copied in one go, and the loop below picks up a short tail. It stops when the
  // output runs out, so a large count gives a smaller return value and adds no underflow.
  uint32_t n = count < whole ? count : whole;
  if (n) {
    memcpy(out, m.out + m.out_pos, size_t(n) * 4);
    m.out_pos += 4 * n;
    m.output_words += n;
    if (m.out_pos >= m.out_len) m.out_pos = m.out_len = 0;
  }
  while (n < count && output_unread()) out[n++] = mdec_dma_read_word();
  return n;
}

uint32_t mdec_dma_output_depth(void) { return g_mdec.depth & 3; }

void mdec_debug_dma_in_start(void) {}
// Only the DMA controller's report raises this count; words written through the register are not
// included.
void mdec_debug_dma_in_end(uint32_t words) { g_mdec.input_words += words; }
void mdec_debug_dma_out_start(void) {}
void mdec_debug_dma_out_end(void) {}
