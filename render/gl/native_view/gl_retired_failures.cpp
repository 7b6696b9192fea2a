// The retired-failure store (see gl_retired_failures.h); its buffer is
// allocated on the first event.
#include "render/gl/native_view/gl_retired_failures.h"

#include <stdlib.h>

namespace {

// Counts every reported event but keeps only the first ones, up to the capacity, so the total
// minus the kept count is the number dropped.
struct Store {
  GlRetiredFailureEvent* events;
  uint64_t kept, total;
};
Store s_store;

}  // namespace

void gl_retired_failure_record(const GlRetiredFailureEvent& event) {
  ++s_store.total;
  if (s_store.kept == GL_RETIRED_FAILURE_CAPACITY) return;
  if (!s_store.events) {
    s_store.events =
        static_cast<GlRetiredFailureEvent*>(malloc(sizeof(GlRetiredFailureEvent) * GL_RETIRED_FAILURE_CAPACITY));
    // The event stays counted, and the next one tries the allocation again.
    if (!s_store.events) return;
  }
  s_store.events[s_store.kept++] = event;
}

void gl_retired_failure_count_dropped(uint64_t events) { s_store.total += events; }

const GlRetiredFailureEvent* gl_retired_failure_store(uint64_t* kept) {
  *kept = s_store.kept;
  // Null until an event has been kept; a reset frees the array.
  return s_store.events;
}

uint64_t gl_retired_failure_total(void) { return s_store.total; }

void gl_retired_failure_reset(void) {
  free(s_store.events);
  s_store = Store{};
}
