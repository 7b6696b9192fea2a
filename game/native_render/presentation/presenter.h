// The presenter: on each call it finishes the completion of the batch it
// presented last, picks what to show (the oldest ready batch, the next
// interpolation phase of the batch on screen, or on a hold the current
// batch again), has the native GPU services compose it at an interpolation
// alpha, authorises the swap and keeps the batch current until its
// completion fence completes. It also drains the retirement queue, keeps
// the source clock that turns guest cycles into presentation deadlines, and
// offers the diagnostics copy and the trace read-out.
//
// Presenter results: 0 presented; 1 nothing to present now; 2 waiting for
// the completion of the presented batch; 3 completion fence failed; 4 the
// batch went stale or was superseded while being presented; 5 compose
// failed or gave no completion fence, or a service function is missing;
// 6 refused (not the lifecycle owner, or another presenter or drain runs).
//
// Threads: present and drain run on the presentation host's owner thread
// only; the worker and invalidations run concurrently.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/presentation/presentation_state.h"
#include "render/native_gpu/services/gl_native_services.h"

// The present services as the presentation host keeps them: the services'
// four functions and user word, the lifecycle owner in place of the
// services' generation, their tick, and the present time the pump chose.
typedef struct PresenterServices {
  uint32_t (*status)(uint64_t fence, void* user);
  uint8_t (*present)(const GlNativeCompileResult* endpoint, uint64_t alpha_numerator, uint64_t alpha_denominator,
                     uint64_t* out_fence, void* user);
  void (*swap)(void* user);
  void (*release)(uint64_t fence, void* user);
  void* user;
  uint64_t owner;
  uint64_t (*tick)(void* user);
  uint64_t present_time;
  uint8_t present_time_valid;
} PresenterServices;

PSX_STATIC_ASSERT(sizeof(PresenterServices) == 9 * 8, "the presenter services are nine words");

PSX_API uint8_t od_render_presenter_present_next(PresenterServices* services);
// Presents the current batch again; true when that ended in result 0.
PSX_API uint8_t od_render_presenter_present_hold(PresenterServices* services);
PSX_API uint8_t od_render_presenter_drain_retirements(PresenterServices* services);
PSX_API uint8_t od_render_presenter_sync_source_clock(PresenterServices* services, uint64_t base_cycle,
                                                      uint64_t base_time, uint64_t lag, uint8_t enabled,
                                                      uint8_t reset);
// ceil(a * b / (60 * c)), at least 1.
PSX_API uint8_t od_render_presentation_phase_count(uint32_t a, uint32_t b, uint32_t c, uint64_t* out);
PSX_API uint8_t od_render_presentation_phase_alpha(uint64_t numerator, uint64_t denominator, uint64_t* out_numerator,
                                                   uint64_t* out_denominator);
PSX_API uint64_t od_render_presentation_trace_total(void);
PSX_API uint8_t od_render_presentation_trace_get(uint64_t sequence, PresentationTraceEvent* out);
