// Small builders of draws and work items for the native GPU tests.
#pragma once

#include <stdint.h>

#include <vector>

#include "render/native_gpu/native_work.h"

struct FixtureCorner {
  double x, y;  // pixels before the drawing offset
  double u, v;  // texels
  uint8_t r = 0, g = 0, b = 0;
};

// A polygon draw of one triangle over the whole 1024 x 512 area.
SourceCommitDraw fixture_triangle_draw(const FixtureCorner c[3], bool gouraud = false, bool textured = false);
// A line draw of one segment.
SourceCommitDraw fixture_line_draw(const FixtureCorner c[2], bool gouraud = false);
// A work item at `scale` with target sizes set for targets 0..3 (1024 x 512).
struct FixtureItem {
  NativeWorkItem item{};
  std::vector<NativeWorkOp> ops;
  std::vector<uint8_t> bytes;
  explicit FixtureItem(uint32_t scale);
  NativeWorkOp& add_draw(const SourceCommitDraw& d, uint32_t target);
  void sync();  // points the item at ops and bytes
};
