// Raw captures for the rewind encoder, the re-compression of a raw image,
// and the two sections a raw capture takes its own way: VRAM (section 8)
// through the VRAM mirror and RAM provenance (section 18) as a hole that
// the encoder fills.
//
// The emulation thread's share of a capture is kept small: no compression,
// VRAM copied only in the rows the GPU marked dirty since the last capture
// (into the mirror, which then is the section payload), the capture buffer
// reused from one capture to the next, and the provenance table only
// cloned. boot_state_encode_raw runs on the encoder thread and touches only
// its record: it encodes the cloned table into the hole, closes the gap
// and seals the image with its check, which the compression verifies before
// it writes a new check over its own bytes.
#include <stdlib.h>
#include <string.h>

#include "runtime/core/util/checksum.h"
#include "runtime/gpu/gpu_readout.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/render/vram_dirty.h"
#include "state/savestate/boot_state_internal.h"

namespace boot_state {

VramMirror g_mirror = {{}, 0, 512, 0};

namespace {

constexpr uint32_t kVramPixels = kVramBytes / 2;
constexpr uint32_t kRowPixels = 1024;

// VRAM as the renderer holds it, with the pixels of an upload that is still
// receiving words laid over it (and over the GPU's CPU copy). With service
// set, a save-service call comes between the capture and the readback.
bool read_back_vram(Writer& w, uint16_t* out, bool with_service) {
  GpuPendingVramUpload upload;
  const uint64_t n = gpu_pending_vram_upload_capture(&upload, nullptr, 0);
  uint16_t* pixels = nullptr;
  if (n) {
    pixels = static_cast<uint16_t*>(malloc(size_t(n) * 2));
    if (!pixels || gpu_pending_vram_upload_capture(&upload, pixels, n) != n) {
      free(pixels);
      return false;
    }
  }
  bool ok = !with_service || service(w);
  if (ok) {
    gr_vram_transfer_out(0, 0, 1024, 512, out);
    if (n)
      ok = gpu_pending_vram_upload_apply(&upload, pixels, out, kVramPixels) &&
           gpu_pending_vram_upload_apply(&upload, pixels, gpu_get_vram_ptr(), kVramPixels);
  }
  free(pixels);
  return ok;
}

bool vram_by_readback(Writer& w) {
  uint16_t* scratch = static_cast<uint16_t*>(malloc(kVramBytes));
  if (!scratch) return false;
  bool ok = read_back_vram(w, scratch, true);
  if (ok) {
    g_mirror.rows = 512;
    g_mirror.incremental = 0;
    ok = write_section(w, BOOT_STATE_SECTION_VRAM, reinterpret_cast<const uint8_t*>(scratch), kVramBytes);
  }
  free(scratch);
  return ok;
}

// The mirror brought up to date; false only when the verification's
// readback failed.
bool refresh_mirror(Writer& w) {
  const uint32_t rows = gpu_vram_dirty_row_count();
  g_mirror.rows = rows;
  const uint16_t* cpu = gpu_get_vram();
  if (!cpu) {
    gr_vram_transfer_out(0, 0, 1024, 512, g_mirror.pixels);
    g_mirror.valid = 1;
    g_mirror.rows = 512;
    g_mirror.incremental = 0;
    return true;
  }
  if (g_mirror.valid && rows <= 511) {
    const uint64_t* mask = gpu_vram_dirty_mask();
    for (uint32_t r = 0; r < 512; ++r)
      if (mask[r / 64] >> (r % 64) & 1)
        memcpy(g_mirror.pixels + r * kRowPixels, cpu + r * kRowPixels, kRowPixels * 2);
    g_mirror.incremental = 1;
  } else {
    memcpy(g_mirror.pixels, cpu, kVramBytes);
    g_mirror.valid = 1;
    g_mirror.incremental = 0;
  }
  if (!gpu_vram_dirty_verify_enabled()) return true;
  uint16_t* check = static_cast<uint16_t*>(malloc(kVramBytes));
  if (!check) return true;
  const bool read = read_back_vram(w, check, false);
  if (read && memcmp(check, g_mirror.pixels, kVramBytes) != 0) {
    fprintf(stderr, "corvane: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d \u2014 forcing full mirror\n", rows,
            g_mirror.incremental);
    memcpy(g_mirror.pixels, check, kVramBytes);
    g_mirror.incremental = 0;
    g_mirror.rows = 512;
  }
  free(check);
  return read;
}

bool vram_by_mirror(Writer& w) {
  if (!refresh_mirror(w)) {
    gpu_vram_dirty_clear();
    return false;
  }
  gpu_vram_dirty_clear();
  return write_section(w, BOOT_STATE_SECTION_VRAM, reinterpret_cast<const uint8_t*>(g_mirror.pixels), kVramBytes);
}

void put_section_header(uint8_t* at, uint32_t id, uint64_t length) {
  const BootStateSectionHeader h{id, 0, length};
  memcpy(at, &h, sizeof h);
}

// Frees a failed capture and everything it holds.
BootStateRawCapture* drop_capture(BootStateRawCapture* capture) {
  boot_state_free_raw(capture);
  return nullptr;
}

}  // namespace

bool write_vram_section(Writer& w) {
  return w.raw && gpu_vram_dirty_tracking() ? vram_by_mirror(w) : vram_by_readback(w);
}

bool write_provenance_raw(Writer& w) {
  const uint32_t capacity = ram_provenance_snapshot_capacity();
  if (capacity == 0 || !service(w) || !reserve(w, BOOT_STATE_SECTION_HEADER_BYTES + size_t(capacity))) return false;
  uint8_t* at = w.buffer + w.used;
  if (!w.capture) {
    uint32_t length = 0;
    if (!ram_provenance_snapshot_capture(at + BOOT_STATE_SECTION_HEADER_BYTES, capacity, &length)) return false;
    put_section_header(at, BOOT_STATE_SECTION_RAM_PROVENANCE, length);
    w.used += BOOT_STATE_SECTION_HEADER_BYTES + length;
  } else {
    const bool timed = perf_timing();
    const double t0 = timed ? now_ms() : 0.0;
    w.capture->provenance = ram_provenance_snapshot_clone(w.capture->provenance);
    if (timed) perf_set_clone_ms(now_ms() - t0);
    if (!w.capture->provenance) return false;
    w.capture->hole_offset = w.used;
    w.capture->hole_capacity = capacity;
    w.used += BOOT_STATE_SECTION_HEADER_BYTES + capacity;
  }
  return service(w);
}

}  // namespace boot_state

