// Render-transaction checkpoints (see gpu_snapshot.h): the GPU state as its
// savestate section and the per-frame bookkeeping the section leaves out,
// taken at begin and put back by a rollback, so a transaction of the native
// layer that gives up leaves the GPU as the guest last saw it. One block;
// gpu_init disarms it.
#include <string.h>

#include <type_traits>

#include "runtime/gpu/gpu_history.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/gpu/gpu_state.h"

namespace psx_gpu {
namespace {

// What a rollback puts back besides the section: counters, the
// display-buffer list and the frame statistics of the core record, the
// drawing-offset statistics and the poll counter.
struct Bookkeeping {
  uint64_t gp0_words, gp1_words;
  uint32_t opcode_count[256];
  uint64_t nop_commands, fill_commands, draw_commands, environment_commands, transfer_commands;
  uint64_t gp1_unknown;
  uint32_t gp1_last_unknown;
  uint32_t gpustat_reads;
  uint32_t display_buffers[4];
  uint32_t display_buffer_count;
  GpuFrameStats frame;
  GpuSplit split;
  int32_t doff_min_this, doff_max_this, doff_cnt_this, doff_min_last, doff_max_last, doff_cnt_last;
  uint64_t pollhack_vblanks;
};

struct Checkpoint {
  bool armed;
  const void* owner;
  uint64_t a, b;
  uint8_t section[512];
  GpuRenderOracle oracle;
  Bookkeeping books;
};
static_assert(GPU_SNAPSHOT_BYTES <= sizeof(Checkpoint::section), "the section fits the checkpoint");
Checkpoint s_checkpoint;

// One field between the checkpoint and the live state: taken into the
// checkpoint, or put back from it.
template <class T>
void carry(T& kept, T& live, bool take) {
  if constexpr (std::is_array_v<T>) {
    memcpy(take ? kept : live, take ? live : kept, sizeof kept);
  } else if (take) {
    kept = live;
  } else {
    live = kept;
  }
}

void carry_books(Bookkeeping& k, bool take) {
  GpuCore& g = g_gpu;
  carry(k.gp0_words, g.gp0_words, take);
  carry(k.gp1_words, g.gp1_words, take);
  carry(k.opcode_count, g.opcode_count, take);
  carry(k.nop_commands, g.nop_commands, take);
  carry(k.fill_commands, g.fill_commands, take);
  carry(k.draw_commands, g.draw_commands, take);
  carry(k.environment_commands, g.environment_commands, take);
  carry(k.transfer_commands, g.transfer_commands, take);
  carry(k.gp1_unknown, g.gp1_unknown, take);
  carry(k.gp1_last_unknown, g.gp1_last_unknown, take);
  carry(k.gpustat_reads, g.gpustat_reads, take);
  carry(k.display_buffers, g.display_buffers, take);
  carry(k.display_buffer_count, g.display_buffer_count, take);
  carry(k.frame, g.frame, take);
  carry(k.split, g.split, take);
  carry(k.doff_min_this, g_doff_min_this, take);
  carry(k.doff_max_this, g_doff_max_this, take);
  carry(k.doff_cnt_this, g_doff_cnt_this, take);
  carry(k.doff_min_last, g_doff_min_last, take);
  carry(k.doff_max_last, g_doff_max_last, take);
  carry(k.doff_cnt_last, g_doff_cnt_last, take);
  carry(k.pollhack_vblanks, g_pollhack_vblank_count, take);
}

// The oracle as it was, except its count of VRAM changes, which only grows
// (a later transaction is told the true serial): an overflow of that count
// since begin marks the restored oracle faulted.
void put_back_oracle(const GpuRenderOracle& saved) {
  const uint64_t serial = g_oracle.mutation_serial;
  const uint8_t overflowed = g_oracle.mutation_overflowed;
  g_oracle = saved;
  g_oracle.mutation_serial = serial;
  g_oracle.mutation_overflowed = overflowed;
  if (overflowed) {
    g_oracle.fault = 1;
    g_oracle.fault_code = 4;
  }
}

}  // namespace

void checkpoint_reset() { s_checkpoint.armed = false; }

}  // namespace psx_gpu

using namespace psx_gpu;

int gpu_render_transaction_checkpoint_begin(const void* owner, uint64_t a, uint64_t b) {
  Checkpoint& c = s_checkpoint;
  if (c.armed || !owner) return 0;
  gpu_snapshot_write(c.section);
  c.owner = owner;
  c.a = a;
  c.b = b;
  c.oracle = g_oracle;
  carry_books(c.books, true);
  gpu_history_checkpoint_take();
  c.armed = true;
  return 1;
}

int gpu_render_transaction_checkpoint_rollback(const void* owner, uint64_t a, uint64_t b) {
  Checkpoint& c = s_checkpoint;
  if (!c.armed || owner != c.owner || a != c.a || b != c.b) return 0;
  put_back_oracle(c.oracle);
  carry_books(c.books, false);
  gpu_history_checkpoint_put_back();
  if (!gpu_snapshot_read(c.section, GPU_SNAPSHOT_BYTES)) return 0;
  c.armed = false;
  return 1;
}

int gpu_render_transaction_checkpoint_commit(const void* owner, uint64_t a, uint64_t b) {
  Checkpoint& c = s_checkpoint;
  if (!c.armed || owner != c.owner || a != c.a || b != c.b) return 0;
  c.armed = false;
  return 1;
}
