// The native view's width and margin (see native_view.h).
#include "game/world_map/native_view.h"

#include "game/native_render/geometry/host_3d.h"

// Sets up the widened view in two places at once: the caller's record, which
// od_native_view_projection reads, and the host 3D operations' own view. Both are cleared before
// the sizes are checked, so a refused configuration leaves no earlier widening in force.
bool od_native_view_configure(NativeViewConfig* config, bool widescreen, uint16_t host_width, uint16_t host_height,
                              uint16_t guest_width, uint16_t guest_height) {
  if (!config) return false;
  *config = NativeViewConfig{};
  od_host_3d_configure_native_view(0, 0);
  if (!widescreen) return true;
  if (host_width == 0 || host_height == 0 || guest_width == 0 || guest_height == 0) return false;
  // A host narrower than the guest's aspect has nothing to widen.
  if (uint64_t{host_width} * guest_height < uint64_t{host_height} * guest_width) return false;
  // Rounds to the nearest guest pixel. A 320x240 guest on a 1920x1080 host gives 461340 / 1080 =
  // 427; the 107 extra pixels are odd, so the width drops to 426 and each side gets 53.
  uint64_t width = (uint64_t{guest_height} * host_width + host_height / 2u) / host_height;
  // The extra width is split evenly between both sides.
  if (width >= guest_width && ((width - guest_width) & 1u)) width -= 1;
  // The upper bound also keeps the 16.16 shifts below within 32 bits.
  if (width < guest_width || width > 65535u) return false;
  const uint64_t extra = width - guest_width;
  const uint32_t left = static_cast<uint32_t>(extra / 2u);
  const uint32_t right = static_cast<uint32_t>(extra) - left;
  config->host_width = host_width;
  config->host_height = host_height;
  config->guest_width = guest_width;
  config->guest_height = guest_height;
  config->view_width = static_cast<uint32_t>(width) << 16;
  config->left_margin = left << 16;
  config->valid = 1;
  od_host_3d_configure_native_view_aspect(1, static_cast<int32_t>(left << 16), host_width, host_height);
  // Whole pixels here, unlike the 16.16 margin in the call above.
  od_host_3d_configure_native_view_margin(static_cast<int32_t>(left > right ? left : right));
  return true;
}

bool od_native_view_projection(const NativeViewConfig* config, const Host3dState* in, Host3dState* out) {
  if (!config || !in || !out || !config->valid) return false;
  // Summed in 64 bits so that an overflow is caught before anything is written to out.
  const int64_t x = int64_t{in->screen_offset_x} + int64_t{static_cast<int32_t>(config->left_margin)};
  if (x < INT32_MIN || x > INT32_MAX) return false;
  *out = *in;
  out->screen_offset_x = static_cast<int32_t>(x);
  return true;
}