using namespace boot_state;

BootStateRawCapture* boot_state_prepare_raw(void) {
  auto* capture = static_cast<BootStateRawCapture*>(calloc(1, sizeof(BootStateRawCapture)));
  if (!capture) return nullptr;
  capture->provenance = ram_provenance_snapshot_prepare();
  if (!capture->provenance) {
    free(capture);
    return nullptr;
  }
  return capture;
}

BootStateRawCapture* boot_state_capture_raw(PsxCpuContext* ctx, uint32_t bios_id, uint32_t entry_pc,
                                            BootStateRawCapture* capture) {
  if (!capture) capture = static_cast<BootStateRawCapture*>(calloc(1, sizeof(BootStateRawCapture)));
  if (!capture) return nullptr;
  capture->encode_ok = 0;
  capture->encode_ms = 0.0;
  if (g_hooks.in_service) return drop_capture(capture);
  perf_attempt();
  if (capture->image != capture->buffer) free(capture->image);
  capture->image = nullptr;
  capture->image_length = 0;
  if (!checkpoint_allows()) {
    perf_deferred();
    return drop_capture(capture);
  }
  const size_t required = raw_capacity();
  if (capture->buffer_capacity < required) {
    uint8_t* grown = static_cast<uint8_t*>(realloc(capture->buffer, required));
    if (!grown) return drop_capture(capture);
    capture->buffer = grown;
    capture->buffer_capacity = required;
  }
  capture->perf = perf_enabled() ? 1 : 0;
  perf_capture_begin();
  Writer w;
  w.raw = true;
  w.buffer = capture->buffer;
  w.capacity = capture->buffer_capacity;
  w.capture = capture;
  const bool ok = write_image(w, ctx, bios_id, entry_pc);
  capture->buffer = w.buffer;
  capture->buffer_capacity = w.capacity;
  perf_capture_end();
  if (!ok) {
    perf_failed(w.section);
    return drop_capture(capture);
  }
  capture->image = capture->buffer;
  capture->image_length = w.used;
  return capture;
}

void boot_state_encode_raw(BootStateRawCapture* capture) {
  if (!capture || !capture->image) return;
  const double t0 = capture->perf ? now_ms() : 0.0;
  uint8_t* image = capture->image;
  const size_t hole = capture->hole_offset, payload = hole + BOOT_STATE_SECTION_HEADER_BYTES;
  uint32_t length = 0;
  capture->encode_ok = payload + capture->hole_capacity <= capture->image_length &&
                       ram_provenance_snapshot_encode(capture->provenance, image + payload, capture->hole_capacity,
                                                      &length) &&
                       length <= capture->hole_capacity;
  if (capture->encode_ok) {
    put_section_header(image + hole, BOOT_STATE_SECTION_RAM_PROVENANCE, length);
    const size_t gap = capture->hole_capacity - length, tail = payload + capture->hole_capacity;
    if (gap) {
      memmove(image + payload + length, image + tail, capture->image_length - tail);
      capture->image_length -= gap;
    }
    seal_image(image, capture->image_length);
    uint8_t* packed = nullptr;
    size_t packed_length = 0;
    if (boot_state_compress_buffer(image, capture->image_length, &packed, &packed_length)) {
      if (capture->image != capture->buffer) free(capture->image);
      capture->image = packed;
      capture->image_length = packed_length;
    }
  }
  if (capture->perf) capture->encode_ms = now_ms() - t0;
}

