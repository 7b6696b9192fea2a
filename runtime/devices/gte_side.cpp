// The side-channel hooks (see gte_side.h). The projection count goes to the
// widescreen layer's frame state once start-up switches it on. The other
// layers are not attached: projected X passes unchanged, no precise position
// is ever known, the NCLIP result stands, and the precision timeline holds
// nothing but the NCLIP sign. The provenance taps have nothing to record and
// the RAM-store hook nothing to drop. The widescreen dome sites are kept for
// the projection layer that will read them.
#include "runtime/devices/gte_side.h"

#include "runtime/devices/gte.h"
#include "runtime/gpu/widescreen/ws_hooks.h"

PSX_DEFINE uint32_t g_gte_side_channels = 0;
PSX_DEFINE int32_t g_gte_native_provenance_active = 0;

namespace Corvane::GTE {

void gte_side_note_projections(uint32_t count) { psx_ws_note_gte_project(count); }
int64_t gte_side_screen_x(int64_t nx, uint16_t) { return nx; }
void gte_side_projected(const GteProjection*) {}
bool gte_side_precise_points(const GTEState*, GtePrecisePoint*) { return false; }
int32_t gte_side_nclip_filter(int32_t mac0) { return mac0; }
void gte_side_sxy_written(uint32_t, uint32_t) {}
void gte_side_replay_begin() {}
void gte_side_replay_end() {}

}  // namespace Corvane::GTE

void gte_precision_store_word(uint32_t, uint32_t) {}
void gte_precision_timeline_invalidate(void) { Corvane::GTE::gte_nclip_precise_forget(); }

void gte_native_provenance_cpu_alu(PsxCpuContext*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void gte_native_provenance_cpu_load(PsxCpuContext*, uint32_t, uint32_t, uint32_t) {}
void gte_native_provenance_cpu_store(PsxCpuContext*, uint32_t, uint32_t, uint32_t) {}
void gte_native_provenance_cpu_cop2(PsxCpuContext*, uint32_t, uint32_t, uint32_t) {}
void gte_native_provenance_invalidate_range(uint32_t, uint32_t) {}

namespace {
constexpr int32_t kDomeSiteCapacity = 32;
struct GteWidescreenSites {
  uint32_t dome[kDomeSiteCapacity];
  int32_t dome_count;
};
GteWidescreenSites s_ws_sites;
}  // namespace

void gte_ws_count_projections(int on) {
  if (on) g_gte_side_channels |= Corvane::GTE::kSideProjectionCount;
  else g_gte_side_channels &= ~uint32_t(Corvane::GTE::kSideProjectionCount);
}

void gte_ws_configure_dome_sites(const uint32_t* addresses, int32_t count) {
  s_ws_sites.dome_count = addresses && count > 0 ? (count < kDomeSiteCapacity ? count : kDomeSiteCapacity) : 0;
  for (int32_t i = 0; i < s_ws_sites.dome_count; ++i) s_ws_sites.dome[i] = addresses[i] & 0x1FFFFFFFu;
}

int32_t gte_ws_dome_site_count(void) { return s_ws_sites.dome_count; }

uint32_t gte_ws_dome_site(int32_t index) {
  return index >= 0 && index < s_ws_sites.dome_count ? s_ws_sites.dome[index] : 0;
}
