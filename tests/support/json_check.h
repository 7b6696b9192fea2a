// The tests' JSON syntax check: objects, arrays, strings (no raw control
// characters), numbers and the three literals, with nothing after the value
// but white space.
#pragma once

#include <string>

namespace test_support {

bool valid_json(const std::string& text);

}  // namespace test_support