int boot_state_finish_raw(BootStateRawCapture* capture, uint8_t** out_buffer, size_t* out_length,
                          BootStateRawCapture** out_capture) {
  if (out_capture) *out_capture = capture;
  if (!capture || !out_buffer || !out_length) return 0;
  *out_buffer = nullptr;
  *out_length = 0;
  const bool ok = capture->encode_ok && capture->image;
  if (capture->perf) perf_encode_finished(capture->encode_ms, ok, capture->image_length);
  if (!ok) {
    if (capture->image != capture->buffer) free(capture->image);
    capture->image = nullptr;
    capture->image_length = 0;
    return 0;
  }
  *out_buffer = capture->image;
  *out_length = capture->image_length;
  if (capture->image == capture->buffer) {
    capture->buffer = nullptr;
    capture->buffer_capacity = 0;
  }
  capture->image = nullptr;
  capture->image_length = 0;
  return 1;
}

void boot_state_free_raw(BootStateRawCapture* capture) {
  if (!capture) return;
  if (capture->image != capture->buffer) free(capture->image);
  free(capture->buffer);
  ram_provenance_snapshot_free(capture->provenance);
  free(capture);
}

int boot_state_compress_buffer(const uint8_t* image, size_t length, uint8_t** out_buffer, size_t* out_length) {
  if (out_buffer) *out_buffer = nullptr;
  if (out_length) *out_length = 0;
  if (!image || !out_buffer || !out_length) return 0;
  if (length < BOOT_STATE_HEADER_BYTES || length > BOOT_STATE_MAX_BYTES) return 0;
  BootStateHeader header;
  memcpy(&header, image, sizeof header);
  if (header.magic != BOOT_STATE_MAGIC || header.version != BOOT_STATE_VERSION) return 0;
  if ((length - BOOT_STATE_HEADER_BYTES) / BOOT_STATE_SECTION_HEADER_BYTES < header.section_count) return 0;

  Writer w;
  w.no_service = true;
  // Compression never makes a section longer, so the input's size is enough.
  w.buffer = static_cast<uint8_t*>(malloc(length));
  w.capacity = w.buffer ? length : 0;
  bool ok = write_bytes(w, image, BOOT_STATE_HEADER_BYTES);
  size_t at = BOOT_STATE_HEADER_BYTES;
  for (uint32_t i = 0; ok && i < header.section_count; ++i) {
    if (length - at < BOOT_STATE_SECTION_HEADER_BYTES) {
      ok = false;
      break;
    }
    BootStateSectionHeader h;
    memcpy(&h, image + at, sizeof h);
    const size_t left = length - at - BOOT_STATE_SECTION_HEADER_BYTES;
    if (h.flags > BOOT_STATE_FLAG_COMPRESSED || h.length > left) {
      ok = false;
      break;
    }
    const uint8_t* payload = image + at + BOOT_STATE_SECTION_HEADER_BYTES;
    if (h.id == BOOT_STATE_SECTION_IMAGE_CHECK)  // it must end the image and hold; a new one covers the output
      ok = i + 1 == header.section_count && h.length == 4 && h.flags == 0 &&
           get_u32(payload) == crc32_compute(image, at) && write_check_section(w);
    else
      ok = h.flags ? write_bytes(w, &h, sizeof h) && write_bytes(w, payload, size_t(h.length))
                   : write_section(w, h.id, payload, h.length);
    at += BOOT_STATE_SECTION_HEADER_BYTES + size_t(h.length);
  }
  if (!ok || at != length) {
    free(w.buffer);
    return 0;
  }
  uint8_t* shrunk = static_cast<uint8_t*>(realloc(w.buffer, w.used ? w.used : 1));
  *out_buffer = shrunk ? shrunk : w.buffer;
  *out_length = w.used;
  return 1;
}

uint32_t boot_state_last_vram_dirty_rows(void) { return g_mirror.rows; }
int boot_state_last_vram_incremental(void) { return g_mirror.incremental; }

void boot_state_vram_mirror_reset(void) {
  g_mirror.valid = 0;
  g_mirror.rows = 512;
  g_mirror.incremental = 0;
}
