// The harness's click on a labelled item, for tests: a label the last frame
// did not draw fails the test.
#pragma once

#include <gtest/gtest.h>

#include "frontend_harness.h"

namespace launcher_test {

inline void FrontendHarness::click_item(const std::string& label, const std::function<void()>& page, int button) {
  const ImVec2 c = item_centre(label);
  ASSERT_GT(c.x, 0) << label;
  click_in_page(c, page, button);
}

}  // namespace launcher_test
