// Savestate section 12 of the DMA controller: 253 bytes, little-endian,
// packed: the channel registers, DPCR, DICR as stored, the three paced
// streams, the GPU linked-list walk and the seven completion timers.
//
// A load checks the whole section before it changes anything: a stream
// longer than RAM or with more words remaining than in total, a start
// address outside RAM, a walk index past its node, a phase above 3, or a
// flag byte other than 0 or 1 refuses the section and keeps the running
// state. Channel 1's provenance event and captured depth are not saved; its
// next advance captures them again. Guest thread only.
#include <initializer_list>

#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma_internal.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace dma {
namespace {

struct Writer {
  uint8_t* p;
  void u8(uint8_t v) { *p++ = v; }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) *p++ = uint8_t(v >> (8 * i));
  }
};

struct Reader {
  const uint8_t* p;
  uint8_t u8() { return *p++; }
  uint32_t u32() {
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    return v;
  }
};

inline bool flag(uint8_t v) { return v <= 1; }

bool read_stream(Reader& r, Stream& s) {
  s.active = r.u8();
  s.started = r.u8();
  s.total = r.u32();
  s.remaining = r.u32();
  s.acc = r.u32();
  s.start = r.u32();
  const uint32_t ram = memory_get_ram_size();
  return flag(s.active) && flag(s.started) && s.remaining <= s.total && s.total <= ram / 4 && s.start < ram &&
         !(s.start & 3);
}

bool read_walk(Reader& r, DmaGpuLinkedListWalk& w) {
  w.active = r.u8();
  w.phase = r.u8();
  w.deliver = r.u8();
  w.truncated = r.u8();
  w.start = r.u32();
  w.current = r.u32();
  w.next = r.u32();
  w.count = r.u32();
  w.index = r.u32();
  w.wait = r.u32();
  w.visited = r.u32();
  w.limit = r.u32();
  w.steps = r.u32();
  w.rank = int32_t(r.u32());
  return flag(w.active) && flag(w.deliver) && flag(w.truncated) && w.phase <= 3 && w.count <= 0xFF &&
         w.index <= w.count;
}

}  // namespace
}  // namespace dma

using namespace dma;

uint32_t dma_snapshot_bytes(void) { return DMA_SNAPSHOT_BYTES; }

void dma_snapshot_write(uint8_t* out) {
  if (!out) return;
  Writer w{out};
  for (const ChannelRegs& c : g_dma.ch) {
    w.u32(c.madr);
    w.u32(c.bcr);
    w.u32(c.chcr);
  }
  w.u32(g_dma.dpcr);
  w.u32(g_dma.dicr);
  for (const Stream& s : g_dma.stream) {
    w.u8(s.active);
    w.u8(s.started);
    w.u32(s.total);
    w.u32(s.remaining);
    w.u32(s.acc);
    w.u32(s.start);
  }
  const DmaGpuLinkedListWalk& k = g_dma.walk;
  w.u8(k.active);
  w.u8(k.phase);
  w.u8(k.deliver);
  w.u8(k.truncated);
  for (uint32_t v :
       {k.start, k.current, k.next, k.count, k.index, k.wait, k.visited, k.limit, k.steps, uint32_t(k.rank)})
    w.u32(v);
  for (const CompletionTimer& t : g_dma.timer) {
    w.u8(t.active);
    w.u32(t.words);
    w.u32(t.cycles);
  }
}

int dma_snapshot_read(const uint8_t* in, uint32_t size) {
  if (!in || size != DMA_SNAPSHOT_BYTES) return 0;
  Reader r{in};
  State s = g_dma;
  for (ChannelRegs& c : s.ch) {
    c.madr = r.u32();
    c.bcr = r.u32();
    c.chcr = r.u32();
  }
  s.dpcr = r.u32();
  s.dicr = r.u32() & kDicrStored;
  for (Stream& st : s.stream)
    if (!read_stream(r, st)) return 0;
  if (!read_walk(r, s.walk)) return 0;
  for (CompletionTimer& t : s.timer) {
    t.active = r.u8();
    t.words = r.u32();
    t.cycles = r.u32();
    if (!flag(t.active)) return 0;
  }

  const bool was_walking = g_dma.walk.active;
  s.walk.previous = g_dma.walk.previous;  // not saved: a load leaves it
  s.out_event = 0;
  s.out_depth = 0;
  s.out_captured = 0;
  g_dma = s;
  if (was_walking) gpu_ws_end_linked_list();
  if (g_dma.walk.active) {
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(g_dma.walk.start);
    gpu_ws_restore_linked_list_rank(g_dma.walk.rank);
  }
  return 1;
}
