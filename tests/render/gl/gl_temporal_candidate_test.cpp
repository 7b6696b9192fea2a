// The depth key a temporal candidate's test gives a keyed triangle: each
// vertex's depth is the native layer's depth word when it has one, else
// the view's SZ when the vertex is projective; a vertex with neither fails
// a test that keys by depth. Without the depth-key bit the key is the
// largest SZ over 16, at most 239.
#include <gtest/gtest.h>

#include "render/gl/midpoint/gl_native_midpoint.h"
#include "tests/render/gl/semantic_fixture.h"

using namespace semantic_test;

namespace {

// The depths of one vertex: the native word (0 none) and the view's SZ
// (projective with its flag set when positive).
struct Depths {
  int32_t native, sz;
};

GpuSemanticDraw keyed_triangle(const Depths (&v)[3]) {
  GpuSemanticDraw d = keyed(triangle({10, 10}, {40, 10}, {10, 40}), 7, 3, 1);
  for (int k = 0; k < 3; ++k) {
    GpuSemanticVertex& x = d.triangles[0].v[k];
    x.native_value = v[k].native;
    x.sz = v[k].sz;
    x.sz_nonzero = v[k].sz != 0;
    x.in_range = v[k].sz > 0;
  }
  return d;
}

TEST(TemporalCandidate, TheDepthKeyTakesEachVertexDepthFromItsOwnSource) {
  struct Case {
    const char* name;
    Depths v[3];
    int32_t flags, mode;
    bool passes;
    int32_t key;
  } cases[] = {
      {"native depth, no view depth", {{20480, 0}, {20480, 0}, {20480, 0}}, 8, 2, true, 20480},
      {"view depth, no native depth", {{0, 300}, {0, 300}, {0, 300}}, 8, 2, true, 300},
      {"both: the native depth", {{20480, 300}, {20480, 300}, {20480, 300}}, 8, 2, true, 20480},
      {"mixed, the mean", {{20480, 0}, {0, 300}, {0, 300}}, 8, 3, true, (20480 + 600) / 3},
      {"mixed, the minimum", {{20480, 0}, {0, 300}, {0, 500}}, 8, 1, true, 300},
      {"a vertex with neither", {{20480, 0}, {0, 0}, {0, 300}}, 8, 2, false, 0},
      {"a negative native word is none", {{-5, 0}, {-5, 0}, {-5, 0}}, 8, 2, false, 0},
      {"no depth-key bit: SZ over 16", {{20480, 0}, {0, 300}, {0, 5000}}, 0, 2, true, 239},
      {"no depth-key bit, native only", {{20480, 0}, {20480, 0}, {20480, 0}}, 0, 2, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GpuSemanticDraw d = keyed_triangle(c.v);
    GlSemanticTemporalCandidate t{};
    t.flags = c.flags;
    t.depth_mode = c.mode;
    t.depth_min = 1;  // a depth of 0 is refused
    t.depth_max = 1 << 30;
    int32_t key = -1;
    EXPECT_EQ(gl_temporal_candidate_test(&d, &t, &key), c.passes);
    if (c.passes) {
      EXPECT_EQ(key, c.key);
    }
  }
}

}  // namespace
