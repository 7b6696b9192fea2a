// Motion records for the evaluation tests: small posed models (a rigid
// root with a child, a rooted mode-2 pair, a wrapped mode-3 chain) whose
// guest matrices are the records' own poses rounded as a guest would draw
// them, published through the real repository under a registered
// capability.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "game/producers/motion/motion_evaluation.h"
#include "game/producers/motion/motion_records.h"

namespace motion_test {

// Interpolation identity (scope word 2) of every fixture record.
constexpr uint64_t kInterpolationId = 0x1D00D;

// A model in one mode at animation time t (frame serial), entity entity.
MotionRecord model(uint32_t mode, double t, uint64_t entity = 0xE17);
// Sets every bindable entry's guest matrix to the record's own evaluated
// view-space matrix, rounded to 4.12 and whole units.
void capture_guest_matrices(MotionRecord* record);
// The scope the fixture publishes under, with the frame serial as word 3.
MotionScope scope(uint64_t serial);
// Publishes (expecting success), takes a snapshot reference on the record
// for the test (the repository's reset drops it) and returns the handle.
od_render_motion_handle publish(const MotionRecord& record, uint64_t serial);

// A quad of the entry as a two-triangle command (P, Q, R and R, Q, S).
MotionCommand quad_command(const od_render_motion_handle& handle, uint32_t entry, int16_t half = 40);

// A clean repository, capability store and motion registry per test.
class MotionRecords : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace motion_test
