// What the savestate image's files share: the writer's working record and
// its output primitives (boot_state_writer.cpp), the module's hooks and
// save-service state, the VRAM mirror and the raw sections that use it
// (boot_state_raw.cpp), and the capture performance counters
// (boot_state_perf.cpp). Emulation thread only, except what a writer with
// no_service set touches, which is its own record alone.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "state/savestate/boot_state.h"

namespace boot_state {

constexpr uint32_t kVramBytes = 1024 * 512 * 2;
constexpr size_t kServiceChunk = 256 * 1024;

// A 32-bit image field (little-endian, as the host) at p.
inline uint32_t get_u32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// One write of an image, into a growable heap buffer.
struct Writer {
  uint8_t* buffer = nullptr;
  size_t used = 0, capacity = 0;
  bool raw = false;         // no compression; sections 18 and 8 take the raw-capture ways
  bool no_service = false;  // the save-service hook is never called
  uint32_t section = 0;     // the section being written, reported when the write fails
  BootStateRawCapture* capture = nullptr;  // the rewind capture being filled, if any
};

// One save-service call: 0 when the hook is already running or returns 0.
bool service(Writer& w);
// Room for extra more bytes in the buffer (doubling from 256 KiB).
bool reserve(Writer& w, size_t extra);
// Appends bytes, with save-service calls around the write.
bool write_bytes(Writer& w, const void* bytes, size_t length);
// A section envelope and its payload, compressed when that pays.
bool write_section(Writer& w, uint32_t id, const uint8_t* payload, uint64_t length);
// The whole image of the running machine, sealed by its image check unless
// a capture's provenance hole is still open (the encoder seals it then).
bool write_image(Writer& w, PsxCpuContext* ctx, uint32_t bios_id, uint32_t entry_pc);
// The image check, section 22: its header and payload end the image.
constexpr size_t kCheckSectionBytes = BOOT_STATE_CHECK_SECTION_BYTES;
// Writes the check of image[0, length), whose last section is the check,
// over every byte before that section's header.
void seal_image(uint8_t* image, size_t length);
// The check section with a payload that seal_image fills in.
bool write_check_section(Writer& w);
// The starting size of a raw image: RAM, 3 MiB for everything else and
// room for the provenance section (left out if the sum would overflow).
size_t raw_capacity();

// Module state of the hooks and the save service.
struct Hooks {
  BootStateNativeCheckpointHooks native;
  BootStateHdTextureHooks hd;
  BootStateSaveServiceHook save_service;
  int in_service;  // set while the save-service hook runs
};
extern Hooks g_hooks;
inline bool hd_hooks_installed() {
  return g_hooks.hd.state_bytes && g_hooks.hd.state_write && g_hooks.hd.state_read && g_hooks.hd.reset;
}
// The native checkpoint gate: true when it is disabled or says it can be
// captured now.
bool checkpoint_allows();

// The CPU's pipeline timing, section 24 (boot_state_pipeline.cpp): the
// multiply/divide and GTE ready stamps relative to now and the load-delay
// scoreboard. apply refuses a section of another size or with values the
// pipeline never holds; reset is a pipeline with nothing under way.
constexpr uint32_t kPipelineBytes = 48;
void pipeline_write(const PsxCpuContext& ctx, uint64_t now, uint8_t* out);
bool pipeline_apply(PsxCpuContext& ctx, uint64_t now, const uint8_t* in, uint32_t size);
void pipeline_reset(PsxCpuContext& ctx, uint64_t now);

// The VRAM mirror kept between raw captures.
struct VramMirror {
  uint16_t pixels[kVramBytes / 2];
  int valid;
  uint32_t rows;  // dirty rows taken at the last capture, 512 = all
  int incremental;
};
extern VramMirror g_mirror;
// Section 8 and the raw ways of section 18 (boot_state_raw.cpp).
bool write_vram_section(Writer& w);
bool write_provenance_raw(Writer& w);

// Capture performance (boot_state_perf.cpp); every call does nothing while
// reporting is off.
bool perf_enabled();  // reads PSX_SNAPSHOT_PERF on first use
double now_ms();
void perf_attempt();
void perf_deferred();
void perf_capture_begin();  // started; timing on
void perf_capture_end();    // timing off; the call's time recorded
void perf_succeeded(size_t bytes);
void perf_failed(uint32_t section);
bool perf_timing();          // capture timing runs
void perf_add_service_ms(double ms);
void perf_set_clone_ms(double ms);
void perf_encode_finished(double ms, bool ok, size_t bytes);

}  // namespace boot_state
