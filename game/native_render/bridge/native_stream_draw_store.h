// How the native stream keeps a draw in its entries and its consumed ring:
// the bytes up to the end of the draw's last triangle or line segment (the
// prefix), then its last 32 bytes moved down beside them. The span between
// is zero in the draw it was taken from and is not kept, so a one-triangle
// draw keeps 364 of its 992 bytes and a quad 632; a draw with anything else
// in that span is kept whole. Fields inside the prefix read in place (the
// exact match needs only those); everything else goes through these
// functions, which give back the draw byte for byte. They move only the
// kept bytes and the zero span, 32 bytes at a time on hosts with AVX2 and
// 16 otherwise. Guest thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/gpu/native/gpu_semantic.h"

namespace native_stream {

constexpr uint32_t kDrawSize = sizeof(GpuSemanticDraw);
constexpr uint32_t kDrawTail = kDrawSize - offsetof(GpuSemanticDraw, interpolation_scene);
constexpr uint32_t kDrawWhole = kDrawSize - kDrawTail;  // a prefix that leaves nothing out

// Keeps from in into; returns the prefix to keep beside it.
uint16_t store_draw(GpuSemanticDraw& into, const GpuSemanticDraw& from);

// The whole draw back.
void load_draw(GpuSemanticDraw* out, const GpuSemanticDraw& stored, uint16_t prefix);

// The whole draw back into out, and copied as it is kept into kept, in one
// pass over the kept bytes.
void load_and_copy(GpuSemanticDraw* out, GpuSemanticDraw& kept, const GpuSemanticDraw& stored, uint16_t prefix);

// Byte for byte equal to the draw it keeps.
bool stored_draw_equal(const GpuSemanticDraw& stored, uint16_t prefix, const GpuSemanticDraw& other);

}  // namespace native_stream
