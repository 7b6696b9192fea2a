// Shared records of the geometry tests: a drawable material and quad, and a
// render IR scene with its identity and the items that go into it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/native_render/geometry/render_ir.h"

namespace geometry_test {

constexpr uint64_t kScene0 = 0x1122334455667788ull;
constexpr uint64_t kScene1 = 0x99AABBCCDDEEFF00ull;
constexpr uint64_t kSerial = 0x0102030405060708ull;

// A textured, flat, 8-bit CLUT material that every rule accepts: texture
// page 0x95 (page 5, 1; semi mode 0; depth 1), CLUT (256, 480), area
// 0,0-319,239, offset (-8, 16).
RenderMaterial drawable_material();
// An axis rectangle of that material at (x, y), size s, one colour.
RenderQuad rect_quad(int16_t x, int16_t y, int16_t s, uint8_t r = 128, uint8_t g = 128, uint8_t b = 128);
RenderPrimitive built(const RenderQuad& quad);

// The process owner, reset; begun on kScene0/kScene1/kSerial unless told not to.
RenderIr* fresh_ir(bool begin = true);
// A compatibility header bound to the scene at a chain position.
RenderIrHeader compatibility_header(uint32_t position, uint32_t address, uint32_t prev, uint32_t next,
                                    uint32_t bind_slot);
// A native record bound to the scene, its primitive built from quad.
RenderIrNativeRecord native_record(const RenderQuad& quad, uint32_t position, uint32_t address, uint32_t prev,
                                   uint32_t next, uint32_t bind_slot);
// The chain neighbours of item i of n at address base + 16 i.
uint32_t chain_prev(uint32_t i, uint32_t base);
uint32_t chain_next(uint32_t i, uint32_t n, uint32_t base);

}  // namespace geometry_test
