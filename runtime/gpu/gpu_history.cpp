// Transfer histories in this build keep no entries: the transfer paths'
// reports are accepted and dropped.
#include "runtime/gpu/gpu_history.h"

namespace psx_gpu {

void gpu_history_upload_begin(uint32_t, uint32_t, uint32_t, uint32_t) {}
void gpu_history_upload_word(uint32_t, uint32_t) {}
void gpu_history_read_begin(uint32_t, uint32_t, uint32_t, uint32_t) {}
void gpu_history_read_word(uint32_t) {}
void gpu_history_read_end() {}

}  // namespace psx_gpu
