// The native view's retired-failure store: one event per native commit the
// view retired with a failure, the first 131,072 kept in order, later ones
// only counted. Main thread.
#pragma once

#include <stdint.h>

#include "render/native_gpu/diagnostics/native_runtime_diag.h"

#define GL_RETIRED_FAILURE_CAPACITY 131072u

void gl_retired_failure_record(const GlRetiredFailureEvent& event);
// Events that were not even formed (a source with more than it may hand
// over): counted as dropped.
void gl_retired_failure_count_dropped(uint64_t events);
// The kept events and their count; the total counts the dropped ones too.
const GlRetiredFailureEvent* gl_retired_failure_store(uint64_t* kept);
uint64_t gl_retired_failure_total(void);
void gl_retired_failure_reset(void);
