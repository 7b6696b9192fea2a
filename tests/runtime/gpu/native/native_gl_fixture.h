// Shared set-up of the native road's tests on the OpenGL renderer: fresh
// guest memory and clock, the renderer started, DMA with every channel
// enabled, and a drawing area over the whole of VRAM.
#pragma once

#include "runtime/core/time/clock.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/zero_bios.h"
#include "tests/render/gl/gl_test_context.h"
#include "tests/runtime/gpu/native/dma_frame.h"

class NativeGlTest : public GlTest {
 protected:
  void SetUp() override {
    memory_init(zero_bios_path().c_str());
    psx_cycles_reset_for_boot();
    GlTest::SetUp();
    dma_init();
    psx_write_word(dma_frame::kDpcr, 0x0FEDCBA9);
    gl_test::gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u});
  }
};
