// The router's VRAM routes: the pending upload that spans a begin, its
// uploads and its commit or finish; the TIM routes (contract kinds 15 to
// 18, counted in the TIM route diagnostics); the image and CLUT contract
// kinds 19 to 24 with the multi-region upload; the world image/CLUT routes
// of family 6 (details 32 to 40); the UI owner VRAM streams of family 14.
//
// A route matches the pending upload when it carries the same proof key and
// the scene serial has not moved since the begin. Any begin first closes
// what is open; a route whose key or serial does not match closes it too,
// so a stale transfer never takes texels from another scene or proof.
#include <cstring>

#include "game/authority/authority_build.h"
#include "game/authority/routing/route_router_internal.h"
#include "game/authority/proofs/static_auth.h"
#include "game/native_render/resources/ui_resources.h"

namespace route_router {
namespace {

od_render_pending_vram_upload g_pending;
od_render_tim_route_diagnostics g_tim;

constexpr uint32_t kMultiRegionPc = 0x00070F80u;
constexpr uint32_t kMaxRegions = 64;
constexpr uint32_t kRegionStep = 64;

bool same_key(const CapabilityRef& a, const CapabilityRef& b) {
  return a.kind == b.kind && a.holder == b.holder && a.capability_id == b.capability_id && a.ambient == b.ambient;
}

int check_range(uint32_t address, uint32_t length, uint32_t alignment, uint32_t flags) {
  return od_render_guest_range_valid(address, length, alignment, flags != 0) ? 1 : 0;
}

// The TIM kinds' bookkeeping, by kind - 15.
void tim_record(uint32_t index, uint32_t code, uint32_t state) {
  g_tim.last_code[index] = code;
  g_tim.last_state[index] = state;
  if (state == OD_RENDER_TIM_DONE) ++g_tim.succeeded[index];
}

void tim_result(uint32_t index, int code) {
  tim_record(index, uint32_t(code), code == 0 ? OD_RENDER_TIM_DONE : OD_RENDER_TIM_FAILED);
}

void tim_not_performed(uint32_t index, bool has_handle) {
  pending_close();
  tim_record(index, 2, has_handle ? OD_RENDER_TIM_NOT_PENDING : OD_RENDER_TIM_NO_PROOF);
}

// A begin: close what is open, then open a new upload when begin succeeds.
template <typename Begin>
int begin_upload(const CapabilityRef& key, uint64_t serial, Begin begin) {
  pending_close();
  const int code = begin();
  if (code == 0) pending_open(key, serial, false);
  return code;
}

void commit_upload(uint64_t serial, bool optional) {
  if (optional)
    od_render_vram_resources_commit_optional(serial);
  else
    od_render_vram_resources_commit(serial);
  pending_forget();
}

uint16_t load16(const PsxCpuContext& ctx, uint32_t address) { return uint16_t(ctx.load16(address)); }

// The image-load of a region list at r4: a count, then per region an offset
// from r4 to a width/height header followed by the texels; region i lands
// 64 pixels right of region i - 1, starting at (r5, r6). Any refusal closes
// the upload; a complete list leaves it pending.
void upload_regions(const Route& r, const VramCaptureSource& source) {
  const PsxCpuContext* ctx = r.ctx;
  const uint32_t list = ctx ? ctx->gpr[4] : 0;
  uint32_t x = ctx ? ctx->gpr[5] : 0;
  const uint32_t y = ctx ? ctx->gpr[6] : 0;
  bool ok = ctx && ctx->load32 && ctx->load16 && x < 0x10000u && y < 0x10000u &&
            od_render_guest_range_valid(list, 4, 4, false);
  const uint32_t count = ok ? ctx->load32(list) : 0;
  ok = ok && count >= 1 && count <= kMaxRegions && od_render_guest_range_valid(list, count * 4 + 4, 4, false);
  for (uint32_t i = 1; ok && i <= count; ++i) {
    const uint32_t offset = ctx->load32(list + 4 * i);
    ok = uint64_t(list) + offset < 0xFFFFFFFCull;
    const uint32_t header = list + offset;
    ok = ok && od_render_guest_range_valid(header, 4, 2, false);
    const uint32_t width = ok ? load16(*ctx, header) : 0, height = ok ? load16(*ctx, header + 2) : 0;
    const uint64_t bytes = uint64_t(width) * height * 2;
    ok = ok && width && height && bytes <= 0xFFFFFFFFull &&
         od_render_guest_range_valid(header + 4, uint32_t(bytes), 2, false) && x < 0x10000u &&
         od_render_vram_resources_upload_region(ctx, OD_RENDER_VRAM_IMAGE, r.serial, uint16_t(x), uint16_t(y),
                                                uint16_t(width), uint16_t(height), header + 4, &source) == 0;
    x += kRegionStep;
  }
  if (!ok) pending_close();
}

bool pc_in_row(uint32_t pc, const UiOwnerCatalogRow& row) {
  const uint64_t start = row.image_base & kPhysical, p = pc & kPhysical;
  return row.image_size != 0 && p >= start && p + 4 <= start + row.image_size;
}

const UiOwnerCatalogRow* ui_owner_row(uint32_t pc) {
  for (uint32_t i = 0; i < od_render_ui_owner_catalog_count; ++i) {
    const UiOwnerCatalogRow& row = od_render_ui_owner_catalog[i];
    if (std::memcmp(row.image_digest, od_render_game_identity, 32) == 0 && pc_in_row(pc, row)) return &row;
  }
  return nullptr;
}

// The owner capability a UI owner stream uploads under: the entry's
// identity, guest range and following word, scoped to the scene.
bool ui_owner_capability(const UiOwnerCatalogRow& row, uint64_t serial, CapabilityRef* out) {
  ResourceCapabilityDesc desc = {};
  desc.kind = OD_RENDER_CAPABILITY_OWNER;
  desc.holder = od_render_resource_digest(row.image_digest, sizeof row.image_digest);
  desc.authority_level = 4;
  desc.lifetime_class = 3;
  desc.owner_scope = serial;
  desc.artifact.image_base = row.image_base;
  desc.artifact.image_size = row.image_size;
  desc.artifact.reserved = row.reserved;
  std::memcpy(desc.artifact.image_digest, row.image_digest, 32);
  std::memcpy(desc.resource_identity.bytes, row.image_digest, 32);
  return desc.holder != 0 && od_render_static_auth_metadata_is_valid() &&
         od_render_resource_capability_register(&desc, out) == 0;
}

}  // namespace

VramCaptureSource upload_source(const CapabilityRef& key) { return {check_range, key}; }

bool pending_matches(const CapabilityRef& key, uint64_t serial) {
  return g_pending.pending && same_key(g_pending.key, key) && g_pending.scene_serial == serial;
}

void pending_open(const CapabilityRef& key, uint64_t serial, bool stream) {
  g_pending = {key, serial, 1, uint8_t(stream)};
}

void pending_close() {
  if (!g_pending.pending) return;
  // An upload without context or key fails the open transfer, and the
  // commit or finish that follows then releases it.
  if (g_pending.stream) {
    od_render_vram_stream_upload(nullptr, g_pending.scene_serial, nullptr);
    od_render_vram_stream_finish(g_pending.scene_serial);
  } else {
    od_render_vram_resources_upload(nullptr, OD_RENDER_VRAM_IMAGE, g_pending.scene_serial, nullptr);
    od_render_vram_resources_commit(g_pending.scene_serial);
  }
  g_pending = {};
}

void pending_forget() { g_pending = {}; }

void route_vram_contract(Route& r, uint32_t kind, bool has_handle, const CapabilityRef& key) {
  const VramCaptureSource source = upload_source(key);
  const bool matching = has_handle && pending_matches(key, r.serial);
  switch (kind) {
    case 15: {  // TIM begin
      if (!has_handle) {
        pending_close();
        tim_record(0, 1, OD_RENDER_TIM_NO_PROOF);
        break;
      }
      const int code =
          begin_upload(key, r.serial, [&] { return od_render_vram_resources_begin(r.ctx, r.mode, r.serial, &source); });
      tim_result(0, code);
      break;
    }
    case 16:  // TIM CLUT upload
    case 17:  // TIM image upload
      if (matching)
        tim_result(kind - 15, od_render_vram_resources_upload(
                                  r.ctx, kind == 16 ? OD_RENDER_VRAM_CLUT : OD_RENDER_VRAM_IMAGE, r.serial, &source));
      else
        tim_not_performed(kind - 15, has_handle);
      break;
    case 18:  // TIM commit
      if (matching) {
        const int code = od_render_vram_resources_commit(r.serial);
        pending_forget();
        tim_result(3, code);
      } else {
        tim_not_performed(3, has_handle);
      }
      break;
    case 19:  // image begin
    case 22:  // CLUT begin
      if (!has_handle)
        pending_close();
      else
        begin_upload(key, r.serial, [&] {
          return kind == 19 ? od_render_vram_image_begin(r.mode, r.serial)
                            : od_render_vram_clut_begin(r.mode, r.serial);
        });
      break;
    case 20:  // image upload
      if (!matching)
        pending_close();
      else if (((r.event->pc ^ kMultiRegionPc) & kPhysical) == 0)
        upload_regions(r, source);
      else if (od_render_vram_resources_upload(r.ctx, OD_RENDER_VRAM_IMAGE, r.serial, &source) != 0)
        pending_close();
      break;
    case 23:  // CLUT upload
      if (matching)
        od_render_vram_resources_upload(r.ctx, OD_RENDER_VRAM_CLUT, r.serial, &source);
      else
        pending_close();
      break;
    case 21:  // commits
    case 24:
      if (matching)
        commit_upload(r.serial, false);
      else
        pending_close();
      break;
    default: break;
  }
}

uint32_t route_vram_image_clut(Route& r) {
  od_render_authority_proof_record proof;
  if (!authority_proof(r.event->pc, &proof) || proof.key_a == 0) {
    pending_close();
    return OD_RENDER_ROUTE_OBSERVED;
  }
  const CapabilityRef key = proof_key(proof);
  const VramCaptureSource source = upload_source(key);
  const bool matching = pending_matches(key, r.serial);
  switch (r.event->detail) {
    case 32:
    case 35: begin_upload(key, r.serial, [&] { return od_render_vram_clut_begin(r.mode, r.serial); }); break;
    case 38: begin_upload(key, r.serial, [&] { return od_render_vram_image_begin(r.mode, r.serial); }); break;
    case 33:
    case 36:
    case 39:
      if (matching)
        od_render_vram_resources_upload(r.ctx, r.event->detail == 39 ? OD_RENDER_VRAM_IMAGE : OD_RENDER_VRAM_CLUT,
                                        r.serial, &source);
      else
        pending_close();
      break;
    case 34:
    case 37:
    case 40:
      if (matching)
        commit_upload(r.serial, r.event->detail == 40);
      else
        pending_close();
      break;
    default: break;
  }
  return OD_RENDER_ROUTE_OBSERVED;
}

uint32_t route_ui_owner_stream(Route& r) {
  if (!r.ctx) return OD_RENDER_ROUTE_OBSERVED;
  const UiOwnerCatalogRow* row = ui_owner_row(r.event->pc);
  CapabilityRef key;
  if (!row || !ui_owner_capability(*row, r.serial, &key)) {
    pending_close();
    return OD_RENDER_ROUTE_OBSERVED;
  }
  const bool matching = pending_matches(key, r.serial);
  switch (r.event->detail) {
    case 29: {  // begin: r8 names the stream's kind
      pending_close();
      const uint32_t r8 = r.ctx->gpr[8];
      if ((r8 == 0x1200u || r8 == 0x1201u) && od_render_vram_stream_begin(r8 == 0x1201u, r.mode, r.serial) == 0)
        pending_open(key, r.serial, true);
      break;
    }
    case 30: {
      const VramCaptureSource source = upload_source(key);
      if (matching)
        od_render_vram_stream_upload(r.ctx, r.serial, &source);
      else
        pending_close();
      break;
    }
    case 31:  // the guest loop goes on while r2 is positive
      if (int32_t(r.ctx->gpr[2]) > 0) break;
      if (matching) {
        od_render_vram_stream_finish(r.serial);
        pending_forget();
      } else {
        pending_close();
      }
      break;
    default: break;
  }
  return OD_RENDER_ROUTE_OBSERVED;
}

void tim_count_attempt(uint32_t kind, bool has_handle) {
  if (kind < 15 || kind > 18) return;
  ++g_tim.attempts[kind - 15];
  if (has_handle) ++g_tim.proven[kind - 15];
}

}  // namespace route_router

void od_render_runtime_composition_tim_route_diagnostics(od_render_tim_route_diagnostics* out) {
  if (out) *out = route_router::g_tim;
}

void od_render_tim_route_diagnostics_reset(void) { route_router::g_tim = {}; }

void od_render_pending_vram_upload_clear(void) { route_router::g_pending = {}; }

void od_render_pending_vram_upload_snapshot(od_render_pending_vram_upload* out) {
  if (out) *out = route_router::g_pending;
}
