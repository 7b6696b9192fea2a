// Recording doubles of the producer operations the world coordinator
// calls, linked with --wrap: each call is logged with the table it
// received and the shadow flag, and answers what the test set.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace coordinator_doubles {

struct Call {
  std::string name;
  const void* table;  // the services table handed on, or null
  long value;         // the shadow flag, mode or sequence where there is one; else -1
};

struct Log {
  std::vector<Call> calls;
  std::map<std::string, bool> answers;              // a missing answer is false
  std::map<std::string, std::function<void()>> on;  // runs inside the call
};

Log& log();
void reset();
// The names called, space separated.
std::string names();

}  // namespace coordinator_doubles
