// Savestate results as menus, the on-screen display and the debug server
// read them (see savestate.h): the latched flags, the last error and the
// status members. Nothing here needs the savestate image, so what only
// reads the status links without it. Emulation thread only.
#include <stdio.h>
#include <stdlib.h>

#include "state/savestate/savestate.h"
#include "state/savestate/savestate_internal.h"

SavestateRequests g_savestate_requests;

namespace {

SavestateRequests& s_req = g_savestate_requests;

}  // namespace

void savestate_set_error(const char* text) {
  snprintf(s_req.last_error, sizeof s_req.last_error, "%s", text ? text : "");
}

void savestate_drop_blob() {
  free(s_req.blob);
  s_req.blob = nullptr;
  s_req.blob_size = 0;
}

int savestate_pending(void) { return s_req.save_slot != SAVESTATE_NONE || s_req.load_slot != SAVESTATE_NONE; }
int savestate_load_completed(void) { return s_req.load_completed; }
int savestate_load_failed(void) { return s_req.load_failed; }
int savestate_save_failed(void) { return s_req.save_failed; }

int savestate_take_load_completed(void) {
  const int v = s_req.load_completed;
  s_req.load_completed = 0;
  return v;
}
int savestate_take_load_failed(void) {
  const int v = s_req.load_failed;
  s_req.load_failed = 0;
  return v;
}
int savestate_take_save_failed(void) {
  const int v = s_req.save_failed;
  s_req.save_failed = 0;
  return v;
}

const char* savestate_last_error(void) { return s_req.last_error; }
uint32_t savestate_last_save_pc(void) { return s_req.last_save_pc; }

int savestate_status_json(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  return snprintf(buffer, size, "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d",
                  s_req.generation, s_req.pending, s_req.last_ok, s_req.last_op == SAVESTATE_OP_LOAD ? "load" : "save",
                  s_req.last_slot);
}

void savestate_reset(void) {
  savestate_drop_blob();
  s_req = SavestateRequests{};
  g_savestate_config = SavestateConfig{};
}
