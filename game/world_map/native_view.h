/* The native view: how a guest-sized picture is widened for a wider host
 * window, as the view's width in guest pixels and the extra pixels on its
 * left. Configuring also sets the host 3D operations' native view, so every
 * producer projecting with them agrees.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/export.h"

/* All zero when no widened view is configured. The world producers name it
 * od_native_view. */
typedef struct od_native_view {
  uint16_t host_width;
  uint16_t host_height;
  uint16_t guest_width;
  uint16_t guest_height;
  uint32_t view_width;  /* guest pixels, 16.16 */
  uint32_t left_margin; /* guest pixels, 16.16 */
  uint8_t valid;
} NativeViewConfig;
typedef struct od_native_view od_native_view;

/* Zeroes the record and resets the host 3D view first. With widescreen off
 * the result is true and the record stays zero; false for a null record, a
 * zero size, a host narrower than the guest's aspect, or a width past 65535. */
PSX_API bool od_native_view_configure(NativeViewConfig* config, bool widescreen, uint16_t host_width,
                                      uint16_t host_height, uint16_t guest_width, uint16_t guest_height);

typedef struct Host3dState Host3dState;

/* Copies the projection record with its OFX shifted right by the view's
 * left margin; false for a null pointer, a view that is not valid or an
 * OFX that no longer fits 32 bits. */
PSX_API bool od_native_view_projection(const NativeViewConfig* config, const Host3dState* in, Host3dState* out);
