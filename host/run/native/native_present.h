// Native presentation scheduling: in native render mode the game's
// presentation host presents on its own cadence while the guest runs. The
// guest runs on a fiber of its own and yields to the host fiber at VBlank
// when it runs ahead of the wall clock, and at service points when the
// presentation host needs service; the "native-presenter" thread pumps the
// host; every failure fails closed with one diagnostic, after which the
// guest runs on without native presentation. The VBlank timing samples
// (PSX_VBLANK_TIMING_OUT) are recorded here too, in every render mode.
//
// Guest time is converted to wall time at 29.52569916855631 ns per cycle
// with the fraction of a nanosecond carried, so no drift accumulates. Only
// the stop flag and the presenter state are shared with the presenter
// thread (atomics); everything else belongs to the main thread, on either
// fiber.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

constexpr double kHostNsPerGuestCycle = 29.52569916855631;

// The running presentation host, or null.
void* host_native_presentation_host();
bool host_native_presenter_running();
bool host_native_fiber_mode();
bool host_native_fail_latched();

// Latches the failure (the first text stays), turns native work off, stops
// the presenter thread and shuts the presentation host down.
void native_fail_closed(int site);
// The first fail-closed text, empty until a failure.
extern "C" PSX_API const char* psx_native_render_fail_origin(void);

// The presentation host's status record as the debug interface reads it:
// 1,624 bytes, the fields it reports first and the rest zero.
struct PsxPresentationHostSnapshot {
  int32_t state, last_presenter;
  uint64_t drain_failures, owner_rejections;
  uint8_t reserved[1624 - 24];
};
static_assert(sizeof(PsxPresentationHostSnapshot) == 1624, "the snapshot record is 1,624 bytes");
// Clears the record; with a presentation host running, has it fill the
// record and returns its answer; else 0 (also for a null record).
extern "C" PSX_API int32_t psx_native_render_presentation_host_snapshot(PsxPresentationHostSnapshot* out);

// Starts the presentation host (the native render mode's services step):
// false after failing closed.
bool host_native_presentation_start(uint64_t period_ns);
// The memory-trim thread, once per process, and the presenter thread unless
// PSX_PRESENTER_THREAD begins with "0".
void host_native_start_threads();
bool host_presenter_thread_wanted(const char* env_value);
// Stops native work and the presentation host; false when the host could
// not be destroyed.
bool stop_native_presentation();

// Hands the guest clock to the presentation host.
void sync_source_clock();
// Moves the wall target by the guest cycles since the anchor at the time
// scale, carrying the fraction; more than 250 ms behind resynchronises.
void host_native_clock_advance(uint64_t cycles, uint64_t now_ns);
// The VBlank host hook, the device-service hook and the savestate hook.
void on_vblank_host_clock();
void on_host_service();
int on_save_service();
// Services the presentation host from the main thread until the deadline.
void host_service_wait(uint64_t deadline_ns);
// Yields the guest for ms and moves the wall target by the time spent.
void yield_guest_ms(uint32_t ms);
extern "C" PSX_API int32_t psx_native_render_service_wait(void* argument);

// Runs the guest: on its own 8 MiB fiber in native render mode with a
// presentation host, else on this stack. body is psx_scheduler_run unless a
// test gives its own.
void host_native_run_guest(PsxCpuContext* cpu, void (*body)(PsxCpuContext*) = nullptr);
// Destroys the guest fiber (shutdown).
void host_native_destroy_guest_fiber();

// The render authority's description of the native work.
struct HostNativeWork {
  uint16_t presentation_rate, render_scale;
  uint8_t dithering_off, depth_test;
};
void describe_native_work(HostNativeWork* out);

// VBlank timing samples: armed with the output path (null: off).
void host_vblank_timing_arm(const char* path);
// Writes the file now (the exit-time handler calls it): false on failure.
bool host_vblank_timing_write();

// Everything back to the start (tests).
void host_native_reset();
