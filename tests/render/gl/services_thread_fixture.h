// The renderer at scale 1 with the native GPU services' mutex in place (the
// services themselves are not started: their worker would draw on a
// context of its own), and a stand-in services thread that takes one step
// every 50 microseconds until the test stops it. The software GL driver
// renders on the calling thread, so that its own threads are none of the
// picture; the blend's enabled lines are kept off the test's output.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "gl_test_context.h"
#include "render/native_gpu/services/native_services_state.h"

class ServicesThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LP_NUM_THREADS", "0", 1);
    std::string error;
    ASSERT_TRUE(gl_test::start(1, &error)) << error;
    g_nsv.mutex = SDL_CreateMutex();
    ASSERT_NE(g_nsv.mutex, nullptr);
  }
  void TearDown() override {
    stop_services();
    SDL_DestroyMutex(g_nsv.mutex);
    g_nsv.mutex = nullptr;
    gl_test::stop();
  }

  // step(0), step(1), ... on the services thread; `last` once it stops.
  void start_services(std::function<void(int)> step, std::function<void()> last) {
    testing::internal::CaptureStdout();
    stop_ = false;
    services_ = std::thread([this, step, last] {
      for (int i = 0; !stop_; ++i) {
        step(i);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      last();
    });
  }
  void stop_services() {
    if (!services_.joinable()) return;
    stop_ = true;
    services_.join();
    testing::internal::GetCapturedStdout();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread services_;
};
