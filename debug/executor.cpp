// The executor: runs the one pending request on the emulation thread. It
// copies the request and its hand-over number under the mutex and releases
// it, collects the reply while the command runs (between ls_suppress_begin
// and ls_suppress_end, so that the lockstep checker does not record the
// command's memory accesses), and marks the request answered only when it
// is still the pending one: a request the IO thread gave up on and
// replaced meanwhile is discarded. A numeric argument that is not of its
// form ends the command where it is read: what the command said before is
// dropped and the request is answered with the refusal alone.
#include <SDL3/SDL.h>
#include <string.h>

#include "debug/command_table.h"
#include "debug/debug_server.h"
#include "debug/protocol/reply.h"
#include "debug/protocol/request_args.h"
#include "debug/server_state.h"
#include "runtime/core/memory/load_store_shadow.h"

void debug_server_execute(void) {
  DebugServerState& s = debug_server_state();
  char line[DEBUG_REQUEST_BYTES];
  memcpy(line, s.request_text, sizeof line);
  line[sizeof line - 1] = '\0';
  const uint64_t number = debug_handover_pending(s.request);
  SDL_UnlockMutex(s.mutex);

  debug_reply_begin();
  if (line[0]) {
    char name[64];
    debug_request_name(line, name);
    const int32_t id = debug_request_id(line);
    if (const DebugCommand* command = debug_command_find(name)) {
      ls_suppress_begin();
      try {
        command->handler(id, line);
      } catch (const DebugArgRefusal& refusal) {
        char message[160];
        debug_arg_refusal_text(refusal, message);
        debug_reply_begin();
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, message);
      }
      ls_suppress_end();
    } else {
      debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, "unknown command");
    }
  }
  debug_reply_end();

  SDL_LockMutex(s.mutex);
  if (number && debug_handover_answer(s.request, number)) SDL_SignalCondition(s.reply_cond);
  SDL_UnlockMutex(s.mutex);
}
