// The host's audio output: the pump that has the sound processor render the
// frames the guest owes, and the two roads those frames take to SDL, the
// resampling ring (default) or, with CORVANE_AUDIO_LEGACY, straight into
// the SDL stream.
//
// The pump keeps its own clock in guest cycles: one stereo frame is owed for
// every multiple of 768 of the guest cycle count passed since its last call,
// so frames end on the guest's own 768-cycle boundaries. A
// resynchronisation request (set when the guest cycle count jumps), a count
// that went back, or a change of the SPU's restore serial (its state was
// loaded from a savestate, already rendered up to the loaded count)
// re-anchors that clock without rendering.
//
// Threads: everything here runs on the main (guest) thread except
// psx_audio_ring_callback, which SDL's audio thread runs with the stream
// locked (see sdl_audio.h). The ring is touched under that lock only.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define PSX_AUDIO_CYCLES_PER_FRAME 768u
#define PSX_AUDIO_PUMP_CHUNK 2048       // frames rendered per chunk
#define PSX_AUDIO_FADE_IN_FRAMES 1764   // 40 ms at 44,100 Hz
#define PSX_AUDIO_LEGACY_QUEUE_LIMIT 35280  // bytes: 200 ms at 44,100 Hz

// Set by anything that makes the guest cycle count jump: the next pump call
// re-anchors instead of rendering.
PSX_DATA int32_t audio_pump_resync;
// Frames of fade-in still to apply to the pump's output.
PSX_DATA int32_t audio_fade_in_frames;
// The output rate in use: 44,100 until audio opens, then the opened rate.
PSX_DATA int32_t g_audio_host_rate;
// The fast-forward audio sink: while active, rendered frames are discarded
// and counted here.
PSX_DATA int32_t g_turbo_audio_sink_active;
PSX_DATA uint64_t g_turbo_audio_sink_frames;

// Renders every frame owed since the last call, applies the fade-in and the
// master volume, and hands the frames to the ring or the legacy stream (or
// discards them while a sink is active or no audio is open).
PSX_API void psx_audio_pump(void);
// The ring road's pull callback: bytes / 4 stereo frames from the ring, or
// silence before the ring exists. The user pointer is not read.
PSX_API void psx_audio_ring_callback(void* user, uint8_t* buffer, int32_t bytes);
// The active road's state; 1 when audio is open (ring road: always 1 once
// the ring is ready). Every output pointer may be null.
PSX_API int32_t psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* dropped,
                                    double* trim, int32_t* legacy, int32_t* rate);

// Start-up and shutdown, called by the device bring-up and the shutdown
// sequence:
// - psx_audio_open initialises SDL's audio subsystem, opens the stream at
//   frequency Hz (16-bit stereo), builds the ring on the ring road, sets
//   g_audio_host_rate and the host tap's rate and resumes the device.
//   Returns the device id, 0 when audio stays closed (the pump then renders
//   and discards, keeping the sound processor in step).
// - psx_audio_install_pump requests a resynchronisation, clears the fade-in
//   and the sink, runs the pump once and installs it as the sound
//   processor's sync callback and as the mid-frame pump.
// - psx_audio_remove_pump uninstalls both hooks.
// - psx_audio_close clears and closes the stream, forgets the device and
//   frees the ring.
PSX_API uint32_t psx_audio_open(int32_t frequency);
PSX_API void psx_audio_install_pump(void);
PSX_API void psx_audio_remove_pump(void);
PSX_API void psx_audio_close(void);
// The device id, 0 while audio is not open.
PSX_API uint32_t psx_audio_device(void);
// After a fast-forward sink ends: the next frames fade in over frames, and
// the underrun count in force becomes the new baseline.
PSX_API void psx_audio_arm_fade_in(int32_t frames);
