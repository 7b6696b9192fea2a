// Native work's VRAM events: uploads imported as native pixel resources that
// the commit pins, readbacks with a host target, copies, fills and the
// restore of the whole VRAM.
#include <cstdlib>
#include <cstring>

#include "game/native_render/native_work/native_work_internal.h"

using namespace od_render_native_work;

namespace {

// "ODNATVRM", most significant byte first: the identity every upload is
// imported under (each import is a new generation, retired once pinned).
constexpr uint64_t kUploadIdentity = 0x4F444E415456524Dull;
constexpr uint32_t kUploadLifetimeClass = 4;
constexpr uint32_t kUploadAuthority = 5;
constexpr uint32_t kUploadAccess = 7;
// A commit is flushed before it holds more than this many uploads or
// operations.
constexpr uint32_t kCommitUploads = 32;
constexpr uint32_t kCommitOperations = 16384;

bool retire_capability(const CapabilityRef& cap) {
  if (int r = od_render_resource_capability_retire(cap.kind, cap.holder, cap.capability_id, cap.ambient))
    return fail("upload-capability-retire", uint32_t(r));
  return true;
}

// The full repository is made room in by publishing and draining the
// commits that pin its entries.
bool make_room(uint64_t cycle) { return flush(false, cycle) && drain(cycle) && ensure_open(cycle); }

// One attempt: 1 imported into *out with *cap registered, 0 failed, 3 the
// store was full (nothing left registered).
int import_upload(const void* data, uint64_t size, uint16_t width, uint16_t height, ResourceSnapshotRef* out,
                  CapabilityRef* cap) {
  State& s = g_state;
  if (s.upload_receipts == UINT64_MAX) return fail("upload-receipt-exhausted");
  const uint64_t receipt = ++s.upload_receipts;
  const uint64_t digest = od_render_resource_digest(data, size);
  ResourceCapabilityDesc desc{};
  desc.kind = OD_RENDER_CAPABILITY_IMPORTER;
  desc.holder = receipt;
  desc.authority_level = kUploadAuthority;
  desc.lifetime_class = kUploadLifetimeClass;
  desc.owner_scope = s.open_scene_generation;
  desc.access = kUploadAccess;
  desc.resource_size = size;
  desc.resource_digest = digest;
  if (int r = od_render_resource_capability_register(&desc, cap))
    return r == 3 ? 3 : fail("upload-capability-register", uint32_t(r));
  ResourceImport in{};
  in.identity_id = kUploadIdentity;
  in.kind = OD_RENDER_RESOURCE_VRAM_IMAGE;
  in.lifetime_class = kUploadLifetimeClass;
  in.owner_scope = s.open_scene_generation;
  in.mode = OD_RENDER_IMPORT_NATIVE;
  in.capability = *cap;
  in.expected_digest = digest;
  in.data = data;
  in.size = size;
  in.descriptor = ResourceDescriptor{1, OD_RENDER_DESCRIPTOR_16BIT, width, height, 2u * width, 0, 0, 0, 0, 1, 1, 1, 0};
  out->digest = digest;
  const int r = od_render_resource_import_native(&in, &out->ref);
  if (r == 0) return 1;
  retire_capability(*cap);
  return r == 3 ? 3 : fail("upload-import", uint32_t(r));
}

bool upload(uint16_t x, uint16_t y, uint16_t width, uint16_t height, const uint16_t* pixels, uint64_t count,
            uint64_t cycle) {
  State& s = g_state;
  if (x > 1023 || y > 511 || width < 1 || width > 1024 || height < 1 || height > 512 || !pixels ||
      count != uint64_t(width) * height)
    return fail("upload-input");
  if (!ensure_open(cycle)) return false;
  if (s.uploads >= kCommitUploads || s.operations >= kCommitOperations) {
    if (!flush(false, cycle) || !ensure_open(cycle)) return false;
  }
  // Little-endian 16-bit texels, as the host keeps them.
  const uint64_t size = count * 2;
  void* buffer = std::malloc(size);
  if (!buffer) return fail("upload-allocation");
  std::memcpy(buffer, pixels, size);
  ResourceSnapshotRef ref{};
  CapabilityRef cap{};
  int imported = import_upload(buffer, size, width, height, &ref, &cap);
  if (imported == 3) {
    imported = make_room(cycle) ? import_upload(buffer, size, width, height, &ref, &cap) : 0;
    if (imported == 3) imported = fail("upload-import", 3);
  }
  if (imported != 1) {
    std::free(buffer);
    return false;
  }
  SourceCommitNativeOperation op{};
  op.kind = OD_RENDER_NATIVE_VRAM_UPLOAD;
  op.x = x;
  op.y = y;
  op.width = width;
  op.height = height;
  op.pixels = ref;
  std::free(buffer);
  const bool appended = append(op);
  bool retired = true;
  if (int r = od_render_resource_retire_current(ref.ref.identity_id, ref.ref.generation))
    retired = fail("upload-resource-retire", uint32_t(r));
  retired = retire_capability(cap) && retired;
  return appended && retired;
}

// An operation of the kind on the event's rectangle.
SourceCommitNativeOperation rectangle_operation(uint32_t kind, const GpuVramEvent& e) {
  SourceCommitNativeOperation op{};
  op.kind = kind;
  op.x = e.x;
  op.y = e.y;
  op.width = e.w;
  op.height = e.h;
  return op;
}

bool copy(const GpuVramEvent& e, uint64_t cycle) {
  const uint16_t sx = uint16_t(e.detail32 & 0xFFFF), sy = uint16_t(e.detail32 >> 16);
  if (const auto hook = g_state.hooks.on_copy) hook(sx, sy, e.x, e.y, e.w, e.h);
  SourceCommitNativeOperation op = rectangle_operation(OD_RENDER_NATIVE_VRAM_COPY, e);
  op.source_x = sx;
  op.source_y = sy;
  op.set_mask = e.data1 & 1;
  op.check_mask = (e.data1 >> 1) & 1;
  // A copy out of the field wave's transfer buffers feeds its columns.
  op.semantic.field_wave = uint8_t(gpu_native_field_wave_transfer(e.attributed ? e.source_address : 0xFFFFFFFFu));
  return ensure_open(cycle) && append(op);
}

bool fill(const GpuVramEvent& e, uint64_t cycle) {
  if (const auto hook = g_state.hooks.on_fill) hook(e.x, e.y, e.w, e.h);
  SourceCommitNativeOperation op = rectangle_operation(OD_RENDER_NATIVE_VRAM_FILL, e);
  op.fill = uint16_t(e.detail32);
  return ensure_open(cycle) && append(op);
}

// A readback is appended only when the host asked for its texels (a target
// word in detail64).
bool readback(const GpuVramEvent& e, uint64_t cycle) {
  if (!e.detail64) return true;
  SourceCommitNativeOperation op = rectangle_operation(OD_RENDER_NATIVE_HOST_VRAM, e);
  op.host_value = e.detail64;
  return ensure_open(cycle) && append(op);
}

// A restore replaces the whole VRAM: it is legal only after the timeline was
// invalidated (the epoch moved on from the collected work).
bool restore(const GpuVramEvent& e, uint64_t cycle) {
  State& s = g_state;
  PresentationDiagnostics d{};
  od_render_semantic_presentation_diagnostics(&d);
  if (s.collector_epoch && s.collector_epoch == d.epoch) return fail("restore-without-invalidation");
  cancel_pending();
  if (!drain(cycle)) return false;
  return upload(0, 0, 1024, 512, e.pixels, e.count, cycle);
}

}  // namespace

int od_render_native_work_vram_event(const GpuVramEvent* event, uint64_t cycle) {
  clear_failure();
  if (!event || !configured()) return fail("event-input");
  const GpuVramEvent& e = *event;
  switch (e.kind) {
    case GPU_VRAM_EVENT_UPLOAD:
      if (const auto hook = g_state.hooks.on_upload; hook && e.pixels && e.count == uint64_t(e.w) * e.h)
        hook(e.x, e.y, e.w, e.h, e.pixels);
      return upload(e.x, e.y, e.w, e.h, e.pixels, e.count, cycle);
    case GPU_VRAM_EVENT_READBACK:
      return readback(e, cycle);
    case GPU_VRAM_EVENT_COPY:
      return copy(e, cycle);
    case GPU_VRAM_EVENT_FILL:
      return fill(e, cycle);
    case GPU_VRAM_EVENT_DRAW:
    case GPU_VRAM_EVENT_DISPLAY_FRAME:
      return 1;
    case GPU_VRAM_EVENT_WHOLE:
      return restore(e, cycle);
    default:
      return fail("event-kind", e.kind);
  }
}
