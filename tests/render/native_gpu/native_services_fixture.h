// A started OpenGL renderer (offscreen driver) for the native services'
// tests, with the services started by the test and always shut down.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "gl_test_context.h"
#include "render/gl/context/gl_context.h"
#include "render/native_gpu/services/native_lifecycle_seam.h"
#include "render/native_gpu/services/native_services.h"

class NativeServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(gl_test::start(2, &error, 320, 240, driver_)) << error;
  }
  void TearDown() override {
    gl_renderer_native_shutdown();
    native_lifecycle_force_failure(kNativeFailNone);
    gl_test::stop();
  }
  int start() { return gl_renderer_native_init_services(&compile_, &present_); }
  GlNativeCompileServices compile_{};
  GlNativePresentServices present_{};
  const char* driver_ = nullptr;  // SDL's video driver; null: offscreen
};
