// Temporary files of a test: in the folder TMPDIR names, which every ctest run
// points into a scratch folder of the test's own that is removed when the
// test ends (tests/support/in_scratch.sh); /tmp without it.
#pragma once

#include <cstdlib>
#include <string>

namespace test_support {

// name in the temporary folder; ending in XXXXXX, a template for mkdtemp or
// mkstemp (whose buffer is the string's: data()).
inline std::string temp_path(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

}  // namespace test_support
