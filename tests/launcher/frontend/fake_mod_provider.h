// A mod provider table for the front-end tests that records its calls and
// answers as the test sets it up.
#pragma once

#include <string>
#include <vector>

#include "launcher/core/launcher_mod_provider.h"

namespace launcher_test {

struct FakeModProvider {
  ValethLauncherCModProvider table{};
  std::vector<std::string> calls;  // "commit <disc>", "option <package> <feature> <option> <text>", ...
  int result = 1;                  // what every operation answers
  std::string error;               // the last error text

  FakeModProvider() {
    table.user = this;
    table.commit_selection = [](void* u, const char* disc) {
      return self(u).record("commit " + std::string(disc));
    };
    table.last_error_text = [](void* u) -> const char* { return self(u).error.c_str(); };
    table.set_feature_option_value = [](void* u, const char* package, const char* feature, const char* option,
                                        const char* text) {
      return self(u).record("option " + std::string(package) + " " + feature + " " + option + " " + text);
    };
    table.remove_package_version = [](void* u, const char* package, const char* version) {
      return self(u).record("remove " + std::string(package) + " " + version);
    };
  }
  FakeModProvider(const FakeModProvider&) = delete;
  FakeModProvider& operator=(const FakeModProvider&) = delete;

 private:
  static FakeModProvider& self(void* u) { return *static_cast<FakeModProvider*>(u); }
  int record(const std::string& call) {
    calls.push_back(call);
    return result;
  }
};

}  // namespace launcher_test
