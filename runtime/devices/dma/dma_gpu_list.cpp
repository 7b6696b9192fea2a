// The linked-list walk engine and channel 2's ordering-table walk.
//
// A list is a chain of nodes in guest RAM: a header word (bits 24..31 the
// node's word count, bits 0..23 the next node, 0xFFFFFF ending the list)
// followed by that many packet words. The engine steps through it in three
// phases (read a header, begin a node, deliver its words), owing one cycle
// per header and per word before each step; nodes inside the mod GPU-DMA
// memory (0x800000..0xFFFFFF) cost nothing. A node limit ends circular
// chains, truncated.
//
// The stepping is one template, instantiated for channel 2's operations
// (inlined: this is the path every GP0 word of a frame takes) and for the
// exported engine that runs any operations table.
#include "game/native_render/guest_render.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/trace/event_ring.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/mod_memory.h"
#include "runtime/devices/dma/dma_internal.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/widescreen/ws_state.h"
#include "state/replay/render_baseline.h"

namespace dma {
namespace {

constexpr uint32_t kPhaseHeader = 1, kPhaseNode = 2, kPhaseWords = 3;

// Cycles owed before the step at a node: none inside mod GPU-DMA memory.
inline uint32_t node_cost(uint32_t address) { return (address >= 0x800000 && address <= 0xFFFFFF) ? 0 : 1; }

template <class Ops>
void finish(DmaGpuLinkedListWalk& w, Ops& ops, int truncated) {
  if (truncated) w.truncated = 1;
  w.active = 0;
  w.phase = 0;
  w.wait = 0;
  ops.on_end(truncated);
}

template <class Ops>
void step(DmaGpuLinkedListWalk& w, Ops& ops) {
  switch (w.phase) {
    case kPhaseHeader: {
      if (w.visited >= w.limit) return finish(w, ops, 1);
      const uint32_t node = ops.resolve(w.current), header = ops.read(node);
      ops.on_header(node, header);
      w.next = header & DMA_LIST_END;
      w.count = header >> 24;
      w.index = 0;
      ++w.visited;
      ++w.steps;
      if (w.count) {  // the node step follows at once
        w.phase = kPhaseNode;
        w.deliver = 1;
        w.wait = 0;
        return;
      }
      w.rank = w.rank < 0 ? 0 : int32_t(uint32_t(w.rank) + 1);  // a loaded rank may be anything
      w.deliver = uint8_t(ops.on_node(w.current, 0) != 0);
      if (w.next == DMA_LIST_END) return finish(w, ops, 0);
      w.previous = w.current;
      w.current = ops.resolve(w.next);
      w.wait = node_cost(w.current);
      return;
    }
    case kPhaseNode:
      w.deliver = uint8_t(ops.on_node(w.current, w.count) != 0);
      w.phase = kPhaseWords;
      w.wait = node_cost(w.current);
      return;
    case kPhaseWords: {
      const uint32_t a = ops.resolve(w.current + 4 + 4 * w.index);
      if (w.deliver) ops.on_word(a, ops.read(a));
      ++w.steps;
      if (++w.index >= w.count) {
        if (w.next == DMA_LIST_END) return finish(w, ops, 0);
        w.previous = w.current;
        w.current = ops.resolve(w.next);
        w.phase = kPhaseHeader;
      }
      w.wait = node_cost(w.current);
      return;
    }
    default: return finish(w, ops, 1);
  }
}

// Spends the cycles on steps; steps that cost nothing run with none left.
template <class Ops>
void advance(DmaGpuLinkedListWalk& w, uint32_t cycles, Ops& ops) {
  if (!w.active || !cycles) return;
  for (;;) {
    if (cycles < w.wait) {
      w.wait -= cycles;
      return;
    }
    cycles -= w.wait;
    w.wait = 0;
    step(w, ops);
    if (!w.active) return;
  }
}

// An operations table, with the defaults of its absent entries.
struct TableOps {
  const DmaLinkedListOps* t;
  void* ctx;
  uint32_t resolve(uint32_t a) { return t->resolve ? t->resolve(ctx, a) : a; }
  uint32_t read(uint32_t a) { return t->read(ctx, a); }
  void on_header(uint32_t node, uint32_t header) {
    if (t->on_header) t->on_header(ctx, node, header);
  }
  int on_node(uint32_t node, uint32_t words) { return t->on_node ? t->on_node(ctx, node, words) : 1; }
  void on_word(uint32_t a, uint32_t word) {
    if (t->on_word) t->on_word(ctx, a, word);
  }
  void on_end(int truncated) {
    if (t->on_end) t->on_end(ctx, truncated);
  }
};

// Channel 2: words go to GP0, or to native submission while the native
// render stream is on.
template <bool kNative>
struct GpuOps {
  uint32_t resolve(uint32_t a) { return psx_mod_gpu_dma_resolve_address(a); }
  uint32_t read(uint32_t a) { return psx_read_word(a); }
  void on_header(uint32_t node, uint32_t header) {
    const uint32_t next = header & DMA_LIST_END, words = header >> 24, visited = g_dma.walk.visited + 1;
    gpu_ws_validate_linked_list_header(node, header);
    ot_node(node, next, words, visited);
    if (g_native_render_baseline_armed) {
      const NativeRenderBaselineOtNode rec = {node, next, words, visited - 1};
      native_render_baseline_ot_node(&rec);
    }
  }
  int on_node(uint32_t node, uint32_t words) {
    gpu_ws_validate_linked_list_node(node, words);
    gpu_set_gp0_linked_list_node(node, int(words));  // a node with words leaves the rank alone
    return 1;
  }
  void on_word(uint32_t a, uint32_t word) {
    if (kNative) return native_list_word(a, word, g_dma.walk.current);
    const GpuGp0Source src = {GPU_GP0_SOURCE_DMA_LIST, a, a / 4, g_dma.walk.current / 4};
    gpu_set_gp0_source(&src);
    gpu_write_gp0(word);
  }
  void on_end(int truncated) {
    const DmaGpuLinkedListWalk& w = g_dma.walk;
    ot_list_end(w.steps, truncated);
    g_dma.ch[2].madr = truncated ? w.current : DMA_LIST_END;
    gpu_ws_end_linked_list();
    if (g_native_render_baseline_armed) native_render_baseline_ot_end(truncated ? 1 : 0);
    gpu_complete_ordering_table_submission(w.start, w.steps);
    complete(2);
  }
};

}  // namespace

void gpu_list_start() {
  DmaGpuLinkedListWalk& w = g_dma.walk;
  if (w.active) return ot_list_restart();
  const uint32_t list = psx_mod_gpu_dma_resolve_address(g_dma.ch[2].madr);
  gpu_prepare_submission();
  if (!gpu_prepare_ordering_table_submission(list)) psx_fatal_halt("GPU ordering-table submission preparation failed");
  const bool native = g_guest_render_native_stream_on != 0;
  if (native) native_list_begin();
  ot_list_begin(list, native ? 2 : 0);
  if (g_native_render_baseline_armed) native_render_baseline_ot_begin(list);
  gpu_ws_begin_linked_list();
  gpu_ws_prepass_linked_list(list);
  dma_gpu_ll_start(&w, list, DMA_GPU_LIST_NODE_LIMIT);
  event_ring_record_aux(EVENT_RING_DMA_SCHED, 2, g_dma.ch[2].chcr);
}

void gpu_list_stop() {
  if (!g_dma.walk.active) return;
  ot_list_cancel(g_dma.walk.visited, g_dma.walk.steps);
  gpu_ws_end_linked_list();
  dma_gpu_ll_cancel(&g_dma.walk);
}

void gpu_list_advance(uint32_t cycles) {
  if (PSX_UNLIKELY(g_guest_render_native_stream_on)) {
    GpuOps<true> ops;
    advance(g_dma.walk, cycles, ops);
  } else {
    GpuOps<false> ops;
    advance(g_dma.walk, cycles, ops);
  }
}

}  // namespace dma

void dma_gpu_ll_start(DmaGpuLinkedListWalk* walk, uint32_t address, uint32_t node_limit) {
  if (!walk) return;
  *walk = DmaGpuLinkedListWalk{};
  walk->active = 1;
  walk->phase = dma::kPhaseHeader;
  walk->start = walk->current = address;
  walk->wait = 1;
  walk->limit = node_limit;
  walk->rank = -1;
}

void dma_gpu_ll_cancel(DmaGpuLinkedListWalk* walk) {
  if (walk) *walk = DmaGpuLinkedListWalk{};
}

uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLinkedListWalk* walk) {
  if (!walk || !walk->active) return 0xFFFFFFFFu;
  return walk->wait ? walk->wait : 1;
}

void dma_gpu_ll_advance(DmaGpuLinkedListWalk* walk, uint32_t cycles, const DmaLinkedListOps* ops, void* ctx) {
  if (!walk || !ops || !ops->read) return;
  dma::TableOps table = {ops, ctx};
  dma::advance(*walk, cycles, table);
}
