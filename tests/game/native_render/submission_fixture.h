// A fake services table for the render submission whose answers a test
// sets, and semantic draws to register and resolve.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/native_render/submission/render_submission.h"

namespace submission_test {

struct FakeServices {
  uint64_t token = 7;           // draw_identity's answer
  uint64_t temporal_scene = 0;  // temporal_scene's answer
  uint32_t identity_calls = 0;
  bool scene_current = true;  // current_scene's answer
  uint64_t scene[2] = {0x51, 0x52};
  SubmissionBinding binding = {{0x61, 0x62, 0x63}};
  uint32_t refuse_bind_at = 0;  // 1-based bind_command call refused, 0 none
  uint32_t bind_reason = 0;
  std::vector<uint32_t> bound;  // addresses bind_command accepted or refused
  uint32_t scene_mode = 1;      // of describe_source_frame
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
