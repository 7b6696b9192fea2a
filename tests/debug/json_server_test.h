// A loopback test whose every reply is one JSON object: guest memory is
// reset and the server started with its default tables before each case.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "support/json_check.h"

namespace debug_fixture {

class JsonServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_memory();
    ASSERT_GT(start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
  }
  std::string ask(const std::string& request) {
    const std::string r = serve(request).text;
    EXPECT_TRUE(test_support::valid_json(r)) << request << "\n" << r.substr(0, 400);
    return r;
  }
};

}  // namespace debug_fixture
