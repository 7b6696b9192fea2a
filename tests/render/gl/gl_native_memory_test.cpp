// The native view's large tables are allocated on first use; when memory
// is short the steps that need them fail with code 8 (the present then
// resets the workload) and the diagnostic ones keep nothing, but count.
// This program's calls of malloc and calloc go through the wrappers below.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/native_view/gl_retired_failures.h"
#include "render/gl/transactions/gl_semantic.h"
#include "tests/render/gl/semantic_fixture.h"

using namespace semantic_test;

namespace {
bool s_short = false;  // every allocation fails
}

extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __wrap_malloc(size_t n) { return s_short ? nullptr : __real_malloc(n); }
void* __wrap_calloc(size_t n, size_t size) { return s_short ? nullptr : __real_calloc(n, size); }
}

namespace {

// Every table freed, so the next use allocates it again.
void release_tables() {
  gl_native_corner_release();
  gl_native_phase_checks_release();
  gl_native_item_log_release();
  gl_native_parity_release();
  gl_retired_failure_reset();
}

class NativeViewMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    // One keyed quad with a phase copy, queued while memory lasts.
    g_glpending.pending_items = 0;
    const GpuSemanticDraw d = cornered(keyed(quad(10, 10, 8, 8), 1, 2, 3), 5, 0);
    ASSERT_EQ(gl_native_midpoint_append_item(&d, &d, 1, 0, 0, 0xFF, nullptr), 0);
    release_tables();
  }
  void TearDown() override {
    s_short = false;
    release_tables();
    g_glpending.pending_items = 0;
  }
};

}  // namespace

TEST_F(NativeViewMemory, StepsNeedingATableFailWithCodeEight) {
  struct Case {
    const char* name;
    int (*step)();
  } cases[] = {
      {"phase fix-up (corner table)", [] { return gl_native_phase_fixup(g_glpending.pending_items, 1, nullptr); }},
      {"phase checks (vertex motion table)", [] { return gl_native_check_phase_geometry(g_glpending.pending_items); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    release_tables();
    s_short = true;
    EXPECT_EQ(c.step(), 8);
    s_short = false;
    EXPECT_EQ(c.step(), 0);  // the table is made once memory is back
  }
}

TEST_F(NativeViewMemory, DiagnosticsKeepNothingButStillCount) {
  s_short = true;
  gl_native_item_log_write(g_glpending.pending_items);
  gl_retired_failure_record(GlRetiredFailureEvent{});
  gl_native_store_parity(g_glpending.pending_items);
  s_short = false;
  uint64_t written = 99, kept = 99;
  EXPECT_EQ(gl_native_item_log(&written), nullptr);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(gl_retired_failure_store(&kept), nullptr);
  EXPECT_EQ(kept, 0u);
  EXPECT_EQ(gl_retired_failure_total(), 1u);  // counted as dropped
  // With memory back the log keeps its first record.
  gl_native_item_log_write(g_glpending.pending_items);
  EXPECT_NE(gl_native_item_log(&written), nullptr);
  EXPECT_EQ(written, 1u);
}
