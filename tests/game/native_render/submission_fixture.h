// A fake services table for the render submission whose answers a test
// sets, and semantic draws to register and resolve.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "game/native_render/submission/render_submission.h"

namespace submission_test {

struct FakeServices {
  uint64_t token = 7;           // draw_identity's answer
  uint64_t temporal_scene = 0;  // temporal_scene's answer
  uint32_t identity_calls = 0;
};

FakeServices& fake();
// Resets the submission and installs the fake table with its defaults.
void install_fake_services();

// A translated axis quad at (x, y), size s.
GpuSemanticDraw quad_draw(int16_t x, int16_t y, int16_t s);
// The description of a frame of that scene generation.
NativeWorkDescription description(uint32_t scene_generation, uint32_t scene_mode = 0);

class SubmissionTest : public ::testing::Test {
 protected:
  void SetUp() override { install_fake_services(); }
  void TearDown() override {
    od_render_submission_set_native_work_mode(false);
    od_render_submission_reset();
    od_render_submission_configure(nullptr);
  }
};

}  // namespace submission_test
