// Data shards while no capture runs: nothing is recorded, and the enabled
// flag is only remembered.
#include "runtime/core/data_shards.h"

PSX_DEFINE int32_t g_ds_recording = 0;

namespace {
struct DataShardState {
  int enabled;
};
DataShardState s_ds;
}  // namespace

void ds_note_read(uint32_t, uint32_t) {}
void ds_note_write(uint32_t, uint32_t) {}
void ds_note_dma_write(void) {}
void ds_set_enabled(int enabled) { s_ds.enabled = enabled != 0; }
