// Texel filtering of the CPU reference renderer off the VRAM target:
// bilinear samples over the four nearest texels and anisotropic taps along
// the footprint's major axis, both over the guest's 5-bit channels. Pure
// functions; texels come through the caller's fetch. The software
// renderer's sampler is not reused: it reads its own texture record in
// float and takes the mask bit by weight, while these follow the reference's
// fetch (window, sample limits, resources) in double and leave the mask bit
// to the centre texel.
#pragma once

#include <stdint.h>

// The 15-bit texel at integer texel (u, v), wrapped and clamped the way the
// draw samples; 0 is transparent.
typedef uint16_t (*NativeTexelFetch)(void* context, int32_t u, int32_t v);

// The bilinear mean at (fu, fv) of the four nearest texels, transparent
// ones left out and the weights renormalised; false when no weight remains.
bool native_filter_bilinear(NativeTexelFetch fetch, void* context, double fu, double fv, double out[3]);

// The number of anisotropic taps (1 when none apply) for the texture
// coordinate gradients (du/dx, dv/dx) and (du/dy, dv/dy) at level 2, 4, 8
// or 16, and the span the taps cover.
int native_filter_anisotropy_taps(const double ax[2], const double ay[2], int level, double span[2]);

// The mean of `taps` samples spread over `span` around (fu, fv): bilinear
// samples, or the texel at each tap's floor; false when no tap was valid.
bool native_filter_anisotropic(NativeTexelFetch fetch, void* context, double fu, double fv, int taps,
                               const double span[2], bool bilinear, double out[3]);
