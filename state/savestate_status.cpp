// Savestate request status (see savestate_status.h).
#include "state/savestate_status.h"

#include <stdio.h>

// Answers the status queries with fixed start values; the JSON writer returns snprintf's length,
// which counts the full text even where a small buffer cut it.
int savestate_status_json(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  return snprintf(buffer, size, "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d",
                  0u, 0, 0, "save", 0);
}

int savestate_load_completed(void) { return 0; }
int savestate_load_failed(void) { return 0; }
int savestate_save_failed(void) { return 0; }
uint32_t savestate_last_save_pc(void) { return 0; }
